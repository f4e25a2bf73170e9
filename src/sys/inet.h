#pragma once
// Numeric network addresses as the system's inet_pton reads them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sys {

// The 4 bytes of a dotted-decimal IPv4 address ("127.0.0.1"); none for any other text.
std::optional<std::array<uint8_t, 4>> ParseIPv4(const std::string& text);
// The 16 bytes of a textual IPv6 address ("::1", "::ffff:10.0.0.1"); none for any other text.
std::optional<std::array<uint8_t, 16>> ParseIPv6(const std::string& text);

}  // namespace sys

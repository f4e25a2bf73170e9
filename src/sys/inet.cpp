/*
 * Both parsers share one template that lets inet_pton judge the text, then copies the binary
 * result out in network byte order.
 */
#include "sys/inet.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>

namespace sys {
namespace {

// inet_pton into the N bytes of the family's address.
template <int Family, typename Addr, size_t N>
std::optional<std::array<uint8_t, N>> Parse(const std::string& text) {
    Addr a{};
    // 1 means converted; 0 is malformed text and -1 an unsupported family, both giving none.
    if (::inet_pton(Family, text.c_str(), &a) != 1) return std::nullopt;
    static_assert(sizeof a == N);
    std::array<uint8_t, N> b;
    std::memcpy(b.data(), &a, N);
    return b;
}

}  // namespace

std::optional<std::array<uint8_t, 4>> ParseIPv4(const std::string& text) {
    return Parse<AF_INET, in_addr, 4>(text);
}

std::optional<std::array<uint8_t, 16>> ParseIPv6(const std::string& text) {
    return Parse<AF_INET6, in6_addr, 16>(text);
}

}  // namespace sys

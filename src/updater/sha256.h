#pragma once
// SHA-256 (FIPS 180-4), fed in pieces as a download arrives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

class Sha256 {
  public:
    Sha256();
    void Update(std::string_view data);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

  private:
    void Block(const unsigned char* p);
    std::array<uint32_t, 8> h_;
    std::array<unsigned char, 64> buf_{};
    size_t used_ = 0;
    uint64_t total_ = 0;
};

}  // namespace updater

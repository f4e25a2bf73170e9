// What a release origin and a build say about a signature: fields separated by NUL bytes,
// namely a list of release keys, a checksums.txt body and a checksums.txt.minisig body.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "updater/minisign.h"

namespace {

bool IsHexId(const std::string& s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Error texts reach the terminal: no control bytes.
bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace ms = updater::minisign;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> f;
    for (;;) {
        size_t nul = in.find('\0');
        f.push_back(in.substr(0, nul));
        if (nul == std::string_view::npos || f.size() == 3) break;
        in.remove_prefix(nul + 1);
    }
    f.resize(3);

    auto keys = ms::ParsePublicKeys(f[0]);
    if (!keys) {
        FUZZ_CHECK(Printable(keys.error().Text()), keys.error().Text().c_str());
        return 0;
    }
    for (const auto& k : *keys) FUZZ_CHECK(IsHexId(ms::KeyIdText(k.id)), "key ID");

    auto parsed = ms::ParseSignature(f[2]);
    auto comment = ms::Verify(f[1], "checksums.txt", f[2], *keys);
    if (!comment) {
        FUZZ_CHECK(Printable(comment.error().Text()), comment.error().Text().c_str());
        return 0;
    }
    // Accepted: a well-formed signature by one of the keys, of this very message.
    FUZZ_CHECK(parsed.has_value(), "verified a signature that does not parse");
    FUZZ_CHECK(*comment == parsed->trustedComment, "another trusted comment");
    bool known = false;
    for (const auto& k : *keys) known = known || k.id == parsed->id;
    FUZZ_CHECK(known, "verified by a key of another ID");
    std::string other(f[1]);
    other.push_back('\n');
    FUZZ_CHECK(!ms::Verify(other, "checksums.txt", f[2], *keys), "another message verifies");
    return 0;
}

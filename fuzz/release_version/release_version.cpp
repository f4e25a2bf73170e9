// What a release origin says about its releases: fields separated by NUL bytes, namely a
// version.txt body, a second version, a checksums.txt body and an archive name.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "updater/updater.h"

namespace {

// The version rule written out a second way: parts split at ".", an empty or missing
// part is "0"; a part of an optional sign and digits within int64 is a number, anything
// else text compared by unsigned bytes.
std::optional<__int128> Number(std::string_view p) {
    bool neg = false;
    if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
        neg = p[0] == '-';
        p.remove_prefix(1);
    }
    if (p.empty()) return std::nullopt;
    __int128 v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > (static_cast<__int128>(1) << 63)) return std::nullopt;
    }
    if (neg) v = -v;
    if (v > INT64_MAX || v < INT64_MIN) return std::nullopt;
    return v;
}

std::vector<std::string_view> Parts(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

int Reference(std::string_view a, std::string_view b) {
    auto pa = Parts(a), pb = Parts(b);
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        std::string_view x = i < pa.size() && !pa[i].empty() ? pa[i] : "0";
        std::string_view y = i < pb.size() && !pb[i].empty() ? pb[i] : "0";
        auto nx = Number(x), ny = Number(y);
        if (nx && ny) {
            if (*nx != *ny) return *nx < *ny ? -1 : 1;
            continue;
        }
        for (size_t k = 0;; ++k) {
            if (k == x.size() || k == y.size()) {
                if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
                break;
            }
            auto cx = static_cast<unsigned char>(x[k]), cy = static_cast<unsigned char>(y[k]);
            if (cx != cy) return cx < cy ? -1 : 1;
        }
    }
    return 0;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> f;
    for (;;) {
        size_t nul = in.find('\0');
        f.push_back(in.substr(0, nul));
        if (nul == std::string_view::npos || f.size() == 4) break;
        in.remove_prefix(nul + 1);
    }
    f.resize(4);

    // version.txt: only the first 64 bytes are read; what comes out is a valid version.
    auto v = updater::versionFromText(f[0].substr(0, 64));
    if (v) {
        FUZZ_CHECK(updater::validVersion(*v), v->c_str());
        FUZZ_CHECK(!IsSpace(v->front()) && !IsSpace(v->back()), v->c_str());
        FUZZ_CHECK(f[0].find(*v) != std::string_view::npos, v->c_str());
    }

    // The comparison follows the rule and orders consistently.
    const std::string_view a = v ? std::string_view(*v) : f[0], b = f[1];
    const int ab = updater::compareVersions(a, b);
    FUZZ_CHECK(ab == Reference(a, b), "compareVersions differs from the rule");
    FUZZ_CHECK(updater::compareVersions(b, a) == -ab, "not antisymmetric");
    FUZZ_CHECK(updater::compareVersions(a, a) == 0, "not reflexive");
    FUZZ_CHECK(updater::compareVersions(std::string(a) + ".0", a) == 0, "a .0 part counts");

    // checksums.txt: a found checksum is lower-case hex from a line naming the archive.
    auto sum = updater::checksumFor(f[2], f[3]);
    if (sum) {
        FUZZ_CHECK(sum->size() == 64, sum->c_str());
        for (char c : *sum)
            FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), sum->c_str());
        FUZZ_CHECK(f[2].find(f[3]) != std::string_view::npos, "the name is in the file");
    }
    return 0;
}

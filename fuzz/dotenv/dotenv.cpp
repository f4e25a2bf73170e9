// The dotenv reader under arbitrary bytes, and the writer it must invert. The input is
// read twice: as a file, where whatever reads writes out to a file that reads the same;
// and as NUL-separated key and value fields, where every pair (keys made valid) written
// out comes back byte for byte, each entry on its own line.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "config/dotenv.h"

namespace {

std::string Format(const std::vector<config::DotenvEntry>& entries) {
    std::string text;
    for (const config::DotenvEntry& e : entries) text += config::formatDotenvLine(e.key, e.value);
    return text;
}

void CheckSame(const std::vector<config::DotenvEntry>& want, std::string_view text) {
    auto got = config::parseDotenv(text, "out.env");
    FUZZ_CHECK(got.has_value(), got ? "" : got.error().Text().c_str());
    FUZZ_CHECK(got->size() == want.size(), "entry count");
    for (size_t i = 0; i < want.size(); ++i) {
        FUZZ_CHECK((*got)[i].key == want[i].key, "key");
        FUZZ_CHECK((*got)[i].value == want[i].value, "value");
        FUZZ_CHECK((*got)[i].line == static_cast<int>(i) + 1, "one line per written entry");
    }
}

// One entry per key, at its first place, with its last value.
void CheckMerged(const std::vector<config::DotenvEntry>& all) {
    std::map<std::string, std::string> last;
    for (const config::DotenvEntry& e : all) last[e.key] = e.value;
    std::vector<config::DotenvEntry> merged = config::mergeDuplicateKeys(all);
    FUZZ_CHECK(merged.size() == last.size(), "one entry per key");
    std::set<std::string> seen;
    for (const config::DotenvEntry& e : merged) {
        FUZZ_CHECK(seen.insert(e.key).second, "a key twice after merging");
        FUZZ_CHECK(last[e.key] == e.value, "the last value wins");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);

    if (auto file = config::parseDotenv(in, "in.env")) {
        int line = 0;
        for (const config::DotenvEntry& e : *file) {
            FUZZ_CHECK(config::validDotenvKey(e.key), e.key.c_str());
            FUZZ_CHECK(e.line > line, "entries in file order");
            line = e.line;
        }
        CheckSame(*file, Format(*file));
        CheckMerged(*file);
    } else {
        FUZZ_CHECK(file.error().Text().starts_with("in.env:"), "errors name the file and line");
    }

    std::vector<config::DotenvEntry> pairs;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        size_t nul = in.find('\0', start);
        fields.push_back(in.substr(start, nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        std::string key = "K";
        for (char c : fields[i])
            if (config::validDotenvKey(std::string("K") + c)) key += c;
        FUZZ_CHECK(config::validDotenvKey(key), key.c_str());
        pairs.push_back(config::DotenvEntry{.key = key, .value = std::string(fields[i + 1])});
    }
    CheckSame(pairs, Format(pairs));
    return 0;
}

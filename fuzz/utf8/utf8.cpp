// The UTF-8 helpers under arbitrary bytes, and the two writers of outside text built on
// them: JSON strings must read back as the text with invalid bytes replaced, and
// sanitized text must hold no control bytes.
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sanitize.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "check.h"

namespace {

// Every invalid byte as U+FFFD, as decoders read it.
std::string Replaced(std::string_view s) {
    std::string out;
    // Stepping by the decoded length means a zero length would loop forever; the harness checks
    // the lengths for the same input before it calls this.
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        base::AppendRune(out, cp);
        i += len;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t runes = 0;
    for (size_t i = 0; i < in.size(); ++runes) {
        auto [cp, len] = base::DecodeRune(in.substr(i));
        // At least 1 keeps the loop moving, and staying within the input keeps the next substr
        // from throwing.
        FUZZ_CHECK(len >= 1 && len <= 4 && i + len <= in.size(), "decoded length");
        // Surrogates are no valid code points: the bytes ED A0 80, which would spell U+D800, must
        // not decode to it.
        FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF), "decoded code point");
        i += len;
    }
    // The loop above counted one rune per decoding step, invalid bytes included, so RuneCount must
    // count those too.
    FUZZ_CHECK(base::RuneCount(in) == runes, "rune count");
    (void)base::IsPrint(runes);
    (void)base::ToLower(in);
    (void)base::AsciiLower(in);
    FUZZ_CHECK(base::EqualFold(in, in), "EqualFold is reflexive");
    std::string_view trimmed = base::TrimSpace(in);
    FUZZ_CHECK(trimmed.size() <= in.size(), "trim");
    // Empty comes first, since text of white space alone leaves no rune to look at.
    FUZZ_CHECK(trimmed.empty() || (!base::IsSpace(base::DecodeRune(trimmed).first) &&
                                   !base::IsSpace(base::DecodeLastRune(trimmed).first)),
               "white space left at an end");
    const std::string quoted = base::Quote(in);
    for (size_t i = 0; i < quoted.size();) {
        auto [cp, len] = base::DecodeRune(std::string_view(quoted).substr(i));
        FUZZ_CHECK(base::IsPrint(cp), "an unprintable code point left unescaped");
        i += len;
    }

    std::string json;
    base::json::AppendString(json, in);
    auto parsed = base::ParseJSON(json, false);
    // Both layers are tested here because the next check dereferences them.
    FUZZ_CHECK(parsed && *parsed && (*parsed)->is_string(), json.c_str());
    // Compared with the replaced text, as invalid bytes do not survive the round trip.
    FUZZ_CHECK((*parsed)->get_ref<const std::string&>() == Replaced(in), json.c_str());

    for (char c : base::Sanitize(in)) {
        // Without the cast, a signed char holding 0xC3 would be -61 and fail as a control byte.
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control byte survived");
    }
    for (char c : base::SanitizeLog(in)) {
        // Looser than the check above: tab and escape may stay, and 0x7f is not tested.
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\x1b',
                   "a control byte survived in a log line");
    }
    return 0;
}

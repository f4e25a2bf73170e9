// The values of int, switch and duration flags: ints agree with Go's
// strconv.ParseInt(s, 0, 64) as its rules read (value, or which error);
// switches take exactly Go's twelve words; whatever a flag takes, its value text sets it
// to the same value again.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "cli/flag.h"

namespace {

enum class IntOutcome { kOk, kSyntax, kRange };

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = static_cast<char>(c | 0x20);
    return l >= 'a' && l <= 'z' ? l - 'a' + 10 : 99;
}

// strconv.ParseInt(s, 0, 64) by its documented rules rather than Go's loop: a sign, a
// base prefix (0x, 0o, 0b, or a leading 0 for octal), digits that std::from_chars reads,
// "_" only between digits (the prefix counts as one). Go reads left to right, so a value
// that overflows before the first bad character is out of range, not invalid.
IntOutcome ReferenceParseInt(std::string_view s, int64_t& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return IntOutcome::kSyntax;
    int base = 10;
    bool prefix_is_digit = false;  // "0x_1" is fine, "_1" is not
    if (s.size() >= 3 && s[0] == '0' &&
        std::string_view("bBoOxX").find(s[1]) != std::string_view::npos) {
        base = (s[1] | 0x20) == 'b' ? 2 : (s[1] | 0x20) == 'o' ? 8 : 16;
        s.remove_prefix(2);
        prefix_is_digit = true;
    } else if (s[0] == '0') {
        base = 8;
    }
    // The run of digits and "_" before the first character that is no digit of the base.
    size_t run = 0;
    while (run < s.size() && (s[run] == '_' || DigitValue(s[run]) < base)) ++run;
    std::string digits;
    for (char c : s.substr(0, run))
        if (c != '_') digits += c;
    uint64_t n = 0;
    if (!digits.empty()) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
        if (ec == std::errc::result_out_of_range) return IntOutcome::kRange;
    }
    if (run != s.size()) return IntOutcome::kSyntax;
    if (digits.empty() && !(base == 8 && !prefix_is_digit)) return IntOutcome::kSyntax;
    if (s.find('_') != std::string_view::npos) {
        const bool bad = (s.front() == '_' && !prefix_is_digit) || s.back() == '_' ||
                         s.find("__") != std::string_view::npos;
        if (bad) return IntOutcome::kSyntax;
    }
    const uint64_t limit = uint64_t{1} << 63;
    if (neg ? n > limit : n >= limit) return IntOutcome::kRange;
    out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
    return IntOutcome::kOk;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool IsBoolWord(std::string_view s, bool& v) {
    for (std::string_view w : {"1", "t", "T", "TRUE", "true", "True"})
        if (s == w) return v = true, true;
    for (std::string_view w : {"0", "f", "F", "FALSE", "false", "False"})
        if (s == w) return v = false, true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int64_t limit = 0;
    bool yes = false;
    base::Duration wait{};
    cli::FlagSet flags;
    cli::Flag& limit_flag = flags.Int(&limit, "limit", 25, "");
    cli::Flag& yes_flag = flags.Bool(&yes, "yes", false, "");
    cli::Flag& wait_flag = flags.Duration(&wait, "wait", std::chrono::minutes(5), "");

    int64_t want = 0;
    const IntOutcome outcome = ReferenceParseInt(text, want);
    const base::Error int_err = limit_flag.Set(text);
    switch (outcome) {
        case IntOutcome::kOk:
            FUZZ_CHECK(!int_err && limit == want, text.c_str());
            FUZZ_CHECK(limit_flag.ValueText() == std::to_string(want), text.c_str());
            break;
        case IntOutcome::kSyntax:
        case IntOutcome::kRange: {
            FUZZ_CHECK(int_err, text.c_str());
            const std::string msg = int_err.Text();
            FUZZ_CHECK(msg.starts_with("strconv.ParseInt: parsing \""), msg.c_str());
            FUZZ_CHECK(EndsWith(msg, outcome == IntOutcome::kSyntax ? "\": invalid syntax"
                                                                    : "\": value out of range"),
                       msg.c_str());
            FUZZ_CHECK(limit == 25, "a failed parse leaves the value");
            break;
        }
    }

    bool want_bool = false;
    const bool is_word = IsBoolWord(text, want_bool);
    const base::Error bool_err = yes_flag.Set(text);
    FUZZ_CHECK(is_word == !bool_err, text.c_str());
    if (is_word) FUZZ_CHECK(yes == want_bool, text.c_str());
    if (bool_err) {
        FUZZ_CHECK(bool_err.Text().starts_with("strconv.ParseBool: parsing \""),
                   bool_err.Text().c_str());
    }

    if (!wait_flag.Set(text)) {
        const base::Duration got = wait;
        const std::string back = wait_flag.ValueText();
        FUZZ_CHECK(!wait_flag.Set(back) && wait == got, back.c_str());
    } else {
        FUZZ_CHECK(wait == std::chrono::minutes(5), "a failed parse leaves the value");
    }
    return 0;
}

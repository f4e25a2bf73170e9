// The values of int, switch and duration flags: ints agree with Go's
// strconv.ParseInt(s, 0, 64) written out a second way below (value, or which error);
// switches take exactly Go's twelve words; whatever a flag takes, its value text sets it
// to the same value again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "cli/flag.h"

namespace {

enum class IntOutcome { kOk, kSyntax, kRange };

char Lower(char c) {
    return static_cast<char>(c | 0x20);
}

// Go's underscoreOK: "_" only between digits (a base prefix counts as one).
bool UnderscoreOK(std::string_view s) {
    char saw = '^';
    size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' &&
        (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
        i = 2;
        saw = '0';
        hex = Lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

// strconv.ParseInt(s, 0, 64), step by step as Go's ParseUint and ParseInt do it.
IntOutcome ReferenceParseInt(std::string_view s, int64_t& out) {
    if (s.empty()) return IntOutcome::kSyntax;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return IntOutcome::kSyntax;
    const std::string_view unsigned_text = s;
    unsigned base = 10;
    if (s[0] == '0') {
        if (s.size() >= 3 && Lower(s[1]) == 'b') {
            base = 2, s.remove_prefix(2);
        } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
            base = 8, s.remove_prefix(2);
        } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
            base = 16, s.remove_prefix(2);
        } else {
            base = 8, s.remove_prefix(1);
        }
    }
    const uint64_t cutoff = UINT64_MAX / base + 1;
    uint64_t n = 0;
    bool underscores = false;
    for (char c : s) {
        unsigned d;
        if (c == '_') {
            underscores = true;
            continue;
        } else if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
            d = static_cast<unsigned>(Lower(c) - 'a' + 10);
        } else {
            return IntOutcome::kSyntax;
        }
        if (d >= base) return IntOutcome::kSyntax;
        if (n >= cutoff) return IntOutcome::kRange;  // Go stops at the first overflow
        n *= base;
        const uint64_t n1 = n + d;
        if (n1 < n) return IntOutcome::kRange;
        n = n1;
    }
    if (underscores && !UnderscoreOK(unsigned_text)) return IntOutcome::kSyntax;
    const uint64_t limit = uint64_t{1} << 63;
    if (!neg && n >= limit) return IntOutcome::kRange;
    if (neg && n > limit) return IntOutcome::kRange;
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

/*
 * Parses integers and booleans and quotes words for error messages, matching the results and texts
 * of Go's strconv and fmt. ParseInt takes off the sign, lets ParseUint accumulate the magnitude,
 * then applies the signed limits and builds any error from the text as it was given. ParseUint
 * reports a bare status, since the error has to name the signed text, which it never sees.
 * Underscores are skipped during accumulation and their placement is checked afterwards. No state
 * is kept between calls.
 */
#include "cli/strconv.h"

#include "base/utf8.h"

namespace cli {
namespace {

// Sets bit 0x20, which folds ASCII capitals and changes some other characters too. A non-letter
// never turns into a letter this way ('[' becomes '{'), so comparing the result with letters is
// sound.
char Lower(char c) {
    return static_cast<char>(c | ('x' - 'X'));
}

base::Error NumError(std::string_view fn, std::string_view num, std::string_view what) {
    return base::Error::New("strconv." + std::string(fn) + ": parsing " + base::Quote(num) + ": " +
                            std::string(what));
}

// Underscores may only separate digits, or follow a base prefix.
bool UnderscoreOK(std::string_view s) {
    char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
    size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' &&
        (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
        i = 2;
        // The prefix counts as a digit, which is what lets "0x_1f" through.
        saw = '0';
        hex = Lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        if ((s[i] >= '0' && s[i] <= '9') || (hex && Lower(s[i]) >= 'a' && Lower(s[i]) <= 'f')) {
            saw = '0';
            continue;
        }
        if (s[i] == '_') {
            // An underscore needs a digit or prefix right before it, so "1__2" fails at the second
            // one.
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

enum class UintStatus { kOk, kSyntax, kRange };

// strconv.ParseUint(s, 0, 64) without its error text.
UintStatus ParseUint(std::string_view s, uint64_t& n) {
    // On kRange n is UINT64_MAX; on kSyntax it may hold a partial value, so callers must look at
    // the status first.
    n = 0;
    if (s.empty()) return UintStatus::kSyntax;
    const std::string_view s0 = s;
    uint64_t base = 10;
    if (s[0] == '0') {
        // A prefix needs at least one character after it. "0b" therefore drops to the octal
        // branch, where 'b' has the value 11 and is a syntax error.
        if (s.size() >= 3 && Lower(s[1]) == 'b') {
            base = 2;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
            base = 8;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
            base = 16;
            s.remove_prefix(2);
        } else {
            // A lone "0" also lands here: nothing is left to loop over and n stays 0.
            base = 8;
            s.remove_prefix(1);
        }
    }
    // The smallest n for which n * base no longer fits in 64 bits. For base 16 it is 2^60.
    const uint64_t cutoff = UINT64_MAX / base + 1;
    bool underscores = false;
    for (char c : s) {
        uint64_t d;
        if (c == '_') {
            underscores = true;
            continue;
        } else if (c >= '0' && c <= '9') {
            d = static_cast<uint64_t>(c - '0');
        } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
            d = static_cast<uint64_t>(Lower(c) - 'a' + 10);
        } else {
            return UintStatus::kSyntax;
        }
        if (d >= base) return UintStatus::kSyntax;
        if (n >= cutoff) {
            n = UINT64_MAX;
            return UintStatus::kRange;
        }
        n *= base;
        uint64_t n1 = n + d;
        // The product fits, but adding the digit can still wrap: 18446744073709551610 + 6 gives 0,
        // which is less than n.
        if (n1 < n) {
            n = UINT64_MAX;
            return UintStatus::kRange;
        }
        n = n1;
    }
    // Checks s0, not s, because an underscore directly after the prefix is legal and s has lost
    // the prefix.
    if (underscores && !UnderscoreOK(s0)) return UintStatus::kSyntax;
    return UintStatus::kOk;
}

bool CanBackquote(std::string_view s) {
    while (!s.empty()) {
        auto [r, width] = base::DecodeRune(s);
        s.remove_prefix(width);
        if (width > 1) {
            if (r == 0xFEFF) return false;
            continue;
        }
        // Only a byte that does not decode gets here as kRuneError; a properly encoded U+FFFD is
        // three bytes wide and was accepted above.
        if (r == base::kRuneError) return false;
        if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
    }
    return true;
}

}  // namespace

base::Result<int64_t> ParseInt(std::string_view s) {
    constexpr std::string_view kFn = "ParseInt";
    if (s.empty()) return base::Fail(NumError(kFn, s, "invalid syntax"));
    const std::string_view s0 = s;
    bool neg = false;
    if (s[0] == '+') {
        s.remove_prefix(1);
    } else if (s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    uint64_t un = 0;
    UintStatus st = ParseUint(s, un);
    if (st == UintStatus::kSyntax) return base::Fail(NumError(kFn, s0, "invalid syntax"));
    constexpr uint64_t kCutoff = uint64_t{1} << 63;
    // The negative side reaches one further: a magnitude of exactly 2^63 is valid only with a
    // minus sign.
    if (st == UintStatus::kRange || (!neg && un >= kCutoff) || (neg && un > kCutoff)) {
        return base::Fail(NumError(kFn, s0, "value out of range"));
    }
    // Negating while still unsigned keeps INT64_MIN representable; negating an int64_t of that
    // magnitude would overflow.
    return neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
}

base::Result<bool> ParseBool(std::string_view s) {
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
        return true;
    }
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
        return false;
    }
    return base::Fail(NumError("ParseBool", s, "invalid syntax"));
}

std::string QuoteRune(char32_t r) {
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = base::kRuneError;
    std::string out = "'";
    base::AppendQuotedRune(out, r, '\'');
    out += '\'';
    return out;
}

std::string BackquoteList(const std::vector<std::string>& words) {
    std::string out = "[";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        // Decided word by word, so one list can mix both quote styles.
        out += CanBackquote(words[i]) ? "`" + words[i] + "`" : base::Quote(words[i]);
    }
    out += ']';
    return out;
}

}  // namespace cli

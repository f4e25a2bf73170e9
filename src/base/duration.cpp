/*
 * Converts between duration text and a signed 64-bit count of nanoseconds. Parsing eats the text
 * from the front, one number and unit at a time, and sums the terms as an unsigned magnitude with
 * the sign kept apart until the end. Formatting splits the magnitude from its smallest digits
 * upwards and builds the text from right to left. Both work on unsigned values so that the most
 * negative count, which has no positive counterpart, goes through without overflow.
 */
#include "base/duration.h"

#include <cstdint>
#include <optional>

namespace base {
namespace {

constexpr uint64_t kNanosecond = 1;
constexpr uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
// One more than the largest int64_t, and exactly the magnitude of the smallest. Positive results
// must stay below it; negative ones may reach it.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

std::optional<uint64_t> UnitValue(std::string_view u) {
    if (u == "ns") return kNanosecond;
    // Two different characters look like the micro sign, U+00B5 and the Greek letter U+03BC; both
    // are accepted.
    if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return kMicrosecond;
    if (u == "ms") return kMillisecond;
    if (u == "s") return kSecond;
    if (u == "m") return kMinute;
    if (u == "h") return kHour;
    return std::nullopt;
}

// The time package's own quoting: not strconv's, every byte outside printable ASCII
// is written as \xNN.
std::string TimeQuote(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : s) {
        // Where char is signed, a byte such as 0xc3 would be negative and index hex out of bounds.
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c < ' ') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += ch;
    }
    out += '"';
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

Error Invalid(std::string_view orig) {
    return Error::New("time: invalid duration " + TimeQuote(orig));
}

// Leading [0-9]*; nullopt on overflow past 1<<63.
std::optional<uint64_t> LeadingInt(std::string_view& s) {
    uint64_t x = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        // Checked before multiplying, so x * 10 + 9 still fits in 64 bits and the second check can
        // catch the last few values above the limit.
        if (x > kMaxMagnitude / 10) return std::nullopt;
        x = x * 10 + static_cast<uint64_t>(s[i] - '0');
        if (x > kMaxMagnitude) return std::nullopt;
    }
    s.remove_prefix(i);
    return x;
}

// Leading [0-9]* of a fraction; stops gaining precision instead of overflowing.
void LeadingFraction(std::string_view& s, uint64_t& x, double& scale) {
    x = 0;
    scale = 1;
    bool overflow = false;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        // Digits past the precision limit are still consumed, otherwise they would be left in
        // front of the unit. For "25" the result is x = 25 and scale = 100.
        if (overflow) continue;
        if (x > (kMaxMagnitude - 1) / 10) {
            overflow = true;
            continue;
        }
        uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
        if (y > kMaxMagnitude) {
            overflow = true;
            continue;
        }
        x = y;
        scale *= 10;
    }
    s.remove_prefix(i);
}

// Writes the fraction v/10^prec (without trailing zeros, without the point when zero)
// in front of `buf` and returns v/10^prec.
uint64_t PrependFrac(std::string& buf, uint64_t v, int prec) {
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
        uint64_t digit = v % 10;
        // Zeros are skipped only until the first nonzero digit from the right. With v = 1050 and
        // prec = 3 the digits come as 0, 5, 0, giving ".05" and returning 1.
        print = print || digit != 0;
        if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
        v /= 10;
    }
    if (print) buf.insert(0, "." + digits);
    return v;
}

void PrependInt(std::string& buf, uint64_t v) {
    buf.insert(0, std::to_string(v));
}

}  // namespace

Result<Duration> ParseDuration(std::string_view s) {
    // Kept because s shrinks during parsing while errors quote the whole input, sign included.
    const std::string_view orig = s;
    uint64_t d = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // The only form without a unit. The sign is already gone, so "-0" passes too, but "00" goes on
    // to fail for its missing unit.
    if (s == "0") return Duration(0);
    if (s.empty()) return Fail(Invalid(orig));
    while (!s.empty()) {
        if (!(s[0] == '.' || IsDigit(s[0]))) return Fail(Invalid(orig));
        size_t before = s.size();
        auto v = LeadingInt(s);
        if (!v) return Fail(Invalid(orig));
        bool pre = before != s.size();

        uint64_t f = 0;
        double scale = 1;
        bool post = false;
        if (!s.empty() && s[0] == '.') {
            s.remove_prefix(1);
            size_t at = s.size();
            LeadingFraction(s, f, scale);
            post = at != s.size();
        }
        // Digits may be absent on one side of the point, as in "5.s" or ".5s", but not on both.
        if (!pre && !post) return Fail(Invalid(orig));

        size_t i = 0;
        while (i < s.size() && !(s[i] == '.' || IsDigit(s[i]))) ++i;
        if (i == 0) return Fail(Error::New("time: missing unit in duration " + TimeQuote(orig)));
        // The unit runs up to the next digit or point, so "1h-5m" yields the unknown unit "h-": a
        // sign is accepted only at the very start.
        std::string_view u = s.substr(0, i);
        s.remove_prefix(i);
        auto unit = UnitValue(u);
        if (!unit) {
            return Fail(Error::New("time: unknown unit " + TimeQuote(u) + " in duration " +
                                   TimeQuote(orig)));
        }
        // Dividing first avoids an overflowing product. For hours the quotient is 2562047, so
        // 2562048h is refused here.
        if (*v > kMaxMagnitude / *unit) return Fail(Invalid(orig));
        *v *= *unit;
        if (f > 0) {
            // Double precision keeps fractions of an hour exact to the nanosecond.
            *v += static_cast<uint64_t>(static_cast<double>(f) *
                                        (static_cast<double>(*unit) / scale));
            if (*v > kMaxMagnitude) return Fail(Invalid(orig));
        }
        // Both terms may be 1<<63: compare before adding, which would wrap to 0.
        if (*v > kMaxMagnitude - d) return Fail(Invalid(orig));
        d += *v;
    }
    // Unsigned negation wraps, so a magnitude of 1<<63 becomes the smallest int64_t. This must
    // come before the next check, which refuses that magnitude for positive values.
    if (neg) return Duration(static_cast<int64_t>(0 - d));
    if (d > kMaxMagnitude - 1) return Fail(Invalid(orig));
    return Duration(static_cast<int64_t>(d));
}

std::string FormatDuration(Duration dur) {
    const int64_t d = dur.count();
    const bool neg = d < 0;
    uint64_t u = static_cast<uint64_t>(d);
    if (neg) u = 0 - u;

    std::string buf;
    if (u < kSecond) {
        // Below a second the unit shrinks instead: 1.2ms, 300µs, 5ns.
        int prec = 0;
        if (u == 0) return "0s";
        if (u < kMicrosecond) {
            buf = "ns";
        } else if (u < kMillisecond) {
            prec = 3;
            buf = "\u00b5s";
        } else {
            prec = 6;
            buf = "ms";
        }
        u = PrependFrac(buf, u, prec);
        PrependInt(buf, u);
    } else {
        buf = "s";
        // 61500000000 ns gives ".5s" and leaves 61 whole seconds; 61 % 60 makes it "1.5s", and the
        // remaining minute makes it "1m1.5s".
        u = PrependFrac(buf, u, 9);
        PrependInt(buf, u % 60);
        u /= 60;
        if (u > 0) {
            buf.insert(0, "m");
            PrependInt(buf, u % 60);
            u /= 60;
            // Hours are the largest unit: days vary in length.
            if (u > 0) {
                buf.insert(0, "h");
                PrependInt(buf, u);
            }
        }
    }
    if (neg) buf.insert(0, "-");
    return buf;
}

}  // namespace base

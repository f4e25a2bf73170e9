/*
 * Converts between times and their texts or the system clock's time points. The parsers feed the
 * text through a Reader, which shortens its unread rest as fields match and keeps the message of
 * the latest failure; its matching methods return false on failure so that a chain of && stops
 * there. Build then checks the ranges and turns the fields into seconds since 1970 with
 * DaysFromCivil, and formatting goes back through CivilFromUnix.
 */
#include "base/time.h"

#include <fmt/format.h>

#include <array>
#include <type_traits>

#include "base/utf8.h"

namespace base {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted first to round down: -1
    // becomes -400 / 400, era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March: (153 * 1 + 2) / 5 is 31 for April and (153 * 2 + 2) / 5 is 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. 1970-01-01 gives era 4 and doe 135080, so 584388 +
    // 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month, day, hour, minute, second;
};

Civil CivilFromUnix(int64_t secs) {
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // Brings the time of day into 0 to 86399: -1 gives day -1 and 86399, which is 23:59:59 on
    // 1969-12-31.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Without the last term, the final day of an
    // era (146096) would fall in year 400 instead of 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March, so 10 and 11 are January and February, which also move to the next
    // calendar year below.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return Civil{yoe + era * 400 + (m <= 2),
                 m,
                 d,
                 static_cast<int>(rem / 3600),
                 static_cast<int>(rem / 60 % 60),
                 static_cast<int>(rem % 60)};
}

bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int64_t y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A left-to-right reader over a time text, producing Go's parse error texts.
class Reader {
  public:
    Reader(std::string_view value, std::string_view layout)
        : value_(value), rest_(value), layout_(layout) {}

    // Takes exactly n digits; on failure, neither rest_ nor out changes, and the message quotes
    // the field from its start.
    bool Digits(size_t n, int& out, std::string_view elem) {
        if (rest_.size() < n) return Fail(elem);
        int v = 0;
        for (size_t i = 0; i < n; ++i) {
            char c = rest_[i];
            if (c < '0' || c > '9') return Fail(elem);
            v = v * 10 + (c - '0');
        }
        rest_.remove_prefix(n);
        out = v;
        return true;
    }
    // One or two digits (Go's non-fixed number fields).
    bool Digits12(int& out, std::string_view elem) {
        if (rest_.size() >= 2 && IsDigit(rest_[0]) && IsDigit(rest_[1]))
            return Digits(2, out, elem);
        return Digits(1, out, elem);
    }
    bool Lit(std::string_view lit) {
        if (!rest_.starts_with(lit)) return Fail(lit);
        rest_.remove_prefix(lit.size());
        return true;
    }
    bool Peek(char c) const { return !rest_.empty() && rest_.front() == c; }
    std::string_view& rest() { return rest_; }

    bool Fail(std::string_view elem) {
        err_ = base::Error::New(fmt::format("parsing time {} as {}: cannot parse {} as {}",
                                            base::Quote(value_), base::Quote(layout_),
                                            base::Quote(rest_), base::Quote(elem)));
        return false;
    }
    bool Range(std::string_view what) {
        err_ = base::Error::New(
            fmt::format("parsing time {}: {} out of range", base::Quote(value_), what));
        return false;
    }
    bool Extra() {
        err_ = base::Error::New(fmt::format("parsing time {}: extra text: {}", base::Quote(value_),
                                            base::Quote(rest_)));
        return false;
    }
    const base::Error& err() const { return err_; }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  private:
    std::string_view value_;
    std::string_view rest_;
    std::string_view layout_;
    base::Error err_;
};

constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";

bool Build(Reader& r, int64_t year, int month, int day, int hour, int minute, int second,
           int32_t offset, Time& out) {
    // The month is checked before the day because DaysIn indexes its table by it. Second 60 is
    // refused, so no leap second gets through.
    if (month < 1 || month > 12) return r.Range("month");
    if (day < 1 || day > DaysIn(year, month)) return r.Range("day");
    if (hour > 23) return r.Range("hour");
    if (minute > 59) return r.Range("minute");
    if (second > 59) return r.Range("second");
    int64_t local = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // The fields are local time, so the offset comes off: 02:00 at +02:00 is 00:00 UTC.
    out.unix_seconds = local - offset;
    out.offset_seconds = offset;
    return true;
}

const std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
const std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
const std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool PrefixFold(std::string_view s, std::string_view name) {
    return s.size() >= name.size() &&
           base::AsciiLower(s.substr(0, name.size())) == base::AsciiLower(name);
}

// Consumes the first name that matches, ignoring case. index is counted from 1, so it serves as
// the month number; weekday names are read but never compared with the date.
template <size_t N>
bool Name(Reader& r, const std::array<std::string_view, N>& names, std::string_view elem,
          int* index = nullptr) {
    // Longest names first is unnecessary: no name is a prefix of another in one table.
    for (size_t i = 0; i < N; ++i) {
        if (PrefixFold(r.rest(), names[i])) {
            r.rest().remove_prefix(names[i].size());
            if (index) *index = static_cast<int>(i) + 1;
            return true;
        }
    }
    return r.Fail(elem);
}

bool Clock(Reader& r, int& h, int& m, int& s) {
    return r.Digits12(h, "15") && r.Lit(":") && r.Digits(2, m, "04") && r.Lit(":") &&
           r.Digits(2, s, "05");
}

bool ZoneAbbrev(Reader& r) {
    // Go accepts any zone abbreviation here and, not knowing it, takes it as UTC.
    size_t n = 0;
    while (n < r.rest().size() && r.rest()[n] >= 'A' && r.rest()[n] <= 'Z') ++n;
    if (n < 3) return r.Fail("MST");
    r.rest().remove_prefix(n);
    return true;
}

}  // namespace

std::chrono::system_clock::time_point Time::TimePoint() const {
    using namespace std::chrono;
    using tp = system_clock::time_point;
    // Nanoseconds in 64 bits, years 1678 to 2261, as Go counts them; beyond them,
    // saturate as Go does rather than overflow. The clock's own unit may be coarser
    // (microseconds in libc++): rounded down to it.
    int64_t ns = 0;
    // The addition runs only if the product fitted; on overflow, the sign of the seconds picks the
    // end to saturate at.
    if (__builtin_mul_overflow(unix_seconds, int64_t{1000000000}, &ns) ||
        __builtin_add_overflow(ns, int64_t{nanos}, &ns)) {
        ns = unix_seconds < 0 ? INT64_MIN : INT64_MAX;
    }
    return tp(floor<tp::duration>(nanoseconds(ns)));
}

Time Time::FromTimePoint(std::chrono::system_clock::time_point tp, int32_t offset_seconds) {
    using namespace std::chrono;
    // Whole seconds first: a clock counting in a coarser unit than nanoseconds reaches
    // beyond what 64 bits of nanoseconds hold.
    // Split the count itself: converting the floored seconds back to the clock's unit
    // overflows at the far ends of its range.
    using period = system_clock::period;
    static_assert(period::num == 1 && period::den <= 1000000000 && 1000000000 % period::den == 0);
    const int64_t count = tp.time_since_epoch().count();
    int64_t secs = count / period::den;
    int64_t units = count % period::den;
    // Keeps the fraction non-negative: with a microsecond clock, count -1 becomes second -1 with
    // 999999 units, or 999999000 nanoseconds.
    if (units < 0) {
        secs -= 1;
        units += period::den;
    }
    const auto frac = units * (1000000000 / period::den);
    return Time{secs, static_cast<int32_t>(frac), offset_seconds};
}

// The form is read to the end before Build checks the date, so a text with month 13 and no zone is
// reported for the missing zone.
base::Result<Time> ParseRFC3339(std::string_view s) {
    Reader r(s, kRFC3339);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (!(r.Digits(4, y, "2006") && r.Lit("-") && r.Digits(2, mo, "01") && r.Lit("-") &&
          r.Digits(2, d, "02") && r.Lit("T") && r.Digits(2, h, "15") && r.Lit(":") &&
          r.Digits(2, mi, "04") && r.Lit(":") && r.Digits(2, se, "05"))) {
        return base::Fail(r.err());
    }
    int32_t nanos = 0;
    // A separator with no digit after it is left unread, and the zone step then fails on it.
    if ((r.Peek('.') || r.Peek(',')) && r.rest().size() > 1 && Reader::IsDigit(r.rest()[1])) {
        r.rest().remove_prefix(1);
        int digits = 0;
        while (!r.rest().empty() && Reader::IsDigit(r.rest().front())) {
            // Digits past the ninth are read but dropped, not rounded, which also keeps nanos
            // within 32 bits.
            if (digits < 9) {
                nanos = nanos * 10 + (r.rest().front() - '0');
                ++digits;
            }
            r.rest().remove_prefix(1);
        }
        // Scales a short fraction up: ".25" gives 25 and two digits, then seven zeros make
        // 250000000.
        for (; digits < 9; ++digits) nanos *= 10;
    }
    int32_t offset = 0;
    if (r.Peek('Z')) {
        r.rest().remove_prefix(1);
    } else if (r.Peek('+') || r.Peek('-')) {
        int sign = r.rest().front() == '-' ? -1 : 1;
        std::string_view at = r.rest();
        r.rest().remove_prefix(1);
        int oh = 0, om = 0;
        if (!(r.Digits(2, oh, "Z07:00") && r.Lit(":") && r.Digits(2, om, "Z07:00"))) {
            // Goes back to the sign, so that the message quotes the whole offset instead of the
            // piece that did not match.
            r.rest() = at;
            r.Fail("Z07:00");
            return base::Fail(r.err());
        }
        if (oh > 23 || om > 59) {
            r.Range("time zone offset");
            return base::Fail(r.err());
        }
        offset = sign * (oh * 3600 + om * 60);
    } else {
        r.Fail("Z07:00");
        return base::Fail(r.err());
    }
    if (!r.rest().empty()) {
        r.Extra();
        return base::Fail(r.err());
    }
    Time t;
    if (!Build(r, y, mo, d, h, mi, se, offset, t)) return base::Fail(r.err());
    t.nanos = nanos;
    return t;
}

std::string FormatRFC3339(const Time& t, bool with_fraction) {
    Civil c = CivilFromUnix(t.unix_seconds + t.offset_seconds);
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month,
                                  c.day, c.hour, c.minute, c.second);
    if (with_fraction && t.nanos != 0) {
        // Padding to nine digits keeps leading zeros: 5000000 becomes "005000000", then "005".
        std::string frac = fmt::format("{:09d}", t.nanos);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    if (t.offset_seconds == 0) {
        out += "Z";
    } else {
        int32_t off = t.offset_seconds;
        char sign = off < 0 ? '-' : '+';
        // The sign is already taken, and a negative remainder would spoil the minutes: -19800 is
        // written as "-05:30".
        if (off < 0) off = -off;
        out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, off / 60 % 60);
    }
    return out;
}

// Tries the three forms in turn, each with a new Reader at the start of s. If none fits, the error
// is that of the last form, asctime.
base::Result<Time> ParseHTTPDate(std::string_view s) {
    int d = 0, mo = 0, h = 0, mi = 0, se = 0, y = 0;
    Time t;
    {
        // IMF-fixdate: Mon, 02 Jan 2006 15:04:05 GMT
        Reader r(s, "Mon, 02 Jan 2006 15:04:05 GMT");
        // Extra returns false, so leftover text fails the form and records its message.
        if (Name(r, kShortDays, "Mon") && r.Lit(", ") && r.Digits(2, d, "02") && r.Lit(" ") &&
            Name(r, kMonths, "Jan", &mo) && r.Lit(" ") && r.Digits(4, y, "2006") && r.Lit(" ") &&
            Clock(r, h, mi, se) && r.Lit(" GMT") && (r.rest().empty() || r.Extra()) &&
            Build(r, y, mo, d, h, mi, se, 0, t)) {
            return t;
        }
    }
    {
        // RFC 850: Monday, 02-Jan-06 15:04:05 MST
        Reader r(s, "Monday, 02-Jan-06 15:04:05 MST");
        if (Name(r, kLongDays, "Monday") && r.Lit(", ") && r.Digits(2, d, "02") && r.Lit("-") &&
            Name(r, kMonths, "Jan", &mo) && r.Lit("-") && r.Digits(2, y, "06") && r.Lit(" ") &&
            Clock(r, h, mi, se) && r.Lit(" ") && ZoneAbbrev(r) && (r.rest().empty() || r.Extra())) {
            y += y >= 69 ? 1900 : 2000;
            if (Build(r, y, mo, d, h, mi, se, 0, t)) return t;
        }
    }
    // asctime: Mon Jan _2 15:04:05 2006
    Reader r(s, "Mon Jan _2 15:04:05 2006");
    if (Name(r, kShortDays, "Mon") && r.Lit(" ") && Name(r, kMonths, "Jan", &mo) && r.Lit(" ")) {
        // A one-digit day is padded: in "Nov  6" the first space is matched above and the second
        // dropped here.
        if (r.Peek(' ')) r.rest().remove_prefix(1);
        if (r.Digits12(d, "_2") && r.Lit(" ") && Clock(r, h, mi, se) && r.Lit(" ") &&
            r.Digits(4, y, "2006") && (r.rest().empty() || r.Extra()) &&
            Build(r, y, mo, d, h, mi, se, 0, t)) {
            return t;
        }
    }
    return base::Fail(r.err());
}

}  // namespace base

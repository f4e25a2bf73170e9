/*
 * Checks reading, comparing and writing of timestamps, mostly with tables of input text and
 * expected results. Most cases go through a parser first, and the resulting Time is then
 * formatted, converted to a clock time point or compared, so a parser mistake shows up in the
 * other tests too. The error cases compare whole messages, which makes their wording part of what
 * is tested. The tests share no state and can run in any order.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Each input is parsed once and formatted twice, with and without the fraction. The output need
// not equal the input: ".120" loses its trailing zero, a twelve-digit fraction is cut to nine
// digits, a decimal comma comes back as a point, and both "+00:00" and "-00:00" come back as "Z".
TEST(RFC3339, ReadAndWrittenBack) {
    struct Case {
        std::string in, full, seconds;
    } cases[] = {
        {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09.120Z", "2024-05-06T07:08:09.12Z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09.000000000Z", "2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09.123456789123Z", "2024-05-06T07:08:09.123456789Z",
         "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09+02:00", "2024-05-06T07:08:09+02:00", "2024-05-06T07:08:09+02:00"},
        {"2024-05-06T23:30:00.5-05:30", "2024-05-06T23:30:00.5-05:30", "2024-05-06T23:30:00-05:30"},
        {"2024-05-06T07:08:09+00:00", "2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09-00:00", "2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z",
         "9999-12-31T23:59:59Z"},
        {"1969-12-31T23:59:59.9Z", "1969-12-31T23:59:59.9Z", "1969-12-31T23:59:59Z"},
        {"2024-05-06T07:08:09,25Z", "2024-05-06T07:08:09.25Z", "2024-05-06T07:08:09Z"},
    };
    for (const auto& c : cases) {
        auto t = ParseRFC3339(c.in);
        // ASSERT rather than EXPECT, because the lines below dereference the result, which holds
        // no Time after a failed parse.
        ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error().Text();
        EXPECT_EQ(FormatRFC3339(*t, true), c.full);
        EXPECT_EQ(FormatRFC3339(*t, false), c.seconds);
    }
}

// An offset of +02:00 is 7200 seconds, so 07:08:09 there is 05:08:09Z. Equality must hold although
// the two offset_seconds differ.
TEST(RFC3339, SameInstantAcrossOffsets) {
    auto a = ParseRFC3339("2024-05-06T07:08:09+02:00");
    auto b = ParseRFC3339("2024-05-06T05:08:09Z");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->unix_seconds, 1714972089);
    EXPECT_EQ(a->TimePoint(), b->TimePoint());
}

// Saturated at 64 bits of nanoseconds, whatever the clock's own unit (nanoseconds in
// libstdc++, microseconds in libc++), then rounded down to that unit.
TEST(RFC3339, TimePointSaturatesOutsideTheNanosecondRange) {
    using namespace std::chrono;
    using tp = system_clock::time_point;
    // The limits lie at about 9223372036.85 seconds either side of 1970. The table therefore
    // brackets them by one second: 00:12:44Z in 1677 is -9223372036 s and still fits, while
    // 00:12:43Z is -9223372037 s and saturates to kMin.
    constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    struct Case {
        const char* in;
        int64_t want_ns;
    } cases[] = {
        {"2262-04-12T00:00:00Z", kMax},
        {"9999-12-31T23:59:59.999999999Z", kMax},
        {"1677-09-21T00:00:00Z", kMin},
        {"0001-01-01T00:00:00Z", kMin},
        {"2262-04-11T23:47:16Z", 9223372036000000000},
        {"2262-04-11T23:47:16.854775807Z", kMax},
        {"1677-09-21T00:12:44Z", -9223372036000000000},
        {"1677-09-21T00:12:43Z", kMin},
        {"1969-12-31T23:59:59.999999999Z", -1},
    };
    for (const auto& c : cases) {
        auto t = ParseRFC3339(c.in);
        ASSERT_TRUE(t.has_value()) << c.in;
        // The expected value is floored, not cast, since a cast rounds towards zero: on a
        // microsecond clock -1 ns must become -1 us, where duration_cast would give 0.
        EXPECT_EQ(t->TimePoint(), tp(floor<tp::duration>(nanoseconds(c.want_ns)))) << c.in;
    }
}

TEST(RFC3339, FromTimePointSplitsSecondsDownward) {
    using namespace std::chrono;
    using tp = system_clock::time_point;
    // One microsecond before 1970 is second -1 plus 999999000 ns. Splitting towards zero would
    // give second 0 and a negative fraction, which breaks the 0 to 999999999 range of nanos.
    Time t = Time::FromTimePoint(tp(duration_cast<tp::duration>(microseconds(-1))));
    EXPECT_EQ(t.unix_seconds, -1);
    EXPECT_EQ(t.nanos, 999999000);
    // Far beyond 64 bits of nanoseconds where the clock counts microseconds.
    if constexpr (!std::is_same_v<tp::duration, nanoseconds>) {
        // 366000 days are 31622400000 seconds, over three times what 64 bits of nanoseconds hold,
        // so the conversion must not pass through nanoseconds. The int64_t factor keeps the
        // expected product from overflowing int.
        EXPECT_EQ(Time::FromTimePoint(tp(hours(24 * 366 * 1000))).unix_seconds,
                  int64_t{24} * 366 * 1000 * 3600);
    }
}

TEST(RFC3339, ZeroTime) {
    // A default-constructed Time is the zero time, not 1970, because unix_seconds starts at
    // kZeroUnix.
    Time zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(FormatRFC3339(zero), "0001-01-01T00:00:00Z");
    auto parsed = ParseRFC3339("0001-01-01T00:00:00Z");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->IsZero());
}

// Two kinds of message are expected: text that breaks the layout is quoted from the point where
// reading stopped, while a field with an impossible value is named as out of range. 2023 is no
// leap year, so its 29 February falls in the second kind.
TEST(RFC3339, Rejects) {
    struct Case {
        std::string in, err;
    } cases[] = {
        {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
        {"yesterday",
         R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
        {"2024-05-06 07:08:09Z",
         R"(parsing time "2024-05-06 07:08:09Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 07:08:09Z" as "T")"},
        {"2024-05-06T07:08:09",
         R"(parsing time "2024-05-06T07:08:09" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
        {"2024-05-06T07:08:09z",
         R"(parsing time "2024-05-06T07:08:09z" as "2006-01-02T15:04:05Z07:00": cannot parse "z" as "Z07:00")"},
        {"2024-05-06T07:08:09+0200",
         R"(parsing time "2024-05-06T07:08:09+0200" as "2006-01-02T15:04:05Z07:00": cannot parse "+0200" as "Z07:00")"},
        {"2024-13-06T07:08:09Z", R"(parsing time "2024-13-06T07:08:09Z": month out of range)"},
        {"2023-02-29T07:08:09Z", R"(parsing time "2023-02-29T07:08:09Z": day out of range)"},
        {"2024-05-06T24:00:00Z", R"(parsing time "2024-05-06T24:00:00Z": hour out of range)"},
        {"2024-05-06T07:60:00Z", R"(parsing time "2024-05-06T07:60:00Z": minute out of range)"},
        {"2024-05-06T07:08:60Z", R"(parsing time "2024-05-06T07:08:60Z": second out of range)"},
        {"2024-05-06T07:08:09+24:00",
         R"(parsing time "2024-05-06T07:08:09+24:00": time zone offset out of range)"},
        {"2024-05-06T07:08:09Zjunk",
         R"(parsing time "2024-05-06T07:08:09Zjunk": extra text: "junk")"},
        {"2024-05-06T07:08:09.Z",
         R"(parsing time "2024-05-06T07:08:09.Z" as "2006-01-02T15:04:05Z07:00": cannot parse ".Z" as "Z07:00")"},
    };
    for (const auto& c : cases) {
        auto t = ParseRFC3339(c.in);
        ASSERT_FALSE(t.has_value()) << c.in;
        EXPECT_EQ(t.error().Text(), c.err);
    }
}

TEST(HTTPDate, ThreeForms) {
    const int64_t want = 784111777;  // 1994-11-06T08:49:37Z
    // Besides the three standard forms, asctime with a zero-padded day and lower-case day and
    // month names must give the same instant.
    for (std::string s : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                          "Sun Nov  6 08:49:37 1994", "Sun Nov 06 08:49:37 1994",
                          "sun, 06 nov 1994 08:49:37 GMT"}) {
        auto t = ParseHTTPDate(s);
        ASSERT_TRUE(t.has_value()) << s << ": " << t.error().Text();
        EXPECT_EQ(t->unix_seconds, want) << s;
    }
    // Two-digit years need a century: 26 must read as 2026, whereas 94 above reads as 1994.
    auto y2k = ParseHTTPDate("Friday, 02-Jan-26 03:04:35 GMT");
    ASSERT_TRUE(y2k.has_value());
    EXPECT_EQ(FormatRFC3339(*y2k), "2026-01-02T03:04:35Z");
    // Covers empty and short input, a missing zone, trailing text, a day the month lacks, an
    // unknown weekday name and a timestamp in RFC 3339 form.
    for (std::string s : {"", "7", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT x",
                          "Sun, 31 Feb 1994 08:49:37 GMT", "Funday, 06-Nov-94 08:49:37 GMT",
                          "2024-05-06T07:08:09Z"}) {
        EXPECT_FALSE(ParseHTTPDate(s).has_value()) << s;
    }
}

}  // namespace
}  // namespace base

/*
 * Checks duration parsing and formatting against tables of expected results, then feeds formatted
 * values back through the parser. The parse table runs as a parameterised test, one run per row,
 * while the format table is a plain loop. Both concentrate on the ends of the int64_t range, where
 * the magnitude of the smallest value is one larger than that of the largest.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace base {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// want_ns is compared only when want_err is empty; the error rows put 0 there as filler.
struct ParseCase {
    std::string in;
    int64_t want_ns;
    std::string want_err;  // empty: success
};

class ParseDurationTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDurationTest, MatchesGo) {
    const ParseCase& c = GetParam();
    auto got = ParseDuration(c.in);
    if (c.want_err.empty()) {
        // ASSERT rather than EXPECT, because the next line reads the value and a failed parse
        // holds none. The error branch guards its read of the error the same way.
        ASSERT_TRUE(got.has_value()) << got.error().Text();
        EXPECT_EQ(got->count(), c.want_ns);
    } else {
        ASSERT_FALSE(got.has_value()) << got->count();
        EXPECT_EQ(got.error().Text(), c.want_err);
    }
}

// 9223372036854775807 ns, a little over 2562047 hours; kMin lies one nanosecond further from zero.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Some rows need working out. "3m0.5s" is 180 s plus 0.5 s. In "1.123456789123456789s" the
// fraction comes to 123456789.12... ns and is cut to 123456789. "-9223372036854775808ns1ns" fails
// because its first term already uses the whole range, leaving no room for 1 ns more. The expected
// errors are raw strings, so \xc3 there means four literal characters, whereas "\x01" in an input
// is one real byte.
INSTANTIATE_TEST_SUITE_P(
    Go, ParseDurationTest,
    testing::Values(
        // Accepted forms.
        ParseCase{"0", 0, ""}, ParseCase{"-0", 0, ""}, ParseCase{"+0", 0, ""},
        ParseCase{"0s", 0, ""}, ParseCase{"1.5h", 5'400'000'000'000, ""},
        ParseCase{"1h30m", 5'400'000'000'000, ""}, ParseCase{"300ms", 300'000'000, ""},
        ParseCase{"2us", 2000, ""}, ParseCase{"2\u00b5s", 2000, ""},
        ParseCase{"2\u03bcs", 2000, ""}, ParseCase{"5ns", 5, ""},
        ParseCase{"-1s", -1'000'000'000, ""}, ParseCase{"+1s", 1'000'000'000, ""},
        ParseCase{".5s", 500'000'000, ""}, ParseCase{"5.s", 5'000'000'000, ""},
        ParseCase{"3m0.5s", 180'500'000'000, ""}, ParseCase{"1.5\u00b5s", 1500, ""},
        ParseCase{"12345678.123456789ms", 12'345'678'123'456, ""},
        // Fractions below a nanosecond are dropped, long fractions lose precision only.
        ParseCase{"0.0000000001s", 0, ""},
        ParseCase{"1.0000000000000000000001h", 3'600'000'000'000, ""},
        ParseCase{"1.123456789123456789s", 1'123'456'789, ""},
        // The int64 range, reached exactly.
        ParseCase{"9223372036854775807ns", kMax, ""},
        ParseCase{"2562047h47m16.854775807s", kMax, ""},
        ParseCase{"-9223372036854775808ns", kMin, ""},
        // Errors, with Go's texts and quoting.
        ParseCase{"", 0, R"(time: invalid duration "")"},
        ParseCase{"-", 0, R"(time: invalid duration "-")"},
        ParseCase{"5", 0, R"(time: missing unit in duration "5")"},
        ParseCase{"00", 0, R"(time: missing unit in duration "00")"},
        ParseCase{"0.5", 0, R"(time: missing unit in duration "0.5")"},
        ParseCase{"1h1", 0, R"(time: missing unit in duration "1h1")"},
        ParseCase{"5x", 0, R"(time: unknown unit "x" in duration "5x")"},
        ParseCase{"1d", 0, R"(time: unknown unit "d" in duration "1d")"},
        ParseCase{"1 s", 0, R"(time: unknown unit " s" in duration "1 s")"},
        ParseCase{"1h-5m", 0, R"(time: unknown unit "h-" in duration "1h-5m")"},
        ParseCase{"1\u00e9", 0, R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
        ParseCase{"1\x01", 0, R"(time: unknown unit "\x01" in duration "1\x01")"},
        ParseCase{"\"x", 0, R"(time: invalid duration "\"x")"},
        ParseCase{".", 0, R"(time: invalid duration ".")"},
        ParseCase{".s", 0, R"(time: invalid duration ".s")"},
        ParseCase{"-.s", 0, R"(time: invalid duration "-.s")"},
        ParseCase{"s", 0, R"(time: invalid duration "s")"},
        ParseCase{"9223372036854775808ns", 0, R"(time: invalid duration "9223372036854775808ns")"},
        ParseCase{"-9223372036854775809ns", 0,
                  R"(time: invalid duration "-9223372036854775809ns")"},
        ParseCase{"2562047h47m16.854775808s", 0,
                  R"(time: invalid duration "2562047h47m16.854775808s")"},
        ParseCase{"2562048h", 0, R"(time: invalid duration "2562048h")"},
        ParseCase{"99999999999999999999ns", 0,
                  R"(time: invalid duration "99999999999999999999ns")"},
        // The sum of two in-range terms overflowing must not wrap to zero.
        ParseCase{"9223372036854775808ns9223372036854775808ns", 0,
                  R"(time: invalid duration "9223372036854775808ns9223372036854775808ns")"},
        ParseCase{"-9223372036854775808ns1ns", 0,
                  R"(time: invalid duration "-9223372036854775808ns1ns")"}));

TEST(FormatDurationTest, MatchesGo) {
    struct Case {
        Duration in;
        std::string want;
    };
    // The rows cover each choice of unit and both ways zeros are treated. 2200000 ns has six
    // fraction digits, 200000, and loses the trailing zeros to give "2.2ms". One hour and 1 ns
    // keeps the leading zeros of its fraction and the empty minutes. Five minutes still prints its
    // "0s", because once the value reaches a second the seconds are written even when zero.
    const Case cases[] = {
        {Duration(0), "0s"},
        {nanoseconds(1), "1ns"},
        {nanoseconds(1100), "1.1\u00b5s"},
        {microseconds(2), "2\u00b5s"},
        {milliseconds(300), "300ms"},
        {nanoseconds(2'200'000), "2.2ms"},
        {milliseconds(1500), "1.5s"},
        {seconds(1), "1s"},
        {minutes(5), "5m0s"},
        {minutes(20), "20m0s"},
        {hours(1) + minutes(30), "1h30m0s"},
        {hours(1) + nanoseconds(1), "1h0m0.000000001s"},
        {seconds(30), "30s"},
        {-minutes(5), "-5m0s"},
        {-nanoseconds(1), "-1ns"},
        {nanoseconds(kMax), "2562047h47m16.854775807s"},
        {nanoseconds(kMin), "-2562047h47m16.854775808s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDuration(c.in), c.want) << c.in.count();
    }
}

TEST(FormatDurationTest, RoundTripsThroughParse) {
    // The values pass through different units: 999 prints as "999ns", 1500000 as "1.5ms",
    // 61000000000 as "1m1s", and 5400000000123 as "1h30m0.000000123s".
    for (int64_t ns : {int64_t{1}, int64_t{999}, int64_t{1'500'000}, int64_t{61'000'000'000},
                       int64_t{5'400'000'000'123}, kMax, kMin}) {
        // For kMin the terms of "2562047h47m16.854775808s" must add up to exactly 1<<63 before the
        // sign is applied. A fraction off by a single nanosecond would miss the value, or be
        // refused for being too large.
        auto back = ParseDuration(FormatDuration(nanoseconds(ns)));
        // A failed parse stops the whole test, as there would be no value to compare; the message
        // names the count that caused it.
        ASSERT_TRUE(back.has_value()) << ns;
        EXPECT_EQ(back->count(), ns);
    }
}

}  // namespace
}  // namespace base

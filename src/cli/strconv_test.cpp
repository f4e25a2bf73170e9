/*
 * Pins down the exact values and error texts of the parsing and quoting functions, so a change in
 * wording fails here as surely as a wrong number. The integer cases run from a table, the others
 * from short lists of spellings and characters.
 */
#include "cli/strconv.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(ParseIntTest, GoLiteralForms) {
    struct Case {
        std::string in;
        int64_t want;
        // Empty when the input must parse; otherwise the whole expected message, and want is not
        // looked at.
        std::string err;
    };
    // Inputs sit at the edges of the rules. "0_x1" has no prefix because its second character is
    // '_', so it is read as octal and fails at 'x'; "09" fails because 9 is not an octal digit.
    const Case cases[] = {
        {"0X1F", 31, ""},
        {"0B1", 1, ""},
        {"0O7", 7, ""},
        {"0x_1f", 31, ""},
        {"0_7", 7, ""},
        {"00", 0, ""},
        {"-0", 0, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"-0x8000000000000000", INT64_MIN, ""},
        {"1_", 0, R"(strconv.ParseInt: parsing "1_": invalid syntax)"},
        {"0_x1", 0, R"(strconv.ParseInt: parsing "0_x1": invalid syntax)"},
        {"0b", 0, R"(strconv.ParseInt: parsing "0b": invalid syntax)"},
        {"09", 0, R"(strconv.ParseInt: parsing "09": invalid syntax)"},
        {"0x1g", 0, R"(strconv.ParseInt: parsing "0x1g": invalid syntax)"},
        {"+", 0, R"(strconv.ParseInt: parsing "+": invalid syntax)"},
        {" 1", 0, R"(strconv.ParseInt: parsing " 1": invalid syntax)"},
        {"1 ", 0, R"(strconv.ParseInt: parsing "1 ": invalid syntax)"},
        {"-9223372036854775809", 0,
         R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)"},
        {"0xFFFFFFFFFFFFFFFF", 0,
         R"(strconv.ParseInt: parsing "0xFFFFFFFFFFFFFFFF": value out of range)"},
        // Overflow is noticed before the stray letter.
        {"99999999999999999999x", 0,
         R"(strconv.ParseInt: parsing "99999999999999999999x": value out of range)"},
    };
    for (const auto& c : cases) {
        auto got = ParseInt(c.in);
        if (c.err.empty()) {
            // ASSERT leaves the test at once, so the value of a failed parse is never read.
            ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Text();
            EXPECT_EQ(*got, c.want) << c.in;
        } else {
            ASSERT_FALSE(got.has_value()) << c.in;
            EXPECT_EQ(got.error().Text(), c.err);
        }
    }
}

TEST(ParseBoolTest, GoSpellingsOnly) {
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
        EXPECT_EQ(ParseBool(t), true) << t;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
        EXPECT_EQ(ParseBool(f), false) << f;
    }
    // Near misses: spaces are not trimmed, case is not folded, and numbers other than 0 and 1 are
    // refused.
    for (const char* bad : {"yes", "tRUE", "", " true", "2"}) {
        auto got = ParseBool(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_EQ(got.error().Text(),
                  "strconv.ParseBool: parsing " + base::Quote(bad) + ": invalid syntax");
    }
}

TEST(QuoteTest, RunesAndBackquotedLists) {
    EXPECT_EQ(QuoteRune('x'), "'x'");
    EXPECT_EQ(QuoteRune('\''), "'\\''");
    EXPECT_EQ(QuoteRune('"'), "'\"'");
    EXPECT_EQ(QuoteRune('\\'), "'\\\\'");
    EXPECT_EQ(QuoteRune(1), "'\\x01'");
    EXPECT_EQ(QuoteRune(0x7f), "'\\x7f'");
    EXPECT_EQ(QuoteRune('\n'), "'\\n'");
    EXPECT_EQ(QuoteRune(0xc3), "'\u00c3'");  // a lone byte of "é" is read as U+00C3
    EXPECT_EQ(QuoteRune(0x85), "'\\u0085'");
    EXPECT_EQ(QuoteRune(0xa0), "'\\u00a0'");
    EXPECT_EQ(QuoteRune(0xad), "'\\u00ad'");
    // The tab and the accented letter stay raw inside backquotes. The newline, the invalid byte
    // and the byte order mark force the double-quoted form for their own word only.
    EXPECT_EQ(BackquoteList({"a b", "", "x\ty", "\u00e9", "a\nb", "\xff", "\ufeff"}),
              "[`a b` `` `x\ty` `\u00e9` \"a\\nb\" \"\\xff\" \"\\ufeff\"]");
}

}  // namespace
}  // namespace cli

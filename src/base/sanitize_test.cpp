#include "base/sanitize.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SanitizeTest, ControlsBecomeVisibleEscapes) {
    struct Case {
        std::string in, want, want_log;
    } cases[] = {
        {"plain héllo 日本", "plain héllo 日本", "plain héllo 日本"},
        {"\x1b[2J\x1b]0;PWNED\a", "\\x1b[2J\\x1b]0;PWNED\\a", "\\x1b[2J\\x1b]0;PWNED\\a"},
        {"a\nb\rc\td", "a\\nb\\rc\\td", "a\\nb\\rc\td"},
        {"\b\v\f\x7f\x01", "\\b\\v\\f\\x7f\\x01", "\\b\\v\\f\\x7f\\x01"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m", "\\u009b31m"},                                       // C1 CSI
        {"evil\u202etxt.exe", "evil\\u202etxt.exe", "evil\\u202etxt.exe"},  // bidi override
        {"\u2066x\u2069\u200f", "\\u2066x\\u2069\\u200f", "\\u2066x\\u2069\\u200f"},
        {"\x1b[1;31mred\x1b[0m", "\\x1b[1;31mred\\x1b[0m", "\x1b[1;31mred\x1b[0m"},  // SGR
        // Log lines keep colours and emphasis, never conceal (8) or reverse video (7),
        // and whatever they turn on is reset at their end.
        {"\x1b[8mhid\x1b[0m", "\\x1b[8mhid\\x1b[0m", "hid\x1b[0m"},
        {"\x1b[1;7;31mX", "\\x1b[1;7;31mX", "\x1b[1;31mX\x1b[0m"},
        {"\x1b[2;3;4;30;47mX\x1b[m", "\\x1b[2;3;4;30;47mX\\x1b[m", "\x1b[2;3;4;30;47mX\x1b[0m"},
        {"\x1b[0;1mX", "\\x1b[0;1mX", "\x1b[0;1mX\x1b[0m"},
        {"\x1b[;8mX", "\\x1b[;8mX", "\x1b[0mX"},  // the reset stays
        {"\x1b[38;5;8mX\x1b[48;2;7;8;8mY", "\\x1b[38;5;8mX\\x1b[48;2;7;8;8mY",
         "\x1b[38;5;8mX\x1b[48;2;7;8;8mY\x1b[0m"},  // 7 and 8 as colour numbers
        {"\x1b[38;5m\x1b[38;2;1;8mX", "\\x1b[38;5m\\x1b[38;2;1;8mX", "X"},  // colours cut short
        {"\x1b[0008;4294967303mX", "\\x1b[0008;4294967303mX", "X"},         // 8 and 2^32+7
        {"\x1b[2K", "\\x1b[2K", "\\x1b[2K"},            // erase line: not a colour
        {"\x1b[31", "\\x1b[31", "\\x1b[31"},            // unfinished
        {"\xff\xfe ok", "\xff\xfe ok", "\xff\xfe ok"},  // invalid UTF-8 kept as it is
        {"\x9b\xc2 \xef\xbf\xbd", "\x9b\xc2 \xef\xbf\xbd", "\x9b\xc2 \xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sanitize(c.in), c.want) << c.in;
        EXPECT_EQ(SanitizeLog(c.in), c.want_log) << c.in;
        EXPECT_EQ(Sanitize(Sanitize(c.in)), Sanitize(c.in)) << "idempotent: " << c.in;
        EXPECT_EQ(HasControls(c.in), Sanitize(c.in) != c.in) << c.in;
    }
}

TEST(ShownPathTest, EscapesControlsAndBytesThatAreNotUTF8) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"/home/zoë/日本/app", "/home/zoë/日本/app"},
        {"/srv/a\x9b", "/srv/a\\x9b"},  // a lone C1 CSI byte
        {"/srv/\xff\xfe/x", "/srv/\\xff\\xfe/x"},
        {"/srv/\xe2\x82", "/srv/\\xe2\\x82"},  // a sequence cut short
        {"/srv/\xc2\x9b"
         "31m",
         "/srv/\\u009b31m"},
        {"/srv/\x1b]0;x\a\n", "/srv/\\x1b]0;x\\a\\n"},
        {"C:\\Users\\a\u202eb", "C:\\Users\\a\\u202eb"},
    };
    for (const auto& c : cases) {
        const std::string shown = ShownPath(c.in).str();
        EXPECT_EQ(shown, c.want) << c.in;
        EXPECT_EQ(ShownPath(shown).str(), shown) << "idempotent: " << c.in;
        EXPECT_EQ(fmt::format("open {}: x", ShownPath(c.in)), "open " + c.want + ": x");
        EXPECT_EQ("in " + ShownPath(c.in) + ".", "in " + c.want + ".");
    }
}

}  // namespace
}  // namespace base

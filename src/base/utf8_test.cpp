#include "base/utf8.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Utf8Test, DecodeIsStrict) {
    struct Case {
        std::string in;
        char32_t cp;
        size_t len;
    } cases[] = {
        {"a", 'a', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x80\xA6", 0x2026, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC0\xAF", kRuneError, 1},          // overlong
        {"\xED\xA0\x80", kRuneError, 1},      // surrogate
        {"\xF4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
        {"\xE2\x80", kRuneError, 1},          // truncated
        {"\xFF", kRuneError, 1},
    };
    for (const auto& c : cases) {
        auto [cp, len] = DecodeRune(c.in);
        EXPECT_EQ(cp, c.cp) << c.in;
        EXPECT_EQ(len, c.len) << c.in;
    }
}

TEST(Utf8Test, CountsAndCase) {
    EXPECT_EQ(RuneCount(""), 0u);
    EXPECT_EQ(RuneCount("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), 3u);
    EXPECT_EQ(RuneCount("a\xFF\xFE"
                        "b"),
              4u);  // each invalid byte counts once
    EXPECT_TRUE(EqualFold("My-API", "my-api"));
    EXPECT_TRUE(EqualFold("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ / été
    EXPECT_TRUE(EqualFold("\xE2\x84\xAA", "k"));                       // Kelvin sign
    EXPECT_FALSE(EqualFold("web", "web-staging"));
    EXPECT_EQ(ToLower("Web STAGING \xC3\x89"), "web staging \xC3\xA9");
    EXPECT_EQ(TrimSpace(" \t y \r\n"), "y");
}

}  // namespace
}  // namespace base

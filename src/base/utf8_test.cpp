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
        // Read from the end, behind another code point, the whole text decodes the same;
        // a truncated or stray tail is one invalid byte.
        auto [last, last_len] = DecodeLastRune("\xC3\xA9" + c.in);
        EXPECT_EQ(last, c.len == c.in.size() ? c.cp : kRuneError) << c.in;
        EXPECT_EQ(last_len, c.len == c.in.size() ? c.len : 1) << c.in;
    }
    EXPECT_EQ(DecodeLastRune(""), std::make_pair(kRuneError, size_t{0}));
    EXPECT_EQ(DecodeLastRune("\x80\x80\x80\x80"), std::make_pair(kRuneError, size_t{1}));
}

TEST(Utf8Test, RuneCount) {
    EXPECT_EQ(RuneCount(""), 0u);
    EXPECT_EQ(RuneCount("日本語"), 3u);
    EXPECT_EQ(RuneCount("a\xFF\xFE"
                        "b"),
              4u);  // each invalid byte counts once
}

TEST(Utf8Test, EqualFoldUsesSimpleCaseFolding) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"My-API", "my-api", true},
        {"ÉTÉ", "été", true},
        {"\u212A", "k", true},  // Kelvin sign
        {"ſ", "S", true},       // long s
        {"Școala", "școala", true},
        {"Άρης", "άρης", true},
        {"ΆΡΗΣ", "άρης", true},  // final sigma
        {"ԵՐԵՎԱՆ", "երեվան", true},
        {"STRAẞE", "straße", true},
        {"µs", "μs", true},  // micro sign, Greek mu
        {"µs", "ΜS", true},
        {"Ǆ", "ǅ", true},  // capital, title case and small letter DŽ
        {"ǅ", "ǆ", true},
        {"Ǆ", "ǆ", true},
        {"ǅungla", "Ǆungla", true},
        {"", "", true},
        // Dotted and dotless i fold only to themselves.
        {"İzmir", "ızmir", false},
        {"İzmir", "izmir", false},
        {"ızmir", "Izmir", false},
        // Neighbouring code points that are not a case pair.
        {"ӄ", "Ӆ", false},
        {"ẖ", "ẗ", false},
        {"web", "web-staging", false},
        {"strasse", "straße", false},  // simple folding only: ß is one letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(Utf8Test, ToLowerMapsEveryCodePoint) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"Web STAGING É", "web staging é"},
        {"Școala", "școala"},
        {"ΆΡΗΣ", "άρησ"},  // no final-sigma context rule
        {"ԵՐԵՎԱՆ", "երեվան"},
        {"İzmir", "izmir"},
        {"ızmir", "ızmir"},
        {"ǄǅǆẞΜ", "ǆǆǆßμ"},
        {"ӃӅӄ", "ӄӆӄ"},
        {"Ⱥ", "ⱥ"},  // the lower-case letter is longer in UTF-8
        {"A\xFF"
         "B",
         "a\xFF"
         "b"},  // invalid bytes stay as they are
    };
    for (const auto& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
    // "contains" matching lower-cases both sides: İzmir is found by izmir, ızmir is not.
    EXPECT_NE(ToLower("İzmir").find(ToLower("izmir")), std::string::npos);
    EXPECT_EQ(ToLower("ızmir").find(ToLower("İzmir")), std::string::npos);
}

TEST(Utf8Test, TrimSpaceUsesTheWhiteSpaceProperty) {
    struct Case {
        std::string in, both, right;
    } cases[] = {
        {" \t y \r\n", "y", " \t y"},
        {"\u3000y\u3000", "y", "\u3000y"},  // ideographic space
        {"y\u2003", "y", "y"},              // em space
        {"\u0085\u00A0x\u2028\u2029\u202F\u205F\u1680", "x", "\u0085\u00A0x"},
        {" a b ", "a b", " a b"},
        {"\u3000", "", ""},
        {"", "", ""},
        // Invisible, but not white space.
        {"\u200By\u200B", "\u200By\u200B", "\u200By\u200B"},
        {"\u180Ey\uFEFF", "\u180Ey\uFEFF", "\u180Ey\uFEFF"},
        // An invalid byte ends the trim.
        {" \xFF \xE3\x80", "\xFF \xE3\x80", " \xFF \xE3\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimSpace(c.in), c.both) << c.in;
        EXPECT_EQ(TrimRightSpace(c.in), c.right) << c.in;
    }
}

}  // namespace
}  // namespace base

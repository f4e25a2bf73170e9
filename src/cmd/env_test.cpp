#include "cmd/env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmd {
namespace {

TEST(MaskValueTest, KeepsTheLengthInCodePoints) {
    struct Case {
        std::string value;
        std::string preview;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"a", "*"},
        {"abcd", "****"},
        {"abcde", "ab*de"},
        {"abcdef", "ab**ef"},
        {"postgres://x", "po********/x"},
        {"héllo wörld", "hé*******ld"},
        {"日本語テキスト", "日本***スト"},
        {"\xff"
         "bcd\xfe",
         "\xEF\xBF\xBD"
         "b*d\xEF\xBF\xBD"},
        {"ab\xff\xfe"
         "cd",
         "ab**cd"},
        {"\xe6\x97", "**"},  // a cut character: two invalid bytes
    };
    for (const Case& c : cases) EXPECT_EQ(maskValue(c.value), c.preview) << c.value;
}

}  // namespace
}  // namespace cmd

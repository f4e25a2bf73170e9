#include "base/path.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(PathTest, CleanDirJoinLikeGo) {
    struct Case {
        std::string in, clean, dir;
    };
    const Case cases[] = {
        {"", ".", "."},
        {"/", "/", "/"},
        {"a", "a", "."},
        {"/a", "/a", "/"},
        {"a/b", "a/b", "a"},
        {"a//b/", "a/b", "a/b"},
        {"/a/./b/../c", "/a/c", "/a/b/.."},
        {"/..", "/", "/"},
        {"../../x", "../../x", "../.."},
        {"a/../..", "..", "a/.."},
        {"/a/b/c/../../..", "/", "/a/b/c/../.."},
        {"./x/", "x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanPath(c.in), c.clean) << c.in;
        // Go's Dir cleans what precedes the last slash.
        EXPECT_EQ(DirName(c.in), CleanPath(c.dir)) << c.in;
    }
    EXPECT_EQ(JoinPath("/a/b", "vantyx.yml"), "/a/b/vantyx.yml");
    EXPECT_EQ(JoinPath("/", "vantyx.yml"), "/vantyx.yml");
    EXPECT_EQ(JoinPath("", "x"), "x");
    EXPECT_EQ(JoinPath("a/", "../b"), "b");
}

}  // namespace
}  // namespace base

/*
 * Checks the path functions against tables of inputs and expected results, one test for each
 * syntax. Both pass the syntax explicitly instead of relying on the native default, so the Windows
 * rules are also exercised on a POSIX build and the other way round. No file is touched, as the
 * functions work on text alone.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace base {
namespace {

constexpr PathSyntax kPosix = PathSyntax::kPosix;
constexpr PathSyntax kWindows = PathSyntax::kWindows;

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
    // The dir column holds the raw text before the last slash and is cleaned before comparing:
    // "/a/b/.." stands for an expected "/a".
    for (const auto& c : cases) {
        EXPECT_EQ(CleanPath(c.in, kPosix), c.clean) << c.in;
        // Go's Dir cleans what precedes the last slash.
        EXPECT_EQ(DirName(c.in, kPosix), CleanPath(c.dir, kPosix)) << c.in;
    }
    EXPECT_EQ(JoinPath("/a/b", "vantyx.yml", kPosix), "/a/b/vantyx.yml");
    // The joined text is "//vantyx.yml"; cleaning removes the doubled slash.
    EXPECT_EQ(JoinPath("/", "vantyx.yml", kPosix), "/vantyx.yml");
    EXPECT_EQ(JoinPath("", "x", kPosix), "x");
    // This joins to "a//../b", where the ".." cancels the "a".
    EXPECT_EQ(JoinPath("a/", "../b", kPosix), "b");
    // A backslash is an ordinary character on POSIX systems.
    EXPECT_EQ(CleanPath("a\\b/../c", kPosix), "c");
    // Without a "/" the whole string is a single element, drive and backslash included, so its
    // directory is the current one.
    EXPECT_EQ(DirName("C:\\x", kPosix), ".");
    EXPECT_TRUE(IsAbsPath("/x", kPosix));
    EXPECT_FALSE(IsAbsPath("C:/x", kPosix));
    EXPECT_EQ(LastPathElement("/a/b\\c", kPosix), "b\\c");
}

// Go's filepath on Windows: either separator is read, "\\" is written; drive letters and
// shares are kept in front.
TEST(PathTest, WindowsSyntaxLikeGo) {
    // In "c:abc\..\..\.\.\..\def" the first ".." cancels "abc" and the other two stay, since a
    // drive without a root can be climbed out of.
    const std::pair<std::string, std::string> clean[] = {
        {"c:", "c:."},
        {"c:\\", "c:\\"},
        {"c:/a/b/../c", "c:\\a\\c"},
        {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
        {"c:\\abc\\def\\..\\..", "c:\\"},
        {"c:\\..\\abc", "c:\\abc"},
        {"/", "\\"},
        {"a/b/../c", "a\\c"},
        {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
        {"//host/share/foo/../..", "\\\\host\\share\\"},
        {"\\\\host\\share", "\\\\host\\share"},
        {"\\\\i\\..\\c$", "\\c$"},  // not a share: ".." cannot be one
    };
    for (const auto& [in, want] : clean) EXPECT_EQ(CleanPath(in, kWindows), want) << in;

    // A bare drive keeps its ".", while a bare share comes back without one. The directory of
    // "\\host\share\a" keeps the final separator, because that is the root of the share.
    const std::pair<std::string, std::string> dir[] = {
        {"c:\\", "c:\\"},
        {"c:.", "c:."},
        {"c:\\a\\b", "c:\\a"},
        {"c:a\\b\\c", "c:a\\b"},
        {"C:\\Users\\ü/AppData\\vantyx.exe", "C:\\Users\\ü\\AppData"},
        {"\\\\host\\share", "\\\\host\\share"},
        {"\\\\host\\share\\a", "\\\\host\\share\\"},
        {"\\\\host\\share\\a\\b", "\\\\host\\share\\a"},
        {"vantyx.exe", "."},
    };
    for (const auto& [in, want] : dir) EXPECT_EQ(DirName(in, kWindows), want) << in;

    EXPECT_EQ(JoinPath("C:\\Users\\x\\AppData\\Roaming", "vantyx", kWindows),
              "C:\\Users\\x\\AppData\\Roaming\\vantyx");
    EXPECT_EQ(JoinPath("C:\\", "Windows", kWindows), "C:\\Windows");
    // No separator is put after a bare drive, since "C:\a\b" would be a different, absolute path.
    EXPECT_EQ(JoinPath("C:", "a/b", kWindows), "C:a\\b");
    EXPECT_EQ(JoinPath("//host/share", "foo/bar", kWindows), "\\\\host\\share\\foo\\bar");
    // The joined text starts with three separators, and a server name cannot begin with one, so no
    // share is recognised.
    EXPECT_EQ(JoinPath("\\", "\\host\\share", kWindows), "\\host\\share");  // no share made

    for (const char* abs : {"C:\\", "c:/a/b", "\\\\host\\share\\foo", "//host/share/foo"}) {
        EXPECT_TRUE(IsAbsPath(abs, kWindows)) << abs;
    }
    // A leading separator alone does not name a drive, and "c::" has a drive but no separator
    // behind it, so neither is absolute.
    for (const char* rel : {"", "\\", "/", "\\Windows", "c:", "c:a\\b", "c::", "a"}) {
        EXPECT_FALSE(IsAbsPath(rel, kWindows)) << rel;
    }
    struct Resolve {
        std::string wd, path, want;
    };
    const Resolve resolve[] = {
        {"C:\\work", "a/.env", "C:\\work\\a\\.env"},
        {"C:\\work", "/tmp/.env", "C:\\tmp\\.env"},  // rooted: on the working directory's drive
        {"C:\\work", "D:\\x", "D:\\x"},
        {"C:\\work", "D:x", "D:x"},  // the current directory of drive D: is the system's
        {"\\\\host\\share\\w", "\\x", "\\\\host\\share\\x"},
    };
    for (const auto& r : resolve) EXPECT_EQ(ResolvePath(r.wd, r.path, kWindows), r.want) << r.path;
    EXPECT_EQ(ResolvePath("/work", "a/../.env", kPosix), "/work/.env");
    // An absolute path is returned without cleaning, so the doubled slash stays, unlike the joined
    // path above.
    EXPECT_EQ(ResolvePath("/work", "/tmp//.env", kPosix), "/tmp//.env");
    EXPECT_EQ(LastPathElement("C:\\a/b\\vantyx.exe", kWindows), "vantyx.exe");
}

}  // namespace
}  // namespace base

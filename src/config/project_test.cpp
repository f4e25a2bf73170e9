/*
 * Tests the search, loading and saving of vantyx.yml on real files in temporary directories. The
 * working directory comes from a FakeWorkdir, so relative starts and Getwd failures can be tried
 * without changing that of the process. Saving uses the real atomic writer, except where a fake
 * one injects a fault at a chosen step. Tests that expect the search to find nothing first make
 * sure that no vantyx.yml lies above the temporary directory, and are skipped otherwise.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "config/config.h"
#include "testing/fake_system.h"
#include "testing/files.h"
#include "testing/tricky_values.h"

namespace config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::Names;
using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

const sys::RealAtomicWriter kFiles;

// A complete linked file. Several tests also use it as the old content that must still be there,
// byte for byte, after a failed save.
const char kLinked[] =
    "version: 1\n"
    "project:\n"
    "    id: 3f1c2a9e-5b7d-4e21-9a6b-0c8d7e6f5a4b\n"
    "    name: My Project\n"
    "app:\n"
    "    id: app-42\n"
    "    name: web\n";

// A stray vantyx.yml above the temporary directory would change what the walk finds.
bool AncestorsAreClean(const std::string& dir) {
    // Starts at the parent, so dir itself is not looked at. A path that cannot be examined sets ec
    // and counts as having no file.
    for (std::string d = base::DirName(dir);; d = base::DirName(d)) {
        std::error_code ec;
        if (std::filesystem::exists(base::JoinPath(d, "vantyx.yml"), ec)) return false;
        if (base::DirName(d) == d) return true;  // the root, "/" or a drive
    }
}

TEST(FindProjectFileTest, NearestWins) {
    TempDir tmp;
    if (!AncestorsAreClean(tmp.path())) GTEST_SKIP() << "a vantyx.yml above " << tmp.path();
    std::filesystem::create_directories(tmp / "a/b/c");
    sys::FakeWorkdir wd(tmp / "a/b/c");

    // With no file in place yet, the walk runs all the way to the root, which is why the ancestors
    // were checked first.
    auto none = FindProjectFile(tmp / "a/b/c", wd);
    ASSERT_FALSE(none);
    EXPECT_TRUE(base::Is(none.error(), ErrNoProjectFile()));
    EXPECT_EQ(none.error().Text(), "no vantyx.yml found");

    // Placed two levels above the start, so the search must pass through b, which has no file, to
    // reach it.
    WriteFile(tmp / "a/vantyx.yml", kLinked);
    auto found = FindProjectFile(tmp / "a/b/c", wd);
    ASSERT_TRUE(found) << found.error().Text();
    EXPECT_EQ(*found, tmp / "a/vantyx.yml");

    // Relative starts are taken from the working directory, and cleaned textually.
    EXPECT_EQ(FindProjectFile(".", wd).value_or(""), tmp / "a/vantyx.yml");
    // An empty start means the working directory, the same as ".".
    EXPECT_EQ(FindProjectFile("", wd).value_or(""), tmp / "a/vantyx.yml");
    // From a/b/c the two ".." lead to a, and "b/./c/" leads back to a/b/c, so the walk is the same
    // as before.
    EXPECT_EQ(FindProjectFile("../../b/./c/", wd).value_or(""), tmp / "a/vantyx.yml");

    WriteFile(tmp / "a/b/c/vantyx.yml", kLinked);
    EXPECT_EQ(FindProjectFile(tmp / "a/b/c", wd).value_or(""), tmp / "a/b/c/vantyx.yml");
    // The walk only goes upward: started in a/b, it does not see the new file in a/b/c.
    EXPECT_EQ(FindProjectFile(tmp / "a/b", wd).value_or(""), tmp / "a/vantyx.yml");

    // Any kind of entry counts, even a directory.
    std::filesystem::create_directories(tmp / "a/b/vantyx.yml");
    EXPECT_EQ(FindProjectFile(tmp / "a/b", wd).value_or(""), tmp / "a/b/vantyx.yml");
}

TEST(FindProjectFileTest, Errors) {
    TempDir tmp;
    sys::FakeWorkdir wd(tmp.path());
    WriteFile(tmp / "file", "x");
    // The start is a regular file, so looking for an entry below it fails with "not a directory".
    // That is not a missing entry, and the search must stop with the error instead of trying the
    // parent.
    auto r = FindProjectFile(tmp / "file", wd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "stat " + (tmp / "file/vantyx.yml") + ": not a directory");

    // A relative start needs Getwd, and its error must come through unchanged.
    wd.FailWith(base::Error::New("getwd: no such file or directory"));
    r = FindProjectFile("rel", wd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "getwd: no such file or directory");
}

TEST(LoadProjectFileTest, Contents) {
    struct Case {
        std::string content;
        int64_t version;
        ProjectRef project, app;
    };
    // Rows without a version, or with 0 or null, expect 1, the default set after decoding. The
    // INT64_MIN row is in range because its fraction is cut off toward zero. With <<: [*x, *y], id
    // comes from x, the earlier mapping, and name from y, the only one that has it. A quoted "<<"
    // is an ordinary unknown key and merges nothing. The row with loop has a mapping that merges
    // itself, which must end and still yield z. Plain scalars such as 123 and yes are kept as text
    // in string fields.
    const Case cases[] = {
        {kLinked, 1, {"3f1c2a9e-5b7d-4e21-9a6b-0c8d7e6f5a4b", "My Project"}, {"app-42", "web"}},
        {"project:\n  id: p\napp:\n  id: a\n", 1, {"p", ""}, {"a", ""}},
        {"version: 0\n", 1, {}, {}},
        {"version: 7\nproject: {}\n", 7, {}, {}},
        {"version: -2\n", -2, {}, {}},
        {"version: 0x10\n", 16, {}, {}},
        // A number with a fraction counts by its integer part, toward zero.
        {"version: 1.0\n", 1, {}, {}},
        {"version: 1.5\n", 1, {}, {}},
        {"version: -1.5\n", -1, {}, {}},
        {"version: 2e1\n", 20, {}, {}},
        {"version: -9223372036854775808.5\n", INT64_MIN, {}, {}},
        // Merge keys: own keys win over merged ones, earlier mappings over later ones.
        {"base: &b {name: Shared}\nproject: {<<: *b, id: p}\n", 1, {"p", "Shared"}, {}},
        {"base: &b {id: base, name: Shared}\nproject: {id: own, <<: *b}\n",
         1,
         {"own", "Shared"},
         {}},
        {"x: &x {id: x1}\ny: &y {id: y1, name: ny}\napp:\n  <<: [*x, *y]\n", 1, {}, {"x1", "ny"}},
        {"a: &a {id: a1}\nb: &b {<<: *a, name: nb}\nproject: {<<: *b}\napp: {<<: [*b, *a]}\n",
         1,
         {"a1", "nb"},
         {"a1", "nb"}},
        {"<<: {version: 3, project: {id: m}}\n", 3, {"m", ""}, {}},
        {"project: {\"<<\": {id: q}}\n", 1, {}, {}},
        {"loop: &l {<<: *l, id: z}\nproject: *l\n", 1, {"z", ""}, {}},
        {"version: ~\nproject: ~\napp:\n", 1, {}, {}},
        {"", 1, {}, {}},
        {"project: {id: 123, name: yes, extra: [1]}\nother: {x: 1}\napp: {id: \"\"}\n",
         1,
         {"123", "yes"},
         {"", ""}},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        WriteFile(tmp / "vantyx.yml", c.content);
        auto pf = LoadProjectFile(tmp / "vantyx.yml");
        ASSERT_TRUE(pf) << c.content << ": " << pf.error().Text();
        EXPECT_EQ(pf->Version, c.version) << c.content;
        EXPECT_EQ(pf->Project, c.project) << c.content;
        EXPECT_EQ(pf->App, c.app) << c.content;
        EXPECT_EQ(pf->Path(), tmp / "vantyx.yml");
    }
}

TEST(LoadProjectFileTest, MalformedFiles) {
    struct Case {
        std::string content;
        std::string reason;
    };
    // Each reason is the full text after the path, line number included. A quoted "1" is a string
    // and is refused where a plain 1 is accepted; 9.3e18 is refused because the largest 64-bit
    // integer is about 9.22e18. Errors inside merged mappings name the line where the value is
    // written, not the line of the merge. The PNG text ends at its first zero byte, as it is built
    // from a plain literal, but its first byte is already invalid UTF-8.
    const Case cases[] = {
        {"version: abc\n", "yaml: line 1: \"version\" must be an integer, found \"abc\""},
        {"version: 1.5.1\n", "yaml: line 1: \"version\" must be an integer, found \"1.5.1\""},
        {"version: \"1.5\"\n", "yaml: line 1: \"version\" must be an integer, found \"1.5\""},
        {"version: 9.3e18\n", "yaml: line 1: \"version\" must be an integer, found \"9.3e18\""},
        {"version: 1e400\n", "yaml: line 1: \"version\" must be an integer, found \"1e400\""},
        {"version: .inf\n", "yaml: line 1: \"version\" must be an integer, found \".inf\""},
        {"version: true\n", "yaml: line 1: \"version\" must be an integer, found \"true\""},
        {"project:\n  id: !!binary \xc3\xa9\n", "yaml: line 2: \"id\" holds invalid !!binary data"},
        {"base: x\nproject: {<<: x}\n",
         "yaml: line 2: map merge requires map or sequence of maps as the value"},
        {"b: &b {id: [x]}\nproject: {<<: *b}\n",
         "yaml: line 1: \"id\" must be a string, found a sequence"},
        {"b: &b {id: a, id: b}\napp: {<<: [*b]}\n",
         "yaml: line 1: mapping key \"id\" already defined at line 1"},
        {"version: \"1\"\n", "yaml: line 1: \"version\" must be an integer, found \"1\""},
        {"version: 99999999999999999999\n",
         "yaml: line 1: \"version\" must be an integer, found \"99999999999999999999\""},
        {"version: [1]\n", "yaml: line 1: \"version\" must be an integer, found a sequence"},
        {"version: 1\nproject: hello\n",
         "yaml: line 2: \"project\" must be a mapping, found \"hello\""},
        {"app:\n  - id: x\n", "yaml: line 2: \"app\" must be a mapping, found a sequence"},
        {"project:\n  id: [x]\n", "yaml: line 2: \"id\" must be a string, found a sequence"},
        {"project:\n    id: a\n    id: b\n",
         "yaml: line 3: mapping key \"id\" already defined at line 2"},
        {"- version: 1\n", "yaml: line 1: the document must be a mapping, found a sequence"},
        {"\x89PNG\r\n\x1a\n\x00\x00", "yaml: line 1: invalid UTF-8"},
        {"version: 1\n\tproject: x\n",
         "yaml: line 2, column 1: illegal tab when looking for indentation"},
        {"version: 1\nproject:\n    id: p1\n    name: 'Web\napp:\n    id: a1\n",
         "yaml: line 4, column 11: found unexpected end of stream in the quoted scalar started "
         "here"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        std::string path = tmp / "vantyx.yml";
        WriteFile(path, c.content);
        auto pf = LoadProjectFile(path);
        ASSERT_FALSE(pf) << c.content;
        EXPECT_EQ(pf.error().Text(), "parse " + path + ": " + c.reason);
        // A failed load must leave the file as it was.
        EXPECT_EQ(ReadFile(path), c.content);
    }
}

// A directory name is outside text: control sequences in it are shown escaped.
TEST(LoadProjectFileTest, PathsInErrorsAreEscaped) {
    TempDir tmp;
    // The name holds a real terminal sequence that sets the window title, ended by BEL, and one
    // that clears the screen.
    const std::string dir = tmp / "\x1b]0;pwned\a\x1b[2J";
    // Here the backslashes are doubled, so this is the visible text \x1b and \a that a message
    // should hold instead of the control bytes.
    const std::string shown = tmp / "\\x1b]0;pwned\\a\\x1b[2J";
    WriteFile(dir + "/vantyx.yml", "version: x\n");
    auto pf = LoadProjectFile(dir + "/vantyx.yml");
    ASSERT_FALSE(pf);
    EXPECT_THAT(pf.error().Text(), StartsWith("parse " + shown + "/vantyx.yml: yaml: "));
    // A file that cannot be opened fails before parsing, so the message starts with "open" and has
    // no "parse" prefix, yet its path must be escaped too.
    pf = LoadProjectFile(dir + "/missing.yml");
    ASSERT_FALSE(pf);
    EXPECT_EQ(pf.error().Text(), "open " + shown + "/missing.yml: no such file or directory");
}

TEST(DiscoverProjectFileTest, FromWorkingDirectory) {
    TempDir tmp;
    if (!AncestorsAreClean(tmp.path())) GTEST_SKIP() << "a vantyx.yml above " << tmp.path();
    std::filesystem::create_directories(tmp / "a/b");
    sys::FakeWorkdir wd(tmp / "a/b");

    auto none = DiscoverProjectFile(wd);
    // Finding nothing is a success that holds an empty optional, so both layers are checked.
    ASSERT_TRUE(none) << none.error().Text();
    EXPECT_FALSE(none->has_value());

    WriteFile(tmp / "a/vantyx.yml", kLinked);
    auto found = DiscoverProjectFile(wd);
    ASSERT_TRUE(found) << found.error().Text();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->App.ID, "app-42");
    EXPECT_EQ((*found)->Path(), tmp / "a/vantyx.yml");

    // The flow sequence is never closed. The broken file must be reported, not treated as if no
    // file were there.
    WriteFile(tmp / "a/vantyx.yml", "project: [");
    auto bad = DiscoverProjectFile(wd);
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error().Text(), StartsWith("parse " + (tmp / "a/vantyx.yml") + ": yaml: "));

    wd.FailWith(base::Error::New("getwd: no such file or directory"));
    bad = DiscoverProjectFile(wd);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(), "getwd: no such file or directory");
}

TEST(SaveToTest, EmptyFieldsAndQuoting) {
    TempDir tmp;
    ProjectFile pf;
    pf.Version = 3;
    // A plain yes or 0123 could be read by YAML tools as a boolean or a number, so both are
    // expected in quotes. The empty id is written as "", while the empty name of the app gets no
    // line.
    pf.Project = {"", "yes"};
    pf.App = {"0123", ""};
    // An Error converts to true when it holds a failure, so ASSERT_FALSE means the save worked.
    ASSERT_FALSE(pf.SaveTo(tmp / "vantyx.yml", kFiles));
    EXPECT_EQ(ReadFile(tmp / "vantyx.yml"),
              "version: 3\n"
              "project:\n"
              "    id: \"\"\n"
              "    name: \"yes\"\n"
              "app:\n"
              "    id: \"0123\"\n");
}

TEST(SaveToTest, ValuesReadBackUnchanged) {
    for (const std::string& v : testkit::TrickyValues()) {
        TempDir tmp;
        ProjectFile pf;
        // Each tricky value is also tried with a character after it and doubled, which moves its
        // special characters away from the end and into the middle of a scalar.
        pf.Project = {v, v + "!"};
        pf.App = {v + v, v};
        base::Error err = pf.SaveTo(tmp / "vantyx.yml", kFiles);
        ASSERT_FALSE(err) << base::Quote(v) << ": " << err.Text();
        auto back = LoadProjectFile(tmp / "vantyx.yml");
        ASSERT_TRUE(back) << base::Quote(v) << ": " << back.error().Text() << "\n"
                          << ReadFile(tmp / "vantyx.yml");
        // Whole objects can be compared because SaveTo has turned a zero Version into 1 and
        // recorded the path, just as loading does.
        EXPECT_EQ(*back, pf) << base::Quote(v) << "\n" << ReadFile(tmp / "vantyx.yml");
    }
}

// A file the reader refuses would lock every later command out of the directory.
TEST(SaveToTest, RefusesAFileTooLargeToReadBack) {
    TempDir tmp;
    std::string path = tmp / "vantyx.yml";
    WriteFile(path, kLinked);
    ProjectFile pf;
    pf.Project = {"p", "My Project"};
    // The name alone is 1048576 bytes, exactly the limit, so the keys and the other values push
    // the file over it.
    pf.App = {"a", std::string(size_t{1} << 20, 'x')};
    base::Error err = pf.SaveTo(path, kFiles);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), HasSubstr("larger than 1 MiB"));
    // pf was never loaded or saved, so its path must still be empty after the refusal.
    EXPECT_EQ(pf.Path(), "");
    EXPECT_EQ(ReadFile(path), kLinked);
    // No temporary file may be left beside the old one.
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"vantyx.yml"});

    // Just below the limit the file is written and reads back.
    pf.App.Name.resize((size_t{1} << 20) - 200);
    // The name now has 1048376 bytes, and the 200 bytes taken off leave room for the keys,
    // indentation and short values around it.
    err = pf.SaveTo(path, kFiles);
    ASSERT_FALSE(err) << err.Text();
    auto back = LoadProjectFile(path);
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(back->App.Name, pf.App.Name);
}

// Runs once for each step of the atomic write, so a failure at any of these points must leave the
// directory and the object unchanged.
TEST(SaveToTest, FailureKeepsOldFileAndPath) {
    for (std::string step : {"write", "chmod", "close", "rename"}) {
        TempDir tmp;
        std::string path = tmp / "vantyx.yml";
        WriteFile(path, kLinked);
        auto pf = LoadProjectFile(path);
        ASSERT_TRUE(pf);
        pf->App = {"other", "other"};
        sys::FakeAtomicWriter files;
        // Returns ENOSPC for the step under test and 0, meaning no fault, for the others.
        files.fault = [&](std::string_view s) { return s == step ? ENOSPC : 0; };
        // The first save aims at a different path, so the Path check below would notice if the new
        // path were recorded despite the failure. The second aims at the existing file, whose
        // content must survive.
        base::Error err = pf->SaveTo(tmp / "elsewhere.yml", files);
        base::Error err2 = pf->SaveTo(path, files);
        ASSERT_TRUE(err && err2) << step;
        // The message names the temporary file, which shows that it is created in the directory of
        // the target.
        EXPECT_THAT(err2.Text(),
                    StartsWith(step + " " + tmp.path() + testkit::NativePath("/.vantyx-")))
            << step;
        EXPECT_THAT(err2.Text(), HasSubstr(": no space left on device"));
        EXPECT_EQ(pf->Path(), path);
        EXPECT_EQ(ReadFile(path), kLinked);
        // Neither elsewhere.yml nor a temporary file may remain after the two failed saves.
        EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"vantyx.yml"}) << step;
    }
}

// Writing does not search upward: a linked file in the parent directory is neither changed nor
// taken as the target.
TEST(WriteInCwdTest, WritesInWorkingDirectoryBelowALinkedOne) {
    TempDir tmp;
    WriteFile(tmp / "vantyx.yml", kLinked);
    std::filesystem::create_directories(tmp / "sub");
    sys::FakeWorkdir wd(tmp / "sub");
    ProjectFile pf;
    pf.Project = {"p2", ""};
    pf.App = {"a2", "api"};
    auto written = pf.WriteInCwd(wd, kFiles);
    ASSERT_TRUE(written) << written.error().Text();
    EXPECT_EQ(*written, tmp / "sub/vantyx.yml");
    EXPECT_EQ(pf.Path(), tmp / "sub/vantyx.yml");
    EXPECT_EQ(ReadFile(tmp / "vantyx.yml"), kLinked);
    // The new file is now the nearest one, so discovery from sub returns it and not the parent's.
    auto found = DiscoverProjectFile(wd);
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->App.Name, "api");

    // Without a working directory there is no target path, so the error comes back before anything
    // is written.
    wd.FailWith(base::Error::New("getwd: permission denied"));
    written = pf.WriteInCwd(wd, kFiles);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().Text(), "getwd: permission denied");
}

}  // namespace
}  // namespace config

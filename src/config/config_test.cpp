/*
 * Checks how the user configuration file is located, read and written back, by running
 * DefaultPath, Load, LoadFrom, Save and Clear against scratch directories and comparing results,
 * error texts and the bytes left on disk. Environment and home directory come in as fakes, so each
 * test decides which variables exist. The table tests pin exact wording, including line and column
 * numbers, so a changed message or a different YAML parser shows up here. The save tests mostly
 * load first, because loading is what gives a record its path, and then read the file back.
 */
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "sys/atomic_file.h"
#include "testing/fake_system.h"
#include "testing/files.h"
#include "testing/tricky_values.h"

namespace config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::Names;
using testkit::NativePath;
using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// An account without a home directory.
const sys::FakeHost kNoHost;
// Stateless from the tests' point of view, so one constant serves every save that should reach the
// disk; the rename failure further down brings its own fake writer.
const sys::RealAtomicWriter kFiles;

TEST(DefaultPathTest, Precedence) {
    struct Case {
        sys::FakeEnv env;
        std::string want;
    };
    // Each row blanks or omits the variable that won the row before while leaving the lower ones
    // set. This pins two rules at once: the order of the sources, and that a variable set to the
    // empty string counts as not set. The "/x/" row also shows that a trailing slash does not end
    // up doubled in the joined path.
    Case cases[] = {
        {{{"VANTYX_CONFIG", "/c/my.yml"},
          {"AppData", "/ad"},
          {"XDG_CONFIG_HOME", "/x"},
          {"HOME", "/h"}},
         "/c/my.yml"},
        {{{"VANTYX_CONFIG", ""}, {"AppData", "/ad"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
         NativePath("/ad/vantyx/config.yml")},
        {{{"AppData", ""}, {"XDG_CONFIG_HOME", "/x/"}, {"HOME", "/h"}},
         NativePath("/x/vantyx/config.yml")},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
         NativePath("/home/u/.config/vantyx/config.yml")},
        // Taken as given, even when relative.
        {{{"VANTYX_CONFIG", "rel/c.yml"}}, "rel/c.yml"},
    };
    for (const auto& c : cases) {
        // With a host that has no home directory, a path can only come from the variables of the
        // row.
        auto got = DefaultPath(c.env, kNoHost);
        ASSERT_TRUE(got) << got.error().Text();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(DefaultPathTest, WithoutHomeFallsBackToTheAccountsHome) {
    sys::FakeEnv env{{"HOME", ""}};
    sys::FakeHost host;
    host.home = "/var/lib/svc";
    auto got = DefaultPath(env, host);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, NativePath("/var/lib/svc/.config/vantyx/config.yml"));

    // With HOME empty and no account home either, the lookup has to fail; carrying on with an
    // empty home would yield a path under the root or the working directory.
    auto none = DefaultPath(env, kNoHost);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Text(), "$HOME is not defined");
}

TEST(LoadTest, NoFileGivesDefaultsAndPath) {
    TempDir tmp;
    sys::FakeEnv env{{"XDG_CONFIG_HOME", tmp.path()}};
    auto c = Load(env, kNoHost);
    ASSERT_TRUE(c) << c.error().Text();
    EXPECT_EQ(c->APIURL, DefaultAPIURL);
    EXPECT_EQ(c->APIToken, "");
    EXPECT_EQ(c->ActiveProjectID, "");
    EXPECT_EQ(c->ActiveProjectName, "");
    // Names the file that a later Save would create, although neither it nor its vantyx directory
    // exists yet.
    EXPECT_EQ(c->Path(), tmp / "vantyx/config.yml");
    // Loading never creates anything.
    EXPECT_TRUE(Names(tmp.path()).empty());
}

TEST(LoadTest, FileValuesOverDefaults) {
    struct Case {
        std::string content;
        std::string url, token, id, name;
    };
    const std::string def(DefaultAPIURL);
    // Scalars keep their spelling: yes stays "yes" and 1.50 keeps its zero, since the fields are
    // text. Binary values are decoded, and the block form joins its lines first: aGVs and bG8=
    // together give "hello". In the merge row the key written out beats the merged one, so the
    // token is "own" while the URL still comes from the anchor. Of several documents only the
    // first counts. In the last row a lone CR inside quotes folds to one space.
    const Case cases[] = {
        {"", def, "", "", ""},
        {"# only a comment\n", def, "", "", ""},
        {"api_token: tok\n", def, "tok", "", ""},
        {"api_url: \"\"\napi_token: t\n", def, "t", "", ""},
        {"api_url: http://localhost:8080\nactive_project_id: p1\nactive_project_name: My "
         "Project\nextra: [1, 2]\n",
         "http://localhost:8080", "", "p1", "My Project"},
        // Null leaves the field alone; other scalars are taken as written.
        {"api_token: ~\nactive_project_id:\nactive_project_name: null\n", def, "", "", ""},
        {"api_token: 123\nactive_project_id: yes\nactive_project_name: 1.50\n", def, "123", "yes",
         "1.50"},
        {"api_token: \"null\"\nactive_project_id: '~'\n", def, "null", "~", ""},
        // No final line feed, a BOM, Windows line ends.
        {"\xEF\xBB\xBF"
         "api_token: a\r\nactive_project_id: b",
         def, "a", "b", ""},
        {"api_token: !!binary aGk=\n", def, "hi", "", ""},
        {"api_token: !!binary |\n  aGVs\n  bG8=\n", def, "hello", "", ""},
        {"api_token: !!binary \"\"\n", def, "", "", ""},
        {"defaults: &d {api_url: http://d, api_token: dt}\n<<: *d\napi_token: own\n", "http://d",
         "own", "", ""},
        {"---\napi_token: first\n---\napi_token: second\n", def, "first", "", ""},
        {"api_token: \"a\\Nb\\_c\"\n", def,
         "a\xc2\x85"
         "b\xc2\xa0"
         "c",
         "", ""},
        // Old Mac line ends.
        {"api_token: 'a\r  b'\ractive_project_id: c\r", def, "a b", "c", ""},
    };
    for (const auto& c : cases) {
        // A directory per row, so no row can read what an earlier one wrote.
        TempDir tmp;
        WriteFile(tmp / "config.yml", c.content);
        auto got = LoadFrom(tmp / "config.yml");
        ASSERT_TRUE(got) << c.content << ": " << got.error().Text();
        EXPECT_EQ(got->APIURL, c.url) << c.content;
        EXPECT_EQ(got->APIToken, c.token) << c.content;
        EXPECT_EQ(got->ActiveProjectID, c.id) << c.content;
        EXPECT_EQ(got->ActiveProjectName, c.name) << c.content;
        EXPECT_EQ(got->Path(), tmp / "config.yml");
    }
}

TEST(LoadTest, MalformedFilesAreParseErrorsAndStayUntouched) {
    struct Case {
        std::string content;
        std::string reason;  // after "parse <path>: "
    };
    const Case cases[] = {
        {"api_token: a\napi_url: u\napi_token: b\n",
         "yaml: line 3: mapping key \"api_token\" already defined at line 1"},
        {"- a\n- b\n", "yaml: line 1: the document must be a mapping, found a sequence"},
        {"just text\n", "yaml: line 1: the document must be a mapping, found \"just text\""},
        {"api_url: x\napi_token: [a, b]\n",
         "yaml: line 2: \"api_token\" must be a string, found a sequence"},
        {"active_project_name:\n    a: 1\n",
         "yaml: line 2: \"active_project_name\" must be a string, found a mapping"},
        {"api_token: [unclosed\n", "yaml: line 2, column 1: end of sequence flow not found"},
        {"api_token: a: b\n", "yaml: line 1, column 13: illegal map value"},
        {"api_token: ok\n\x01\x02\x7f\x00junk", "yaml: line 2: control characters are not allowed"},
        {"api_token: \xff\xfe\n", "yaml: line 1: invalid UTF-8"},
        {"api_token: !!binary \"@@@\"\n",
         "yaml: line 1: \"api_token\" holds invalid !!binary data"},
        // Non-ASCII text once crashed yaml-cpp's own base64 decoder.
        {"api_token: !!binary \xc3\xa9\n",
         "yaml: line 1: \"api_token\" holds invalid !!binary data"},
        {"api_token: !!binary aGk\n", "yaml: line 1: \"api_token\" holds invalid !!binary data"},
        {"api_token: !!binary aG=k\n", "yaml: line 1: \"api_token\" holds invalid !!binary data"},
        {"api_token: !!binary a===\n", "yaml: line 1: \"api_token\" holds invalid !!binary data"},
        {"<<: [a]\n", "yaml: line 1: map merge requires map or sequence of maps as the value"},
        // The token must not swallow the lines after it.
        {"api_token: 'abc\napi_url: https://api.example\n",
         "yaml: line 1, column 12: found unexpected end of stream in the quoted scalar started "
         "here"},
        {"api_token: \"a\\'b\"\n", "yaml: line 1, column 14: found unknown escape character '"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        std::string path = tmp / "config.yml";
        WriteFile(path, c.content);
        auto got = LoadFrom(path);
        ASSERT_FALSE(got) << c.content;
        // Compares the whole text, so nothing may be added before "parse" or after the reason.
        EXPECT_EQ(got.error().Text(), "parse " + path + ": " + c.reason) << c.content;
        // A user must still be able to repair a broken file by hand, so a failed load neither
        // rewrites it nor puts a copy beside it; KeepBroken is a separate call.
        EXPECT_EQ(ReadFile(path), c.content);
        EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"config.yml"});
    }
}

TEST(LoadTest, DeepNestingIsAnErrorNotACrash) {
    TempDir tmp;
    std::string path = tmp / "config.yml";
    // A parser that recurses once per bracket without a limit could exhaust the stack at 100000
    // levels, which would end the whole test program instead of failing one test.
    WriteFile(path, "api_token: " + std::string(100000, '['));
    auto got = LoadFrom(path);
    ASSERT_FALSE(got);
    // Only the prefix is pinned, which leaves the depth limit and its wording free to change.
    EXPECT_THAT(got.error().Text(), StartsWith("parse " + path + ": yaml: "));
}

TEST(SaveTest, LayoutOrderQuotingAndUnknownKeysDropped) {
    TempDir tmp;
    std::string path = tmp / "config.yml";
    // Keys are out of order and one is unknown, so the expected output below can only come from
    // writing the record's own fields, not from editing the old text.
    WriteFile(path, "zzz: keep me out\nactive_project_name: Web Shop\napi_token: yes\n");
    auto c = LoadFrom(path);
    ASSERT_TRUE(c) << c.error().Text();
    c->ActiveProjectID = "0123";
    // An Error tests true when it holds a failure, so ASSERT_FALSE here means the save succeeded.
    ASSERT_FALSE(c->Save(sys::FakeEnv{}, kNoHost, kFiles));
    // "yes" and "0123" gain quotes because a YAML reader could otherwise take them for a boolean
    // and a number; Web Shop needs none.
    EXPECT_EQ(ReadFile(path),
              "api_url: https://api.vantyx.dev\n"
              "api_token: \"yes\"\n"
              "active_project_id: \"0123\"\n"
              "active_project_name: Web Shop\n");

    c->Clear();
    EXPECT_EQ(c->APIURL, DefaultAPIURL);
    EXPECT_EQ(c->Path(), path);
    ASSERT_FALSE(c->Save(sys::FakeEnv{}, kNoHost, kFiles));
    // Empty fields are left out altogether instead of being written as empty strings, so a cleared
    // file holds the URL alone.
    EXPECT_EQ(ReadFile(path), "api_url: https://api.vantyx.dev\n");
}

TEST(SaveTest, WithoutPathUsesDefaultPath) {
    TempDir tmp;
    sys::FakeEnv env{{"VANTYX_CONFIG", tmp / "c.yml"}};
    // Built directly rather than loaded, so it has no path and Save must work one out from env.
    Config c;
    c.APIURL = "https://example.test";
    ASSERT_FALSE(c.Save(env, kNoHost, kFiles));
    EXPECT_EQ(c.Path(), tmp / "c.yml");
    EXPECT_EQ(ReadFile(tmp / "c.yml"), "api_url: https://example.test\n");
}

TEST(SaveTest, ValuesReadBackUnchanged) {
    for (const std::string& v : testkit::TrickyValues()) {
        TempDir tmp;
        // The file does not exist yet; loading it is simply how the record gets its path.
        auto c = LoadFrom(tmp / "config.yml");
        ASSERT_TRUE(c);
        c->APIURL = v.empty() ? "u" : v;  // an empty URL reads back as the default
        c->APIToken = v;
        c->ActiveProjectID = v;
        c->ActiveProjectName = v + v;
        base::Error err = c->Save(sys::FakeEnv{}, kNoHost, kFiles);
        ASSERT_FALSE(err) << base::Quote(v) << ": " << err.Text();
        auto back = LoadFrom(tmp / "config.yml");
        ASSERT_TRUE(back) << base::Quote(v) << ": " << back.error().Text() << "\n"
                          << ReadFile(tmp / "config.yml");
        // Equality includes the private path as well as the four values; both records were loaded
        // from the same path, so a mismatch points to the values.
        EXPECT_EQ(*back, *c) << base::Quote(v) << "\n" << ReadFile(tmp / "config.yml");
    }
}

TEST(SaveTest, FailedSaveKeepsOldFileAndLeavesNoTemp) {
    TempDir tmp;
    std::string path = tmp / "config.yml";
    WriteFile(path, "api_token: old\n");
    auto c = LoadFrom(path);
    ASSERT_TRUE(c);
    c->APIToken = "new";
    sys::FakeAtomicWriter files;
    // The hook is asked before a step by name: a nonzero errno makes that step fail, 0 lets it go
    // ahead. Failing at the rename is the hardest case for cleanup, as the temporary file exists
    // by then.
    files.fault = [](std::string_view step) { return step == "rename" ? EXDEV : 0; };
    base::Error err = c->Save(sys::FakeEnv{}, kNoHost, files);
    ASSERT_TRUE(err);
    // The temporary name sits in the target's own directory, which keeps a real rename within one
    // file system.
    EXPECT_THAT(err.Text(), StartsWith("rename " + tmp.path() + NativePath("/.config-")));
    EXPECT_THAT(err.Text(), HasSubstr(".tmp " + path + ": invalid cross-device link"));
    EXPECT_EQ(ReadFile(path), "api_token: old\n");
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"config.yml"});
}

// A project name from the server too long to read back must not lock the user out.
TEST(SaveTest, RefusesAFileTooLargeToReadBack) {
    TempDir tmp;
    std::string path = tmp / "config.yml";
    WriteFile(path, "api_token: old\n");
    auto c = LoadFrom(path);
    ASSERT_TRUE(c);
    // The name alone is 1048576 bytes, exactly 1 MiB, so its key and the URL line push the file
    // over the limit.
    c->ActiveProjectName = std::string(size_t{1} << 20, 'n');
    base::Error err = c->Save(sys::FakeEnv{}, kNoHost, kFiles);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), HasSubstr("larger than 1 MiB"));
    // The size has to be checked before the old file is replaced, so the previous token survives
    // the refusal.
    EXPECT_EQ(ReadFile(path), "api_token: old\n");
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"config.yml"});
}

TEST(SaveTest, DirectoryCannotBeCreated) {
    TempDir tmp;
    // A regular file stands where a directory is needed, so nothing can exist or be created below
    // it.
    WriteFile(tmp / "f", "x");
    auto c = LoadFrom(tmp / "f/sub/config.yml");
    // Only a missing file yields the defaults; a path that runs through a regular file is an
    // error.
    ASSERT_FALSE(c);  // "open .../f/sub/config.yml: not a directory"
    Config fresh;
    base::Error err =
        fresh.Save(sys::FakeEnv{{"VANTYX_CONFIG", tmp / "f/sub/config.yml"}}, kNoHost, kFiles);
    // The message names the component that blocks the way, f, and not the deeper directory that
    // was wanted.
    EXPECT_EQ(err.Text(), "mkdir " + (tmp / "f") + ": not a directory");
}

}  // namespace
}  // namespace config

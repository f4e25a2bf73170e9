// projects list and use; link and unlink.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Drives the projects, link and unlink commands against a sandbox API and compares exit code,
// output and the files left behind. A test first puts a config or link file in place, then calls
// Run, then reads the same file back to see what changed or stayed. The projects tests look at the
// saved config, the link tests at vantyx.yml in the working directory. The sandbox records
// requests, so an empty record shows that a command gave up before it reached the API. Failures
// decided locally exit with 1, a token the API refuses with 2, and a 404 with 3.
constexpr const char* kStagingUuid = "9c7a2e55-81d4-4b0f-b6e3-47a1c9d20e68";
// Compared for equality with the whole of standard error, so the final newline belongs to it.
constexpr const char* kNotLoggedIn =
    "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n";

// Returns the bytes unchanged. A file that cannot be opened reads as an empty string, so tests
// that care whether it exists ask fs::exists.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Two projects whose names overlap, the partial match listed first.
Json OverlappingProjects() {
    // "web-staging" contains "web" and comes first, so taking the first partial match would give 7
    // instead of 8. The second project has no UUID, so its ID is what gets printed.
    return Json::parse(R"({
      "user": {"id": "u1", "email": "e@x.example", "name": "E"},
      "api_tokens": ["vxs_demo_0123456789abcdef0123456789abcdef"],
      "projects": [
        {"id": "7", "uuid": "11111111-0000-4000-8000-000000000001", "name": "web-staging",
         "status": "active", "applications": []},
        {"id": "8", "name": "web", "status": "active", "applications": []}
      ]})");
}

class ProjectsTest : public E2E {};

TEST_F(ProjectsTest, ListAsTableAndJson) {
    LoginAs();
    RunResult r = Run({"projects", "list"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The project without a UUID is listed under its ID.
    EXPECT_EQ(r.out, Table({"UUID", "NAME"}, {{kProdUuid, kProdName},
                                              {kStagingUuid, "Acme Staging"},
                                              {"1077", "Side Projects"}}));
    EXPECT_EQ(r.err, "");

    r = Run({"projects", "list", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The comparison is byte for byte, so it fixes key order and indentation too. A project
    // without a UUID leaves the key out instead of printing it empty.
    EXPECT_EQ(r.out, std::string("[\n") +
                         "  {\n"
                         "    \"id\": \"1042\",\n"
                         "    \"uuid\": \"" +
                         kProdUuid + "\",\n" +
                         "    \"name\": \"Acme Production\",\n"
                         "    \"status\": \"active\"\n"
                         "  },\n"
                         "  {\n"
                         "    \"id\": \"1043\",\n"
                         "    \"uuid\": \"" +
                         kStagingUuid + "\",\n" +
                         "    \"name\": \"Acme Staging\",\n"
                         "    \"status\": \"active\"\n"
                         "  },\n"
                         "  {\n"
                         "    \"id\": \"1077\",\n"
                         "    \"name\": \"Side Projects\",\n"
                         "    \"status\": \"active\"\n"
                         "  }\n"
                         "]\n");
}

TEST_F(ProjectsTest, UseSavesTheActiveProjectAndKeepsTheCredentials) {
    // yamlID takes its default from id, so it must stay declared after it: members are initialized
    // in declaration order. Only 1077 needs its own value, because unquoted it would read back
    // from YAML as a number.
    struct {
        std::string arg, id, name;
        std::string yamlID = id;  // as the file writes it
    } cases[] = {
        {"acme staging", kStagingUuid, "Acme Staging"},  // other letter case
        {"Side", "1077", "Side Projects", "\"1077\""},   // fragment; stored under its ID
        {"1042", kProdUuid, kProdName},                  // by ID, stored under its UUID
        {kStagingUuid, kStagingUuid, "Acme Staging"},
    };
    for (const auto& c : cases) {
        // An unknown key is not written back; the credentials are.
        WriteConfig("api_url: " + url() + "\napi_token: " + kSeedToken + "\nfavourite: tea\n");
        // The config is rewritten for each case, so a project saved by the previous case cannot
        // make this one pass.
        RunResult r = Run({"projects", "use", c.arg});
        EXPECT_EQ(r.code, 0) << c.arg << ": " << r.err;
        EXPECT_EQ(r.out, "Active project: " + c.name + " (" + c.id + ")\n") << c.arg;
        // The whole file is compared, which also shows that the favourite key is gone.
        EXPECT_EQ(ReadConfig(), "api_url: " + url() + "\napi_token: " + kSeedToken +
                                    "\nactive_project_id: " + c.yamlID +
                                    "\nactive_project_name: " + c.name + "\n")
            << c.arg;
    }
}

TEST_F(ProjectsTest, UsePrefersAnExactNameToAnEarlierPartialOne) {
    sandbox().Reset(OverlappingProjects());
    LoginAs(kSeedToken, "", "");
    // "WEB" equals "web" only when case is ignored, and it is also a fragment of the earlier
    // "web-staging". Getting 8 shows that exact matches ignore case and win over list order.
    RunResult r = Run({"projects", "use", "WEB"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Active project: web (8)\n");
}

TEST_F(ProjectsTest, UseComparesNamesWithUnicodeCaseFolding) {
    sandbox().Reset(Json::parse(R"({
      "user": {"id": "u1", "email": "e@x.example", "name": "E"},
      "api_tokens": ["vxs_demo_0123456789abcdef0123456789abcdef"],
      "projects": [
        {"id": "7", "name": "ızmir", "status": "active", "applications": []},
        {"id": "8", "name": "Școala", "status": "active", "applications": []}
      ]})"));
    LoginAs(kSeedToken, "", "");
    // The typed name differs from the stored one only in its first letter, which lies outside
    // ASCII. Lowering ASCII letters alone would leave the two unequal.
    RunResult r = Run({"projects", "use", "școala"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Active project: Școala (8)\n");

    // Dotted capital I is not the capital of dotless i.
    const std::string before = ReadConfig();
    // The saved config already names project 8 here, so the check below shows that a failed lookup
    // keeps the earlier choice.
    r = Run({"projects", "use", "İzmir"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "no project matched \"İzmir\"\n");
    EXPECT_EQ(ReadConfig(), before);
}

TEST_F(ProjectsTest, UseFailures) {
    LoginAs();
    const std::string before = ReadConfig();
    RunResult r = Run({"projects", "use", "nothing \"here\""});
    EXPECT_EQ(r.code, 1);
    // The name is quoted in the message and its own quotes are escaped: nothing "here" prints as
    // "nothing \"here\"".
    EXPECT_EQ(r.err, "no project matched \"nothing \\\"here\\\"\"\n");
    EXPECT_EQ(ReadConfig(), before);

    // Drops what the lookup above sent, so the final check covers just the two runs with a wrong
    // argument count.
    sandbox().ClearRequests();
    r = Run({"projects", "use"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "accepts 1 arg(s), received 0\n");
    r = Run({"projects", "use", "a", "b"});
    EXPECT_EQ(r.err, "accepts 1 arg(s), received 2\n");
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(ProjectsTest, NoTokenAndApiFailures) {
    WriteConfig("api_url: " + url() + "\n");
    // The vector type is spelled out because the loop needs elements of one type, and nested
    // braces alone would not give it one.
    for (auto args : {std::vector<std::string>{"projects", "list"},
                      std::vector<std::string>{"projects", "use", "web"}}) {
        RunResult r = Run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, kNotLoggedIn);
    }
    EXPECT_TRUE(sandbox().Requests().empty());

    // This token is present, so the command gets as far as the API and the refusal ends with 2,
    // unlike the missing token above, which ends with 1.
    LoginAs("vxs_revoked", "", "");
    RunResult r = Run({"projects", "list"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");

    LoginAs();
    // The fault replaces the project listing, so the command fails before it has any names to
    // match.
    sandbox().Fault({{"path", "/v1/projects"}, {"status", 404}});
    r = Run({"projects", "use", "web"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_THAT(r.err, HasSubstr("404"));
}

class LinkTest : public E2E {
  protected:
    // Where link writes when it runs in the default working directory. Tests that pass another cwd
    // build their own path.
    std::string LinkFile() const { return work_dir_ + "/vantyx.yml"; }
};

TEST_F(LinkTest, WithFlagsWritesTheFileWithoutAsking) {
    LoginAs();
    // Both values are fragments in another letter case: "acme prod" fits Acme Production but not
    // Acme Staging, and "WORK" fits worker.
    RunResult r = Run({"link", "--project", "acme prod", "--app", "WORK"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Linked to Acme Production / worker (written to vantyx.yml)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadText(LinkFile()), std::string("version: 1\nproject:\n    id: ") + kProdUuid +
                                        "\n    name: Acme Production\napp:\n"
                                        "    id: 0f1e2d3c-4b5a-4697-8877-66554433a203\n"
                                        "    name: worker\n");
    // The plain user agent of the interactive link.
    Json reqs = sandbox().Requests();
    // Stops the test here if nothing was recorded, since the next line reads the first request.
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0]["headers"]["user-agent"], "vantyx-cli/" VANTYX_TEST_VERSION);
}

TEST_F(LinkTest, ExistingFileNeedsForceAndIsCheckedBeforeAnyRequest) {
    LoginAs();
    Link(kProdUuid, kProdName, kWebAppId, "web");
    const std::string before = ReadText(LinkFile());
    // Both names are valid, as the forced run below shows, so only the existing file can cause
    // this refusal.
    RunResult r = Run({"link", "--project", "Acme Staging", "--app", "web-staging"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "vantyx.yml already exists. Use --force to overwrite\n");
    EXPECT_EQ(ReadText(LinkFile()), before);
    // Link writes its file without calling the API, so the record is still empty unless the
    // refused command sent something.
    EXPECT_TRUE(sandbox().Requests().empty());

    r = Run({"link", "--force", "--project", "Acme Staging", "--app", "web-staging"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Linked to Acme Staging / web-staging (written to vantyx.yml)\n");
    EXPECT_THAT(ReadText(LinkFile()), HasSubstr(kStagingUuid));
}

TEST_F(LinkTest, ParentLinkDoesNotStopALinkBelowIt) {
    LoginAs();
    const std::string parent = Link(kProdUuid, kProdName, kWebAppId, "web");
    const std::string sub = work_dir_ + "/service";
    fs::create_directories(sub);
    // Only the directory the command runs in counts for the overwrite check, so no --force is
    // needed although the parent is linked.
    RunResult r = Run({"link", "--project", "Side", "--app", "blog"}, {.cwd = sub});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Linked to Side Projects / blog (written to vantyx.yml)\n");
    // The numeric ID is quoted here as in the config, so that it stays a string when read back.
    EXPECT_THAT(ReadText(sub + "/vantyx.yml"), HasSubstr("    id: \"1077\"\n"));
    // The parent file must still name its own application.
    EXPECT_THAT(ReadText(parent), HasSubstr(kWebAppId));
}

TEST_F(LinkTest, Failures) {
    LoginAs();
    // Several projects and no terminal to ask on.
    RunResult r = Run({"link"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "not a tty; pass the value via flag\n");

    r = Run({"link", "--project", "Acme Production", "--app", "nope"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "no application matched \"nope\" in project \"Acme Production\"\n");
    // The application is looked up before anything is written, so a failed match leaves no file
    // behind.
    EXPECT_FALSE(fs::exists(LinkFile()));

    // Without a token the listing is still sent, and the API's refusal ends it.
    WriteConfig("api_url: " + url() + "\n");
    // Clears the requests of the runs above, so that the count below belongs to this run alone.
    sandbox().ClearRequests();
    r = Run({"link", "--project", kProdUuid, "--app", "web"});
    EXPECT_EQ(r.code, 2) << r.err;
    // One request means the command stopped at the first refusal and did not go on to ask for
    // applications.
    EXPECT_EQ(sandbox().Requests().size(), 1u);
    EXPECT_FALSE(fs::exists(LinkFile()));
}

TEST_F(LinkTest, UnlinkAsksEvenWithoutATerminal) {
    // The answer is trimmed and must then be a single y in either case, so "yes" and "yy" decline,
    // and so does end of input. Trimming follows Unicode white space: U+3000 and U+2003 are
    // removed, while U+200B is not white space and stays part of the answer.
    struct {
        std::string answer;
        bool removed;
    } cases[] = {
        {"y\n", true},     {"Y", true},       {"  y \r\n", true}, {"yes\n", false},
        {"\n", false},     {"", false},       {"n\n", false},     {"yy\n", false},
        {"y\u3000", true}, {"\u2003y", true}, {"\u200By", false},
    };
    for (const auto& c : cases) {
        // Linked again for each case, because an accepted answer has removed the file.
        Link(kProdUuid, kProdName, kWebAppId, "web");
        RunResult r = Run({"unlink"}, {.stdin_text = c.answer});
        // Escapes line ends and other unprintable characters, so a failing case can be told from
        // its label.
        const std::string label = ::testing::PrintToString(c.answer);
        // The prompt goes to standard error with no newline, so "aborted" follows it on the same
        // line and standard output holds only the result.
        EXPECT_EQ(r.err, "Remove " + LinkFile() + "? [y/N]: " + (c.removed ? "" : "aborted\n"))
            << label;
        EXPECT_EQ(r.out, c.removed ? "Removed.\n" : "") << label;
        EXPECT_EQ(r.code, c.removed ? 0 : 1) << label;
        EXPECT_EQ(fs::exists(LinkFile()), !c.removed) << label;
    }

    Link(kProdUuid, kProdName, kWebAppId, "web");
    // No prompt may appear with --yes, which the empty standard error below confirms.
    RunResult r = Run({"unlink", "--yes"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Removed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(LinkFile()));
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(LinkTest, UnlinkOnlyLooksInTheWorkingDirectory) {
    const std::string parent = Link(kProdUuid, kProdName, kWebAppId, "web");
    const std::string sub = work_dir_ + "/src";
    fs::create_directories(sub);
    // The link file one level up is left alone, although status would find it from here. Removal
    // has to be run in the directory that holds the file.
    RunResult r = Run({"unlink", "--yes"}, {.cwd = sub});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "no vantyx.yml in " + sub + "\n");
    EXPECT_TRUE(fs::exists(parent));
}

}  // namespace
}  // namespace e2e

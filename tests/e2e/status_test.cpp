// status: what the working directory resolves to.

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>

#include "harness.h"

namespace e2e {
namespace {

// Runs status in directories with and without a link file and checks which project and application
// it reports. A link file is searched for from the working directory upwards, and without one the
// active project of the login is shown. Project lines need no API call, while application and
// deployment details do, so a run without a token can print the first part and then fail. Tests
// create the link file or login before Run, since each run reads them afresh.
class StatusTest : public E2E {};

TEST_F(StatusTest, OutsideAnyLinkedDirectory) {
    // Having nothing linked and no login is a valid state: the command exits with 0 and prints
    // hints.
    RunResult r = Run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Linked file: (none, run `vantyx link`)\n\n"
              "Project: (none, run `vantyx projects use <name>`)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(StatusTest, ActiveProjectWithoutApplication) {
    LoginAs();
    RunResult r = Run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The project comes from the login here. Once a project is known, the output gains an
    // application part, which the test above does not have.
    EXPECT_EQ(r.out, std::string("Linked file: (none, run `vantyx link`)\n\n") +
                         "Project: " + kProdName + " (" + kProdUuid + ")\n\n" +
                         "Application: (none, run `vantyx link` or pass --app)\n");
}

TEST_F(StatusTest, LinkedDirectoryShowsAppAndLastDeployment) {
    LoginAs();
    std::string file = Link(kProdUuid, kProdName, kWebAppId, "web");
    std::string sub = work_dir_ + "/src/components";
    std::filesystem::create_directories(sub);
    RunResult r = Run({"status"}, {.cwd = sub});  // found from below
    EXPECT_EQ(r.code, 0) << r.err;
    // The path shown is that of the file found two levels up, not one below the directory the
    // command ran in.
    EXPECT_EQ(r.out, "Linked file: " + file + "\n\n" + "Project: " + kProdName + " (" + kProdUuid +
                         ")\n" + "Application: web (" + kWebAppId + ")\n" +
                         "  status: running\n"
                         "  state:  active\n"
                         "  strategy: dockerfile\n"
                         "  region: Frankfurt\n"
                         "  instances: 2\n"
                         "\n"
                         "Last deployment:\n"
                         "  #3  available  (git_push)\n"
                         "  Serve static assets with long-lived cache headers\n");
    Json reqs = sandbox().Requests();
    ASSERT_FALSE(reqs.empty());
    // The last request asks for a single deployment, enough for the one entry printed.
    EXPECT_EQ(reqs.back()["query"], "limit=1");
}

TEST_F(StatusTest, NotLoggedInFailsAfterTheProjectLine) {
    Link(kProdUuid, kProdName, kWebAppId, "web");
    // No config is written in this test, so the API address comes from the environment.
    RunResult r = Run({"status"}, {.env = {{"VANTYX_API_URL", url()}}});
    EXPECT_EQ(r.code, 1);
    // Standard output must end with the project line: it is printed from the link file before the
    // missing token stops the command.
    EXPECT_THAT(r.out,
                testing::EndsWith(std::string("Project: ") + kProdName + " (" + kProdUuid + ")\n"));
    EXPECT_EQ(r.err, "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n");
}

// In a directory reached through a symbolic link, the walk follows the path the shell
// names in $PWD, as long as that names the working directory.
TEST_F(StatusTest, LinkFileFoundAlongTheShellsPath) {
    const std::string file = Link(kProdUuid, kProdName, kWebAppId, "web");
    const std::string elsewhere = root_ + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string via = work_dir_ + "/via";
    // Going up from via by name leads to work_dir_ and its link file, while the parents of the
    // real directory hold none.
    std::filesystem::create_directory_symlink(elsewhere, via);
    struct Case {
        // Without a value PWD is unset for the run, and the search has just the real path to
        // follow.
        std::optional<std::string> pwd;
        std::string cwd;
        std::string linked;
    } cases[] = {
        {via, via, file},
        {std::nullopt, via, "(none, run `vantyx link`)"},
        {"via", via, "(none, run `vantyx link`)"},            // not absolute
        {work_dir_, elsewhere, "(none, run `vantyx link`)"},  // another directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pwd.value_or("unset"));
        RunResult r = Run({"status"}, {.env = {{"PWD", c.pwd}}, .cwd = c.cwd});
        // Only the first line is compared, since nobody is logged in and a linked directory makes
        // the command go on to need a token.
        EXPECT_THAT(r.out, testing::StartsWith("Linked file: " + c.linked + "\n")) << r.err;
    }
}

}  // namespace
}  // namespace e2e

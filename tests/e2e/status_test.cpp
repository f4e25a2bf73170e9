// status in a directory reached through a symbolic link: the path the real process is
// started in, and the $PWD its shell passes (the lines themselves: src/cmd/status_test.cpp).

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

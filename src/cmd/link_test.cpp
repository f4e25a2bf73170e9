// link and unlink: the vantyx.yml of the working directory.

#include <filesystem>

#include "testing/command_cases.h"
#include "testing/special_files.h"

namespace cmd {
namespace {

using harness::Case;
using harness::Harness;
using harness::LinkFile;
using harness::Reply;

// The UUID shape matters to the request counts: a project given as kP needs one project listing,
// while one given by name needs two.
const std::string kP = "11111111-1111-1111-1111-111111111111";
const std::string kA = "22222222-2222-2222-2222-222222222222";
// Method, path and query in one string, used both to attach a canned reply and to state the
// expected requests. A change to the query the client sends must therefore be made here as well.
const std::string kProjects = "GET /v1/projects";
const std::string kApps = "GET /v1/applications?page=1";
// The first project has an id and a uuid, the second only an id, so the cases can tell which of
// the two is stored: kP rather than "1" for the first, "77" for the second.
const std::string kTwoProjects = R"({"projects":[{"id":"1","uuid":")" + kP +
                                 R"(","name":"Acme Production"},{"id":"77","name":"Side"}]})";
// One ID has UUID shape and the other does not. The worker comes second, so a case that ends with
// it cannot pass by merely taking the first entry.
const std::string kTwoApps =
    R"({"applications":[{"id":")" + kA + R"(","name":"web"},{"id":"a-worker","name":"worker"}]})";
// Its values match nothing in the listings above, so a file that was left alone and one that was
// rewritten can never compare equal.
const std::string kOld = LinkFile("old", "Old", "old-app", "old");

// Builds the check made after a case: the link file must equal yaml exactly, or must not exist
// when yaml is empty. With dir "service" the path is the work directory plus
// "/service/vantyx.yml".
std::function<void(const Harness&)> LinkIs(std::string yaml, std::string dir = "") {
    // Captured by copy, because the check runs after this function and its parameters are gone.
    return [yaml, dir](const Harness& h) {
        std::string path = h.workdir() + (dir.empty() ? "" : "/" + dir) + "/vantyx.yml";
        if (yaml.empty()) {
            // An empty file fails here too, since existence is tested and not content.
            EXPECT_FALSE(std::filesystem::exists(path)) << path;
        } else {
            EXPECT_EQ(h.ReadFile(path), yaml);
        }
    };
}

// The requests field, where given, is the whole expected sequence, and an empty vector demands
// that none was sent. Leaving it out claims nothing: the --force case omits it although both
// listings are served. Local refusals expect exit code 1, the 401 reply expects 2.
TEST(LinkTest, Link) {
    // Shared by the cases that end with the worker, whichever way it was named. Reaching it from
    // "acme prod" and "WORK" shows that matching ignores case and accepts part of a name.
    const std::string linked = "Linked to Acme Production / worker (written to vantyx.yml)\n";
    const std::string workerFile = LinkFile(kP, "Acme Production", "a-worker", "worker");
    // In the terminal case the first answer is 2^64 + 2, which would wrap to 2 in 64 bits and pick
    // Side. It must be rejected instead; then 1 picks Acme Production and 2 picks the worker.
    // Typed input is not echoed into the expected text, so the next heading directly follows
    // "Choice [1-2]: ". The ID 77 is expected in quotes because YAML reads bare digits as an
    // integer.
    harness::RunCases({
        {.name = "names given: resolved without asking",
         .args = {"link", "--project", "acme prod", "--app", "WORK"},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .out = linked,
         .requests = {{kProjects, kProjects, kApps}},
         .after = LinkIs(workerFile)},
        {.name = "UUIDs given: one project listing",
         .args = {"link", "--project", kP, "--app", kA},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .out = "Linked to Acme Production / web (written to vantyx.yml)\n",
         .requests = {{kProjects, kApps}},
         .after = LinkIs(LinkFile(kP, "Acme Production", kA, "web"))},
        {.name = "the environment names project and application",
         .args = {"link"},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .env = {{"VANTYX_PROJECT_ID", kP}, {"VANTYX_APP_ID", "worker"}},
         .out = linked,
         .requests = {{kProjects, kApps}},
         .after = LinkIs(workerFile)},
        {.name = "a project without UUID is stored under its ID",
         .args = {"link", "--project", "side", "--app", "web"},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .out = "Linked to Side / web (written to vantyx.yml)\n",
         .after = LinkIs(LinkFile("\"77\"", "Side", kA, "web"))},
        {.name = "an existing file without --force: refused before any request",
         .args = {"link", "--project", kP, "--app", "worker"},
         .link = kOld,
         .err = "vantyx.yml already exists. Use --force to overwrite\n",
         .code = 1,
         .requests = std::vector<std::string>{},
         .after = LinkIs(kOld)},
        {.name = "--force replaces it",
         .args = {"link", "--force", "--project", kP, "--app", "worker"},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .link = kOld,
         .out = linked,
         .after = LinkIs(workerFile)},
        {.name = "a link in a parent directory does not stop it",
         .args = {"link", "--project", kP, "--app", "worker"},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .link = kOld,
         .cwd = "service",
         .out = linked,
         .after = LinkIs(workerFile, "service")},
        {.name = "several projects and no terminal to ask on",
         .args = {"link"},
         .api = {Reply(kProjects, kTwoProjects)},
         .err = "not a tty; pass the value via flag\n",
         .code = 1,
         .after = LinkIs("")},
        {.name = "asked at the terminal: an answer past 2^64 is out of range, not project 2",
         .args = {"link"},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .in = "18446744073709551618\n1\n2\n",
         .terminal = true,
         .out = linked,
         .err = "Select a project:\n  1) Acme Production  " + kP +
                "\n  2) Side  77\nChoice [1-2]: Please enter a number between 1 and 2.\n"
                "Choice [1-2]: Select an application in Acme Production:\n  1) web  " +
                kA + "\n  2) worker  a-worker\nChoice [1-2]: ",
         .after = LinkIs(workerFile)},
        {.name = "a single project is taken, but the application is always asked for",
         .args = {"link"},
         .api = {Reply(kProjects, R"({"projects":[{"id":"77","name":"Side"}]})"),
                 Reply(kApps, R"({"applications":[{"id":"a1","name":"web"}]})")},
         .err = "not a tty; pass the value via flag\n",
         .code = 1,
         .requests = {{kProjects, kApps}}},
        {.name = "no projects",
         .args = {"link", "--project", kP, "--app", kA},
         .api = {Reply(kProjects, R"({"projects":[]})")},
         .err = "no projects found for this API key\n",
         .code = 1},
        {.name = "a project UUID not on the list",
         .args = {"link", "--project", "99999999-9999-9999-9999-999999999999", "--app", kA},
         .api = {Reply(kProjects, kTwoProjects)},
         .err = "project \"99999999-9999-9999-9999-999999999999\" not visible on this API key\n",
         .code = 1},
        {.name = "no applications",
         .args = {"link", "--project", kP, "--app", kA},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, R"({"applications":[]})")},
         .err = "no applications in project \"Acme Production\". Create one with `vantyx apps "
                "create`\n",
         .code = 1},
        {.name = "no application matches",
         .args = {"link", "--project", kP, "--app", "nope"},
         .api = {Reply(kProjects, kTwoProjects), Reply(kApps, kTwoApps)},
         .err = "no application matched \"nope\" in project \"Acme Production\"\n",
         .code = 1,
         .after = LinkIs("")},
        {.name = "without a token the listing is sent and the refusal ends it",
         .args = {"link", "--project", kP, "--app", kA},
         .api = {Reply(kProjects, R"({"error":"unauthenticated"})", 401)},
         .config = "api_url: http://127.0.0.1:1\n",
         .err = "API 401: unauthenticated\n",
         .code = 2,
         .requests = {{kProjects}},
         .after = LinkIs("")},
    });
}

// No case supplies a reply, since unlinking concerns the local file alone; those built by answer
// also demand that no request was sent.
TEST(LinkTest, Unlink) {
    // {work} stands for the harness's work directory, which keeps the expected text independent of
    // its real path.
    const std::string prompt = "Remove {work}/vantyx.yml? [y/N]: ";
    // Derives every expectation from removed. For "yes\n" with false, standard output stays empty,
    // the prompt is followed by "aborted" on the same line, the exit code is 1 and the file still
    // equals kOld.
    auto answer = [&](std::string in, bool removed) {
        return Case{.name = "answer " + in,
                    .args = {"unlink"},
                    .link = kOld,
                    .in = in,
                    .out = removed ? "Removed.\n" : "",
                    .err = prompt + (removed ? "" : "aborted\n"),
                    .code = removed ? 0 : 1,
                    .requests = std::vector<std::string>{},
                    .after = LinkIs(removed ? "" : kOld)};
    };
    // "Y" without a newline shows that a last line cut off by the end of input still counts, while
    // wholly empty input aborts. U+3000 and U+2003 are Unicode white space and are trimmed away;
    // "yy" shows that the whole answer is compared, not its first letter.
    harness::RunCases({
        answer("y\n", true),
        answer("Y", true),
        answer("  y \r\n", true),
        answer("y\u3000", true),
        answer("\u2003y", true),
        answer("yes\n", false),
        answer("\n", false),
        answer("", false),
        answer("n\n", false),
        answer("yy\n", false),
        answer("\u200By", false),  // zero width space is not white space
        {.name = "--yes asks nothing",
         .args = {"unlink", "--yes"},
         .link = kOld,
         .out = "Removed.\n",
         .after = LinkIs("")},
        {.name = "no file",
         .args = {"unlink", "--yes"},
         .err = "no vantyx.yml in {work}\n",
         .code = 1},
        {.name = "only the working directory counts",
         .args = {"unlink", "--yes"},
         .link = kOld,
         .cwd = "src",
         .err = "no vantyx.yml in {work}/src\n",
         .code = 1,
         .after = LinkIs(kOld)},
    });
}

// A directory's name is outside text: its controls never reach the terminal raw.
TEST(LinkTest, TheWorkingDirectoryIsShownEscaped) {
    // The test has to create a directory whose name holds control bytes, so it is skipped where
    // names cannot be arbitrary bytes.
    if (!testkit::kAnyByteNames) GTEST_SKIP() << "names here are UTF-16";
    // Two terminal sequences: ESC ]0; up to BEL sets the window title, and ESC [2J clears the
    // screen. Printed raw they would act on the terminal. Each hex escape ends at the bracket,
    // which is no hex digit, and so yields one byte.
    const std::string dir = "\x1b]0;PWNED\a\x1b[2J";
    // The doubled backslashes make this visible text: a backslash, then x1b or a. Printable
    // characters such as "[2J" stay as they are.
    const std::string shown = "{work}/\\x1b]0;PWNED\\a\\x1b[2J";
    // The name reaches the user by three routes: the message for a missing file, the question, and
    // the parse error met by whoami. The first case needs no --yes, as absence is reported before
    // anything is asked. The files are placed through the files field, since link puts its file in
    // the top work directory.
    harness::RunCases({
        {.name = "no link file",
         .args = {"unlink"},
         .cwd = dir,
         .err = "no vantyx.yml in " + shown + "\n",
         .code = 1},
        {.name = "the question",
         .args = {"unlink"},
         .files = {{dir + "/vantyx.yml", "version: 1\n"}},
         .cwd = dir,
         .in = "n\n",
         .err = "Remove " + shown + "/vantyx.yml? [y/N]: aborted\n",
         .code = 1},
        {.name = "a link file that cannot be parsed",
         .args = {"whoami"},
         .files = {{dir + "/vantyx.yml", "version: x\n"}},
         .cwd = dir,
         .err = "load vantyx.yml: parse " + shown +
                "/vantyx.yml: yaml: line 1: \"version\" must be an integer, found \"x\"\n",
         .code = 1,
         .requests = std::vector<std::string>{}},
    });
}

}  // namespace
}  // namespace cmd

// status: what the working directory resolves to.

#include "testing/command_cases.h"
#include "testing/special_files.h"

namespace cmd {
namespace {

using harness::LinkFile;
using harness::Reply;

const std::string kP = "11111111-1111-1111-1111-111111111111";
const std::string kA = "22222222-2222-2222-2222-222222222222";
// These constants are built from one another, and those of one file are initialised in the order
// they are defined, so kA has to stay above kGet, and kGet above kLast.
const std::string kGet = "GET /v1/applications/" + kA;
const std::string kLast = kGet + "/deployments?limit=1";
// The reply whose printed form is kAppBlock below: a field changed in one has to be changed in the
// other.
const std::string kApp = R"({"application":{"id":")" + kA +
                         R"(","name":"web","status":"running","state":"active",)"
                         R"("deployment_strategy":"dockerfile","region_name":"Frankfurt",)"
                         R"("instance_amount":2}})";
// The second line feed is the blank line that status prints between the link file and the project.
const std::string kNoLink = "Linked file: (none, run `vantyx link`)\n\n";
const std::string kLinked = "Linked file: {work}/vantyx.yml\n\n";
const std::string kProjectLine = "Project: Acme (" + kP + ")\n";
const std::string kAppBlock = "Application: web (" + kA +
                              ")\n"
                              "  status: running\n"
                              "  state:  active\n"
                              "  strategy: dockerfile\n"
                              "  region: Frankfurt\n"
                              "  instances: 2\n";
// Starts with a line feed, unlike kAppBlock: a blank line sets this message off from the project
// line, while a found application follows that line directly.
const std::string kNoApp = "\nApplication: (none, run `vantyx link` or pass --app)\n";

// Returns two records although the request asks for one, so the expected output also shows that
// only the first, number 3, is printed. The commit text goes into the JSON as it is, so it must
// not hold quotes, backslashes or control characters.
std::string deployment(const std::string& commit) {
    return R"({"deployments":[{"id":"d3","status":"available","deploy_number":3,)"
           R"("trigger":"git_push","commit_message":")" +
           commit + R"("},{"id":"d2","status":"failed","deploy_number":2}]})";
}

// Each case gives the arguments and surroundings of one run and the exact output expected. Where a
// case sets no configuration and nothing else names a project, the expected one is Web (proj-1).
// The case with VANTYX_PROJECT_ID keeps that stored name but resolves to kP, so the name no longer
// belongs to the ID and is left out.
TEST(StatusTest, Lines) {
    const std::string link = LinkFile(kP, "Acme", kA, "web");
    // 80 characters but 81 bytes in UTF-8, as the last one takes two. With "yz" added there are 82
    // characters; the expected line keeps the 79 letters and puts the ellipsis in 80th place, so
    // the cut counts characters and the ellipsis is part of the limit.
    const std::string long80 = std::string(79, 'x') + "\u00e9";
    // The failing cases show where output stops. Without a login, or when the application fetch
    // fails, the project line is already out and the error follows it, with exit code 1 for no
    // login, 3 for the 404 and 2 for the 401. A 404 from the deployment listing instead leaves the
    // application block as the end of a successful run. An --app name that the listing does not
    // hold gives the "none" message, not an error.
    harness::RunCases({
        {.name = "nothing linked, no active project",
         .args = {"status"},
         .config = "api_token: tok\n",
         .out = kNoLink + "Project: (none, run `vantyx projects use <name>`)\n",
         .requests = std::vector<std::string>{}},
        {.name = "active project, no application",
         .args = {"status"},
         .out = kNoLink + "Project: Web (proj-1)\n" + kNoApp,
         .requests = std::vector<std::string>{}},
        {.name = "active project named for another ID: the ID alone",
         .args = {"status"},
         .env = {{"VANTYX_PROJECT_ID", kP}},
         .out = kNoLink + "Project: " + kP + "\n" + kNoApp},
        {.name = "linked, with the last deployment",
         .args = {"status", "--output", "json"},  // no JSON form
         .api = {Reply(kGet, kApp), Reply(kLast, deployment("Serve assets"))},
         .link = link,
         .out = kLinked + kProjectLine + kAppBlock +
                "\nLast deployment:\n  #3  available  (git_push)\n  Serve assets\n",
         .requests = {{kGet, kLast}}},
        {.name = "found from a directory below",
         .args = {"status"},
         .api = {Reply(kGet, kApp), Reply(kLast, R"({"deployments":[]})")},
         .link = link,
         .cwd = "src/components",
         .out = kLinked + kProjectLine + kAppBlock},
        {.name = "the commit message cut to 80 characters",
         .args = {"status"},
         .api = {Reply(kGet, kApp), Reply(kLast, deployment(long80 + "yz"))},
         .link = link,
         .out = kLinked + kProjectLine + kAppBlock +
                "\nLast deployment:\n  #3  available  (git_push)\n  " + long80.substr(0, 79) +
                "\u2026\n"},
        {.name = "no region, no commit message, no trigger",
         .args = {"status"},
         .api = {Reply(kGet, R"({"application":{"id":")" + kA + R"(","name":"web"}})"),
                 Reply(kLast,
                       R"({"deployments":[{"id":"d","status":"queued","deploy_number":1}]})")},
         .link = link,
         .out = kLinked + kProjectLine + "Application: web (" + kA +
                ")\n  status: \n  state:  \n  strategy: \n  instances: 0\n"
                "\nLast deployment:\n  #1  queued  ()\n"},
        {.name = "the deployment listing failing ends the output quietly",
         .args = {"status"},
         .api = {Reply(kGet, kApp), Reply(kLast, R"({"error":"boom"})", 404)},
         .link = link,
         .out = kLinked + kProjectLine + kAppBlock},
        {.name = "a link file without a project name shows the ID",
         .args = {"status"},
         .api = {Reply(kGet, kApp), Reply(kLast, R"({})")},
         .link = LinkFile(kP, "", kA),
         .out = kLinked + "Project: " + kP + "\n" + kAppBlock},
        {.name = "the application from the environment, no link file",
         .args = {"status"},
         .api = {Reply(kGet, kApp), Reply(kLast, R"({"deployments":[]})")},
         .env = {{"VANTYX_APP_ID", kA}},
         .out = kNoLink + "Project: Web (proj-1)\n" + kAppBlock,
         .requests = {{kGet, kLast}}},
        {.name = "--app that matches nothing is no error",
         .args = {"status", "--app", "worker"},
         .api = {Reply("GET /v1/applications?page=1", R"({"applications":[]})")},
         .link = link,
         .out = kLinked + kProjectLine + kNoApp},
        {.name = "not logged in: fails after the project line",
         .args = {"status"},
         .config = "api_url: http://127.0.0.1:1\n",
         .link = link,
         .out = kLinked + kProjectLine,
         .err = harness::kNotLoggedIn,
         .code = 1,
         .requests = std::vector<std::string>{}},
        {.name = "the application fetch failing",
         .args = {"status"},
         .api = {Reply(kGet, R"({"error":"gone"})", 404)},
         .link = link,
         .out = kLinked + kProjectLine,
         .err = "API 404: gone\n",
         .code = 3},
        {.name = "the application fetch refused",
         .args = {"status"},
         .api = {Reply(kGet, R"({"error":"denied"})", 401)},
         .link = link,
         .out = kLinked + kProjectLine,
         .err = "API 401: denied\n",
         .code = 2},
    });
}

// A directory name may hold terminal controls and bytes that are not UTF-8 (a lone 0x9b
// starts a control sequence on some terminals).
TEST(StatusTest, TheLinkedFileIsShownEscaped) {
    // The name below has a byte that is not valid UTF-8 on its own, so the case needs a file
    // system that takes names as plain bytes.
    if (!testkit::kAnyByteNames) GTEST_SKIP() << "names here are UTF-16";
    // Split in two because a hex escape takes in every hex digit after it: written together, the
    // letter b would become part of the \x9b escape. The second escape ends by itself at the
    // bracket.
    const std::string dir =
        "a\x9b"
        "b\x1b[2J";
    // The directory is created and entered under its raw bytes, while the expected line shows 0x9b
    // and 0x1b each as four printable characters. The letters around them and the "[2J" stay as
    // they are, harmless without the escape byte in front.
    harness::RunCases({
        {.name = "linked in a directory of such a name",
         .args = {"status"},
         .api = {Reply(kGet, kApp), Reply(kLast, R"({"deployments":[]})")},
         .files = {{dir + "/vantyx.yml", LinkFile(kP, "Acme", kA, "web")}},
         .cwd = dir,
         .out = "Linked file: {work}/a\\x9bb\\x1b[2J/vantyx.yml\n\n" + kProjectLine + kAppBlock},
    });
}

}  // namespace
}  // namespace cmd

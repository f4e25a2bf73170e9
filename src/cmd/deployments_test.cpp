// deployments list and logs (without --follow; the follow loop is in deploy_test) against
// the stub API.

#include "testing/command_cases.h"

namespace cmd {
namespace {

using harness::Reply;

const std::string kLink = harness::LinkFile("proj-1", "Web", "a1");
const std::string kPath = "GET /v1/applications/a1/deployments";
const std::vector<std::string> kNone = {};

TEST(DeploymentsTest, List) {
    const std::string two =
        R"({"deployments":[{"id":"d2","status":"available","deploy_number":2,)"
        R"("git_sha":"4f9c2a1bd0e","trigger":"git_push","commit_message":"Fix caching",)"
        R"("created_at":"2026-04-17T09:12:44.123+02:00"},)"
        R"({"id":"d1","status":"failed","deploy_number":1,"git_sha":"abc"}]})";
    const std::string border =
        "+---+----+-----------+----------+---------+-------------+---------------------------+\n";
    harness::RunCases({
        {.name = "table: short hash, whole seconds with the offset sent, dashes for the rest",
         .args = {"deployments", "list", "extra"},
         .api = {Reply(kPath + "?limit=25", two)},
         .link = kLink,
         // clang-format off
         .out = border +
                "| # | ID | STATUS    | TRIGGER  | COMMIT  | MESSAGE     | CREATED                   |\n" +
                border +
                "| 2 | d2 | available | git_push | 4f9c2a1 | Fix caching | 2026-04-17T09:12:44+02:00 |\n"
                "| 1 | d1 | failed    | -        | abc     | -           | 0001-01-01T00:00:00Z      |\n" +
                border,
         // clang-format on
         .requests = {{kPath + "?limit=25"}}},
        {.name = "json through the alias, with --limit",
         .args = {"deployment", "list", "--limit", "1", "--output", "json"},
         .api = {Reply(kPath + "?limit=1",
                       R"({"deployments":[{"id":"d","status":"s","deploy_number":1,)"
                       R"("trigger":"cli","created_at":"2026-04-17T09:12:44Z",)"
                       R"("updated_at":"2026-04-17T09:13:00Z"}]})")},
         .link = kLink,
         .out = "[\n  {\n    \"id\": \"d\",\n    \"status\": \"s\",\n    \"deploy_number\": 1,\n"
                "    \"trigger\": \"cli\",\n    \"created_at\": \"2026-04-17T09:12:44Z\",\n"
                "    \"updated_at\": \"2026-04-17T09:13:00Z\"\n  }\n]\n",
         .requests = {{kPath + "?limit=1"}}},
        {.name = "a negative limit sends none",
         .args = {"deployments", "list", "--limit", "-1", "--output", "json"},
         .api = {Reply(kPath, R"({"deployments":[]})")},
         .link = kLink,
         .out = "[]\n",
         .requests = {{kPath}}},
        {.name = "a limit that is no number",
         .args = {"deployments", "list", "--limit", "ten"},
         .link = kLink,
         .err = "invalid argument \"ten\" for \"--limit\" flag: strconv.ParseInt: parsing \"ten\": "
                "invalid syntax\n",
         .code = 1,
         .requests = kNone},
        harness::NoApplication({"deployments", "list"}),
        harness::NotLoggedIn({"deployments", "list"}),
        harness::Refused({"deployments", "list"}, kPath + "?limit=25", 401, "expired", kLink),
        harness::Refused({"deployments", "list"}, kPath + "?limit=25", 404, "no such app", kLink),
    });
}

TEST(DeploymentsTest, Logs) {
    const std::string logs = kPath + "/d7/logs";
    const std::string lines = R"({"logs":[{"body":"step 1","log_level":"info","created_at":"x"},)"
                              R"({"body":"step 2","created_at":"y"}]})";
    harness::RunCases({
        {.name = "a given deployment: plain lines, also in json mode",
         .args = {"deployments", "logs", "--deployment", "d7", "--output", "json"},
         .api = {Reply(logs, lines)},
         .link = kLink,
         .out = "step 1\nstep 2\n",
         .requests = {{logs}}},
        {.name = "the latest deployment, named on standard error",
         .args = {"deployments", "logs"},
         .api = {Reply(kPath + "?limit=1",
                       R"({"deployments":[{"id":"d7","status":"available","deploy_number":7}]})"),
                 Reply(logs, lines)},
         .link = kLink,
         .out = "step 1\nstep 2\n",
         .err = "Using latest deployment #7 (d7)\n",
         .requests = {{kPath + "?limit=1", logs}}},
        {.name = "no deployments yet",
         .args = {"deployments", "logs"},
         .api = {Reply(kPath + "?limit=1", R"({"deployments":[]})")},
         .link = kLink,
         .err = "no deployments exist yet for this application\n",
         .code = 1},
        harness::Refused({"deployments", "logs", "--deployment", "d7"}, logs, 404, "gone", kLink),
        harness::NoApplication({"deployments", "logs", "--deployment", "d7"}),
        harness::NotLoggedIn({"deployments", "logs", "--deployment", "d7"}),
    });
}

}  // namespace
}  // namespace cmd

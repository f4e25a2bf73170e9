// domains list, add, verify and remove against the stub API.

#include "testing/command_cases.h"

namespace cmd {
namespace {

using harness::Reply;

const std::string kLink = harness::LinkFile("proj-1", "Web", "a1");
const std::string kPath = "/v1/applications/a1/domains";
const std::string kList = "GET " + kPath;
const std::vector<std::string> kNone = {};

TEST(DomainsTest, List) {
    const std::string two =
        R"({"domains":[{"id":"d1","name":"www.acme.example","verified":true,"status":"active"},)"
        R"({"id":"d2","name":"shop.acme.example","verified":false}]})";
    const std::string empty =
        "+----+--------+----------+--------+\n"
        "| ID | DOMAIN | VERIFIED | STATUS |\n"
        "+----+--------+----------+--------+\n"
        "+----+--------+----------+--------+\n";
    harness::RunCases({
        {.name = "table, extra arguments ignored",
         .args = {"domains", "list", "ignored"},
         .api = {Reply(kList, two)},
         .link = kLink,
         .out = "+----+-------------------+----------+--------+\n"
                "| ID | DOMAIN            | VERIFIED | STATUS |\n"
                "+----+-------------------+----------+--------+\n"
                "| d1 | www.acme.example  | yes      | active |\n"
                "| d2 | shop.acme.example | no       | -      |\n"
                "+----+-------------------+----------+--------+\n",
         .requests = {{kList}}},
        {.name = "json through the alias",
         .args = {"domain", "list", "--output", "json"},
         .api = {Reply(kList, two)},
         .link = kLink,
         .out = "[\n"
                "  {\n"
                "    \"id\": \"d1\",\n"
                "    \"name\": \"www.acme.example\",\n"
                "    \"verified\": true,\n"
                "    \"status\": \"active\"\n"
                "  },\n"
                "  {\n"
                "    \"id\": \"d2\",\n"
                "    \"name\": \"shop.acme.example\",\n"
                "    \"verified\": false\n"
                "  }\n"
                "]\n"},
        {.name = "no domains: the header alone",
         .args = {"domains", "list"},
         .api = {Reply(kList, R"({"domains":[]})")},
         .link = kLink,
         .out = empty},
        {.name = "an empty list in json",
         .args = {"domains", "list", "--output", "json"},
         .api = {Reply(kList, R"({"domains":[]})")},
         .link = kLink,
         .out = "[]\n"},
        {.name = "no list at all in json: null",
         .args = {"domains", "list", "--output", "json"},
         .api = {Reply(kList, "{}")},
         .link = kLink,
         .out = "null\n"},
        {.name = "a null list in json: null",
         .args = {"domains", "list", "--output", "json"},
         .api = {Reply(kList, R"({"domains":null})")},
         .link = kLink,
         .out = "null\n"},
        {.name = "--app that is no UUID is looked up, also by its ID",
         .args = {"domains", "list", "--app", "a1"},
         .api = {Reply("GET /v1/applications?page=1",
                       R"({"applications":[{"id":"a0","name":"other"},{"id":"a1","name":"web"}]})"),
                 Reply(kList, R"({"domains":[]})")},
         .out = empty,
         .requests = {{"GET /v1/applications?page=1", kList}}},
        harness::NoApplication({"domains", "list"}),
        harness::NotLoggedIn({"domains", "list"}),
        harness::Refused({"domains", "list"}, kList, 403, "forbidden", kLink),
    });
}

TEST(DomainsTest, AddVerifyRemove) {
    const std::string invalid = R"({"error":"name \"not a host\" is not a valid domain name"})";
    harness::RunCases({
        {.name = "add sends the name as typed and prints the answer",
         .args = {"domains", "add", "Blog.Acme.Example", "--output", "json"},
         .api = {Reply("POST " + kPath,
                       R"({"domain":{"id":"d9","name":"blog.acme.example","verified":false}})",
                       201)},
         .link = kLink,
         .out = "Added blog.acme.example (d9)\n",
         .requests = {{"POST " + kPath + R"( {"name":"Blog.Acme.Example"})"}}},
        {.name = "add shows the server's text escaped",
         .args = {"domains", "add", "evil.example"},
         .api = {Reply("POST " + kPath, R"({"domain":{"id":"id\u001b[2J","name":"evil\nAdded x"}})",
                       201)},
         .link = kLink,
         .out = "Added evil\\nAdded x (id\\x1b[2J)\n"},
        {.name = "add refused",
         .args = {"domains", "add", "not a host"},
         .api = {Reply("POST " + kPath, invalid, 422)},
         .link = kLink,
         .err = "API 422: name \"not a host\" is not a valid domain name\n",
         .code = 3},
        {.name = "add conflicting",
         .args = {"domains", "add", "www.acme.example"},
         .api = {Reply("POST " + kPath, R"({"errors":["name has already been taken"]})", 409)},
         .link = kLink,
         .err = "API 409: name has already been taken\n",
         .code = 3},
        {.name = "verify only asks",
         .args = {"domains", "verify", "d2"},
         .api = {Reply("POST " + kPath + "/d2/verify", "", 204)},
         .link = kLink,
         .out = "Verification requested.\n",
         .requests = {{"POST " + kPath + "/d2/verify"}}},
        {.name = "verify of an unknown domain",
         .args = {"domains", "verify", "nope"},
         .api = {Reply("POST " + kPath + "/nope/verify", R"({"error":"domain \"nope\" not found"})",
                       404)},
         .link = kLink,
         .err = "API 404: domain \"nope\" not found\n",
         .code = 3},
        {.name = "remove without confirmation, json changes nothing",
         .args = {"domains", "remove", "d1", "--output", "json"},
         .api = {Reply("DELETE " + kPath + "/d1", "", 204)},
         .link = kLink,
         .out = "Removed.\n",
         .requests = {{"DELETE " + kPath + "/d1"}}},
        {.name = "remove refused: nothing on standard output",
         .args = {"domains", "remove", "d1"},
         .api = {Reply("DELETE " + kPath + "/d1", R"({"error":"denied"})", 401)},
         .link = kLink,
         .err = "API 401: denied\n",
         .code = 2},
        // The argument count is checked first, even without a token.
        {.name = "add without an argument",
         .args = {"domains", "add"},
         .config = "api_url: http://127.0.0.1:1\n",
         .err = "accepts 1 arg(s), received 0\n",
         .code = 1,
         .requests = kNone},
        {.name = "verify without an argument",
         .args = {"domains", "verify"},
         .config = "api_url: http://127.0.0.1:1\n",
         .err = "accepts 1 arg(s), received 0\n",
         .code = 1,
         .requests = kNone},
        {.name = "remove with two",
         .args = {"domains", "remove", "a", "b"},
         .link = kLink,
         .err = "accepts 1 arg(s), received 2\n",
         .code = 1,
         .requests = kNone},
        harness::NotLoggedIn({"domains", "add", "x.example"}),
    });
}

TEST(DomainsTest, IdentifiersStayInTheirPathSegment) {
    auto removing = [](std::string id, std::string sent, int status = 204, std::string reply = "") {
        return harness::Case{
            .name = "remove " + id,
            .args = {"domains", "remove", id},
            .api = {Reply("DELETE " + kPath + "/" + sent, reply, status)},
            .link = kLink,
            .out = status == 204 ? "Removed.\n" : "",
            .err = status == 204 ? "" : "API 404: domain \"" + id + "\" not found\n",
            .code = status == 204 ? 0 : 3,
            .requests = {{"DELETE " + kPath + "/" + sent}}};
    };
    harness::RunCases({
        removing("no/such", "no%2Fsuch", 404, R"({"error":"domain \"no/such\" not found"})"),
        // Dot segments would climb a level; longer runs of dots are plain names.
        removing("..", "%2E%2E"),
        removing(".", "%2E"),
        removing("...", "..."),
    });
}

// The argument rules come before the configuration is read; every other command line
// stops at a configuration that cannot be read, before any request.
TEST(DomainsTest, ArgumentsBeforeTheConfiguration) {
    const std::string broken = "api_url: [unclosed\n";
    auto argsWrong = [&](std::vector<std::string> args, std::string err) {
        return harness::Case{.name = args[1] + " " + err,
                             .args = std::move(args),
                             .config = broken,
                             .err = std::move(err),
                             .code = 1,
                             .requests = kNone};
    };
    harness::RunCases({
        argsWrong({"domains", "add"}, "accepts 1 arg(s), received 0\n"),
        argsWrong({"domains", "verify"}, "accepts 1 arg(s), received 0\n"),
        argsWrong({"domains", "remove", "a", "b"}, "accepts 1 arg(s), received 2\n"),
        {.name = "a configuration that cannot be read",
         .args = {"domains", "list"},
         .config = broken,
         .link = kLink,
         .err = "load config: parse {config}: yaml: line 2, column 1: end of sequence flow not "
                "found\n",
         .code = 1,
         .requests = kNone},
    });
}

}  // namespace
}  // namespace cmd

// whoami against the stub API: the table and JSON forms, the request it sends, and how
// API failures and unusable API URLs end it.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cmd/root.h"
#include "testing/command_cases.h"

namespace cmd {
namespace {

using harness::Harness;
using harness::Reply;

// Serves both as the key the stub answers to and as the entry expected in the request log.
const std::string kUser = "GET /v1/user";
// The project in this reply (srv, Server) differs on purpose from the active one (proj-1, Web): a
// table that took its Project row from the server's answer would fail the first case.
const std::string kRobin =
    R"({"user":{"id":"u1","email":"robin.hale@acme.example","name":"Robin Hale",)"
    R"("current_project_id":"srv","current_project_name":"Server"}})";

// The two-column table whoami prints.
std::string fieldTable(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The header word sets the smallest width; a longer value widens the column, so a 23-character
    // email gives 23.
    size_t width = 5;  // "VALUE"
    for (const auto& [field, value] : rows) width = std::max(width, value.size());
    // Nine dashes are the longest field name, "Project" with 7 characters, plus a space on each
    // side. The value column adds the same two spaces to its width.
    const std::string border = "+---------+" + std::string(width + 2, '-') + "+\n";
    auto row = [&](const std::string& f, const std::string& v) {
        // Pads the name to 8 characters, so "User" gets 4 spaces and "Project" one. A name longer
        // than 8 would make the unsigned subtraction wrap, so longer field names need a wider
        // column here and in the border.
        return "| " + f + std::string(8 - f.size(), ' ') + "| " + v +
               std::string(width - v.size(), ' ') + " |\n";
    };
    std::string out = border + row("FIELD", "VALUE") + border;
    for (const auto& [field, value] : rows) out += row(field, value);
    return out + border;
}

// The one request whoami sent.
testkit::Seen sentRequest() {
    // The stub is shared by the whole process, so this reads what the command under test has just
    // sent to it. EXPECT is used since ASSERT cannot return from a function with a result; the
    // empty Seen then lets the caller's own checks fail instead of indexing an empty list.
    auto sent = testkit::HttpFake::Plain().requests();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? testkit::Seen{} : sent[0];
}

// Cases without .config expect the project Web (proj-1), while those that set one with only a
// token expect no project. Absent user fields are left out: no Name row in the table, no "name"
// key in the JSON. The retry case answers 503 and then 200, so its request list holds the same
// line twice.
TEST(WhoamiTest, Forms) {
    // The API row shows the URL in use, which has to be the stub's.
    const std::string api = testkit::HttpFake::Plain().url();
    harness::RunCases({
        {.name = "user, project and API; the request carries key, project and agents",
         .args = {"whoami"},
         .api = {Reply(kUser, kRobin)},
         .out = fieldTable({{"User", "robin.hale@acme.example"},
                            {"Name", "Robin Hale"},
                            {"Project", "Web (proj-1)"},
                            {"API", api}}),
         .requests = {{kUser}},
         .after =
             [](const Harness&) {
                 const testkit::Seen req = sentRequest();
                 EXPECT_EQ(req.Header("Authorization"), "Bearer tok");
                 EXPECT_EQ(req.Header("X-Vantyx-Project"), "proj-1");
                 EXPECT_EQ(req.Header("Accept"), "application/json");
                 // Compared with the function's own result and not a literal, so a new version
                 // does not break the test.
                 EXPECT_EQ(req.Header("User-Agent"), userAgent());
                 // A GET without a body has no content to describe.
                 EXPECT_FALSE(req.Has("Content-Type"));
             }},
        {.name = "json without an active project: no project header at all",
         .args = {"whoami", "--output", "json"},
         .api = {Reply(kUser, kRobin)},
         .config = "api_token: tok\n",
         .out = "{\n  \"project\": {\n    \"id\": \"\",\n    \"name\": \"\"\n  },\n"
                "  \"user\": {\n    \"id\": \"u1\",\n    \"email\": \"robin.hale@acme.example\",\n"
                "    \"name\": \"Robin Hale\",\n    \"current_project_id\": \"srv\",\n"
                "    \"current_project_name\": \"Server\"\n  }\n}\n",
         .after = [](const Harness&) { EXPECT_FALSE(sentRequest().Has("X-Vantyx-Project")); }},
        {.name = "the environment's token overrides the file's",
         .args = {"whoami", "--output", "json"},
         .api = {Reply(kUser, kRobin)},
         .config = "api_token: stale\n",
         .env = {{"VANTYX_API_TOKEN", "fresh"}},
         .out = "{\n  \"project\": {\n    \"id\": \"\",\n    \"name\": \"\"\n  },\n"
                "  \"user\": {\n    \"id\": \"u1\",\n    \"email\": \"robin.hale@acme.example\",\n"
                "    \"name\": \"Robin Hale\",\n    \"current_project_id\": \"srv\",\n"
                "    \"current_project_name\": \"Server\"\n  }\n}\n",
         .after =
             [](const Harness&) {
                 // The file holds "stale", so seeing that here would mean the file had won.
                 EXPECT_EQ(sentRequest().Header("Authorization"), "Bearer fresh");
             }},
        {.name = "the flag's token overrides the environment's",
         .args = {"whoami", "--token", "flag"},
         .api = {Reply(kUser, R"({"user":{"id":"u1","email":"e@x.example"}})")},
         .config = "api_token: stale\n",
         .env = {{"VANTYX_API_TOKEN", "also-stale"}},
         .out = fieldTable({{"User", "e@x.example"},
                            {"Project", "(none selected, run `vantyx projects use <name>`)"},
                            {"API", api}}),
         .after =
             [](const Harness&) {
                 // All three sources hold different tokens, so a wrong order shows which one won:
                 // "stale" is the file, "also-stale" the environment. With the case before it this
                 // fixes the order flag, environment, file.
                 EXPECT_EQ(sentRequest().Header("Authorization"), "Bearer flag");
             }},
        {.name = "a server error is retried, then the answer shown",
         .args = {"whoami", "--output", "json"},
         .api = {{kUser, {{503, ""}, {200, R"({"user":{"id":"u1","email":"e@x.example"}})"}}}},
         .out = "{\n  \"project\": {\n    \"id\": \"proj-1\",\n    \"name\": \"Web\"\n  },\n"
                "  \"user\": {\n    \"id\": \"u1\",\n    \"email\": \"e@x.example\"\n  }\n}\n",
         .requests = {{kUser, kUser}}},
        harness::NotLoggedIn({"whoami"}),
    });
}

// Pins the exit code and the message for each kind of refusal: 401 and 403 end with code 2, the
// other statuses here with 3.
TEST(WhoamiTest, ApiFailures) {
    auto failing = [](std::string name, int status, std::string body, int code, std::string err) {
        // Only what differs between refusals is a parameter; the command and the single expected
        // request are the same for all of them.
        return harness::Case{.name = std::move(name),
                             .args = {"whoami"},
                             .api = {Reply(kUser, std::move(body), status)},
                             .err = std::move(err),
                             .code = code,
                             // Refusals are never repeated.
                             .requests = {{kUser}}};
    };
    // The message is built from the body: entries of "errors" come first, then "error", joined by
    // "; ", so ["a","b"] and "c" give "a; b; c". A body that is not JSON is shown as it is, and an
    // empty one leaves the status alone without a colon. In the last case the line break arrives
    // as visible \r\n, so the server cannot start a line of its own on the terminal.
    harness::RunCases({
        failing("a refused key", 401, R"({"error":"invalid API token"})", 2,
                "API 401: invalid API token\n"),
        failing("a revoked key", 403, R"({"error":"token revoked"})", 2,
                "API 403: token revoked\n"),
        failing("every message of the body", 404, R"({"errors":["a","b"],"error":"c"})", 3,
                "API 404: a; b; c\n"),
        failing("no body", 422, "", 3, "API 422\n"),
        failing("a body that is no JSON", 409, "plain text", 3, "API 409: plain text\n"),
        failing("controls in the message are shown escaped", 422,
                R"({"error":"bad\u001b[31m\r\nforged"})", 3, "API 422: bad\\x1b[31m\\r\\nforged\n"),
    });
}

TEST(WhoamiTest, ServerTextIsShownEscaped) {
    harness::RunCases({
        {.name = "controls and bidi overrides in printed fields",
         .args = {"whoami"},
         .api = {Reply(kUser, R"({"user":{"id":"u1","email":"\u001b[2J\u001b]0;PWNED\u0007",)"
                              R"("name":"a\nb\u202e"}})")},
         .out = fieldTable({{"User", "\\x1b[2J\\x1b]0;PWNED\\a"},
                            {"Name", "a\\nb\\u202e"},
                            {"Project", "Web (proj-1)"},
                            {"API", testkit::HttpFake::Plain().url()}})},
    });
}

// An API URL that cannot form a request fails at once, without a back-off, and says where
// it came from and what it needs (the reason after that is libcurl's own text).
TEST(WhoamiTest, AnUnusableAPIURL) {
    // The first two URLs lack a scheme, the third has a port above 65535, and the last holds a
    // line break that would otherwise put a header of its own into the request. Between them they
    // come from the flag, the environment and the file, so the wording for each source is covered.
    const struct {
        std::vector<std::string> args;
        std::string env;     // VANTYX_API_URL
        std::string config;  // api_url
        std::string url;     // as shown
        // For the file case this is only the beginning of the text, as the path is not known until
        // a harness exists.
        std::string from;
    } cases[] = {
        {{"--api-url", "localhost", "whoami"}, "", "", "\"localhost\"", "the --api-url flag"},
        {{"whoami"},
         "127.0.0.1:8080",
         "",
         "\"127.0.0.1:8080\"",
         "the environment variable VANTYX_API_URL"},
        {{"whoami"}, "", "http://127.0.0.1:99999", "\"http://127.0.0.1:99999\"", "api_url in "},
        {{"--api-url", "http://127.0.0.1/\r\nX-Evil: 1", "whoami"},
         "",
         "",
         "\"http://127.0.0.1/\\r\\nX-Evil: 1\"",
         "the --api-url flag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        // A new harness for each case keeps one case's environment, file and recorded sleeps out
        // of the next.
        Harness h;
        // A token is always present, so the run cannot end early for want of a login. Without a
        // URL the file just begins with a blank line.
        h.WriteConfig((c.config.empty() ? "" : "api_url: " + c.config + "\n") + "api_token: tok\n");
        if (!c.env.empty()) h.sys.env.Set("VANTYX_API_URL", c.env);
        auto r = h.Run(c.args);
        // Completes the file case with the temporary configuration path.
        const std::string from = c.from == "api_url in " ? c.from + h.configPath() : c.from;
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("API URL " + c.url + " from " + from +
                                      " cannot be used (it needs http:// or https:// followed by "
                                      "a host, e.g. https://api.vantyx.dev): "))
            << r.err;
        // The fake clock records the sleeps asked of it, so a retry delay would show up here.
        EXPECT_TRUE(h.sys.clock.sleeps().empty()) << "no back-off for a request never formed";
    }
}

}  // namespace
}  // namespace cmd

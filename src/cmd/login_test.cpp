/*
 * Runs the login, logout and whoami commands through a Harness against a fake HTTP server and
 * compares exit codes, printed text, the configuration file and the requests made. The fixture
 * prepares a login that succeeds: a token is created, polled once as pending and once as
 * authorized, then exchanged for an API key. Tests add the user and project replies they need, or
 * replace a prepared reply to force a failure. The server is shared by reference and outlives a
 * test, so its replies and log must be reset before use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/command_harness.h"
#include "testing/files.h"
#include "testing/http_fake.h"
#include "testing/special_files.h"

namespace cmd {
namespace {

using harness::Harness;
using testkit::HttpFake;

class LoginTest : public ::testing::Test {
  protected:
    // Reset comes first because it drops the replies and the request log left by an earlier user
    // of the same server; the replies registered below would be lost if it ran after them.
    LoginTest() : server(HttpFake::Plain()) {
        server.Reset();
        h.sys.env.Set("VANTYX_API_URL", server.url());
        server.On("POST /ui/v1/cli_tokens", R"({"token":"tok-1"})");
        // The pending answer makes login poll a second time, so a login that gave up or went ahead
        // after one poll would fail the tests.
        server.On("GET /ui/v1/cli_tokens/tok-1",
                  std::vector<HttpFake::Reply>{{200, R"({"status":"pending"})"},
                                               {200, R"({"status":"authorized"})"}});
        server.On("GET /ui/v1/cli_tokens/tok-1/check", R"({"api_key":"key-secret-1"})");
    }

    void User(const std::string& json) { server.On("GET /v1/user", json); }
    void Projects(const std::string& json) { server.On("GET /v1/projects", json); }
    // Compares the whole "METHOD path" entry, so a poll of /ui/v1/cli_tokens/tok-1 is not confused
    // with the request for its /check path.
    bool requested(const std::string& key) {
        for (const auto& l : server.log()) {
            if (l == key) return true;
        }
        return false;
    }

    HttpFake& server;
    Harness h;
};

TEST_F(LoginTest, StoresKeyAndServersCurrentProject) {
    // The user reply already names a current project, which is why login has no need of the
    // project list; the check on GET /v1/projects below holds it to that.
    User(
        R"({"user":{"id":"u1","email":"a@b.c","current_project_id":"pid","current_project_name":"Web"}})");
    auto r = h.Run({"login", "--app-url", "https://dash.example//"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in successfully.\nActive project: Web (pid)\n");
    EXPECT_EQ(h.sys.browser.opened,
              std::vector<std::string>{"https://dash.example/auth/cli/tok-1"});
    // The whole file is compared, so the order of the keys counts too. The address that came from
    // the environment is stored along with the key.
    EXPECT_EQ(h.ReadFile(h.configPath()), "api_url: " + server.url() +
                                              "\napi_token: key-secret-1\nactive_project_id: pid\n"
                                              "active_project_name: Web\n");
    // The mode is compared only where the test kit says file modes are supported; 0600 lets the
    // owner alone read the key.
    if (testkit::kFileModes) {
        EXPECT_EQ(testkit::Mode(h.configPath()), 0600u);
    }
    EXPECT_EQ(r.out.find("key-secret-1"), std::string::npos);
    EXPECT_EQ(r.err.find("key-secret-1"), std::string::npos);
    // Not a terminal: the spinner's first message once, on standard error.
    EXPECT_EQ(r.err, "Starting login\u2026\n");
    EXPECT_FALSE(requested("GET /v1/projects"));
    // The key is sent to the API after the exchange, never before.
    auto reqs = server.requests();
    EXPECT_EQ(reqs.front().Header("Authorization"), "");
    EXPECT_EQ(reqs.back().Header("Authorization"), "Bearer key-secret-1");
}

TEST_F(LoginTest, ActiveProjectFromTheProjectList) {
    // With no current project in the user reply, the project list decides. A single project is
    // chosen and stored under its UUID ("u-1", not "p1"); with two, none is chosen and a hint is
    // printed; an empty list or an error body leaves the project out, yet login still succeeds.
    struct Case {
        std::string projects;
        std::string out;
        std::string stored;
    } cases[] = {
        {R"({"projects":[{"id":"p1","uuid":"u-1","name":"Only"}]})",
         "Logged in successfully.\nActive project: Only (u-1)\n",
         "active_project_id: u-1\nactive_project_name: Only\n"},
        {R"({"projects":[{"id":"p1","name":"A"},{"id":"p2","name":"B"}]})",
         "Logged in successfully.\nYou have multiple projects. Select one with `vantyx projects "
         "use <name>`.\n",
         ""},
        {R"({"projects":[]})", "Logged in successfully.\n", ""},
        {R"({"error":"boom"})", "Logged in successfully.\n", ""},
    };
    for (const auto& c : cases) {
        // Each case needs its own configuration: after the first login a token is stored, and a
        // second one without --force would be refused.
        Harness fresh;
        fresh.sys.env.Set("VANTYX_API_URL", server.url());
        User(R"({"user":{"id":"u1","email":"a@b.c"}})");
        Projects(c.projects);
        auto r = fresh.Run({"login"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.projects;
        EXPECT_EQ(fresh.ReadFile(fresh.configPath()),
                  "api_url: " + server.url() + "\napi_token: key-secret-1\n" + c.stored);
    }
}

TEST_F(LoginTest, RefusesWithoutForceAndKeepsActiveProjectWithForce) {
    h.WriteConfig("api_token: old\nactive_project_id: keep-id\nactive_project_name: Keep\n");
    auto r = h.Run({"login"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "already logged in; pass --force to replace the existing token\n");
    // The refusal comes before any request, so no token is created on the server for a login that
    // cannot finish.
    EXPECT_TRUE(server.log().empty());

    // This user has no current project, so the project already in the file is kept, and the
    // project list is not asked for.
    User(R"({"user":{"id":"u1","email":"a@b.c"}})");
    r = h.Run({"login", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in successfully.\nActive project: Keep (keep-id)\n");
    EXPECT_FALSE(requested("GET /v1/projects"));
    EXPECT_NE(h.ReadFile(h.configPath()).find("api_token: key-secret-1\n"), std::string::npos);
}

TEST_F(LoginTest, ManualOpenTextWhenTheBrowserFails) {
    User(R"({"user":{"id":"u1","email":"a@b.c"}})");
    Projects(R"({"projects":[]})");
    // A browser that does not open is no failure of the login: the URL is printed for the user and
    // polling goes on to the end, hence exit code 0.
    h.sys.browser.FailWith(base::Error::New("no browser"));
    auto r = h.Run({"login"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.err,
        "Starting login\u2026\nCould not open browser automatically. Open this URL manually:\n"
        "  https://app.vantyx.dev/auth/cli/tok-1\n");
}

TEST_F(LoginTest, OnATerminalTheManualOpenTextClearsTheSpinnersLine) {
    // A carriage return followed by the ANSI sequence that erases to the end of the line; \33 is
    // the escape character in octal.
    const std::string clear = "\r\33[K";
    User(R"({"user":{"id":"u1","email":"a@b.c"}})");
    Projects(R"({"projects":[]})");
    h.sys.browser.FailWith(base::Error::New("no browser"));
    // The terminal setting switches the spinner from its single plain line to animated frames,
    // which still go to standard error.
    h.sys.out.SetTerminal(true);
    auto r = h.Run({"login"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Between the spinner's frames (as many as time allowed), the text on lines of its own;
    // the spinner's line cleared at the end.
    EXPECT_NE(r.err.find(clear + "Could not open browser automatically. Open this URL manually:\n"
                                 "  https://app.vantyx.dev/auth/cli/tok-1\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.err.ends_with(clear)) << r.err;
    // The message followed directly by a newline is the form for output that is not a terminal, so
    // it must not appear here.
    EXPECT_EQ(r.err.find("Starting login\u2026\n"), std::string::npos) << r.err;
}

TEST_F(LoginTest, FailuresLeaveTheFileAlone) {
    h.WriteConfig("api_url: https://kept.example\n");
    // With the variable gone, the --api-url flag alone leads to the fake server, while the file
    // names another address that must survive.
    h.sys.env.Unset("VANTYX_API_URL");
    // Replaces the fixture's pending and authorized replies for this key; an invalid status ends
    // the polling at once with an error.
    server.On("GET /ui/v1/cli_tokens/tok-1", R"({"status":"invalid"})");
    auto r = h.Run({"login", "--api-url", server.url()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err,
        "Starting login\u2026\ncli token expired or invalid; please run 'vantyx login' again\n");
    EXPECT_EQ(h.ReadFile(h.configPath()), "api_url: https://kept.example\n");

    // No time at all: the token request already fails with the deadline (exit code 4).
    r = h.Run({"login", "--api-url", server.url(), "--timeout", "0"});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("create cli_token: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("context deadline exceeded"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("Starting login\u2026\n")) << "the spinner's text comes first";
    EXPECT_EQ(h.ReadFile(h.configPath()), "api_url: https://kept.example\n");
}

TEST_F(LoginTest, TheLongestTimeoutWaitsForTheBrowser) {
    // Now plus the largest durations does not fit the clocks (2562047h only once the
    // machine has been up for 47 minutes): the deadline saturates instead of wrapping
    // around into the past, and polling goes on until the token is authorized.
    for (const char* timeout : {"2562047h", "2562047h47m16.854775807s"}) {
        SCOPED_TRACE(timeout);
        // Each round starts from an empty log, or the polls of the first timeout would be counted
        // with those of the second. Reset drops the replies as well, so they are all registered
        // again. The second timeout is the largest signed 64-bit count of nanoseconds, 2^63 - 1;
        // the first lies 47 minutes and some 17 seconds below it.
        server.Reset();
        server.On("POST /ui/v1/cli_tokens", R"({"token":"tok-1"})");
        server.On("GET /ui/v1/cli_tokens/tok-1",
                  std::vector<HttpFake::Reply>{{200, R"({"status":"pending"})"},
                                               {200, R"({"status":"pending"})"},
                                               {200, R"({"status":"authorized"})"}});
        server.On("GET /ui/v1/cli_tokens/tok-1/check", R"({"api_key":"key-secret-1"})");
        User(R"({"user":{"id":"u1","email":"a@b.c"}})");
        Projects(R"({"projects":[]})");
        Harness fresh;
        fresh.sys.env.Set("VANTYX_API_URL", server.url());
        auto r = fresh.Run({"login", "--timeout", timeout});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Logged in successfully.\n");
        int polls = 0;
        // The comparison adds 1 for an exact match and 0 otherwise, so the POST and the /check
        // request do not count. Two pending replies and one authorized make 3.
        for (const auto& l : server.log()) polls += l == "GET /ui/v1/cli_tokens/tok-1";
        EXPECT_EQ(polls, 3);
    }
}

TEST_F(LoginTest, LogoutTwice) {
    h.WriteConfig("api_url: https://x.example\napi_token: t\nactive_project_id: p\n");
    auto r = h.Run({"logout"});
    EXPECT_EQ(r.out,
              "Logged out. Revoke the server-side token via the Vantyx dashboard if needed.\n");
    // Logout removes the token together with the active project, but keeps the API address for the
    // next login.
    EXPECT_EQ(h.ReadFile(h.configPath()), "api_url: https://x.example\n");
    // Logging out without a token is no error, so the command can be repeated; neither run
    // contacts the server.
    r = h.Run({"logout"});
    EXPECT_EQ(r.out, "Not logged in.\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(server.log().empty());
}

// A quote left open would swallow the lines after it into the token sent to the server.
TEST_F(LoginTest, AnOpenQuoteInTheConfigStopsTheRun) {
    User(R"({"user":{"id":"u1","email":"a@b.c"}})");
    h.WriteConfig("api_token: 'abc\napi_url: " + server.url() + "\n");
    auto r = h.Run({"whoami"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // Column 12 is where the open quote stands: "api_token: " takes the first 11 columns.
    EXPECT_EQ(r.err, "load config: parse " + h.configPath() +
                         ": yaml: line 1, column 12: found unexpected end of stream in the "
                         "quoted scalar started here\n");
    EXPECT_TRUE(server.log().empty());
}

// A configuration that cannot be read stops every command except the two that can
// repair it; both say what they replace.
TEST_F(LoginTest, UnreadableConfigIsReplacedByLoginAndLogout) {
    // Two ways to be unreadable: a YAML list that is never closed, and a well-formed line whose
    // value alone is 1 MiB (1 << 20 characters) long. Both must be reported as parse errors of the
    // file.
    const std::string broken[] = {"api_token: [unclosed\n",
                                  "active_project_name: " + std::string(size_t{1} << 20, 'x')};
    for (const std::string& content : broken) {
        h.WriteConfig(content);
        auto r = h.Run({"whoami"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.starts_with("load config: parse " + h.configPath())) << r.err;

        r = h.Run({"logout"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.starts_with("Warning: load config: parse " + h.configPath())) << r.err;
        EXPECT_NE(r.err.find("Replacing " + h.configPath() +
                             " with a configuration without "
                             "credentials.\n"),
                  std::string::npos)
            << r.err;
        // Nothing could be read from the old file, so logout writes the default address.
        // VANTYX_API_URL is set to the fake server here, and its value must not end up in the
        // file.
        EXPECT_EQ(h.ReadFile(h.configPath()), "api_url: https://api.vantyx.dev\n");

        // Logout has just repaired the file, so it is broken again for login's turn.
        h.WriteConfig(content);
        // This test registers no user or project replies, so login must succeed on the key alone
        // and store no active project. Unlike logout, it saves the address in use.
        r = h.Run({"login"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.starts_with("Warning: load config: parse " + h.configPath())) << r.err;
        EXPECT_NE(r.err.find("Logging in replaces " + h.configPath() + ".\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(h.ReadFile(h.configPath()),
                  "api_url: " + server.url() + "\napi_token: key-secret-1\n");
    }

    // Nothing can be written over a directory: logout says how to remove the token.
    std::filesystem::remove(h.configPath());
    std::filesystem::create_directories(h.configPath());
    auto r = h.Run({"logout"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.ends_with("; delete " + h.configPath() + " by hand to remove the token\n"))
        << r.err;
}

TEST_F(LoginTest, WhoamiForms) {
    h.WriteConfig("api_token: t\n");
    // The server's current project is "srv", but the file selects none: whoami prints an empty
    // "project" and shows the server's value only inside "user".
    User(R"({"user":{"id":"u1","email":"a@b.c","current_project_id":"srv"}})");
    auto r = h.Run({"whoami", "--output", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "{\n  \"project\": {\n    \"id\": \"\",\n    \"name\": \"\"\n  },\n  \"user\": {\n"
        "    \"id\": \"u1\",\n    \"email\": \"a@b.c\",\n    \"current_project_id\": \"srv\"\n"
        "  }\n}\n");

    r = h.Run({"whoami"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The widths follow from the longest cells plus one space of padding: "Project" has 7
    // characters and gives 8, the hint about selecting a project has 49 and gives 50. The border
    // is one dash wider in each column for the space after the bar.
    const std::string border = "+---------+" + std::string(51, '-') + "+\n";
    // The field may have at most 8 characters and the value at most 50: the subtractions are
    // unsigned, and a longer text would wrap around to a huge padding.
    auto row = [](std::string f, std::string v) {
        return "| " + f + std::string(8 - f.size(), ' ') + "| " + v +
               std::string(50 - v.size(), ' ') + "|\n";
    };
    EXPECT_EQ(r.out, border + row("FIELD", "VALUE") + border + row("User", "a@b.c") +
                         row("Project", "(none selected, run `vantyx projects use <name>`)") +
                         row("API", server.url()) + border);

    h.WriteConfig("api_token: t\nactive_project_id: pid\nactive_project_name: Web\n");
    User(R"({"user":{"id":"u1","email":"a@b.c","name":"Ann"}})");
    r = h.Run({"whoami"});
    // Only the start of the row is compared, because the padding after the value depends on the
    // widest value in the table.
    EXPECT_NE(r.out.find("| Name    | Ann "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("| Project | Web (pid) "), std::string::npos) << r.out;

    User(R"({"error":"bad token"})");
    // Status 401 is what turns the exit code into 2; the text after "API 401: " is the body's
    // error field.
    server.On("GET /v1/user", R"({"error":"bad token"})", 401);
    r = h.Run({"whoami"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "API 401: bad token\n");

    // A new harness has neither a stored token nor one in its environment. The command fails
    // before the API can refuse anything, so the code is 1 and not 2.
    Harness anon;
    r = anon.Run({"whoami"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n");
}

}  // namespace
}  // namespace cmd

// login, logout, whoami, and how API failures reach the exit code.

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

#if defined(__x86_64__)
// This must equal the architecture the CLI puts in its User-Agent. It is fixed when the tests are
// compiled, so tests and CLI have to be built for the same target.
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#else
constexpr const char* kArch = "unknown";
#endif

// Adjacent string literals are joined at compile time, so VANTYX_TEST_VERSION has to expand to a
// quoted string. On x86-64 the result ends in "(linux/amd64)".
std::string UserAgent() {
    return std::string("vantyx-cli/" VANTYX_TEST_VERSION " (linux/") + kArch + ")";
}

// The fixture adds nothing to E2E and just gives these tests their own suite name. Most start from
// a config written by LoginAs; the browser tests let `login` write it and then read it back.
class AuthTest : public E2E {};

TEST_F(AuthTest, WhoamiShowsUserProjectAndApi) {
    LoginAs();
    RunResult r = Run({"whoami"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Table({"FIELD", "VALUE"},
                           {{"User", "robin.hale@acme.example"},
                            {"Name", "Robin Hale"},
                            {"Project", std::string(kProdName) + " (" + kProdUuid + ")"},
                            {"API", url()}}));
    EXPECT_EQ(r.err, "");

    Json reqs = sandbox().Requests();
    // One request is enough because the project line comes from the stored login, not from a
    // second call.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], "GET");
    EXPECT_EQ(reqs[0]["path"], "/v1/user");
    EXPECT_EQ(reqs[0]["headers"]["authorization"], std::string("Bearer ") + kSeedToken);
    EXPECT_EQ(reqs[0]["headers"]["x-vantyx-project"], kProdUuid);
    EXPECT_EQ(reqs[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(reqs[0]["headers"]["user-agent"], UserAgent());
    // A GET has no body, so it should not announce a content type.
    EXPECT_FALSE(reqs[0]["headers"].contains("content-type"));
}

TEST_F(AuthTest, WhoamiJsonWithoutActiveProject) {
    LoginAs(kSeedToken, "", "");
    RunResult r = Run({"whoami", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The project block is what the CLI has stored, here nothing, while the user block is the
    // API's answer. The two may disagree: the user's current project is not adopted as the active
    // one.
    EXPECT_EQ(r.out, R"({
  "project": {
    "id": "",
    "name": ""
  },
  "user": {
    "id": "usr_3kq8d2wz",
    "email": "robin.hale@acme.example",
    "name": "Robin Hale",
    "current_project_id": "5b0e6c1a-3f2d-4c8e-9a71-0d4e2b6f8a13",
    "current_project_name": "Acme Production"
  }
}
)");
    // Without an active project the request carries no project header at all.
    Json reqs = sandbox().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0]["headers"].contains("x-vantyx-project"));
}

TEST_F(AuthTest, WhoamiWithABadTokenExits2) {
    LoginAs("not-a-real-token");
    RunResult r = Run({"whoami"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "API 401: invalid API token\n");
    Json reqs = sandbox().Requests();
    ASSERT_EQ(reqs.size(), 1u) << "a 401 is not retried";
    EXPECT_EQ(reqs[0]["headers"]["authorization"], "Bearer not-a-real-token");
}

TEST_F(AuthTest, WhoamiWithoutTokenMakesNoRequest) {
    RunResult r = Run({"whoami"}, {.env = {{"VANTYX_API_URL", url()}}});
    // A missing token is a local error with code 1, unlike a token the API rejects, which gives 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n");
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(AuthTest, TokenFromFlagAndEnvironmentOverridesTheFile) {
    // The losing tokens are invalid on purpose, so a wrong order would fail with a 401. The first
    // run shows the environment beating the file, the second the flag beating the environment.
    LoginAs("stale-token");
    RunResult env = Run({"whoami"}, {.env = {{"VANTYX_API_TOKEN", kSeedToken}}});
    EXPECT_EQ(env.code, 0) << env.err;
    RunResult flag =
        Run({"whoami", "--token", kSeedToken}, {.env = {{"VANTYX_API_TOKEN", "also-stale"}}});
    EXPECT_EQ(flag.code, 0) << flag.err;
}

// The message is built from the body: entries of "errors" come first, then "error", joined with ";
// ", so ["a","b"] and "c" give "a; b; c". A body that is not JSON is shown as it is, and an empty
// one leaves the status without a colon. Of these statuses, 403 exits with 2 and the others with
// 3.
TEST_F(AuthTest, ApiFailuresMapToExitCodes) {
    struct Case {
        int status;
        std::string body;
        int code;
        std::string err;
    } cases[] = {
        {403, R"({"error":"token revoked"})", 2, "API 403: token revoked\n"},
        {404, R"({"errors":["a","b"],"error":"c"})", 3, "API 404: a; b; c\n"},
        {422, "", 3, "API 422\n"},
        {409, "plain text", 3, "API 409: plain text\n"},
    };
    LoginAs();
    for (const Case& c : cases) {
        // The login made before the loop still holds after a reset, as the token lives in the
        // config file and belongs to the default seed.
        sandbox().Reset();
        sandbox().Fault(Json{{"path", "/v1/user"}, {"status", c.status}, {"body", c.body}});
        RunResult r = Run({"whoami"});
        EXPECT_EQ(r.code, c.code) << c.status;
        EXPECT_EQ(r.err, c.err) << c.status;
    }
}

TEST_F(AuthTest, ServerErrorIsRetriedThenSucceeds) {
    LoginAs();
    // The fault answers one request, so the second attempt gets the real reply. Without a retry
    // the run would end with the 503.
    sandbox().Fault(Json{{"path", "/v1/user"}, {"status", 503}, {"times", 1}});
    RunResult r = Run({"whoami"});
    EXPECT_EQ(r.code, 0) << r.err;
    Json reqs = sandbox().Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["status"], 503);
    EXPECT_EQ(reqs[1]["status"], 200);
}

TEST_F(AuthTest, DroppedConnectionIsRetried) {
    LoginAs();
    // Here no HTTP status arrives at all, so this covers retrying on a transport error as well as
    // on a 5xx answer.
    sandbox().Fault(Json{{"path", "/v1/user"}, {"drop", true}, {"times", 1}});
    RunResult r = Run({"whoami"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sandbox().Requests().size(), 2u);
}

TEST_F(AuthTest, LoginThroughTheBrowser) {
    // The trailing slash on --app-url is deliberate: the visited address below has a single slash
    // before "auth", so the CLI has to drop the extra one.
    RunResult r = Run({"login", "--api-url", url(), "--app-url", url() + "/", "--timeout", "30s"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Logged in successfully.\nActive project: ") + kProdName + " (" +
                         kProdUuid + ")\n");

    // The browser was sent to the dashboard page of the token the CLI asked for.
    Json reqs = sandbox().Requests();
    // The count is a lower bound because just the first request is pinned here.
    ASSERT_GE(reqs.size(), 4u);
    EXPECT_EQ(reqs[0]["method"], "POST");
    EXPECT_EQ(reqs[0]["path"], "/ui/v1/cli_tokens");
    // No key exists yet when the login token is requested, so there is nothing to send as
    // authorization.
    EXPECT_FALSE(reqs[0]["headers"].contains("authorization"));
    EXPECT_EQ(reqs[0]["headers"]["user-agent"], UserAgent());
    Json state = sandbox().State();
    ASSERT_EQ(state["cli_tokens"].size(), 1u);
    // cli_tokens is an object keyed by token. Taking the first key is valid because the size was
    // asserted to be 1.
    std::string token = state["cli_tokens"].begin().key();
    std::string api_key = state["cli_tokens"][token]["api_key"];
    EXPECT_THAT(api_key, StartsWith("vxk_"));
    std::ifstream browser(browser_log_);
    std::string visited;
    std::getline(browser, visited);
    EXPECT_EQ(visited, url() + "/auth/cli/" + token);

    std::string config = ReadConfig();
    EXPECT_THAT(config, HasSubstr("api_url: " + url() + "\n"));
    // The line feed in the expected text pins the end of the value, so a longer value starting
    // with the key would not match.
    EXPECT_THAT(config, HasSubstr("api_token: " + api_key + "\n"));
    EXPECT_THAT(config, HasSubstr(std::string("active_project_id: ") + kProdUuid + "\n"));

    // The key it stored works.
    RunResult who = Run({"whoami"});
    EXPECT_EQ(who.code, 0) << who.err;

    RunResult again = Run({"login", "--app-url", url()});
    // The key stored by the first login is enough to refuse a second one without --force.
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "already logged in; pass --force to replace the existing token\n");
}

TEST_F(AuthTest, LoginCompletesByHandWhenNoBrowserOpens) {
    // No launcher can start: the URL is printed and the user opens it by hand, which the
    // test does as soon as the token exists.
    std::thread user([this] {
        // The loop is bounded so that join() below returns even if no token ever appears. 2000
        // waits of 10 ms make about 20 seconds plus the time of the calls.
        for (int i = 0; i < 2000; ++i) {
            Json state = sandbox().State();
            if (!state["cli_tokens"].empty()) {
                sandbox().Authorize(state["cli_tokens"].begin().key());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // /bin/false starts but reports failure, and the PATH without programs keeps the CLI from
    // finding another launcher.
    RunResult r = Run({"login", "--api-url", url(), "--app-url", url(), "--timeout", "30s"},
                      {.env = {{"BROWSER", "/bin/false"}, {"PATH", "/nonexistent"}}});
    // The join has to come before the assertions: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    user.join();
    EXPECT_EQ(r.code, 0) << r.err;
    std::string token = sandbox().State()["cli_tokens"].begin().key();
    EXPECT_THAT(r.err, HasSubstr("\nCould not open browser automatically. Open this URL "
                                 "manually:\n  " +
                                 url() + "/auth/cli/" + token + "\n"));
    EXPECT_THAT(r.out, StartsWith("Logged in successfully.\n"));
    std::string config = ReadConfig();
    EXPECT_THAT(config, HasSubstr("api_token: "));
    // The key is kept in the file only.
    std::string key = sandbox().State()["cli_tokens"][token]["api_key"];
    EXPECT_EQ(r.out.find(key), std::string::npos);
    EXPECT_EQ(r.err.find(key), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(config_path_.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuthTest, LoginTimeoutExits4) {
    RunResult r = Run({"login", "--api-url", url(), "--app-url", url(), "--timeout", "0s"});
    EXPECT_EQ(r.code, 4);
    // The spinner's text comes first (once, as stdout is not a terminal); the error last.
    std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    // The search for the last line starts at size - 2 to skip the final line feed. For
    // "spin\nerr\n" it finds index 4 and takes "err\n". With no earlier line feed, npos + 1 wraps
    // to 0 and the whole text is used.
    EXPECT_THAT(last, StartsWith("create cli_token: "));
    EXPECT_THAT(last, HasSubstr("deadline exceeded"));
    // A login that timed out must leave no half-written config behind.
    EXPECT_EQ(ReadConfig(), "");
}

TEST_F(AuthTest, LogoutForgetsTokenAndProjectButKeepsApiUrl) {
    LoginAs();
    RunResult r = Run({"logout"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Logged out. Revoke the server-side token via the Vantyx dashboard if needed.\n");
    // Comparing the whole file shows that the token and project lines are gone, not merely
    // emptied.
    EXPECT_EQ(ReadConfig(), "api_url: " + url() + "\n");
    RunResult twice = Run({"logout"});
    EXPECT_EQ(twice.out, "Not logged in.\n");
    // Neither logout contacts the API, so the token stays valid there, which is why the message
    // mentions revoking it.
    EXPECT_TRUE(sandbox().Requests().empty());
}

}  // namespace
}  // namespace e2e

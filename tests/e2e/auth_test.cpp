// The browser login through the sandbox, with a stand-in browser or none, and a dropped
// connection that the real transport retries (whoami, logout and the exit codes of API
// failures: src/cmd/whoami_test.cpp and src/cmd/login_test.cpp).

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

}  // namespace
}  // namespace e2e

/*
 * Drives LoginFlow over real HTTP against a scripted server on the loopback address, with a fake
 * browser and, in most cases, a fake clock. A test fills the reply scripts, runs the whole flow or
 * a single step, then checks the result together with the recorded requests, sleeps, opened URLs
 * and progress texts. Scripts must be set before the flow starts, because the server thread
 * consumes them while it runs. Table tests build a new server per case and point APIURL at it, so
 * request counts start from zero.
 */
#include "auth/login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <deque>
#include <mutex>
#include <thread>

#include "sys/real.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"

namespace auth {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Reply {
    int status = 200;
    std::string body;
};

using testkit::Seen;

// The platform's login endpoints on 127.0.0.1. Each route answers from a script of
// replies, the last one repeating; every request is recorded.
class Platform {
  public:
    Platform() {
        // Runs on the server's thread for each request. Everything taken from the scripts is
        // copied out under the lock, and the answer is built from the copies.
        srv_.Reset([this](const httplib::Request& req, httplib::Response& res) {
            Reply r;
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(mu_);
                // A POST takes from create whatever its path; a GET ending in "/check" takes from
                // check, any other from poll. That lets a test post to "/x" and still use create.
                auto& script = req.method == "POST"                               ? create
                               : std::string_view(req.target).ends_with("/check") ? check
                                                                                  : poll;
                // An empty script answers 200 with an empty body. The last reply is never popped,
                // so a single "pending" serves any number of polls.
                if (!script.empty()) {
                    r = script.front();
                    if (script.size() > 1) script.pop_front();
                }
                // script is a reference, so comparing addresses tells which route was chosen.
                if (&script == &poll) hook = on_poll;
            }
            // Called after the lock is released: a hook may sleep or cancel a context, and should
            // not hold up other requests meanwhile.
            if (hook) hook();
            res.status = r.status;
            res.set_content(r.body, "application/json");
            // No idle keep-alive connections: stopping would wait for them.
            res.set_header("Connection", "close");
        });
    }

    std::string URL() const { return srv_.url(); }
    std::vector<Seen> seen() const { return srv_.requests(); }
    std::vector<std::string> targets() const { return srv_.log(); }

    // Scripts; set before the flow runs.
    std::deque<Reply> create{{200, R"({"token":"tok1"})"}};
    std::deque<Reply> poll{{200, R"({"status":"authorized"})"}};
    std::deque<Reply> check{{200, R"({"api_key":"key1"})"}};
    std::function<void()> on_poll;  // runs on the server thread before a poll is answered

  private:
    // Guards the scripts while requests are served; the tests assign them without it, before the
    // flow runs.
    std::mutex mu_;
    // Declared last and so destroyed first, before the mutex and the scripts its handler uses.
    testkit::HttpFake srv_;
};

class LoginFlowTest : public ::testing::Test {
  protected:
    LoginFlow Flow() { return Flow(clock); }
    LoginFlow Flow(sys::Clock& c) {
        // The flow keeps references to the client, clock and browser. They are members of the
        // fixture, or a clock of the test body, and outlive the returned flow.
        LoginFlow f{http, c, browser};
        f.APIURL = platform.URL();
        f.AppURL = "https://app.test";
        f.UserAgent = "vantyx-cli/1.2.3 (linux/amd64)";
        return f;
    }

    // Progress texts collect in the fixture and are not cleared between runs, so a table test that
    // wanted to compare them would have to clear them itself.
    base::Result<Result> Run(LoginFlow& f, const base::Context& ctx = base::Context::Background()) {
        return f.Run(ctx, [this](const std::string& s) { progress.push_back(s); });
    }

    Platform platform;
    sys::FakeEnv env;
    // Constructed from env, which therefore has to be declared above it. The timeout is the one
    // login.h defines for requests.
    const net::HttpClient http{env, net::HttpOptions{.timeout = kRequestTimeout}};
    sys::FakeClock clock;
    sys::FakeBrowser browser;
    std::vector<std::string> progress;
};

TEST_F(LoginFlowTest, RunsTheWholeFlowWithDefaults) {
    // Two pending replies and then the confirmation: three polls with two sleeps between them.
    platform.poll = {{200, R"({"status":"pending","auth":false})"},
                     {200, R"({"status":"pending"})"},
                     {200, R"({"status":"authorized"})"}};
    auto f = Flow();
    auto res = Run(f);
    ASSERT_TRUE(res) << res.error().Text();
    EXPECT_EQ(res->Token, "tok1");
    EXPECT_EQ(res->APIKey, "key1");
    EXPECT_EQ(res->BrowserURL, "https://app.test/auth/cli/tok1");
    EXPECT_FALSE(res->OpenedError);
    EXPECT_THAT(browser.opened, ElementsAre("https://app.test/auth/cli/tok1"));
    EXPECT_THAT(progress, ElementsAre("Requesting CLI token…",
                                      "Opening browser: https://app.test/auth/cli/tok1",
                                      "Waiting for browser login…", "Exchanging for API key…"));
    EXPECT_THAT(platform.targets(),
                ElementsAre("POST /ui/v1/cli_tokens", "GET /ui/v1/cli_tokens/tok1",
                            "GET /ui/v1/cli_tokens/tok1", "GET /ui/v1/cli_tokens/tok1",
                            "GET /ui/v1/cli_tokens/tok1/check"));
    // The first poll is immediate; then one default interval between polls.
    EXPECT_THAT(clock.sleeps(), ElementsAre(1s, 1s));

    // Defaults are written back into the flow.
    EXPECT_EQ(f.PollInterval, 1s);
    // Run replaced the zeros that Flow() left in both durations.
    EXPECT_EQ(f.Timeout, 300s);
}

TEST_F(LoginFlowTest, RequestsCarryOnlyTheirOwnHeaders) {
    auto f = Flow();
    ASSERT_TRUE(Run(f));
    auto seen = platform.seen();
    // One request each to create the token, poll it and exchange it; the default scripts confirm
    // on the first poll.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& s : seen) {
        EXPECT_EQ(s.Header("Accept"), "application/json") << s.target;
        EXPECT_EQ(s.Header("User-Agent"), "vantyx-cli/1.2.3 (linux/amd64)") << s.target;
        EXPECT_FALSE(s.Has("Authorization")) << s.target;
        EXPECT_FALSE(s.Has("X-Vantyx-Project")) << s.target;
        EXPECT_FALSE(s.Has("Content-Type")) << s.target;  // no request carries a body
        EXPECT_EQ(s.body, "") << s.target;
    }
}

TEST_F(LoginFlowTest, PostWithBodyIsJSONAndNoDestinationSkipsTheBody) {
    // This body would fail to parse, so success shows that a null decoder leaves it unread. The
    // status 201 also passes as a success.
    platform.create = {{201, "not json at all"}};
    auto f = Flow();
    f.UserAgent = "";
    base::json::Value body = {{"a", "<b>"}};
    EXPECT_FALSE(f.postJSON(base::Context::Background(), "/x", &body, nullptr));
    auto seen = platform.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"a":"\u003cb\u003e"})");
}

struct PollCase {
    std::string name;
    std::deque<Reply> replies;
    std::string error;  // empty: success
    // Exact number of requests expected, which shows at which reply the polling stopped.
    size_t polls;
};

TEST_F(LoginFlowTest, PollOutcomes) {
    const std::string invalid = "cli token expired or invalid; please run 'vantyx login' again";
    // Values are compared exactly but member names are not: "Authorized" is polled again, while
    // {"Status":"authorized"} confirms the login. Among the failed polls are error statuses, blank
    // and cut bodies, a page and a wrong type; each costs one more poll and none ends the login.
    std::vector<PollCase> cases = {
        {"authorized", {{200, R"({"status":"authorized"})"}}, "", 1},
        {"auth true while pending", {{200, R"({"status":"pending","auth":true})"}}, "", 1},
        {"invalid even with auth", {{200, R"({"status":"invalid","auth":true})"}}, invalid, 1},
        {"invalid after pending",
         {{200, R"({"status":"pending"})"}, {200, R"({"status":"invalid"})"}},
         invalid,
         2},
        {"status is case-sensitive",
         {{200, R"({"status":"Authorized"})"},
          {200, R"({"status":"AUTHORIZED","auth":false})"},
          {200, R"({"status":"Invalid"})"},
          {200, R"({"status":"Authorized","auth":true})"}},
         "",
         4},
        {"failed polls are asked again",
         {{500, "boom"},
          {200, ""},
          {200, "   "},
          {200, "{\"status\":"},
          {200, "<html>"},
          {200, R"({"status":5})"},
          {404, ""},
          {200, R"({"status":"authorized"})"}},
         "",
         8},
        {"null members stay empty",
         {{200, R"({"status":null,"auth":null})"}, {200, R"({"Status":"authorized"})"}},
         "",
         2},
        {"trailing data ignored", {{200, R"({"auth":true} {"status":"invalid"})"}}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform p;
        p.poll = c.replies;
        auto f = Flow();
        f.APIURL = p.URL();
        f.PollInterval = 2s;
        // Ample for the longest case: 8 polls with 7 sleeps of 2 s take 14 s on the fake clock.
        f.Timeout = 1h;
        auto err = f.pollUntilAuth(base::Context::Background(), "tok");
        EXPECT_EQ(err.Text(), c.error);
        EXPECT_EQ(p.seen().size(), c.polls);
    }
}

TEST_F(LoginFlowTest, PollingTimesOutAfterTimeoutOfPolling) {
    platform.poll = {{200, R"({"status":"pending"})"}};
    auto f = Flow();
    f.PollInterval = 1s;
    f.Timeout = 5s;
    auto err = f.pollUntilAuth(base::Context::Background(), "tok1");
    EXPECT_EQ(err.Text(), "login timed out waiting for browser confirmation");
    // Polls at 0..5 s: the deadline itself is not yet after the deadline.
    EXPECT_EQ(platform.seen().size(), 6u);
}

TEST_F(LoginFlowTest, AStepOfTheWallClockNeitherEndsThePollingEarlyNorDrawsItOut) {
    // A deadline kept on the wall clock would be passed after one poll with +1h and never be
    // reached with -1h. On the monotonic clock both runs make the same six polls.
    for (base::Duration step : {base::Duration(1h), base::Duration(-1h)}) {
        SCOPED_TRACE(step.count());
        Platform p;
        p.poll = {{200, R"({"status":"pending"})"}};
        // The cancel is a backstop: at the 50th poll it ends a loop that would otherwise go on for
        // good, and the error text below would then differ.
        auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
        int polls = 0;
        // Each poll finds the system's clock set anew (a correction, a resume from
        // suspend); a polling that never ends is stopped.
        p.on_poll = [&, cancel = cancel] {
            // Runs on the server's thread while the flow's thread waits for the reply, so the two
            // take turns with the clock and the counter.
            clock.Set(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                clock.Now() + step));
            if (++polls == 50) cancel();
        };
        auto f = Flow();
        f.APIURL = p.URL();
        f.PollInterval = 1s;
        f.Timeout = 5s;
        auto err = f.pollUntilAuth(ctx, "tok1");
        EXPECT_EQ(err.Text(), "login timed out waiting for browser confirmation");
        EXPECT_EQ(p.seen().size(), 6u);
    }
}

TEST_F(LoginFlowTest, NegativeTimeoutFailsBeforeAnyPoll) {
    auto f = Flow();
    f.PollInterval = 1s;
    // Puts the deadline one second before the start, so the loop is not entered. Only zero would
    // stand for the default, and only Run fills that in.
    f.Timeout = -1s;
    auto err = f.pollUntilAuth(base::Context::Background(), "tok1");
    EXPECT_EQ(err.Text(), "login timed out waiting for browser confirmation");
    EXPECT_TRUE(platform.seen().empty());
}

TEST_F(LoginFlowTest, DefaultTimeoutGivesUpAfterFiveMinutes) {
    platform.poll = {{200, R"({"status":"pending"})"}};
    auto f = Flow();
    auto res = Run(f);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Text(), "login timed out waiting for browser confirmation");
    auto sleeps = clock.sleeps();
    // Polls at 0 to 300 s make 301, and a sleep follows every one of them, the last included.
    EXPECT_EQ(sleeps.size(), 301u);
    for (auto d : sleeps) ASSERT_EQ(d, 1s);
}

TEST_F(LoginFlowTest, ContextWithoutTimeLeftFailsTheTokenRequest) {
    // The context is over before the first request, so the run fails in createToken and the
    // browser is not reached.
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 0s);
    auto f = Flow();
    auto res = Run(f, ctx);
    cancel();
    ASSERT_FALSE(res);
    EXPECT_THAT(res.error().Text(), StartsWith("create cli_token: "));
    // The cause can still be recognized through the "create cli_token" prefix.
    EXPECT_TRUE(base::Is(res.error(), base::ErrDeadlineExceeded()));
    EXPECT_TRUE(browser.opened.empty());
}

TEST_F(LoginFlowTest, CancelWhilePollingEndsTheWaitAtOnce) {
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    platform.poll = {{200, R"({"status":"pending"})"}};
    // The context is canceled before the poll is answered, so the end may be noticed in the
    // request or in the sleep after it. Both paths return the context's own error.
    platform.on_poll = cancel;
    // A real clock, so that the hour's pause is a real wait which the cancel has to interrupt.
    sys::RealClock real;
    auto f = Flow(real);
    f.PollInterval = 1h;  // only the context can end this wait
    auto res = Run(f, ctx);
    ASSERT_FALSE(res);
    EXPECT_TRUE(base::Is(res.error(), base::ErrCanceled()));
    EXPECT_EQ(res.error().Text(), "context canceled");
    EXPECT_EQ(platform.seen().size(), 2u);  // token, one poll; no exchange
}

TEST_F(LoginFlowTest, DeadlineWhilePollingIsTheContextsError) {
    platform.poll = {{200, R"({"status":"pending"})"}};
    sys::RealClock real;
    auto f = Flow(real);
    // Leaves the context's deadline as the only thing that can end the run soon: the flow's own
    // timeout is still the default 300 s.
    f.PollInterval = 1h;
    // Long enough for the token request first, on a slow machine or under Wine.
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 1s);
    auto res = Run(f, ctx);
    cancel();
    ASSERT_FALSE(res);
    EXPECT_TRUE(base::Is(res.error(), base::ErrDeadlineExceeded()));
    // The bare text, since Run adds no prefix to errors of the polling step.
    EXPECT_EQ(res.error().Text(), "context deadline exceeded");
}

TEST_F(LoginFlowTest, CancelDuringAPollRequestIsTheContextsError) {
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    // The poll request is still in flight when the context ends.
    platform.on_poll = [c = cancel] {
        c();
        // Holds the reply back after the cancel, so the client meets the canceled context while
        // still waiting. The failed request must then yield the context's error instead of
        // counting as a poll to repeat.
        std::this_thread::sleep_for(300ms);
    };
    auto f = Flow();
    auto res = Run(f, ctx);
    ASSERT_FALSE(res);
    EXPECT_TRUE(base::Is(res.error(), base::ErrCanceled()));
    EXPECT_EQ(res.error().Text(), "context canceled");
}

struct FailCase {
    std::string name;
    Reply reply;
    std::string error;
};

TEST_F(LoginFlowTest, TokenCreationFailures) {
    // Every text carries the "create cli_token: " prefix that Run adds. Control characters arrive
    // in two ways, raw in an error body and as JSON escapes in errors, and both must come out
    // escaped: ESC becomes \x1b. Error bodies are trimmed but not shortened, and an unknown status
    // such as 599 leaves nothing after the colon.
    std::vector<FailCase> cases = {
        {"error status with body", {500, "  boom \n"}, "create cli_token: HTTP 500: boom"},
        {"control characters of the server escaped",
         {500, "bad\x1b]0;x\a\r\nforged"},
         "create cli_token: HTTP 500: bad\\x1b]0;x\\a\\r\\nforged"},
        {"blank body gives the reason phrase",
         {404, " \r\n\t"},
         "create cli_token: HTTP 404: Not Found"},
        {"empty body of 429", {429, ""}, "create cli_token: HTTP 429: Too Many Requests"},
        {"unregistered status", {599, ""}, "create cli_token: HTTP 599: "},
        {"long body kept whole",
         {400, std::string(3000, 'x')},
         "create cli_token: HTTP 400: " + std::string(3000, 'x')},
        {"empty body", {200, ""}, "create cli_token: EOF"},
        {"cut body", {200, R"({"token":"ab)"}, "create cli_token: unexpected EOF"},
        {"a page instead of JSON",
         {200, "<html>sign in</html>"},
         "create cli_token: invalid character '<' looking for beginning of value"},
        {"no token", {200, "{}"}, "create cli_token: api did not return a cli_token"},
        {"null", {200, "null"}, "create cli_token: api did not return a cli_token"},
        {"null members",
         {200, R"({"token":null,"errors":null})"},
         "create cli_token: api did not return a cli_token"},
        {"empty errors",
         {200, R"({"errors":[]})"},
         "create cli_token: api did not return a cli_token"},
        {"errors joined", {200, R"({"errors":["a","b"]})"}, "create cli_token: a; b"},
        {"errors escaped",
         {200, R"({"errors":["a\u001b[2J","\u0007b"]})"},
         "create cli_token: a\\x1b[2J; \\ab"},
        {"wrong type",
         {200, R"({"token":5})"},
         "create cli_token: json: cannot unmarshal number into Go struct field "
         "tokenResponse.token of type string"},
        {"errors not a list",
         {200, R"({"errors":"a"})"},
         "create cli_token: json: cannot unmarshal string into Go struct field "
         "tokenResponse.errors of type []string"},
        {"not an object",
         {200, "[1]"},
         "create cli_token: json: cannot unmarshal array into Go value of type "
         "auth.tokenResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform p;
        p.create = {c.reply};
        auto f = Flow();
        f.APIURL = p.URL();
        // The fake browser is shared by all cases, so its list is emptied for the check below.
        browser.opened.clear();
        auto res = Run(f);
        ASSERT_FALSE(res);
        EXPECT_EQ(res.error().Text(), c.error);
        // The failed creation is the only request: no retry, no poll.
        EXPECT_EQ(p.seen().size(), 1u);
        EXPECT_TRUE(browser.opened.empty());
    }
}

TEST_F(LoginFlowTest, TokenCreationSuccessShapes) {
    // Pairs of reply body and expected token. Errors beside a token, unknown members and text
    // after the first JSON value are ignored, and "TOKEN" is accepted for "token".
    std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"token":"t","errors":["ignored"]})", "t"},
        {R"({"TOKEN":"t"})", "t"},
        {R"({"Token":"x","token":"t"})", "t"},
        {R"({"token":"t","extra":{"deep":[1,2]}})", "t"},
        {R"({"token":"t"} trailing)", "t"},
    };
    for (const auto& [body, want] : cases) {
        SCOPED_TRACE(body);
        Platform p;
        p.create = {{200, body}};
        auto f = Flow();
        f.APIURL = p.URL();
        auto tok = f.createToken(base::Context::Background());
        ASSERT_TRUE(tok) << tok.error().Text();
        EXPECT_EQ(*tok, want);
    }
}

TEST_F(LoginFlowTest, TransportFailureOfTokenCreation) {
    // A port that was just free and is closed again: connections are refused.
    int port = 0;
    // The listener supplies the port number; closing it leaves a port where nobody answers.
    testkit::sock::Handle fd = testkit::sock::ListenLoopback(port);
    ASSERT_NE(fd, testkit::sock::kInvalid);
    testkit::sock::Close(fd);
    auto f = Flow();
    f.APIURL = "http://127.0.0.1:" + std::to_string(port);
    auto res = Run(f);
    ASSERT_FALSE(res);
    EXPECT_THAT(res.error().Text(), StartsWith("create cli_token: "));
    // The wording of a refused connection differs between systems, so the test asks only for some
    // text after the prefix.
    EXPECT_GT(res.error().Text().size(), std::string("create cli_token: ").size());
}

TEST_F(LoginFlowTest, ExchangeFailures) {
    // Creation and polling use the default scripts and succeed, so each failure comes from the
    // last step. A wrong type in authenticated fails the exchange even though a key was sent along
    // with it.
    std::vector<FailCase> cases = {
        {"empty object", {200, "{}"}, "exchange cli_token: api did not return an api_key"},
        {"empty key",
         {200, R"({"api_key":""})"},
         "exchange cli_token: api did not return an api_key"},
        {"error status", {403, "denied"}, "exchange cli_token: HTTP 403: denied"},
        {"blank error body", {502, "\n"}, "exchange cli_token: HTTP 502: Bad Gateway"},
        {"empty body", {200, ""}, "exchange cli_token: EOF"},
        {"wrong type",
         {200, R"({"api_key":"k","authenticated":"yes"})"},
         "exchange cli_token: json: cannot unmarshal string into Go struct field "
         "checkResponse.authenticated of type bool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform p;
        p.check = {c.reply};
        auto f = Flow();
        f.APIURL = p.URL();
        auto res = Run(f);
        ASSERT_FALSE(res);
        EXPECT_EQ(res.error().Text(), c.error);
    }
}

TEST_F(LoginFlowTest, AuthenticatedFalseDoesNotBlockAKey) {
    // The key alone decides; the flag is decoded but not consulted.
    platform.check = {{200, R"({"api_key":"k2","authenticated":false})"}};
    auto f = Flow();
    auto res = Run(f);
    ASSERT_TRUE(res) << res.error().Text();
    EXPECT_EQ(res->APIKey, "k2");
}

TEST_F(LoginFlowTest, BrowserFailureStillCompletesTheLogin) {
    auto why = base::Error::New("exec: \"xdg-open\": executable file not found in $PATH");
    browser.FailWith(why);
    auto f = Flow();
    auto res = Run(f);
    ASSERT_TRUE(res) << res.error().Text();
    EXPECT_EQ(res->APIKey, "key1");
    // The browser's error is handed on in the result of a login that succeeded.
    EXPECT_EQ(res->OpenedError, why);
    // The manual instruction comes after the attempt and before the wait, while the user can still
    // act on it.
    EXPECT_THAT(
        progress,
        ElementsAre("Requesting CLI token…", "Opening browser: https://app.test/auth/cli/tok1",
                    "Could not open browser automatically. Open this URL manually:\n"
                    "  https://app.test/auth/cli/tok1",
                    "Waiting for browser login…", "Exchanging for API key…"));
}

TEST_F(LoginFlowTest, NoProgressCallbackIsFine) {
    auto f = Flow();
    // nullptr becomes an empty callback, which Run has to check before each text.
    auto res = f.Run(base::Context::Background(), nullptr);
    ASSERT_TRUE(res) << res.error().Text();
}

TEST_F(LoginFlowTest, TrailingSlashes) {
    auto f = Flow();
    // The two bases are treated differently: all trailing slashes of AppURL go, while APIURL is
    // used as given, so its "/" and the path's own make the "//ui" in the targets.
    f.AppURL = "https://app.test/dash///";
    f.APIURL = platform.URL() + "/";
    auto res = Run(f);
    ASSERT_TRUE(res) << res.error().Text();
    EXPECT_EQ(res->BrowserURL, "https://app.test/dash/auth/cli/tok1");
    EXPECT_THAT(platform.targets(),
                ElementsAre("POST //ui/v1/cli_tokens", "GET //ui/v1/cli_tokens/tok1",
                            "GET //ui/v1/cli_tokens/tok1/check"));
}

TEST_F(LoginFlowTest, TokenIsOneEscapedPathSegment) {
    // Unescaped, this token would change the URL: "/" and ".." its path, "?" its query and "#" its
    // fragment.
    platform.create = {{200, R"({"token":"a/../b?x=1#f g%;é"})"}};
    auto f = Flow();
    auto res = Run(f);
    ASSERT_TRUE(res) << res.error().Text();
    // "/" becomes %2F and "%" becomes %25, while the two UTF-8 bytes of "é" become %C3%A9. Dots
    // and "=" stay as they are.
    const std::string esc = "a%2F..%2Fb%3Fx=1%23f%20g%25%3B%C3%A9";
    // The result keeps the raw token; the escaping applies only where it enters a URL.
    EXPECT_EQ(res->Token, "a/../b?x=1#f g%;é");
    EXPECT_EQ(res->BrowserURL, "https://app.test/auth/cli/" + esc);
    EXPECT_THAT(platform.targets(),
                ElementsAre("POST /ui/v1/cli_tokens", "GET /ui/v1/cli_tokens/" + esc,
                            "GET /ui/v1/cli_tokens/" + esc + "/check"));
}

}  // namespace
}  // namespace auth

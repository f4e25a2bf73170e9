// A hostile or broken server, and hostile surroundings, as the real binary meets them: what
// reaches memory is bounded, and failures end promptly with the right code (server text
// shown escaped, identifiers of dots and unusable API URLs: the tables of src/cmd/).

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// All tests here share one sandbox, and those that loop over cases reset it for each case.
class HostileTest : public E2E {};

// 268435456 + 4096 = 268439552, just over the 256 MiB named in the expected error.
constexpr int64_t kPastTheLimit = (int64_t{256} << 20) + 4096;  // bytes of body

TEST_F(HostileTest, ServerAnswers) {
    struct Case {
        std::string name;
        Json fault;
        int code;
        std::vector<std::string> out_has;  // escaped forms expected on standard output
        std::string err_has;
        size_t requests;  // how many reached the server
    } cases[] = {
        {"gzip bomb",
         {{"path", "/v1/user"},
          {"status", 200},
          {"body", " "},
          {"repeat", kPastTheLimit},
          {"gzip", true}},
         1,
         {},
         "/v1/user\": response body larger than 256 MiB\n",
         1},
        {"oversized body",
         {{"path", "/v1/user"}, {"status", 200}, {"body", " "}, {"repeat", kPastTheLimit}},
         1,
         {},
         "/v1/user\": response body larger than 256 MiB\n",
         1},
        {"truncated success body",
         {{"path", "/v1/user"},
          {"status", 200},
          {"body", {{"user", {{"id", "u1"}, {"email", "e@example.com"}}}}},
          {"truncate", true}},
         1,
         {},
         "decode response: ",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox().Reset();
        LoginAs();
        sandbox().Fault(c.fault);
        RunResult r = Run({"whoami"});
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const auto& want : c.out_has) EXPECT_THAT(r.out, HasSubstr(want));
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("\x1b"))) << "a raw escape reached the terminal";
        EXPECT_THAT(r.err, HasSubstr(c.err_has));
        EXPECT_EQ(sandbox().Requests().size(), c.requests);
    }
}

TEST_F(HostileTest, RunningOutOfMemoryIsAnErrorNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than any data limit allows";
#endif
    // A page of 64 MB of applications under a data limit of 110 MB: the records cannot all
    // be held. An abort would leave a core dump holding the token.
    const std::string app =
        R"({"id":"0f1e2d3c-4b5a-4697-8877-66554433a201","name":"checkout-service","gen":3})";
    LoginAs();
    sandbox().Fault({{"path", "/v1/applications"},
                     {"status", 200},
                     {"prefix", R"({"applications":[)"},
                     {"body", app + ","},
                     {"repeat", 64000000 / (app.size() + 1)},
                     {"suffix", app + "]}"}});
    RunResult r =
        Run({"-c", "ulimit -d 110000 && exec \"$0\" apps list", VantyxBin()}, {.bin = "/bin/sh"});
    EXPECT_EQ(r.term_signal, 0) << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("out of memory\n"));
    EXPECT_EQ(r.out, "");
}

// The two values test different limits. 9223372036 seconds, taken as nanoseconds, still just fits
// a signed 64-bit integer, so adding anything to it can overflow; 99999999999999999999 is too
// large for a 64-bit integer even as seconds.
TEST_F(HostileTest, AHugeRetryAfterIsWaitedForNotSkipped) {
    // Overflowing the wait into none at all made four requests in a fraction of a second.
    // The wait is as long as asked: the run is still waiting when the harness ends it.
    for (const char* seconds : {"9223372036", "99999999999999999999"}) {
        sandbox().Reset();
        LoginAs();
        sandbox().Fault(
            {{"path", "/v1/user"}, {"status", 503}, {"retry_after", seconds}, {"times", 0}});
        RunResult r = Run({"whoami"}, {.timeout = 1500ms});
        // Here the time-out is the pass: RunProcess had to kill a program that was still waiting
        // after 1.5 seconds.
        EXPECT_TRUE(r.timed_out) << seconds << ": " << r.err;
        EXPECT_EQ(sandbox().Requests().size(), 1u) << seconds;
    }
}

// The 2 second limit has to cut short both a pause between attempts and a request already under
// way. The first case asks for a pause of 3600 seconds, the second holds the log response back for
// 8 seconds.
TEST_F(HostileTest, TheWaitTimeOutBoundsEveryRequestAndWaitOfTheFollow) {
    struct Case {
        std::string name;
        Json fault;
    } cases[] = {
        {"listing answered 503 with Retry-After: 3600",
         {{"method", "GET"},
          {"match", "/deployments\\?limit=10$"},
          {"status", 503},
          {"retry_after", 3600},
          {"times", 0}}},
        {"log endpoint that never answers",
         {{"method", "GET"}, {"match", "/logs$"}, {"delay_ms", 8000}, {"times", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox().Reset();
        LoginAs();
        sandbox().Fault(c.fault);
        const auto start = std::chrono::steady_clock::now();
        // The harness limit of 20 seconds is far above the 2 under test. A run that ignores its
        // own limit is killed and reports 137 instead of 4.
        RunResult r = Run({"--app", kWebAppId, "deploy", "--wait", "--wait-timeout", "2s"},
                          {.timeout = 20000ms});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.code, 4) << r.err;
        EXPECT_THAT(r.err, ::testing::EndsWith("context deadline exceeded\n"));
        EXPECT_THAT(r.out, Not(HasSubstr("finished")));
        // The lower bound shows that the command really waited, with 100 ms of slack. The upper
        // one lies below the 8 second delay, so a program that sat out the slow response would
        // fail.
        EXPECT_GE(took, 1900ms);
        EXPECT_LT(took, 6000ms) << "the deadline must end the wait, not the server";
    }
}

// The proxy variables as the real binary sees them, libcurl's own reading of them
// included: a password that libcurl cannot parse out of the URL never reaches an error.
TEST_F(HostileTest, ProxyPasswordsNeverReachAnError) {
    LoginAs();
    // upgrade replaces the executable it runs from: never the one under test.
    const std::string bin = root_ + "/vantyx";
    std::filesystem::copy_file(VantyxBin(), bin);
    const std::string secret_proxy = "http://alice:Xy#Zq9@proxy.test:3128";
    struct Case {
        std::string var;
        std::vector<std::string> args;
        bool named;  // the error names the variable (an ignored one is never read)
    } cases[] = {
        {"HTTPS_PROXY", {"whoami", "--api-url", "https://api.test"}, true},
        {"https_proxy", {"whoami", "--api-url", "https://api.test"}, true},
        {"HTTP_PROXY", {"whoami", "--api-url", "http://api.test"}, true},
        {"http_proxy", {"whoami", "--api-url", "http://api.test"}, true},
        {"HTTPS_PROXY", {"upgrade", "--base-url", "https://release.test"}, true},
        {"https_proxy", {"upgrade", "--base-url", "https://release.test"}, true},
        {"HTTP_PROXY", {"upgrade", "--base-url", "http://release.test"}, true},
        {"http_proxy", {"upgrade", "--base-url", "http://release.test"}, true},
        {"ALL_PROXY", {"upgrade", "--base-url", "http://release.test"}, false},
        {"all_proxy", {"upgrade", "--base-url", "https://release.test"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.var + " " + c.args[0]);
        RunOptions opts{.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}, .timeout = 20000ms, .bin = bin};
        // The upper-case name wins over the lower-case one: the harness's defaults go.
        if (c.named) {
            opts.env["HTTPS_PROXY"] = std::nullopt;
            opts.env["HTTP_PROXY"] = std::nullopt;
        }
        opts.env[c.var] = secret_proxy;
        RunResult r = Run(c.args, opts);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_THAT(r.err, Not(HasSubstr("Xy"))) << r.err;
        EXPECT_THAT(r.err, Not(HasSubstr("Zq9"))) << r.err;
        if (c.named) {
            EXPECT_THAT(r.err, HasSubstr(": " + c.var + " is not a valid proxy URL (")) << r.err;
        }
    }
}

// Runs vantyx through the shell, so that the redirection is the shell's.
RunResult RunRedirected(const std::string& config, const std::string& proxy,
                        const std::string& redirection, const std::string& args) {
    // The same choice as VantyxBin makes, with an empty variable counting as unset.
    const char* bin = std::getenv("VANTYX_E2E_BIN");
    std::string vantyx = bin && *bin ? bin : VANTYX_BIN;
    // The argument after the script becomes $0, so the binary's path needs no quoting, while args
    // and redirection are parsed as shell text. For example, exec "$0" whoami >&- starts vantyx
    // with standard output closed. exec replaces the shell, so the exit code is that of vantyx.
    return RunProcess({"/bin/sh", "-c", "exec \"$0\" " + args + " " + redirection, vantyx},
                      // The update check goes to the sandbox as a proxy and fails at once.
                      {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "VANTYX_CONFIG=" + config,
                       "HTTPS_PROXY=" + proxy, "HTTP_PROXY=" + proxy},
                      "/", "", std::chrono::seconds(20));
}

TEST_F(HostileTest, OutputThatCannotBeWrittenFails) {
    // Provides a token and the sandbox's URL, so that whoami gets as far as printing its result.
    LoginAs();
    // With standard output closed, nothing else may take descriptor 1.
    RunResult closed = RunRedirected(config_path_, url(), ">&-", "whoami");
    EXPECT_EQ(closed.code, 1);
    EXPECT_THAT(closed.err, HasSubstr("bad file descriptor"));

    // On Linux, /dev/full accepts being opened but fails each write with "no space left on
    // device", so the error appears only when output is written.
    RunResult full = RunRedirected(config_path_, url(), ">/dev/full", "--help");
    EXPECT_EQ(full.code, 1);
    EXPECT_THAT(full.err, HasSubstr("no space left on device"));
}

// The working tree is outside input too: a FIFO under the link file's name must not hold
// every command (names of directories shown escaped: src/cmd/link_test.cpp).
TEST_F(HostileTest, AFifoAsTheLinkFileFailsAtOnce) {
    LoginAs();
    const std::string fifo_dir = work_dir_ + "/fifo";
    std::filesystem::create_directories(fifo_dir + "/below");
    ASSERT_EQ(::mkfifo((fifo_dir + "/vantyx.yml").c_str(), 0644), 0);
    RunResult r = Run({"whoami"}, {.cwd = fifo_dir + "/below", .timeout = 20s});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "load vantyx.yml: open " + fifo_dir + "/vantyx.yml: not a regular file\n");
}

}  // namespace
}  // namespace e2e

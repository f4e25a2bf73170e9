// deploy --wait and the deployments commands against a scripted API on a fake clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cmd/follow.h"
#include "sys/interrupt.h"
#include "sys/real.h"
#include "testing/command_harness.h"
#include "testing/http_fake.h"

namespace cmd {
namespace {

using namespace std::chrono_literals;
using harness::FakeInterrupts;
using harness::InterruptingClock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::HttpFake;

const std::string kProject = "11111111-1111-1111-1111-111111111111";
const std::string kApp = "22222222-2222-2222-2222-222222222222";
const std::string kDep = "33333333-3333-3333-3333-333333333333";
const std::string kAppPath = "/v1/applications/" + kApp;
// A poll asks for the ten newest deployments and looks for ours among them. The key has the form
// "METHOD target", query included, the same form that log() builds, so one constant serves for
// scripting and for counting.
const std::string kList10 = "GET " + kAppPath + "/deployments?limit=10";
const std::string kLogs = "GET " + kAppPath + "/deployments/" + kDep + "/logs";
const std::string kCreate = "POST " + kAppPath + "/deployments";

std::string dep(const std::string& id, const std::string& status, int number = 7) {
    return R"({"id":")" + id + R"(","status":")" + status + R"(","deploy_number":)" +
           std::to_string(number) + "}";
}

// A listing in which our deployment has this status (an empty status is sent as "").
HttpFake::Reply listing(const std::string& status) {
    // The first entry is a different deployment that is already available. A follow that took the
    // newest entry instead of matching the ID would end at the first poll.
    return {200,
            R"({"deployments":[)" + dep("other", "available", 6) + "," + dep(kDep, status) + "]}"};
}

// Builds a log reply with one entry per body. The bodies go in as raw JSON text, so quotes and
// control characters must come already escaped.
HttpFake::Reply logs(const std::vector<std::string>& bodies) {
    std::string s = R"({"logs":[)";
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (i) s += ",";
        s += R"({"body":")" + bodies[i] + R"(","log_level":"info","created_at":"x"})";
    }
    return {200, s + "]}"};
}

// Runs whole command lines against a scripted HTTP server and a fake clock. A scripted list of
// replies is used up in order and its last reply then repeats, so a single "building" stands for a
// deployment that does not end. Tests that loop over cases reset the server on each pass, so that
// request counts start from zero; the fake clock is not reset.
class DeployTest : public ::testing::Test {
  protected:
    DeployTest() : server(HttpFake::Plain()) { server.Reset(); }

    // Runs a command line as main would, with the API, project and app given by flags.
    harness::RunResult run(std::vector<std::string> args, sys::Clock* clock = nullptr) {
        // The connection flags come before the command name, so a case lists just the command and
        // its own flags.
        std::vector<std::string> full = {"--api-url", server.url(), "--token", "tok",
                                         "--project", kProject,     "--app",   kApp};
        full.insert(full.end(), args.begin(), args.end());
        // The session is new for every run, but the streams, environment and clock belong to the
        // fixture and carry over. The interrupts are the fixture's own, so a test can look at them
        // after the run.
        Session s(sys::System{h.sys.in, h.sys.out, h.sys.err, h.sys.env,
                              clock ? *clock : h.sys.clock, h.sys.wd, h.sys.browser, h.sys.host,
                              interrupts, h.sys.files});
        return harness::RunMain(s, full, h.sys.out, h.sys.err);
    }

    // Scripts the create request. The default status matches kCreated, so a test that passes
    // another status must spell out the created line itself.
    void created(const std::string& status = "queued") {
        server.On(kCreate, R"({"deployment":)" + dep(kDep, status) + "}", 201);
    }

    // The requests after the project's name lookup.
    std::vector<testkit::Seen> requests() {
        std::vector<testkit::Seen> out;
        for (auto& r : server.requests()) {
            if (r.target != "/v1/projects") out.push_back(std::move(r));
        }
        return out;
    }
    std::vector<std::string> log() {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    int count(const std::string& key) {
        // A comparison adds 0 or 1, and the whole key has to match: a listing with another limit
        // is not counted.
        int n = 0;
        for (const auto& l : log()) n += l == key;
        return n;
    }

    // The whole history of the fixture's clock, across runs. A test that runs more than once has
    // to note the size beforehand and compare just what was added.
    std::vector<base::Duration> sleeps() { return h.sys.clock.sleeps(); }

    harness::Harness h;
    HttpFake& server;
    FakeInterrupts interrupts;
};

const std::string kCreated = "Deployment #7 created (" + kDep + "), status=queued\n";

// Status changes go to standard error, which leaves standard output to the log lines and to the
// created and finished lines.
std::string statusLine(const std::string& s) {
    return "\u2500\u2500 status: " + s + " \u2500\u2500\n";
}

// Flags that are not given are left out of the request body, so a plain deploy sends {}. The
// "failed" status still exits with 0, since the status is judged only after a follow, and no watch
// on Ctrl-C is set up because follow() is not entered.
TEST_F(DeployTest, WithoutWaitPrintsOnlyTheCreatedLineAndSendsTheFlags) {
    struct Case {
        std::vector<std::string> flags;
        std::string body;
    } cases[] = {
        {{}, "{}"},
        {{"--no-logs"}, "{}"},
        {{"--last", "--redeploy", "d0"}, R"({"deployment_id":"d0","last_deployment":true})"},
        {{"--image-tag", "v2"}, R"({"image_tag":"v2"})"},
    };
    for (const auto& c : cases) {
        server.Reset();
        created("failed");  // whatever the status, no follow without --wait
        std::vector<std::string> args = {"deploy"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Deployment #7 created (" + kDep + "), status=failed\n");
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(requests().size(), 1u);
        EXPECT_EQ(requests()[0].body, c.body);
        EXPECT_EQ(interrupts.watches, 0);
    }
}

// Four polls with three rests between them. The log grows from 1 to 2, 2 and 4 entries, so the
// polls print a, then b, then nothing, then c and d. "deploying" is listed twice but announced
// once.
TEST_F(DeployTest, StreamsEachLogLineOnceAndAnnouncesEachStatusChange) {
    created();
    server.On(kList10, {listing("building"), listing("deploying"), listing("deploying"),
                        listing("available")});
    server.On(kLogs, {logs({"a"}), logs({"a", "b"}), logs({"a", "b"}), logs({"a", "b", "c", "d"})});
    auto r = run({"deploy", "--wait", "--output", "json"});  // the mode changes nothing
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kCreated + "a\nb\nc\nd\nDeployment #7 finished: available\n");
    EXPECT_EQ(r.err, statusLine("building") + statusLine("deploying") + statusLine("available"));
    EXPECT_THAT(sleeps(), ElementsAre(2s, 2s, 2s));
    EXPECT_EQ(count(kList10), 4);
    EXPECT_EQ(count(kLogs), 5);  // one per poll, one more at the end
    EXPECT_EQ(interrupts.watches, 1);
}

// Within a poll the log is fetched before the listing, so lines written in between would be missed
// if the follow stopped at the terminal status. The extra fetch at the end is what brings "three".
TEST_F(DeployTest, AlreadyTerminalAtTheFirstPoll) {
    created();
    server.On(kList10, {listing("available")});
    server.On(kLogs, {logs({"one", "two"}), logs({"one", "two", "three"})});
    auto r = run({"deploy", "--wait"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kCreated + "one\ntwo\nthree\nDeployment #7 finished: available\n");
    EXPECT_EQ(r.err, statusLine("available"));
    EXPECT_TRUE(sleeps().empty());
    EXPECT_THAT(log(), ElementsAre(kCreate, kLogs, kList10, kLogs));
}

// Lines are tracked by count, not by content. After three printed lines the log shrinks to one:
// nothing is printed and the count drops to 1. The next log has three entries, so printing resumes
// at index 1 with d and e, and x is not shown.
TEST_F(DeployTest, AShrinkingLogPrintsNothingThenContinuesFromItsNewLength) {
    created();
    server.On(kList10, {listing("building"), listing("building"), listing("available")});
    server.On(kLogs, {logs({"a", "b", "c"}), logs({"x"}), logs({"x", "d", "e"})});
    auto r = run({"deploy", "--wait"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kCreated + "a\nb\nc\nd\ne\nDeployment #7 finished: available\n");
}

// An empty status leaves the last announced one in place. If it were remembered, the second
// "building" would look like a change and be announced again.
TEST_F(DeployTest, EmptyStatusIsNeverAnnouncedNorRepeatsTheNextOne) {
    created();
    server.On(kList10, {listing(""), listing("building"), listing(""), listing("building"),
                        listing("available")});
    server.On(kLogs, logs({}).body);
    auto r = run({"deploy", "--wait"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, statusLine("building") + statusLine("available"));
}

// The failure shows in three places: the status line, the finished line on standard output, and
// the error with exit code 1. The log line "boom" is still printed first.
TEST_F(DeployTest, FailedOrExpiredEndsWithExitCodeOne) {
    for (std::string status : {"failed", "expired"}) {
        server.Reset();
        created();
        server.On(kList10, {listing(status)});
        server.On(kLogs, logs({"boom"}).body);
        auto r = run({"deploy", "--wait"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, kCreated + "boom\nDeployment #7 finished: " + status + "\n");
        EXPECT_EQ(r.err, statusLine(status) + "deployment did not succeed\n");
    }
}

// The comparison is exact in case and spacing. A status outside the three words, including an
// empty one, keeps the follow going.
TEST_F(DeployTest, StatusTextsAreTerminalOnlyWhenExact) {
    for (auto s : {"available", "failed", "expired"}) EXPECT_TRUE(isTerminalStatus(s)) << s;
    for (auto s : {"", "Available", "available ", "FAILED", "deploying", "queued"})
        EXPECT_FALSE(isTerminalStatus(s)) << s;
}

// The time-out is counted on the fake clock, so the waited time can be checked exactly. With 5s
// the polls come at 0, 2 and 4 s and the last rest is cut to 1 s. The deployment itself is created
// in every case, even when no poll follows.
TEST_F(DeployTest, TimeOutEndsWithExitCodeFourAndNoPollPastTheDeadline) {
    struct Case {
        std::string timeout;
        int polls;
        base::Duration waited;
    } cases[] = {
        {"0s", 0, 0s},   // the requests' deadline has passed: none is sent
        {"-5s", 0, 0s},  // none at all
        {"5s", 3, 5s},   // at 0, 2 and 4 s; then the wait stops at the deadline
        {"4s", 3, 4s},   // a poll exactly at the deadline is still made
    };
    for (const auto& c : cases) {
        server.Reset();
        created();
        server.On(kList10, {listing("building")});
        server.On(kLogs, logs({"l"}).body);
        // The clock runs on from case to case, so the elapsed time is measured from here.
        auto start = h.sys.clock.Now();
        auto r = run({"deploy", "--wait", "--wait-timeout", c.timeout});
        EXPECT_EQ(r.code, 4) << c.timeout;
        // The status line of the polls made, then the error.
        EXPECT_EQ(r.err, (c.polls ? statusLine("building") : std::string()) +
                             "context deadline exceeded\n")
            << c.timeout;
        EXPECT_THAT(r.out, Not(HasSubstr("finished"))) << c.timeout;
        EXPECT_EQ(count(kList10), c.polls) << c.timeout;
        EXPECT_EQ(h.sys.clock.Now() - start, c.waited) << c.timeout;
    }
}

// A signed 64-bit count of nanoseconds ends at about 2562047.79 hours, so this time-out fits with
// less than an hour to spare. Simply adding it to the current time could overflow into the past
// and end the follow before its first poll.
TEST_F(DeployTest, TheLongestTimeOutStillFollows) {
    created();
    server.On(kList10, {listing("building"), listing("available")});
    server.On(kLogs, logs({}).body);
    auto r = run({"deploy", "--wait", "--wait-timeout", "2562047h"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count(kList10), 2);
}

// The listing holds only a newer deployment, so ours has no known status: nothing is announced and
// nothing ends the follow but the time-out. The logs are asked for by ID and do not depend on the
// listing.
TEST_F(DeployTest, DeploymentOutsideTheNewestTenIsPolledUntilTheDeadline) {
    created();
    server.On(kList10, R"({"deployments":[)" + dep("newer", "building", 8) + "]}");
    server.On(kLogs, {logs({"l1"}), logs({"l1", "l2"})});
    auto r = run({"deploy", "--wait", "--wait-timeout", "7s"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, kCreated + "l1\nl2\n");  // its log is still streamed
    EXPECT_EQ(r.err, "context deadline exceeded\n");
    EXPECT_EQ(count(kList10), 4);  // 0, 2, 4, 6 s
}

// The first poll gets no log but still announces "building"; the second prints a. The third poll's
// listing fails with 404, which ends the follow with exit code 3 and the server's message.
TEST_F(DeployTest, FailingLogRequestIsRetriedAtTheNextPollButAFailingListingEndsIt) {
    created();
    server.On(kList10, {listing("building"), listing("building"), {404, R"({"error":"gone"})"}});
    server.On(kLogs, {{404, R"({"error":"no logs yet"})"}, logs({"a"})});
    auto r = run({"deploy", "--wait"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, kCreated + "a\n");
    EXPECT_EQ(r.err.substr(0, statusLine("building").size()), statusLine("building"));
    EXPECT_THAT(r.err, HasSubstr("gone"));
}

// Without logs the waiting text takes the place of the status lines, and the log address is not
// requested at all, not even at the end.
TEST_F(DeployTest, NoLogsShowsTheSpinnerTextOnceWithoutColour) {
    created();
    server.On(kList10, {listing("building"), listing("available")});
    auto r = run({"deploy", "--wait", "--no-logs", "--no-color"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kCreated + "Deployment #7 finished: available\n");
    EXPECT_EQ(r.err, "Waiting for deployment\u2026\n");
    EXPECT_EQ(count(kLogs), 0);
    EXPECT_THAT(sleeps(), ElementsAre(2s));
}

// With 3s there are polls at 0 and 2 s, and the rest that follows is cut off at the deadline. A
// 403 on the listing gives exit code 2 instead, with the created line as the sole output.
TEST_F(DeployTest, NoLogsTimeOutAndListingErrors) {
    created();
    server.On(kList10, {listing("queued")});
    auto r = run({"deploy", "--wait", "--no-logs", "--wait-timeout", "3s"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(count(kList10), 2);

    server.Reset();
    created();
    server.On(kList10, R"({"error":"denied"})", 403);
    r = run({"deploy", "--wait", "--no-logs"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, kCreated);
}

// The clock raises the interrupt during the first rest, so exactly one poll has been made. kDep
// consists of digits and dashes, which shellWord leaves unquoted in the resume hint.
TEST_F(DeployTest, CtrlCStopsTheFollowAndSaysHowToResume) {
    for (bool noLogs : {false, true}) {
        server.Reset();
        // An interrupt stays recorded in the fake, so the second pass needs a new one or it would
        // start out interrupted.
        interrupts = FakeInterrupts();
        created();
        server.On(kList10, {listing("building")});
        server.On(kLogs, logs({"a"}).body);
        InterruptingClock clock(h.sys.clock, interrupts, 1);
        std::vector<std::string> args = {"deploy", "--wait", "--no-color"};
        if (noLogs) args.push_back("--no-logs");
        auto r = run(args, &clock);
        EXPECT_TRUE(interrupts.Interrupted());
        EXPECT_TRUE(base::Is(r.error, base::ErrCanceled()));
        EXPECT_EQ(r.out, kCreated + (noLogs ? "" : "a\n"));
        EXPECT_THAT(
            r.err, ::testing::EndsWith("Resume with: vantyx deployments logs --deployment " + kDep +
                                       " --follow\n"));
        EXPECT_EQ(count(kList10), 1);  // no poll after the interrupt
    }
}

// A server that takes 2.5 s for every request: each look at the clock finds it later.
class SlowServerClock final : public sys::Clock {
  public:
    explicit SlowServerClock(sys::FakeClock& inner) : inner_(inner) {}
    std::chrono::system_clock::time_point Now() const override {
        // Advancing is possible in a const method because inner_ is a reference: the wrapper
        // itself does not change.
        inner_.Advance(2500ms);
        return inner_.Now();
    }
    base::SteadyTime SteadyNow() const override {
        inner_.Advance(2500ms);
        return inner_.SteadyNow();
    }
    // Passed on without extra delay, so the recorded sleeps are exactly the rests that the follow
    // asked for.
    bool Sleep(const base::Context& ctx, base::Duration d) override { return inner_.Sleep(ctx, d); }

  private:
    sys::FakeClock& inner_;
};

// Each look at the clock costs 2.5 s, more than the rest between polls. A schedule with fixed 2 s
// ticks would find the next tick already past and poll again without a pause; here three polls
// still have two full rests between them.
TEST_F(DeployTest, RestsTwoSecondsAfterEachPollHoweverLongItTook) {
    for (bool noLogs : {false, true}) {
        server.Reset();
        created();
        server.On(kList10, {listing("building"), listing("building"), listing("available")});
        server.On(kLogs, logs({"a"}).body);
        SlowServerClock clock(h.sys.clock);
        // Sleeps of the earlier pass are still in the history, so the comparison below starts at
        // this index.
        auto before = sleeps().size();
        std::vector<std::string> args = {"deploy", "--wait", "--no-color"};
        if (noLogs) args.push_back("--no-logs");
        auto r = run(args, &clock);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(count(kList10), 3);
        const auto slept = sleeps();
        EXPECT_EQ(
            std::vector<base::Duration>(slept.begin() + static_cast<long>(before), slept.end()),
            (std::vector<base::Duration>{2s, 2s}))
            << noLogs;
    }
    // waitForNextPoll on its own: it returns no error after a full rest, and the cancellation
    // error when the context has already been cancelled.
    sys::FakeClock clock;
    EXPECT_FALSE(waitForNextPoll(base::Context::Background(), clock));
    EXPECT_THAT(clock.sleeps(), ElementsAre(2s));
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    cancel();
    EXPECT_TRUE(base::Is(waitForNextPoll(ctx, clock), base::ErrCanceled()));
}

// The fake clock with its wall clock set anew after every sleep, as a correction of the
// system's clock or a resume from suspend sets it.
class SteppingClock final : public sys::Clock {
  public:
    // The step may be negative, which sets the wall clock back.
    SteppingClock(sys::FakeClock& inner, base::Duration step) : inner_(inner), step_(step) {}
    std::chrono::system_clock::time_point Now() const override { return inner_.Now(); }
    base::SteadyTime SteadyNow() const override { return inner_.SteadyNow(); }
    bool Sleep(const base::Context& ctx, base::Duration d) override {
        const bool ended = inner_.Sleep(ctx, d);
        // The step comes after the sleep, so the caller finds the wall clock moved when it wakes.
        // The cast is needed because system_clock may tick more coarsely than base::Duration.
        inner_.Set(std::chrono::time_point_cast<std::chrono::system_clock::duration>(inner_.Now() +
                                                                                     step_));
        return ended;
    }

  private:
    sys::FakeClock& inner_;
    base::Duration step_;
};

// The deadline has to be kept on the steady clock. Measured on the wall clock, a step of +1h would
// use up the 5 s during the first rest, and a step of -1h would push the deadline an hour further
// away.
TEST_F(DeployTest, AStepOfTheWallClockNeitherEndsTheFollowEarlyNorDrawsItOut) {
    for (bool noLogs : {false, true}) {
        for (base::Duration step : {base::Duration(1h), base::Duration(-1h)}) {
            SCOPED_TRACE(std::to_string(noLogs) + " " + std::to_string(step.count()));
            SteppingClock clock(h.sys.clock, step);
            std::vector<std::string> args = {"deploy", "--wait", "--wait-timeout", "5s"};
            if (noLogs) args.push_back("--no-logs");
            // Available at the third poll, 4 s in: well within the time-out.
            server.Reset();
            created();
            server.On(kList10, {listing("building"), listing("building"), listing("available")});
            server.On(kLogs, logs({}).body);
            auto r = run(args, &clock);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(count(kList10), 3);
            // Never done: the time-out ends it after 5 s, as without a step.
            server.Reset();
            created();
            server.On(kList10, {listing("building")});
            server.On(kLogs, logs({}).body);
            const auto before = sleeps().size();
            r = run(args, &clock);
            EXPECT_EQ(r.code, 4) << r.err;
            EXPECT_EQ(count(kList10), 3);
            const auto slept = sleeps();
            // 2 + 2 + 1 s make up the 5 s time-out, the last rest being cut at the deadline.
            EXPECT_EQ(
                std::vector<base::Duration>(slept.begin() + static_cast<long>(before), slept.end()),
                (std::vector<base::Duration>{2s, 2s, 1s}));
        }
    }
}

// The 503 reply repeats for as long as the client retries. The deadline has to cut off the
// back-off as well, and the error must then be the time-out and not the last "busy" answer.
TEST_F(DeployTest, TheTimeOutBoundsTheRequestsAndTheirBackOff) {
    // On the real clock: a listing that keeps failing would be retried with back-off for
    // seconds; the time-out ends it at the deadline, as a time-out.
    for (bool noLogs : {false, true}) {
        server.Reset();
        created();
        server.On(kList10, {{503, R"({"error":"busy"})"}});
        server.On(kLogs, logs({}).body);
        sys::RealClock clock;
        std::vector<std::string> args = {"deploy", "--wait", "--wait-timeout", "700ms"};
        if (noLogs) args.push_back("--no-logs");
        auto start = std::chrono::steady_clock::now();
        auto r = run(args, &clock);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.code, 4) << r.err;
        EXPECT_THAT(r.err, ::testing::EndsWith("context deadline exceeded\n"));
        EXPECT_THAT(r.err, Not(HasSubstr("busy")));
        // The lower bound lies a little under 700 ms as slack for timing; it shows that the run
        // did not give up at the first 503.
        EXPECT_GE(took, 650ms);
        EXPECT_LT(took, 5s);  // the back-off alone is longer: 0.5 + 1 + 2 s
    }
}

// The JSON escapes become real control bytes in the client. Colours and tabs stay, while the title
// sequence is shown as visible text. From 1;8;30;40 the code 8, which conceals text, is dropped,
// and a missing reset is added at the end of the line. Code 7, reverse video, was alone in its
// sequence, so the sequence disappears.
TEST_F(DeployTest, LogBodiesAreMadeSafeForTheTerminal) {
    created();
    // With control characters inside it this status is not "available", so the follow does not end
    // on it; the 1s time-out does that.
    server.On(kList10, {listing("avail\\u001b]0;x\\u0007able")});
    server.On(kLogs, logs({"\\u001b[31mred\\u001b[0m\\tok", "\\u001b]0;title\\u0007",
                           "\\u001b[1;8;30;40mhidden", "\\u001b[7mfinished: available"})
                         .body);
    auto r = run({"deploy", "--wait", "--wait-timeout", "1s"});
    EXPECT_EQ(r.out, kCreated +
                         "\x1b[31mred\x1b[0m\tok\n\\x1b]0;title\\a\n"
                         "\x1b[1;30;40mhidden\x1b[0m\nfinished: available\n");
    EXPECT_THAT(r.err, HasSubstr("status: avail\\x1b]0;x\\aable"));
}

// ---- deployments list / logs ----

TEST_F(DeployTest, ListShowsTheTable) {
    // Messages are limited to 60 characters, so this one fits exactly and must come out whole.
    const std::string msg60(60, 'm');
    // In UTF-8 this takes 63 bytes, so it tells counting characters from counting bytes. One
    // character too long, it is cut to 59 plus an ellipsis, which makes 60 again.
    const std::string msg61 = std::string(59, 'e') + "\u00e9\u00e9";  // 61 characters
    server.On("GET " + kAppPath + "/deployments?limit=25",
              R"({"deployments":[)"
              R"({"id":"d2","status":"available","deploy_number":2,"git_sha":"4f9c2a1bd0e",)"
              R"("trigger":"git_push","commit_message":")" +
                  msg61 +
                  R"(","created_at":"2026-04-17T09:12:44.123+02:00"},)"
                  R"({"id":"d1","status":"failed","deploy_number":1,"git_sha":"abc",)"
                  R"("commit_message":")" +
                  msg60 + R"("},)" + R"({"id":"d0","status":"","deploy_number":0}]})");
    auto r = run({"deployments", "list"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("| # | ID | STATUS    | TRIGGER  | COMMIT  | MESSAGE"));
    // The commit is shortened to seven characters. The time loses its fraction of a second but
    // keeps the offset the server sent.
    EXPECT_THAT(r.out, HasSubstr("| 2 | d2 | available | git_push | 4f9c2a1 | " +
                                 std::string(59, 'e') + "\u2026 | 2026-04-17T09:12:44+02:00 |"));
    // A commit shorter than seven characters stays as it is, a missing trigger becomes "-", and a
    // missing time is printed as the zero time of year 1.
    EXPECT_THAT(r.out, HasSubstr("| 1 | d1 | failed    | -        | abc     | " + msg60 +
                                 " | 0001-01-01T00:00:00Z      |"));
    EXPECT_THAT(r.out, HasSubstr("| 0 | d0 | -         | -        | -       |"));
}

// A limit of zero or less leaves the query out altogether. An empty array prints as [], while a
// missing or null list prints as null. In the last case the fields without a value are omitted,
// except created_at, which appears as the zero time.
TEST_F(DeployTest, ListLimitAndJSON) {
    struct Case {
        std::vector<std::string> flags;
        std::string path;
        std::string body;
        std::string out;
    } cases[] = {
        {{"--output", "json"}, "/deployments?limit=25", R"({"deployments":[]})", "[]\n"},
        {{"--output", "json", "--limit", "0"}, "/deployments", R"({})", "null\n"},
        {{"--output", "json", "--limit", "-3"},
         "/deployments",
         R"({"deployments":null})",
         "null\n"},
        {{"--output", "json", "--limit", "3"},
         "/deployments?limit=3",
         R"({"deployments":[{"id":"d","status":"s","deploy_number":1}]})",
         "[\n  {\n    \"id\": \"d\",\n    \"status\": \"s\",\n    \"deploy_number\": 1,\n"
         "    \"created_at\": \"0001-01-01T00:00:00Z\"\n  }\n]\n"},
    };
    for (const auto& c : cases) {
        server.Reset();
        server.On("GET " + kAppPath + c.path, c.body);
        std::vector<std::string> args = {"deployments", "list"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.path;
        EXPECT_THAT(log(), ElementsAre("GET " + kAppPath + c.path));
    }
}

// Without an ID the newest deployment is looked up with a limit of 1, and the note about the
// choice goes to standard error so that standard output holds nothing but the log.
TEST_F(DeployTest, LogsOfTheLatestDeployment) {
    server.On("GET " + kAppPath + "/deployments?limit=1",
              R"({"deployments":[)" + dep(kDep, "available", 9) + "]}");
    server.On(kLogs, logs({"first", "second"}).body);
    auto r = run({"deployments", "logs", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "first\nsecond\n");
    EXPECT_EQ(r.err, "Using latest deployment #9 (" + kDep + ")\n");
    EXPECT_EQ(interrupts.watches, 0);  // a single fetch does not watch Ctrl-C

    // With an ID there is no lookup and no note, just the one log request. The singular
    // "deployment" works as the command name too.
    server.Reset();
    server.On(kLogs, logs({"x"}).body);
    r = run({"deployment", "logs", "--deployment", kDep});
    EXPECT_EQ(r.out, "x\n");
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(log(), ElementsAre(kLogs));
}

// An empty list and a missing one lead to the same error and exit code 1.
TEST_F(DeployTest, LogsWithoutAnyDeployment) {
    for (std::string body : {R"({"deployments":[]})", R"({})"}) {
        server.Reset();
        server.On("GET " + kAppPath + "/deployments?limit=1", body);
        auto r = run({"deployments", "logs"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "no deployments exist yet for this application\n");
    }
}

// Growth is counted as in deploy --wait: after the log shrinks to one entry, the next reply
// continues at index 1 and prints d. Here, however, a failing log request ends the follow, as
// there is no listing poll to carry it on.
TEST_F(DeployTest, LogsFollowPrintsGrowthOnceAndEndsOnAFailingRequest) {
    server.On(kLogs, {logs({"a", "b"}),
                      logs({"a", "b", "c"}),
                      logs({"a"}),
                      logs({"a", "d"}),
                      {500, R"({"error":"down"})"}});
    auto r = run({"deployments", "logs", "--deployment", kDep, "--follow"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "a\nb\nc\nd\n");
    EXPECT_THAT(r.err, HasSubstr("down"));
    EXPECT_EQ(interrupts.watches, 1);
}

// The interrupt comes during the second rest, after two fetches, and a is printed once because the
// log did not grow. Unlike deploy --wait, this follow prints no hint on how to resume. The exit
// code is 128 plus 2, the number of SIGINT.
TEST_F(DeployTest, LogsFollowStopsAtOnceOnCtrlC) {
    server.On(kLogs, logs({"a"}).body);
    InterruptingClock clock(h.sys.clock, interrupts, 2);
    auto r = run({"deployments", "logs", "--deployment", kDep, "--follow"}, &clock);
    EXPECT_TRUE(interrupts.Interrupted());
    EXPECT_TRUE(base::Is(r.error, base::ErrCanceled()));
    EXPECT_EQ(r.out, "a\n");
    // No error line: the program ends as an interrupted one does, by the signal.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(interrupts.ended);
    EXPECT_EQ(r.code, 130);
    EXPECT_EQ(count(kLogs), 2);
}

}  // namespace
}  // namespace cmd

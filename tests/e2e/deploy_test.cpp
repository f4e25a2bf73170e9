// deploy --wait and deployments logs --follow: the real binary following deployments that
// really run in the sandbox, and Ctrl-C ending it as a signal does (every outcome, time-out
// and listing on a fake clock: src/cmd/deploy_test.cpp).

#include <gmock/gmock.h>
#include <signal.h>

#include "harness.h"

namespace e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Ctrl-C must end a follow without waiting for the next poll, 2 s away; anything under
// that shows it, with room for a loaded machine.
constexpr std::chrono::milliseconds kPromptly{1900};

std::string statusLine(const std::string& s) {
    return "\u2500\u2500 status: " + s + " \u2500\u2500\n";
}

class DeployE2E : public E2E {
  protected:
    void SetUp() override {
        E2E::SetUp();
        LoginAs();
    }
    void TearDown() override {
        sandbox().Configure({{"step_ms", 0}});  // settings outlive the per-test reset
        E2E::TearDown();
    }

    // The deployments of an application as the sandbox holds them, newest first.
    Json deployments(const std::string& app_id) {
        Json state = sandbox().State();
        for (const Json& p : state["projects"])
            for (const Json& a : p["applications"])
                if (a["id"] == app_id) return a["deployments"];
        return Json::array();
    }
    static std::string logText(const Json& dep) {
        std::string s;
        for (const Json& l : dep["logs"]) s += l["body"].get<std::string>() + "\n";
        return s;
    }
    RunResult deploy(const std::string& app_id, std::vector<std::string> flags,
                     RunOptions opts = {}) {
        std::vector<std::string> args = {"--app", app_id, "deploy"};
        args.insert(args.end(), flags.begin(), flags.end());
        return Run(args, opts);
    }
};

TEST_F(DeployE2E, WaitFollowsARealDeploymentToAvailable) {
    sandbox().Configure({{"step_ms", 300}});  // several polls, several states
    RunResult r = deploy(kWebAppId, {"--wait"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json dep = deployments(kWebAppId)[0];
    std::string id = dep["id"];
    EXPECT_EQ(r.out, "Deployment #4 created (" + id + "), status=queued\n" + logText(dep) +
                         "Deployment #4 finished: available\n");
    EXPECT_THAT(r.out, HasSubstr("==> Deployment #4 is live\n"));
    EXPECT_THAT(r.err, StartsWith(statusLine("queued")));
    EXPECT_THAT(r.err, EndsWith(statusLine("available")));
    // Only the listing and the log were asked for while following, 10 deployments at a time.
    for (const Json& req : sandbox().Requests()) {
        std::string path = req["path"];
        if (path.find("/deployments") == std::string::npos || req["method"] != "GET") continue;
        if (path.ends_with("/deployments"))
            EXPECT_EQ(req["query"], "limit=10");
        else
            EXPECT_EQ(path, "/v1/applications/" + std::string(kWebAppId) + "/deployments/" + id +
                                "/logs");
    }
}

TEST_F(DeployE2E, CtrlCDuringWaitEndsBySigintAndSaysHowToResume) {
    sandbox().Configure({{"step_ms", 60000}});
    struct Case {
        std::vector<std::string> flags;
        std::string shown;  // what is on screen once it follows
    } cases[] = {{{"--wait"}, statusLine("queued")},
                 {{"--wait", "--no-logs", "--no-color"}, "Waiting for deployment"}};
    for (const auto& c : cases) {
        RunResult r = deploy(kWebAppId, c.flags, {.sigint_when = c.shown});
        EXPECT_EQ(r.term_signal, SIGINT) << r.err;
        EXPECT_EQ(r.code, 130);
        EXPECT_LT(r.sigint_to_exit, kPromptly);
        std::string id = deployments(kWebAppId)[0]["id"];
        EXPECT_EQ(deployments(kWebAppId)[0]["status"], "queued");  // left running
        EXPECT_THAT(r.out, Not(HasSubstr("finished")));
        EXPECT_THAT(r.err, EndsWith("Resume with: vantyx deployments logs --deployment " + id +
                                    " --follow\n"));
        EXPECT_THAT(r.err, Not(HasSubstr("context canceled")));
    }
}

TEST_F(DeployE2E, CtrlCDuringLogsFollowEndsBySigint) {
    Link(kProdUuid, kProdName, kWebAppId, "web");
    Json latest = deployments(kWebAppId)[0];
    std::string log = logText(latest);
    ASSERT_FALSE(log.empty());
    RunResult r = Run({"deployments", "logs", "--follow"}, {.sigint_when = log});
    EXPECT_EQ(r.term_signal, SIGINT) << r.err;
    EXPECT_LT(r.sigint_to_exit, kPromptly);
    EXPECT_EQ(r.out, log);  // each line once, nothing after the interrupt
    EXPECT_EQ(r.err, "Using latest deployment #3 (" + latest["id"].get<std::string>() + ")\n");
}

}  // namespace
}  // namespace e2e

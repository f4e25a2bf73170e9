#include <chrono>

#include "cmd/commands.h"
#include "cmd/run.h"

namespace cmd {
namespace {

struct DeployOptions {
    std::string imageTag;
    std::string redeploy;
    bool last = false;
    bool wait = false;
    bool noLogs = false;
    base::Duration waitTimeout = std::chrono::minutes(20);
};

}  // namespace

std::unique_ptr<cli::Command> newDeployCmd(Session&) {
    auto c = makeCmdWith<DeployOptions>("deploy", "Trigger a new deployment for an application");
    auto* o = &c->opts;
    c->long_help =
        "Triggers a deployment for the application linked via vantyx.yml. Override\n"
        "with --app <id|name> or VANTYX_APP_ID.\n"
        "\n"
        "With --wait, the command streams the deployment's build/release logs until\n"
        "the deployment reaches a terminal state (available / failed / expired).\n"
        "Pass --no-logs to suppress log streaming and fall back to a spinner.";
    auto& f = c->Flags();
    f.String(&o->imageTag, "image-tag", "", "Image tag (for prebuilt_image apps)");
    f.String(&o->redeploy, "redeploy", "", "Redeploy an existing deployment by ID");
    f.Bool(&o->last, "last", false, "Redeploy the most recent deployment");
    f.Bool(&o->wait, "wait", false, "Poll until the deployment reaches a terminal state");
    f.Bool(&o->noLogs, "no-logs", false,
           "With --wait, don't stream build/release logs (show a spinner instead)");
    f.Duration(&o->waitTimeout, "wait-timeout", std::chrono::minutes(20),
               "Maximum time to wait when --wait is set");
    c->run = notAvailable();
    return c;
}

}  // namespace cmd

#include "cmd/commands.h"
#include "cmd/run.h"

namespace cmd {
namespace {

struct LimitOptions {
    int64_t limit = 25;
};

std::unique_ptr<cli::Command> deploymentsListCmd(Session&) {
    auto c = makeCmdWith<LimitOptions>("list", "List deployments for an application");
    auto* o = &c->opts;
    c->Flags().Int(&o->limit, "limit", 25, "Max number of deployments to return");
    c->run = notAvailable();
    return c;
}

struct LogsOptions {
    std::string deployment;
    bool follow = false;
};

std::unique_ptr<cli::Command> deploymentsLogsCmd(Session&) {
    auto c = makeCmdWith<LogsOptions>("logs",
                                      "Show logs for a deployment (defaults to the most recent)");
    auto* o = &c->opts;
    c->Flags().String(&o->deployment, "deployment", "", "Deployment ID (required)");
    c->Flags().Bool(&o->follow, "follow", false, "Poll for new log lines");
    c->run = notAvailable();
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newDeploymentsCmd(Session& s) {
    auto g = makeCmd("deployments", "Inspect deployments");
    g->aliases = {"deployment"};
    g->AddCommand(deploymentsListCmd(s));
    g->AddCommand(deploymentsLogsCmd(s));
    return g;
}

}  // namespace cmd

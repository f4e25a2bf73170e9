#include "cmd/commands.h"

namespace cmd {
namespace {

std::unique_ptr<cli::Command> deploymentsListCmd(Session&) {
    auto c = makeCmd("list", "List deployments for an application");
    auto limit = std::make_shared<int64_t>(25);
    c->Flags().Int(limit.get(), "limit", 25, "Max number of deployments to return");
    c->run = notAvailable(limit);
    return c;
}

struct LogsOptions {
    std::string deployment;
    bool follow = false;
};

std::unique_ptr<cli::Command> deploymentsLogsCmd(Session&) {
    auto c = makeCmd("logs", "Show logs for a deployment (defaults to the most recent)");
    auto o = std::make_shared<LogsOptions>();
    c->Flags().String(&o->deployment, "deployment", "", "Deployment ID (required)");
    c->Flags().Bool(&o->follow, "follow", false, "Poll for new log lines");
    c->run = notAvailable(o);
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

#include <optional>

#include "api/records.h"
#include "base/sanitize.h"
#include "cmd/commands.h"
#include "cmd/follow.h"
#include "cmd/run.h"
#include "ui/table.h"

namespace cmd {
namespace {

constexpr size_t kCommitWidth = 7;  // bytes of the Git commit hash shown
constexpr int kMessageWidth = 60;   // characters of the commit message shown

struct DeploymentsListOptions {
    int64_t limit = 25;
};

base::Error runDeploymentsList(Session& s, DeploymentsListOptions& o, cli::Command& cmd,
                               const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    // There is no range check here; the tests show a limit of -1 sending no limit at all.
    ASSIGN_OR_RETURN(auto list, r.client.ListDeployments(r.ctx, r.appID, o.limit));
    return r.print(list, [&] {
        auto t = ui::NewTable(r.out);
        t.Header({"#", "ID", "STATUS", "TRIGGER", "COMMIT", "MESSAGE", "CREATED"});
        // The list is optional: an answer without one still gives the header row, like an empty
        // list.
        if (!list) return t.Flush();
        for (const auto& d : *list) {
            // Cells follow the header order. substr stops at the end of a short hash, so
            // "4f9c2a1bd0e" shows as "4f9c2a1" while "abc" stays whole.
            t.AddRow({std::to_string(d.DeployNumber), d.ID, d.Status, d.Trigger,
                      d.GitSHA.substr(0, kCommitWidth),
                      ui::Truncate(d.CommitMessage, kMessageWidth),
                      api::FormatRFC3339(d.CreatedAt, false)});
        }
        return t.Flush();
    });
}

std::unique_ptr<cli::Command> deploymentsListCmd(Session& s) {
    auto c = leafCommand<DeploymentsListOptions>(s, "list", "List deployments for an application",
                                                 runDeploymentsList);
    c->Flags().Int(&c->opts.limit, "limit", 25, "Max number of deployments to return");
    return c;
}

struct DeploymentsLogsOptions {
    std::string deployment;
    bool follow = false;
};

// The newest deployment, announced on standard error.
base::Result<std::string> latestDeployment(const Run& r) {
    ASSIGN_OR_RETURN(auto list, r.client.ListDeployments(r.ctx, r.appID, 1));
    if (api::Items(list).empty())
        return base::Fail("no deployments exist yet for this application");
    const auto& d = api::Items(list).front();
    if (auto err = r.io.Note("Using latest deployment #" + std::to_string(d.DeployNumber) + " (" +
                             base::Sanitize(d.ID) + ")\n")) {
        return base::Fail(err);
    }
    return d.ID;
}

base::Error runDeploymentsLogs(Session& s, DeploymentsLogsOptions& o, cli::Command& cmd,
                               const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    std::string id = o.deployment;
    if (id.empty()) {
        ASSIGN_OR_RETURN(id, latestDeployment(r));
    }
    // Only a follow watches Ctrl-C; a single fetch keeps the default action.
    std::optional<InterruptScope> scope;
    if (o.follow) scope.emplace(s, r.ctx);
    // Polls and waits share the scope's context when following, so scope has to stay alive until
    // the loop ends.
    const base::Context& ctx = scope ? scope->ctx() : r.ctx;
    LogTail log(r.client, r.appID, id, r.out);
    for (;;) {
        if (auto err = log.Poll(ctx, false)) return err;
        if (!o.follow) return {};
        if (auto err = waitForNextPoll(ctx, s.sys.clock)) return err;
    }
}

std::unique_ptr<cli::Command> deploymentsLogsCmd(Session& s) {
    auto c = leafCommand<DeploymentsLogsOptions>(
        s, "logs", "Show logs for a deployment (defaults to the most recent)", runDeploymentsLogs);
    // The flags write into the options owned by the heap-allocated command, so the pointer stays
    // valid when c is returned.
    auto* o = &c->opts;
    c->Flags().String(&o->deployment, "deployment", "", "Deployment ID (required)");
    c->Flags().Bool(&o->follow, "follow", false, "Poll for new log lines");
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newDeploymentsCmd(Session& s) {
    auto g = groupCommand("deployments", "Inspect deployments");
    g->aliases = {"deployment"};
    g->AddCommand(deploymentsListCmd(s));
    g->AddCommand(deploymentsLogsCmd(s));
    return g;
}

}  // namespace cmd

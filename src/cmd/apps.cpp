#include "api/records.h"
#include "cmd/commands.h"
#include "cmd/run.h"

namespace cmd {
namespace {

struct AppsDeleteOptions {
    bool yes = false;
};

std::unique_ptr<cli::Command> appsListCmd(Session&) {
    auto c = makeCmd("list", "List applications in the active project");
    c->run = notAvailable();
    return c;
}

std::unique_ptr<cli::Command> appsGetCmd(Session&) {
    auto c =
        makeCmd("get [id]", "Show details for a single application (defaults to the linked app)");
    c->args = cli::MaximumNArgs(1);
    c->run = notAvailable();
    return c;
}

std::unique_ptr<cli::Command> appsDeleteCmd(Session&) {
    auto c = makeCmdWith<AppsDeleteOptions>("delete [id]",
                                            "Delete an application (defaults to the linked app)");
    auto* o = &c->opts;
    c->args = cli::MaximumNArgs(1);
    c->Flags().Bool(&o->yes, "yes", false, "Skip confirmation prompt");
    c->run = notAvailable();
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newAppsCmd(Session& s) {
    auto g = makeCmd("apps", "Manage applications");
    g->aliases = {"app"};
    g->AddCommand(appsListCmd(s));
    g->AddCommand(appsGetCmd(s));
    g->AddCommand(appsCreateCmd(s));
    g->AddCommand(appsDeleteCmd(s));
    return g;
}

}  // namespace cmd

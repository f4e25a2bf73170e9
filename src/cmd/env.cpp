#include "cmd/commands.h"
#include "cmd/run.h"

namespace cmd {
namespace {

struct BuildtimeOptions {
    bool buildtime = false;
};

struct ShowOptions {
    bool show = false;
};

std::unique_ptr<cli::Command> envListCmd(Session&) {
    auto c = makeCmdWith<ShowOptions>("list", "List env variables for an application");
    auto* o = &c->opts;
    c->Flags().Bool(&o->show, "show-values", false, "Show full values instead of masked previews");
    c->run = notAvailable();
    return c;
}

std::unique_ptr<cli::Command> envSetCmd(Session&) {
    auto c = makeCmdWith<BuildtimeOptions>("set KEY=VALUE [KEY=VALUE ...]",
                                           "Set one or more env variables");
    auto* o = &c->opts;
    c->args = cli::MinimumNArgs(1);
    c->Flags().Bool(&o->buildtime, "buildtime", false, "Expose variable at build time as well");
    c->run = notAvailable();
    return c;
}

std::unique_ptr<cli::Command> envUnsetCmd(Session&) {
    auto c = makeCmd("unset KEY [KEY ...]", "Delete env variables by key");
    c->args = cli::MinimumNArgs(1);
    c->run = notAvailable();
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newEnvCmd(Session& s) {
    auto g = makeCmd("env", "Manage environment variables");
    g->AddCommand(envListCmd(s));
    g->AddCommand(envSetCmd(s));
    g->AddCommand(envUnsetCmd(s));
    return g;
}

}  // namespace cmd

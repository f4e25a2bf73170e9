#include "cmd/commands.h"

namespace cmd {
namespace {

std::unique_ptr<cli::Command> envListCmd(Session&) {
    auto c = makeCmd("list", "List env variables for an application");
    auto show = std::make_shared<bool>(false);
    c->Flags().Bool(show.get(), "show-values", false,
                    "Show full values instead of masked previews");
    c->run = notAvailable(show);
    return c;
}

std::unique_ptr<cli::Command> envSetCmd(Session&) {
    auto c = makeCmd("set KEY=VALUE [KEY=VALUE ...]", "Set one or more env variables");
    c->args = cli::MinimumNArgs(1);
    auto buildtime = std::make_shared<bool>(false);
    c->Flags().Bool(buildtime.get(), "buildtime", false, "Expose variable at build time as well");
    c->run = notAvailable(buildtime);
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

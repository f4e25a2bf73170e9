#include "cmd/commands.h"

namespace cmd {
namespace {

std::unique_ptr<cli::Command> projectsListCmd(Session&) {
    auto c = makeCmd("list", "List projects your API key can access");
    c->run = notAvailable();
    return c;
}

std::unique_ptr<cli::Command> projectsUseCmd(Session&) {
    auto c = makeCmd("use <uuid|name>", "Set the active project for subsequent commands");
    c->args = cli::ExactArgs(1);
    c->run = notAvailable();
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newProjectsCmd(Session& s) {
    auto g = makeCmd("projects", "Manage active project");
    g->AddCommand(projectsListCmd(s));
    g->AddCommand(projectsUseCmd(s));
    return g;
}

}  // namespace cmd

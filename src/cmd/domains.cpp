#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newDomainsCmd(Session&) {
    auto g = makeCmd("domains", "Manage custom domains");
    g->aliases = {"domain"};
    auto list = makeCmd("list", "List domains attached to an application");
    list->run = notAvailable();
    g->AddCommand(std::move(list));
    auto add = makeCmd("add <domain>", "Attach a custom domain to an application");
    add->args = cli::ExactArgs(1);
    add->run = notAvailable();
    g->AddCommand(std::move(add));
    auto verify = makeCmd("verify <domain_id>", "Trigger a verification check on a domain");
    verify->args = cli::ExactArgs(1);
    verify->run = notAvailable();
    g->AddCommand(std::move(verify));
    auto remove = makeCmd("remove <domain_id>", "Detach a domain from an application");
    remove->args = cli::ExactArgs(1);
    remove->run = notAvailable();
    g->AddCommand(std::move(remove));
    return g;
}

}  // namespace cmd

#include "base/sanitize.h"
#include "cmd/commands.h"
#include "cmd/run.h"
#include "ui/table.h"

namespace cmd {
namespace {

base::Error runDomainsList(Session& s, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    ASSIGN_OR_RETURN(auto domains, r.client.ListDomains(r.ctx, r.appID));
    return r.print(domains, [&] {
        ui::Table t = ui::NewTable(r.out);
        t.Header({"ID", "DOMAIN", "VERIFIED", "STATUS"});
        for (const api::Domain& d : api::Items(domains))
            t.AddRow({d.ID, d.Name, d.Verified ? "yes" : "no", d.Status});
        return t.Flush();
    });
}

base::Error runDomainsAdd(Session& s, cli::Command& cmd, const cli::Args& args) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    // args[0] exists because domainsAddCmd sets ExactArgs(1); verify and remove rely on the same
    // rule.
    ASSIGN_OR_RETURN(api::Domain d, r.client.AddDomain(r.ctx, r.appID, args[0]));
    // The name comes from the answer, not from the argument, so "Blog.Acme.Example" may print as
    // "blog.acme.example". Both fields are server text and are escaped before they reach the
    // terminal.
    return r.out.Write("Added " + base::Sanitize(d.Name) + " (" + base::Sanitize(d.ID) + ")\n");
}

base::Error runDomainsVerify(Session& s, cli::Command& cmd, const cli::Args& args) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    // Success means the request was accepted, not that the domain is verified.
    if (auto err = r.client.VerifyDomain(r.ctx, r.appID, args[0])) return err;
    return r.out.Write("Verification requested.\n");
}

base::Error runDomainsRemove(Session& s, cli::Command& cmd, const cli::Args& args) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    if (auto err = r.client.RemoveDomain(r.ctx, r.appID, args[0])) return err;
    return r.out.Write("Removed.\n");
}

std::unique_ptr<cli::Command> domainsListCmd(Session& s) {
    return leafCommand(s, "list", "List domains attached to an application", runDomainsList);
}

std::unique_ptr<cli::Command> domainsAddCmd(Session& s) {
    auto c =
        leafCommand(s, "add <domain>", "Attach a custom domain to an application", runDomainsAdd);
    c->args = cli::ExactArgs(1);
    return c;
}

std::unique_ptr<cli::Command> domainsVerifyCmd(Session& s) {
    auto c = leafCommand(s, "verify <domain_id>", "Trigger a verification check on a domain",
                         runDomainsVerify);
    c->args = cli::ExactArgs(1);
    return c;
}

std::unique_ptr<cli::Command> domainsRemoveCmd(Session& s) {
    auto c = leafCommand(s, "remove <domain_id>", "Detach a domain from an application",
                         runDomainsRemove);
    c->args = cli::ExactArgs(1);
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newDomainsCmd(Session& s) {
    auto g = groupCommand("domains", "Manage custom domains");
    g->aliases = {"domain"};
    g->AddCommand(domainsListCmd(s));
    g->AddCommand(domainsAddCmd(s));
    g->AddCommand(domainsVerifyCmd(s));
    g->AddCommand(domainsRemoveCmd(s));
    return g;
}

}  // namespace cmd

/*
 * Builds the `apps` command group and carries out its list, get and delete subcommands. Each
 * handler first obtains a Run, which holds the client, the context and the output, and for get and
 * delete also the application ID. It then calls the API and writes the result through that Run.
 * ASSIGN_OR_RETURN ends a handler at the first error, so later steps can rely on the earlier ones.
 */
#include <fmt/format.h>

#include "api/records.h"
#include "base/sanitize.h"
#include "base/utf8.h"
#include "cmd/commands.h"
#include "cmd/run.h"
#include "ui/table.h"

namespace cmd {
namespace {

// Lives inside the delete command as its opts; the --yes flag writes to it and runAppsDelete
// receives it by reference.
struct AppsDeleteOptions {
    bool yes = false;
};

base::Error runAppsList(Session& s, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    ASSIGN_OR_RETURN(auto apps, r.client.ListApplications(r.ctx));
    return r.printList(std::move(apps), [&] {
        ui::Table t(r.out);
        t.Header({"ID", "NAME", "STATUS", "STATE", "REGION"});
        for (const auto& a : api::Items(apps)) {
            t.AddRow({a.ID, a.Name, a.Status, a.State, a.RegionName});
        }
        return t.Flush();
    });
}

base::Error runAppsGet(Session& s, cli::Command& cmd, const cli::Args& args) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd, args));
    ASSIGN_OR_RETURN(auto app, r.client.GetApplication(r.ctx, r.appID));
    return r.print(app, [&] {
        using base::Sanitize;
        // These strings come from the server, so they pass through Sanitize before they reach the
        // output.
        return r.out.Write(
            "ID:       " + Sanitize(app.ID) + "\n" + "Name:     " + Sanitize(app.Name) + "\n" +
            "Slug:     " + Sanitize(app.Slug) + "\n" + "Status:   " + Sanitize(app.Status) + "\n" +
            "State:    " + Sanitize(app.State) + "\n" + "Strategy: " +
            Sanitize(app.DeploymentStrategy) + "\n" + "Region:   " + Sanitize(app.RegionName) +
            "\n" + fmt::format("Instances: {}\n", app.InstanceAmount));
    });
}

base::Error runAppsDelete(Session& s, AppsDeleteOptions& o, cli::Command& cmd,
                          const cli::Args& args) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd, args));
    if (!o.yes) {
        // Read from standard input whether or not it is a terminal, so that a script can
        // pipe the ID in; a read error leaves what was read so far as the answer.
        ASSIGN_OR_RETURN(const sys::Line answer,
                         r.io.AskLine("This will delete application " + base::Sanitize(r.appID) +
                                      ". Type the ID to confirm: "));
        // Surrounding whitespace is ignored, but the rest must equal the ID exactly, so a name or
        // an empty line aborts before any delete request is sent.
        if (base::TrimSpace(answer.text) != r.appID) {
            return base::Error::New("confirmation mismatch, aborting");
        }
    }
    // "Deleted" is written only once the request has succeeded. An error from that write therefore
    // does not mean that the application still exists.
    if (auto e = r.client.DeleteApplication(r.ctx, r.appID)) return e;
    return r.out.Write("Deleted " + base::Sanitize(r.appID) + "\n");
}

std::unique_ptr<cli::Command> appsListCmd(Session& s) {
    return leafCommand(s, "list", "List applications in the active project", runAppsList);
}

std::unique_ptr<cli::Command> appsGetCmd(Session& s) {
    auto c = leafCommand(s, "get [id]",
                         "Show details for a single application (defaults to the linked app)",
                         runAppsGet);
    // Goes with the "[id]" in the use line and with withApp in the handler, which settles r.appID;
    // keep the three in step.
    firstArgIsAppID(*c, AppIDArg::kOptional);
    return c;
}

std::unique_ptr<cli::Command> appsDeleteCmd(Session& s) {
    auto c = leafCommand<AppsDeleteOptions>(
        s, "delete [id]", "Delete an application (defaults to the linked app)", runAppsDelete);
    firstArgIsAppID(*c, AppIDArg::kOptional);
    // The flag is bound to a field of the command itself, so the pointer stays valid as long as
    // the command does.
    c->Flags().Bool(&c->opts.yes, "yes", false, "Skip confirmation prompt");
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newAppsCmd(Session& s) {
    auto g = groupCommand("apps", "Manage applications");
    g->aliases = {"app"};
    g->AddCommand(appsListCmd(s));
    g->AddCommand(appsGetCmd(s));
    g->AddCommand(appsCreateCmd(s));
    g->AddCommand(appsDeleteCmd(s));
    return g;
}

}  // namespace cmd

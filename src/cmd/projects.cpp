/*
 * Implements the projects command group: list prints the projects that the API returns, and use
 * makes one of them the active project in the configuration file. Both obtain a client from
 * withClient and fetch the full list; use then searches it for its argument.
 */
#include "base/sanitize.h"
#include "base/utf8.h"
#include "cmd/commands.h"
#include "cmd/resolve.h"
#include "cmd/run.h"
#include "ui/table.h"

namespace cmd {
namespace {

base::Error runProjectsList(Session& s, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    ASSIGN_OR_RETURN(auto projects, r.client.ListProjects(r.ctx));
    return r.printList(std::move(projects), [&] {
        ui::Table t(r.out);
        t.Header({"UUID", "NAME"});
        for (const auto& p : api::Items(projects)) {
            t.AddRow({preferUUID(p), p.Name});
        }
        return t.Flush();
    });
}

base::Error runProjectsUse(Session& s, cli::Command& cmd, const cli::Args& args) {
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    ASSIGN_OR_RETURN(auto listed, r.client.ListProjects(r.ctx));
    const auto& projects = api::Items(listed);
    const api::Project* p = findProject(projects, args[0]);
    // Returns before the configuration is touched, so a failed search leaves the file as it was.
    if (p == nullptr) return base::Error::New("no project matched " + base::Quote(args[0]));

    auto& cfg = s.opts.config;
    // ID and name are set together from the same project, since later output shows them as a pair.
    cfg.ActiveProjectID = preferUUID(*p);
    cfg.ActiveProjectName = p->Name;
    if (auto e = cfg.Save(s.sys.env, s.sys.host, s.sys.files)) return base::Wrap("save config", e);
    // Reached only once the file is saved. Sanitize is applied to the printed text alone; the
    // configuration holds the name as the API sent it.
    return r.out.Write("Active project: " + base::Sanitize(p->Name) + " (" +
                       base::Sanitize(cfg.ActiveProjectID) + ")\n");
}

std::unique_ptr<cli::Command> projectsListCmd(Session& s) {
    return leafCommand(s, "list", "List projects your API key can access", runProjectsList);
}

std::unique_ptr<cli::Command> projectsUseCmd(Session& s) {
    auto c = leafCommand(s, "use <uuid|name>", "Set the active project for subsequent commands",
                         runProjectsUse);
    c->args = cli::ExactArgs(1);
    firstArgIsProject(*c);
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newProjectsCmd(Session& s) {
    auto g = groupCommand("projects", "Manage active project");
    g->AddCommand(projectsListCmd(s));
    g->AddCommand(projectsUseCmd(s));
    return g;
}

}  // namespace cmd

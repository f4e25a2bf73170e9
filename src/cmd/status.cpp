/*
 * Implements the status command: the link file in use, the project, then the application and its
 * latest deployment. Lines gather in one string that is flushed after the project part, before the
 * steps that need a login or the network, so what is known by then is shown even if they fail.
 * Having no project or no application ends the output without an error, while a failed project
 * lookup, client or application fetch is returned. It starts from startRun, not withApp, since it
 * has to print before a client exists.
 */
#include <fmt/format.h>

#include "base/sanitize.h"
#include "cmd/commands.h"
#include "cmd/resolve.h"
#include "cmd/run.h"
#include "ui/table.h"

namespace cmd {
namespace {

base::Error runStatus(Session& s, cli::Command& cmd, const cli::Args&) {
    const auto& o = s.opts;
    Run r = startRun(s, cmd);
    const auto& ctx = r.ctx;
    sys::OutStream& out = r.out;
    std::string text;
    // Lines already printed stay printed when a later step fails.
    auto flush = [&]() -> base::Error {
        auto e = out.Write(text);
        text.clear();
        return e;
    };

    if (o.projectFile) {
        text += "Linked file: " + base::ShownPath(o.projectFile->Path()) + "\n";
    } else {
        text += "Linked file: (none, run `vantyx link`)\n";
    }
    text += "\n";

    auto projectID = resolveProjectID(s, ctx);
    // On failure the link file line is still written, and an error from that write is dropped so
    // that the lookup's own error is the one reported.
    if (!projectID) {
        (void)flush();
        return projectID.error();
    }
    if (projectID->empty()) {
        text += "Project: (none, run `vantyx projects use <name>`)\n";
        return flush();
    }
    // Names and identifiers come from the server or a link file: escaped for the terminal.
    const std::string shownID = base::Sanitize(*projectID);
    // A link file's name belongs to the link file's project; with --project naming
    // another one, show the identifier alone rather than a wrong name.
    if (o.projectFile && !o.projectFile->Project.Name.empty() &&
        (o.project.empty() || o.projectFile->Project.ID == *projectID)) {
        text += "Project: " + base::Sanitize(o.projectFile->Project.Name) + " (" + shownID + ")\n";
    } else if (!o.config.ActiveProjectName.empty() && o.config.ActiveProjectID == *projectID) {
        // The remembered name is shown only for the ID it is stored with; if the project resolves
        // to another ID, the identifier stands alone.
        text += "Project: " + base::Sanitize(o.config.ActiveProjectName) + " (" + shownID + ")\n";
    } else {
        text += "Project: " + shownID + "\n";
    }
    if (auto e = flush()) return e;

    auto client = clientFor(s, ctx);
    if (!client) return client.error();
    // A failure here is reported as having no application, whatever its cause. The text is empty
    // after the flush above, so writing straight to out keeps the lines in order.
    auto appID = resolveAppID(s, ctx, *client);
    if (!appID) {
        return out.Write("\nApplication: (none, run `vantyx link` or pass --app)\n");
    }
    auto app = client->GetApplication(ctx, *appID);
    if (!app) return app.error();

    using base::Sanitize;
    text += "Application: " + Sanitize(app->Name) + " (" + Sanitize(app->ID) + ")\n";
    text += "  status: " + Sanitize(app->Status) + "\n";
    text += "  state:  " + Sanitize(app->State) + "\n";
    text += "  strategy: " + Sanitize(app->DeploymentStrategy) + "\n";
    if (!app->RegionName.empty()) text += "  region: " + Sanitize(app->RegionName) + "\n";
    text += fmt::format("  instances: {}\n", app->InstanceAmount);

    // This part is optional: a failed request or an empty list leaves the block out and the
    // command still succeeds. Only the first record is used, even if more come back.
    auto deployments = client->ListDeployments(ctx, *appID, 1);
    if (deployments && !api::Items(*deployments).empty()) {
        const auto& d = api::Items(*deployments).front();
        text += "\nLast deployment:\n";
        text += fmt::format("  #{}  {}  ({})\n", d.DeployNumber, Sanitize(d.Status),
                            Sanitize(d.Trigger));
        if (!d.CommitMessage.empty()) text += "  " + ui::Truncate(d.CommitMessage, 80) + "\n";
    }
    return flush();
}

}  // namespace

std::unique_ptr<cli::Command> newStatusCmd(Session& s) {
    auto c = leafCommand(s, "status", "Show which Vantyx project/app this directory is linked to",
                         runStatus);
    c->long_help =
        "Prints the currently linked project and application (from vantyx.yml or\n"
        "--app/--project overrides), and a short summary of the app's state plus the\n"
        "most recent deployment.\n"
        "\n"
        "Handy as the first command to run; AI tools can use it to confirm context\n"
        "before deploying.";
    return c;
}

}  // namespace cmd

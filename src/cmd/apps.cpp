#include "api/records.h"
#include "cmd/commands.h"

namespace cmd {
namespace {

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

struct AppsCreateOptions {
    api::ApplicationCreateParams params;
    bool noLink = false;
};

std::unique_ptr<cli::Command> appsCreateCmd(Session&) {
    auto c = makeCmd("create", "Create a new application");
    c->long_help =
        "Creates a new application and, unless --no-link is passed, writes a\n"
        "vantyx.yml into the current directory so subsequent commands auto-resolve\n"
        "this app.\n"
        "\n"
        "When run interactively (stdin is a TTY) missing required fields are asked\n"
        "for. For non-interactive / AI-tool usage pass every required flag instead.";
    auto o = std::make_shared<AppsCreateOptions>();
    auto& p = o->params;
    auto& f = c->Flags();
    f.String(&p.Name, "name", "", "Application name (required)");
    f.String(&p.IntegrationID, "integration", "", "Git integration ID");
    f.String(&p.RepositoryID, "repo", "", "Repository ID");
    f.String(&p.BranchID, "branch", "", "Branch ID");
    f.String(&p.InstanceTypeID, "instance-type", "", "Instance type ID");
    f.String(&p.RegionID, "region", "", "Region ID");
    f.Int(&p.InstanceAmount, "instance-amount", 1, "Number of instances");
    f.String(&p.BuildpackBuilderID, "buildpack-builder", "",
             "Buildpack builder ID (for buildpacks strategy)");
    f.String(&p.PrependDir, "prepend-dir", "", "Subdirectory within the repo to build from");
    f.String(&p.HealthCheckPath, "health-check-path", "", "Health check path");
    f.String(&p.DeploymentStrategy, "strategy", "",
             "Deployment strategy: dockerfile, buildpacks or prebuilt_image");
    f.String(&p.ContainerRegistryID, "container-registry", "",
             "Container registry ID (for prebuilt_image)");
    f.String(&p.ImageName, "image-name", "", "Image name (for prebuilt_image)");
    f.String(&p.ImageTag, "image-tag", "", "Image tag (for prebuilt_image)");
    f.Bool(&o->noLink, "no-link", false, "Don't write vantyx.yml after create");
    c->run = notAvailable(o);
    return c;
}

std::unique_ptr<cli::Command> appsDeleteCmd(Session&) {
    auto c = makeCmd("delete [id]", "Delete an application (defaults to the linked app)");
    c->args = cli::MaximumNArgs(1);
    auto yes = std::make_shared<bool>(false);
    c->Flags().Bool(yes.get(), "yes", false, "Skip confirmation prompt");
    c->run = notAvailable(yes);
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

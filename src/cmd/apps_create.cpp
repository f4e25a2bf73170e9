// The application creation wizard.
#include "api/records.h"
#include "cmd/commands.h"
#include "cmd/run.h"

namespace cmd {
namespace {

struct AppsCreateOptions {
    api::ApplicationCreateParams params;
    bool noLink = false;
};

}  // namespace

std::unique_ptr<cli::Command> appsCreateCmd(Session&) {
    auto c = makeCmdWith<AppsCreateOptions>("create", "Create a new application");
    auto* o = &c->opts;
    c->long_help =
        "Creates a new application and, unless --no-link is passed, writes a\n"
        "vantyx.yml into the current directory so subsequent commands auto-resolve\n"
        "this app.\n"
        "\n"
        "When run interactively (stdin is a TTY) missing required fields are asked\n"
        "for. For non-interactive / AI-tool usage pass every required flag instead.";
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
    c->run = notAvailable();
    return c;
}

}  // namespace cmd

// The application creation wizard: every setting can come from a flag; on a terminal
// the missing required ones are asked for, without one they are errors naming the flag.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/sanitize.h"
#include "cmd/commands.h"
#include "cmd/resolve.h"
#include "cmd/run.h"
#include "config/config.h"
#include "ui/prompt.h"

namespace cmd {
namespace {

struct AppsCreateOptions {
    api::ApplicationCreateParams params;
    bool noLink = false;
};

using Params = api::ApplicationCreateParams;

// The platform's own Git integration and container registries carry this type.
constexpr std::string_view kPlatformType = "vantyx";

base::Error fail(std::string text) {
    return base::Error::New(std::move(text));
}

// Asks for one of the records by number and stores the chosen ID in dst. Labels and
// IDs come from the server, so they are shown sanitized.
template <typename T, typename Label>
base::Error choose(const Run& r, std::string_view prompt, const std::vector<T>& list, Label label,
                   std::string& dst) {
    std::vector<ui::SelectOption> options;
    options.reserve(list.size());
    for (const T& x : list) {
        options.push_back({base::Sanitize(label(x)), base::Sanitize(x.ID), x.ID});
    }
    ASSIGN_OR_RETURN(dst, r.io.Select(prompt, options));
    return {};
}

// Asks for free text that must not end up empty.
base::Error askRequired(const Run& r, std::string_view prompt, std::string_view emptyError,
                        std::string& dst) {
    ASSIGN_OR_RETURN(dst, r.io.AskString(prompt, ""));
    if (dst.empty()) return fail(std::string(emptyError));
    return {};
}

std::string instanceTypeLabel(const api::InstanceType& t) {
    if (t.Cores > 0 || t.RAM > 0)
        return fmt::format("{}  ({} cores, {}MB RAM)", t.Name, t.Cores, t.RAM);
    return t.Name;
}

std::string integrationLabel(const api::Integration& i) {
    if (!i.Username.empty()) return i.ServiceType + " (" + i.Username + ")";
    return i.ServiceType;
}

// Each region's slug, or its name when it has none, joined with ", ".
std::string joinRegions(const std::vector<api::Region>& regions) {
    std::string out;
    for (size_t i = 0; i < regions.size(); ++i) {
        if (i > 0) out += ", ";
        out += regions[i].Slug.empty() ? regions[i].Name : regions[i].Slug;
    }
    return out;
}

// Integration, then (for another service than the platform's own) repository and branch.
base::Error fillGitParams(const Run& r, Params& p, bool interactive) {
    // Listed even when --integration is given: its service type decides what else is needed.
    ASSIGN_OR_RETURN(auto integrations, r.client.ListIntegrations(r.ctx));
    const auto list = api::Items(std::move(integrations));
    if (list.empty())
        return fail("no git integrations configured. Connect one in the dashboard first");
    if (p.IntegrationID.empty()) {
        if (!interactive) return fail("--integration is required");
        if (auto e = choose(r, "Git integration:", list, integrationLabel, p.IntegrationID))
            return e;
    }
    for (const api::Integration& i : list) {
        if (i.ID == p.IntegrationID && i.ServiceType == kPlatformType) return {};
    }
    if (p.RepositoryID.empty()) {
        ASSIGN_OR_RETURN(auto repos, r.client.ListRepositories(r.ctx, p.IntegrationID));
        if (!interactive) return fail("--repo is required for non-Vantyx integrations");
        auto label = [](const api::Repository& x) {
            return x.FullName.empty() ? x.Name : x.FullName;
        };
        if (auto e =
                choose(r, "Repository:", api::Items(std::move(repos)), label, p.RepositoryID)) {
            return e;
        }
    }
    if (p.BranchID.empty()) {
        ASSIGN_OR_RETURN(auto branches,
                         r.client.ListBranches(r.ctx, p.IntegrationID, p.RepositoryID));
        if (!interactive) return fail("--branch is required for non-Vantyx integrations");
        auto label = [](const api::Branch& x) { return x.Name; };
        if (auto e = choose(r, "Branch:", api::Items(std::move(branches)), label, p.BranchID)) {
            return e;
        }
    }
    return {};
}

// The one default builder is taken without asking, with or without a terminal.
base::Error fillBuildpackBuilder(const Run& r, Params& p, bool interactive) {
    if (!p.BuildpackBuilderID.empty()) return {};
    ASSIGN_OR_RETURN(auto builders, r.client.ListBuildpackBuilders(r.ctx));
    const auto list = api::Items(std::move(builders));
    if (list.empty()) return fail("no buildpack builders available");
    const api::BuildpackBuilder* def = nullptr;
    int defaults = 0;
    for (const auto& b : list) {
        if (b.DefaultBuilder && defaults++ == 0) def = &b;
    }
    if (defaults == 1) {
        p.BuildpackBuilderID = def->ID;
        (void)r.io.Note("Using default buildpack builder " + base::Sanitize(def->Name) + ".\n");
        return {};
    }
    if (!interactive) return fail("--buildpack-builder is required (no unique default available)");
    auto label = [](const api::BuildpackBuilder& b) {
        return b.DefaultBuilder ? b.Name + "  [default]" : b.Name;
    };
    return choose(r, "Buildpack builder:", list, label, p.BuildpackBuilderID);
}

// Registry (the one platform registry of the region is taken without asking), image
// name and, on a terminal, image tag.
base::Error fillRegistryParams(const Run& r, Params& p, bool interactive) {
    if (p.ContainerRegistryID.empty()) {
        ASSIGN_OR_RETURN(auto registries, r.client.ListContainerRegistries(r.ctx));
        const auto list = api::Items(std::move(registries));
        const api::ContainerRegistry* own = nullptr;
        int matches = 0;
        for (const auto& reg : list) {
            if (reg.RegistryType == kPlatformType && reg.RegionID == p.RegionID && matches++ == 0) {
                own = &reg;
            }
        }
        if (matches == 1) {
            p.ContainerRegistryID = own->ID;
            (void)r.io.Note("Using Vantyx registry " + base::Sanitize(own->Name) +
                            " for region.\n");
        } else if (!interactive) {
            return fail("--container-registry is required (no unique Vantyx registry for region " +
                        p.RegionID + ")");
        } else if (list.empty()) {
            return fail("no container registries available in this project");
        } else {
            auto label = [](const api::ContainerRegistry& x) {
                return x.Name + " (" + x.RegistryType + ")";
            };
            if (auto e = choose(r, "Container registry:", list, label, p.ContainerRegistryID)) {
                return e;
            }
        }
    }
    if (p.ImageName.empty()) {
        if (!interactive) return fail("--image-name is required");
        if (auto e = askRequired(r, "Image name (e.g. myorg/myapp)", "image-name must not be empty",
                                 p.ImageName)) {
            return e;
        }
    }
    if (p.ImageTag.empty() && interactive) {
        ASSIGN_OR_RETURN(p.ImageTag, r.io.AskString("Image tag", "latest"));
    }
    return {};
}

// Completes p from the platform's lists and the person at the terminal. Whether anybody
// can answer is decided once, so that every step agrees on it.
base::Error fillCreateParams(const Run& r, Params& p) {
    const bool interactive = r.io.CanPrompt();

    if (p.Name.empty()) {
        if (!interactive) return fail("--name is required");
        if (auto e = askRequired(r, "Application name", "name must not be empty", p.Name)) return e;
    }
    if (p.DeploymentStrategy.empty()) {
        if (!interactive) {
            return fail("--strategy is required (dockerfile, buildpacks or prebuilt_image)");
        }
        static const std::vector<ui::SelectOption> kStrategies = {
            {"dockerfile", "build from a Dockerfile in a Git repo", "dockerfile"},
            {"buildpacks", "Cloud Native Buildpacks", "buildpacks"},
            {"prebuilt_image", "pull a pre-built image from a registry", "prebuilt_image"},
        };
        ASSIGN_OR_RETURN(p.DeploymentStrategy, r.io.Select("Deployment strategy:", kStrategies));
    }
    if (p.RegionID.empty()) {
        ASSIGN_OR_RETURN(auto regions, r.client.ListRegions(r.ctx));
        const auto list = api::Items(std::move(regions));
        if (!interactive) {
            return fail("--region is required (available: " + base::Sanitize(joinRegions(list)) +
                        ")");
        }
        auto label = [](const api::Region& x) { return x.Name; };
        if (auto e = choose(r, "Region:", list, label, p.RegionID)) return e;
    }
    if (p.InstanceTypeID.empty()) {
        ASSIGN_OR_RETURN(auto types, r.client.ListInstanceTypes(r.ctx));
        if (!interactive) return fail("--instance-type is required");
        if (auto e = choose(r, "Instance type:", api::Items(std::move(types)), instanceTypeLabel,
                            p.InstanceTypeID)) {
            return e;
        }
    }

    const std::string& strategy = p.DeploymentStrategy;
    if (strategy == "dockerfile") return fillGitParams(r, p, interactive);
    if (strategy == "buildpacks") {
        if (auto e = fillGitParams(r, p, interactive)) return e;
        return fillBuildpackBuilder(r, p, interactive);
    }
    if (strategy == "prebuilt_image") return fillRegistryParams(r, p, interactive);
    return fail("unknown deployment strategy " + base::Quote(strategy));
}

// Writes vantyx.yml for the new application; a failure to write it is only a warning,
// since the application exists either way. The error is that of the output.
base::Error linkWorkingDirectory(const Run& r, const api::Application& app) {
    ProjectRef project;
    if (auto ref = resolveProjectRef(r.s, r.ctx)) {
        project = *ref;
    } else {
        // The client was scoped to this project: a failed name lookup must not leave
        // the link pointing at no project.
        project.id = r.client.ProjectID;
    }
    config::ProjectFile file;
    file.Version = 1;
    file.Project = {project.id, project.name};
    file.App = {app.ID, app.Name};
    auto path = file.WriteInCwd(r.s.sys.wd, r.s.sys.files);
    if (!path) {
        // File-system errors name the working directory, whose name is outside text.
        (void)r.io.Warn("created app but failed to write vantyx.yml: " +
                        base::Sanitize(path.error().Text()) + "\n");
        return {};
    }
    return r.out.Write("Linked directory to " + base::Sanitize(app.Name) + " (wrote " +
                       base::ShownPath(*path) + ")\n");
}

base::Error runAppsCreate(Session& s, AppsCreateOptions& o, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withClient(s, cmd));
    if (auto e = fillCreateParams(r, o.params)) return e;
    ASSIGN_OR_RETURN(auto app, r.client.CreateApplication(r.ctx, o.params));
    // Without an ID there is nothing to report or link to; the application may exist.
    if (app.ID.empty()) {
        return fail(
            "the server accepted the create but its reply names no application; check "
            "`vantyx apps list` before creating it again");
    }
    auto printed = r.print(app, [&] {
        return r.out.Write("Created application " + base::Sanitize(app.Name) + " (" +
                           base::Sanitize(app.ID) + ")\n");
    });
    // The application exists even when the output cannot be written: link it anyway.
    base::Error linked = o.noLink ? base::Error{} : linkWorkingDirectory(r, app);
    return printed ? printed : linked;
}

}  // namespace

std::unique_ptr<cli::Command> appsCreateCmd(Session& s) {
    auto c = leafCommand<AppsCreateOptions>(s, "create", "Create a new application", runAppsCreate);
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
    return c;
}

}  // namespace cmd

/*
 * Decides which project and application a command works on and builds the API clients that carry
 * the decision. Lookups read the session options, where the pre-run hook has already merged flags
 * and environment, so resolveGlobalOptions has to run first. Ordinary commands go through
 * clientFor, which resolves the project and then scopes a client to it; resolveAppID then uses
 * that kind of client to list applications. Linking a directory takes pickProjectAndApp instead,
 * which lists both levels itself and may ask the user. Failures travel up as base::Fail results.
 */
#include "cmd/resolve.h"

#include "base/sanitize.h"
#include "base/utf8.h"
#include "cmd/root.h"
#include "ui/prompt.h"

namespace cmd {

namespace {

const char kNotLoggedIn[] = "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)";
const char kNoAppContext[] =
    "no application context. Pass --app <id|name>, set VANTYX_APP_ID, or run `vantyx link` in "
    "this directory";

// An empty needle is found in any haystack, so the resolvers below test for an empty flag before
// they search by fragment.
bool contains(std::string_view haystack, std::string_view needle) {
    return base::ToLower(haystack).find(base::ToLower(needle)) != std::string::npos;
}

}  // namespace

bool looksLikeUUID(std::string_view s) {
    // The length is tested first, which keeps the four indexes in range for shorter input. The
    // groups are 8-4-4-4-12 characters, so 32 plus four dashes gives 36.
    return s.size() == 36 && s[8] == '-' && s[13] == '-' && s[18] == '-' && s[23] == '-';
}

std::string preferUUID(const api::Project& p) {
    return p.UUID.empty() ? p.ID : p.UUID;
}

// Each call makes its own HttpClient from the session environment; the returned client shares no
// connection object with one made earlier here.
api::Client newClient(Session& s, const std::string& token, const std::string& projectID,
                      const std::string& userAgent) {
    // Proxy and CA settings come from the session's environment, as every other setting.
    return api::New(s.opts.apiURL, token, projectID, userAgent,
                    std::make_shared<const net::HttpClient>(s.sys.env), s.sys.clock);
}

// Unlike clientFor, this does not check for a token, so an empty one is passed on as it is.
api::Client apiClientNoProject(Session& s) {
    return newClient(s, s.opts.token, "", plainUserAgent());
}

api::Client apiClientForProject(Session& s, const std::string& projectID) {
    return newClient(s, s.opts.token, projectID, plainUserAgent());
}

base::Result<api::Client> clientFor(Session& s, const base::Context& ctx) {
    // Tested before the project is resolved, because resolving a name already sends a request that
    // needs the token.
    if (s.opts.token.empty()) return base::Fail(kNotLoggedIn);
    auto ref = resolveProjectRef(s, ctx);
    if (!ref) return base::Fail(ref.error());
    return newClient(s, s.opts.token, ref->id, userAgent());
}

base::Result<ProjectRef> resolveProjectRef(Session& s, const base::Context& ctx) {
    const auto& o = s.opts;
    if (!o.project.empty()) {
        // A name costs two listings, one here and one below for the display name; a value shaped
        // like a UUID skips the first.
        auto id = resolveProject(s, ctx, o.project);
        if (!id) return base::Fail(id.error());
        ProjectRef ref{*id, ""};
        // The name is a nicety: a failed lookup still gives the identifier.
        auto list = newClient(s, o.token, "", userAgent()).ListProjects(ctx);
        if (list) {
            for (const auto& p : api::Items(*list)) {
                // The identifier can be a UUID or a plain ID, depending on what preferUUID
                // returned, so both fields are compared.
                if (p.ID == ref.id || p.UUID == ref.id) {
                    ref.name = p.Name;
                    break;
                }
            }
        }
        return ref;
    }
    // A link file without a project ID counts as no link and falls through to the active project.
    if (o.projectFile && !o.projectFile->Project.ID.empty()) {
        return ProjectRef{o.projectFile->Project.ID, o.projectFile->Project.Name};
    }
    // An empty active project is not an error at this point: the caller receives an empty
    // identifier.
    return ProjectRef{o.config.ActiveProjectID, o.config.ActiveProjectName};
}

base::Result<std::string> resolveProjectID(Session& s, const base::Context& ctx) {
    auto ref = resolveProjectRef(s, ctx);
    if (!ref) return base::Fail(ref.error());
    return ref->id;
}

base::Result<std::string> resolveProject(Session& s, const base::Context& ctx,
                                         const std::string& search) {
    // Returned without asking the API, so a UUID that names no project is not noticed here.
    if (looksLikeUUID(search)) return search;
    auto list = newClient(s, s.opts.token, "", userAgent()).ListProjects(ctx);
    if (!list) return base::Fail(list.error());
    // A single pass in list order: the first project that passes any of the tests wins, and its
    // UUID is preferred over its ID.
    for (const auto& p : api::Items(*list)) {
        if (base::EqualFold(p.Name, search) || p.ID == search || p.UUID == search ||
            contains(p.Name, search)) {
            return preferUUID(p);
        }
    }
    return base::Fail("project " + base::Quote(search) + " not found");
}

base::Result<std::string> resolveAppID(Session& s, const base::Context& ctx,
                                       const api::Client& client) {
    const auto& o = s.opts;
    if (!o.app.empty()) {
        // As with projects, a UUID is taken as given and saves the listing.
        if (looksLikeUUID(o.app)) return o.app;
        auto apps = client.ListApplications(ctx);
        if (!apps) return base::Fail(apps.error());
        for (const auto& a : api::Items(*apps)) {
            if (base::EqualFold(a.Name, o.app) || a.ID == o.app || contains(a.Name, o.app)) {
                return a.ID;
            }
        }
        return base::Fail("no application matched " + base::Quote(o.app));
    }
    // There is no further fallback for applications: the user configuration is not consulted, and
    // without a link the error names the ways to choose one.
    if (o.projectFile && !o.projectFile->App.ID.empty()) return o.projectFile->App.ID;
    return base::Fail(kNoAppContext);
}

const api::Project* findProject(const std::vector<api::Project>& projects,
                                std::string_view search) {
    // Two passes, so an exact match late in the list beats a fragment match early in it. With
    // "web-old" before "web", searching "web" gives "web". The pointer refers into the caller's
    // vector and is valid only as long as that is.
    for (const auto& p : projects) {
        if (p.ID == search || p.UUID == search || base::EqualFold(p.Name, search)) return &p;
    }
    for (const auto& p : projects) {
        if (contains(p.Name, search)) return &p;
    }
    return nullptr;
}

base::Result<config::ProjectFile> pickProjectAndApp(Session& s, const base::Context& ctx) {
    const auto& o = s.opts;
    auto listed = apiClientNoProject(s).ListProjects(ctx);
    if (!listed) return base::Fail(listed.error());
    // The vector must live to the end of the function, since project points into it.
    auto projects = api::Items(std::move(*listed));
    if (projects.empty()) return base::Fail("no projects found for this API key");

    const api::Project* project = nullptr;
    if (!o.project.empty()) {
        auto id = resolveProject(s, ctx, o.project);
        if (!id) return base::Fail(id.error());
        // resolveProject lets a UUID through unchecked, so the result is looked up in this key's
        // own listing before it is used.
        for (const auto& p : projects) {
            if (preferUUID(p) == *id) {
                project = &p;
                break;
            }
        }
        if (project == nullptr) {
            return base::Fail("project " + base::Quote(o.project) + " not visible on this API key");
        }
    } else if (projects.size() == 1) {
        project = &projects[0];
    } else {
        // Labels are sanitized for the terminal, while the third field keeps the raw identifier,
        // which is what the choice is compared with below.
        std::vector<ui::SelectOption> options;
        for (const auto& p : projects)
            options.push_back(
                {base::Sanitize(p.Name), base::Sanitize(preferUUID(p)), preferUUID(p)});
        auto chosen = s.io.Select("Select a project:", options);
        if (!chosen) return base::Fail(chosen.error());
        for (const auto& p : projects) {
            if (preferUUID(p) == *chosen) {
                project = &p;
                break;
            }
        }
    }
    const std::string projectID = preferUUID(*project);

    // Applications are listed with a second client, because the first one carried no project.
    auto appList = apiClientForProject(s, projectID).ListApplications(ctx);
    if (!appList) return base::Fail(appList.error());
    std::vector<api::Application> apps = api::Items(std::move(*appList));
    if (apps.empty()) {
        return base::Fail("no applications in project " + base::Quote(project->Name) +
                          ". Create one with `vantyx apps create`");
    }

    const api::Application* app = nullptr;
    if (!o.app.empty()) {
        if (looksLikeUUID(o.app)) {
            for (const auto& a : apps) {
                if (a.ID == o.app) {
                    app = &a;
                    break;
                }
            }
        }
        // Also reached when a value shaped like a UUID matched no ID, so an application whose name
        // has that shape can still be found.
        if (app == nullptr) {
            for (const auto& a : apps) {
                if (base::EqualFold(a.Name, o.app) || contains(a.Name, o.app)) {
                    app = &a;
                    break;
                }
            }
        }
        if (app == nullptr) {
            return base::Fail("no application matched " + base::Quote(o.app) + " in project " +
                              base::Quote(project->Name));
        }
    } else {
        // Asked even when there is just one application, whereas a single project is taken without
        // a question.
        std::vector<ui::SelectOption> options;
        for (const auto& a : apps)
            options.push_back({base::Sanitize(a.Name), base::Sanitize(a.ID), a.ID});
        auto chosen =
            s.io.Select("Select an application in " + base::Sanitize(project->Name) + ":", options);
        if (!chosen) return base::Fail(chosen.error());
        for (const auto& a : apps) {
            if (a.ID == *chosen) {
                app = &a;
                break;
            }
        }
    }

    config::ProjectFile pf;
    pf.Version = 1;
    // The raw names are stored here; sanitizing is applied for display only.
    pf.Project = {projectID, project->Name};
    pf.App = {app->ID, app->Name};
    return pf;
}

}  // namespace cmd

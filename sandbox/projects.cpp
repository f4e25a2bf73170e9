// Handlers: the account, what a project holds, and its applications.
#include <algorithm>

#include "model.h"
#include "platform.h"
#include "wire.h"

namespace sandbox {

// Like the other handlers here, reads state_ without locking, so mu_ must already be held by the
// caller.
Reply Platform::GetUser(Call&) {
    return JsonReply(200, Json{{"user", Public(state_->user)}});
}

Reply Platform::ListProjects(Call&) {
    Json list = Json::array();
    for (const Project& p : state_->projects) list.push_back(Public(p.rec));
    return JsonReply(200, Json{{"projects", list}});
}

Reply Platform::ListRegions(Call&) {
    return JsonReply(200, Json{{"regions", PublicList(state_->regions)}});
}

Reply Platform::ListInstanceTypes(Call&) {
    return JsonReply(200, Json{{"instance_types", PublicList(state_->instance_types)}});
}

// Copies only the records, because Paged takes a flat list of Json; the repositories of each
// integration stay out of the listing.
Reply Platform::ListIntegrations(Call& c) {
    std::vector<Json> recs;
    for (const Integration& in : c.project->integrations) recs.push_back(in.rec);
    return Paged(c, "integrations", recs);
}

Reply Platform::ListRegistries(Call& c) {
    return Paged(c, "container_registries", c.project->registries);
}

Reply Platform::ListBuilders(Call& c) {
    // A project with its own list, even an empty one, does not see the account-wide builders.
    return Paged(c, "buildpack_builders", c.project->BuildersOr(state_->builders));
}

// Sends all repositories in one reply, without the paging that the integrations listing has.
Reply Platform::ListRepositories(Call& c) {
    Integration* in = FindById(c.project->integrations, c.args[0]);
    if (!in) return ErrorReply(404, "integration " + Quote(c.args[0]) + " not found");
    Json list = Json::array();
    for (const Repo& r : in->repos) list.push_back(Public(r.rec));
    return JsonReply(200, Json{{"repositories", list}});
}

Reply Platform::ListBranches(Call& c) {
    Integration* in = FindById(c.project->integrations, c.args[0]);
    if (!in) return ErrorReply(404, "integration " + Quote(c.args[0]) + " not found");
    // Searched only within the integration just found, so a repository ID that belongs to another
    // integration gets the 404.
    Repo* r = FindById(in->repos, c.args[1]);
    if (!r) return ErrorReply(404, "repository " + Quote(c.args[1]) + " not found");
    return JsonReply(200, Json{{"branches", PublicList(r->branches)}});
}

// Applications come in stored order, and CreateApp appends, so new ones are last. Env variables,
// domains and deployments live beside the record and are not listed.
Reply Platform::ListApps(Call& c) {
    std::vector<Json> recs;
    for (const App& a : c.project->apps) recs.push_back(a.rec);
    return Paged(c, "applications", recs);
}

Reply Platform::GetApp(Call& c) {
    // The macro declares app and returns from this handler when nothing matches, so app is not
    // null after it.
    FIND_APP(app);
    return JsonReply(200, Json{{"application", Public(app->rec)}});
}

Reply Platform::DeleteApp(Call& c) {
    FIND_APP(app);
    auto& apps = c.project->apps;
    // app points into the vector, so subtracting data() gives its index: 2 for the third
    // application. Erasing also drops its env variables, domains and deployments, and leaves app
    // unusable.
    apps.erase(apps.begin() + (app - apps.data()));
    return NoContent();
}

// Collects every error it can find before replying, and touches the project only once there are
// none. The looked-up records are kept as pointers, so the names stored later come from the same
// lookups that validated the IDs.
Reply Platform::CreateApp(Call& c) {
    if (auto bad = ParseBody(c, true)) return *bad;
    Fields f(c.body);
    // An absent field and an empty one are treated alike from here on, so the checks below only
    // test for empty.
    std::string name = f.Text("name").value_or("");
    std::string strategy = f.Text("deployment_strategy").value_or("");
    std::string region_id = f.Text("region_id").value_or("");
    std::string type_id = f.Text("instance_type_id").value_or("");
    std::string integration_id = f.Text("integration_id").value_or("");
    std::string repo_id = f.Text("repository_id").value_or("");
    std::string branch_id = f.Text("branch_id").value_or("");
    std::string builder_id = f.Text("buildpack_builder_id").value_or("");
    std::string registry_id = f.Text("container_registry_id").value_or("");
    std::string image_name = f.Text("image_name").value_or("");
    std::string image_tag = f.Text("image_tag").value_or("");
    std::string prepend_dir = f.Text("prepend_dir").value_or("");
    std::string health_path = f.Text("health_check_path").value_or("");
    (void)f.Text("plan_id");
    // Stays optional so that an absent amount, which becomes 1 further down, differs from an
    // explicit 0, which is refused.
    std::optional<int64_t> amount = f.Integer("instance_amount");
    // Must follow the last read through f, since errors it records later would not reach errs.
    std::vector<std::string> errs = std::move(f.errors);
    Project& p = *c.project;

    // Catches an empty name as well as one of only spaces and tabs. The name is not trimmed when
    // stored.
    if (name.find_first_not_of(" \t") == std::string::npos) errs.push_back("name can't be blank");
    // Names are unique within the project regardless of case, so "API" clashes with "api". An
    // empty name is skipped, having been reported already.
    for (const App& a : p.apps)
        if (!name.empty() && Lower(Str(a.rec, "name")) == Lower(name)) {
            errs.push_back("name has already been taken");
            break;
        }
    // region and itype stay null only where an error was added, which is why they can be
    // dereferenced once errs is known to be empty.
    const Json* region = nullptr;
    if (region_id.empty()) {
        errs.push_back("region_id can't be blank");
    } else if (!(region = FindById(state_->regions, region_id))) {
        errs.push_back("region_id " + Quote(region_id) + " is not a known region");
    }
    const Json* itype = nullptr;
    if (type_id.empty()) {
        errs.push_back("instance_type_id can't be blank");
    } else if (!(itype = FindById(state_->instance_types, type_id))) {
        errs.push_back("instance_type_id " + Quote(type_id) + " is not a known instance type");
    }
    if (amount && (*amount < 1 || *amount > 10))
        errs.push_back("instance_amount must be between 1 and 10");

    // These stay null when the strategy does not use them, so each is tested before its name is
    // stored.
    Integration* integ = nullptr;
    Repo* repo = nullptr;
    const Json* branch = nullptr;
    const Json* registry = nullptr;
    if (strategy.empty()) {
        errs.push_back("deployment_strategy can't be blank");
    } else if (strategy == "dockerfile" || strategy == "buildpacks") {
        if (integration_id.empty()) {
            errs.push_back("integration_id is required for the " + strategy + " strategy");
        } else if (!(integ = FindById(p.integrations, integration_id))) {
            errs.push_back("integration_id " + Quote(integration_id) +
                           " is not an integration of this project");
        } else if (Str(integ->rec, "service_type") != "vantyx") {
            // Only integrations whose service_type is not "vantyx" need a repository and branch.
            // For "vantyx" both IDs are ignored, even if sent, and the record gets neither
            // _repository nor _branch.
            if (repo_id.empty()) {
                errs.push_back("repository_id is required for this integration");
            } else if (!(repo = FindById(integ->repos, repo_id))) {
                errs.push_back("repository_id " + Quote(repo_id) + " is not a known repository");
            }
            // A missing branch_id is reported in any case, but an unknown one only when the
            // repository was found, as there is no branch list to search otherwise.
            if (branch_id.empty()) {
                errs.push_back("branch_id is required for this integration");
            } else if (repo && !(branch = FindById(repo->branches, branch_id))) {
                errs.push_back("branch_id " + Quote(branch_id) +
                               " is not a branch of the repository");
            }
        }
        // Stands outside the integration checks, so a bad integration and a bad builder are
        // reported together.
        if (strategy == "buildpacks") {
            if (builder_id.empty()) {
                errs.push_back("buildpack_builder_id is required for the buildpacks strategy");
            } else if (!FindById(p.BuildersOr(state_->builders), builder_id)) {
                errs.push_back("buildpack_builder_id " + Quote(builder_id) +
                               " is not a known builder");
            }
        }
    } else if (strategy == "prebuilt_image") {
        if (registry_id.empty()) {
            errs.push_back("container_registry_id is required for the prebuilt_image strategy");
        } else if (!(registry = FindById(p.registries, registry_id))) {
            errs.push_back("container_registry_id " + Quote(registry_id) +
                           " is not a registry of this project");
        }
        // Only the name is required; image_tag may be left out, and then no _image_tag is stored.
        if (image_name.empty())
            errs.push_back("image_name is required for the prebuilt_image strategy");
    } else {
        errs.push_back("deployment_strategy must be one of dockerfile, buildpacks, prebuilt_image");
    }
    // Nothing has been changed up to here. Past this line region and itype are set.
    if (!errs.empty()) return Invalid(errs);

    std::string now = FormatTime(c.now);
    // Json is an ordered_json, so the record keeps its fields in the order they are set here.
    Json rec;
    rec["id"] = NewId();
    rec["name"] = name;
    rec["slug"] = Slugify(name);
    rec["status"] = "created";
    rec["state"] = "idle";
    rec["gen"] = 0;
    rec["deployment_strategy"] = strategy;
    rec["region_name"] = Str(*region, "name");
    rec["instance_amount"] = amount.value_or(1);
    rec["created_at"] = now;
    rec["updated_at"] = now;
    // Names are copied instead of IDs, so the record does not depend on the looked-up entries
    // afterwards.
    rec["_instance_type"] = Str(*itype, "name");
    if (integ) rec["_integration_service"] = Str(integ->rec, "service_type");
    if (repo) {
        std::string full = Str(repo->rec, "full_name");
        rec["_repository"] = full.empty() ? Str(repo->rec, "name") : full;
    }
    if (branch) rec["_branch"] = Str(*branch, "name");
    // A builder is only checked for buildpacks; other strategies may carry any value.
    if (const Json* b = FindById(p.BuildersOr(state_->builders), builder_id))
        rec["_builder"] = Str(*b, "name");
    if (registry) rec["_registry_host"] = Str(*registry, "hostname");
    // Stored whenever sent, whatever the strategy; a missing key means the field was absent or
    // empty.
    if (!image_name.empty()) rec["_image_name"] = image_name;
    if (!image_tag.empty()) rec["_image_tag"] = image_tag;
    if (!health_path.empty()) rec["_health_check_path"] = health_path;
    if (!prepend_dir.empty()) rec["_prepend_dir"] = prepend_dir;

    App app;
    app.rec = std::move(rec);
    // May reallocate the vector, which invalidates pointers to the project's other applications.
    // app has been moved from, so the reply reads the stored copy through back().
    p.apps.push_back(std::move(app));
    return JsonReply(201, Json{{"application", Public(p.apps.back().rec)}});
}

}  // namespace sandbox

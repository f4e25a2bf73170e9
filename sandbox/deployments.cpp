// Deployments: how they move on the clock, the log they write as they go, and their
// handlers. The clock also completes the verification of domains.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "model.h"
#include "platform.h"
#include "wire.h"

namespace sandbox {

namespace {

// A sha shorter than seven characters, even an empty one, comes back whole.
std::string Short(const std::string& sha) {
    return sha.substr(0, 7);
}

const char* const kCommitMessages[] = {
    "Fix rounding of cart totals for multi-currency orders",
    "Add /healthz endpoint for the load balancer",
    "Bump dependencies to their latest patch releases",
    "Serve static assets with long-lived cache headers",
    "Refactor session handling into its own module",
    "Log slow queries above 200 ms",
};

// Maps the whole part of a plan's progress to a status. Stage 2 is the last one for a failing
// deployment and a middle one otherwise, so the same number gives "failed" or "deploying".
const char* StageStatus(int stage, bool fails) {
    switch (stage) {
        case 0:
            return "queued";
        case 1:
            return "building";
        case 2:
            return fails ? "failed" : "deploying";
        default:
            return "available";
    }
}

// The log a deployment writes as it moves: build lines in stage 1, release lines in
// stage 2, the final line at 3 (or the failure at 2).
std::vector<PlannedLine> PlanLines(const Json& app, const Json& dep, bool fails) {
    std::string strategy = Str(app, "deployment_strategy");
    std::string slug = Str(app, "slug");
    // A record without a slug gets one made from its name, as the repository and image defaults
    // below are built on it.
    if (slug.empty()) slug = Slugify(Str(app, "name"));
    std::string sha = Str(dep, "git_sha");
    std::string number = std::to_string(Int(dep, "deploy_number", 0));
    std::string repo = Str(app, "_repository");
    if (repo.empty()) repo = "vantyx-git/" + slug;
    std::string branch = Str(app, "_branch");
    if (branch.empty()) branch = "main";
    std::string image = Str(dep, "image_reference");
    // Builds from source made by CreateDeployment carry no image_reference, so their image is
    // named after the slug and the first seven characters of the sha.
    if (image.empty()) image = "registry.vantyx.example/" + slug + ":" + Short(sha);

    std::vector<std::pair<std::string, std::string>> build;
    std::vector<std::pair<std::string, std::string>> failure;
    if (strategy == "prebuilt_image") {
        // Splits at the last colon, so a port in the registry host stays with the name:
        // "host:5000/shop:1.4" gives "host:5000/shop" and "1.4".
        std::string name = image.substr(0, image.rfind(':'));
        std::string tag = image.substr(image.rfind(':') + 1);
        build = {
            {"info", "Pulling " + image},
            {"info", tag + ": Pulling from " + name},
            {"info",
             "Digest: sha256:9b2f4c1e7d0a3f58c6e1b2a4d7f09e3c5b8a1d2e4f6071829a3b4c5d6e7f8091"},
            {"info", "Status: Downloaded newer image for " + image}};
        failure = {{"error", "Error response from daemon: manifest for " + image + " not found"},
                   {"error", "==> Build failed"}};
    } else {
        build.push_back({"info", "Cloning " + repo + " at " + branch + " (" + Short(sha) + ")"});
        if (strategy == "buildpacks") {
            std::string builder = Str(app, "_builder");
            build.insert(build.end(),
                         {{"info", "Using builder " + (builder.empty() ? "default" : builder)},
                          {"info", "===> DETECTING"},
                          {"info", "vantyx/nodejs-engine 3.2.1"},
                          {"info", "vantyx/npm-install   1.4.0"},
                          {"info", "===> BUILDING"},
                          {"info", "Installing Node.js 20.11.1"},
                          {"info", "Running 'npm ci --omit=dev'"},
                          {"info", "added 214 packages in 8s"},
                          {"info", "===> EXPORTING"},
                          {"info", "Saving " + image}});
        } else {
            build.insert(build.end(), {{"info", "Step 1/6 : FROM node:20-alpine"},
                                       {"info", "Step 2/6 : WORKDIR /app"},
                                       {"info", "Step 3/6 : COPY package*.json ./"},
                                       {"info", "Step 4/6 : RUN npm ci --omit=dev"},
                                       {"info", "added 214 packages in 8s"},
                                       {"info", "Step 5/6 : COPY . ."},
                                       {"info", "Step 6/6 : CMD [\"node\", \"server.js\"]"},
                                       {"info", "Successfully built " + Short(sha) + "e41b9c"},
                                       {"info", "Pushing " + image}});
        }
        failure = {{"error", "npm ERR! code ERESOLVE"},
                   {"error", "npm ERR! could not resolve the dependency tree"},
                   {"error", "ERROR: build step 'npm ci --omit=dev' exited with code 1"},
                   {"error", "==> Build failed"}};
    }
    // "_log_lines": a build that writes that many more lines (long-log benchmarks).
    int64_t extra = std::max<int64_t>(0, Int(app, "_log_lines", 0));
    // The extra lines join the build before its size is taken, so they share stage 1 with the
    // others and make it denser, not longer.
    for (int64_t i = 1; i <= extra; ++i)
        build.push_back({"info", "[" + std::to_string(i) + "/" + std::to_string(extra) +
                                     "] Compiling src/module_" + std::to_string(i) + ".c"});
    // A missing, zero or negative amount still releases one instance.
    int64_t instances = std::max<int64_t>(1, Int(app, "instance_amount", 1));
    std::string where = Str(app, "region_name");
    std::string itype = Str(app, "_instance_type");
    std::string health = Str(app, "_health_check_path");
    if (health.empty()) health = "/";
    std::vector<std::pair<std::string, std::string>> release = {
        {"info", "==> Releasing deployment #" + number},
        {"info", "Scheduling " + std::to_string(instances) + " instance(s)" +
                     (itype.empty() ? "" : " of " + itype) +
                     (where.empty() ? "" : " in " + where)}};
    for (int64_t i = 1; i <= instances; ++i)
        release.push_back({"info", "Instance " + std::to_string(i) + "/" +
                                       std::to_string(instances) + " started"});
    release.push_back({"info", "Health check on " + health + " passed"});
    release.push_back({"info", "Switching traffic to deployment #" + number});

    std::vector<PlannedLine> out;
    out.push_back(
        {0.0, "info", "==> Deployment #" + number + " queued (" + Str(dep, "trigger") + ")"});
    size_t n = build.size();
    // A failing build stops after 60 percent of its lines, but shows at least one. The Dockerfile
    // build has 10 lines, so 6 appear before the error; the prebuilt one has 4, so 2 appear.
    size_t shown = fails ? std::max<size_t>(1, n * 6 / 10) : n;
    for (size_t i = 0; i < shown; ++i)
        out.push_back({1.0 + static_cast<double>(i) / static_cast<double>(n), build[i].first,
                       build[i].second});
    if (fails) {
        // The whole failure is due at 2.0, the moment the status turns to "failed", and nothing of
        // the release follows.
        for (const auto& [lvl, body] : failure) out.push_back({2.0, lvl, body});
        return out;
    }
    // The same spreading over stage 2: the first line is due at 2.0 and the last one before 3.0,
    // ahead of the final line.
    for (size_t i = 0; i < release.size(); ++i)
        out.push_back({2.0 + static_cast<double>(i) / static_cast<double>(release.size()),
                       release[i].first, release[i].second});
    out.push_back({3.0, "info", "==> Deployment #" + number + " is live"});
    return out;
}

}  // namespace

// Brings one deployment up to now. Progress is worked out afresh from the plan's start, in units
// of step_ms, so the result does not depend on how often this runs: one late call writes the same
// lines with the same times as many early ones. A deployment without a plan has settled and is
// left alone.
void Platform::Advance(App& app, Deployment& dep, Time now) {
    if (!dep.plan) return;
    auto& p = *dep.plan;
    double elapsed_ms = std::chrono::duration<double, std::milli>(now - p.start).count();
    // A step of zero would divide by zero; it counts as a billion steps instead, so the deployment
    // runs through to its end on the first call.
    double steps = p.step_ms <= 0 ? 1e9 : elapsed_ms / static_cast<double>(p.step_ms);
    // Turns a position in the plan back into clock time, so that records carry the moment a thing
    // was due and not the moment it was noticed. With a step of 1500 ms, position 1.5 is 2250 ms
    // after the start.
    auto at = [&](double s) {
        return p.start +
               std::chrono::milliseconds(static_cast<int64_t>(s * static_cast<double>(p.step_ms)));
    };
    // emitted is kept in the plan between calls, so each line is written once, and a call after a
    // long pause catches up on all that are due.
    while (p.emitted < p.lines.size() && p.lines[p.emitted].at <= steps) {
        const PlannedLine& l = p.lines[p.emitted++];
        dep.logs.push_back(Json{{"id", NewId()},
                                {"body", l.body},
                                {"log_level", l.level},
                                {"created_at", FormatTime(at(l.at))}});
    }
    int final_stage = p.fails ? 2 : 3;
    // 1.7 steps is stage 1 and 7.2 steps is the final stage. The upper limit is tested before the
    // cast, so a huge step count is never converted to int; a clock behind the start gives stage
    // 0.
    int stage = steps >= final_stage ? final_stage : std::max(0, static_cast<int>(steps));
    // Stages can be skipped: if the first call comes after 3 steps, the status goes straight from
    // "queued" to "available".
    if (stage != p.stage) {
        p.stage = stage;
        dep.rec["status"] = StageStatus(stage, p.fails);
        dep.rec["updated_at"] = FormatTime(at(stage));
        // The application changes only when its deployment settles. gen goes up on success alone,
        // starting from 0 when the record has none, so a failed deployment leaves it as it was.
        if (stage == final_stage) {
            app.rec["status"] = p.fails ? "failed" : "running";
            app.rec["state"] = p.fails ? "degraded" : "active";
            if (!p.fails) app.rec["gen"] = Int(app.rec, "gen", 0) + 1;
            app.rec["updated_at"] = FormatTime(at(stage));
        }
    }
    // Dropping the plan makes later calls return at once. It has to come last, since p refers into
    // the plan.
    if (p.stage == final_stage && p.emitted == p.lines.size()) dep.plan.reset();
}

// Moves the whole state to the given time: the deployments of each application, then its domain
// verifications that have come due.
void Platform::Tick(Time now) {
    for (Project& p : state_->projects) {
        for (App& a : p.apps) {
            for (Deployment& d : a.deployments) Advance(a, d, now);
            // The step forward happens only for entries that are kept; for a finished one, erase
            // hands back the next position, as the erased iterator can no longer be used.
            for (auto it = a.verifying.begin(); it != a.verifying.end();) {
                if (it->second > now) {
                    ++it;
                    continue;
                }
                // An entry whose id matches no domain changes nothing and is still erased below.
                for (Json& dom : a.domains) {
                    if (Str(dom, "id") != it->first) continue;
                    std::string name = Str(dom, "name");
                    // AddDomain does not write _verify_fails, so for a domain added there the name
                    // decides: "shop.invalid" ends as "failed", "shop.example" as "active".
                    bool fails = Bool(dom, "_verify_fails") ||
                                 (name.size() >= 8 && name.ends_with(".invalid"));
                    dom["verified"] = !fails;
                    dom["status"] = fails ? "failed" : "active";
                }
                it = a.verifying.erase(it);
            }
        }
    }
}

// Answers newest first, the order in which CreateDeployment keeps the list.
Reply Platform::ListDeployments(Call& c) {
    FIND_APP(app);
    size_t limit = app->deployments.size();
    if (auto it = c.query.find("limit"); it != c.query.end()) {
        auto v = ParsePositive(it->second);
        if (!v) return Invalid({"limit must be a positive integer"});
        // A limit above the number of deployments is cut to it, keeping the loop below in range:
        // 50 with 3 deployments gives 3.
        limit = std::min(limit, static_cast<size_t>(*v));
    }
    Json list = Json::array();
    for (size_t i = 0; i < limit; ++i) list.push_back(Public(app->deployments[i].rec));
    return JsonReply(200, Json{{"deployments", list}});
}

// Gives the lines Advance has written so far, not the whole plan, so a client that asks again sees
// the log grow.
Reply Platform::GetLogs(Call& c) {
    FIND_APP(app);
    Deployment* dep = nullptr;
    for (Deployment& d : app->deployments)
        if (Str(d.rec, "id") == c.args[1]) dep = &d;
    if (!dep) return ErrorReply(404, "deployment " + Quote(c.args[1]) + " not found");
    return JsonReply(200, Json{{"logs", dep->logs}});
}

// Records a deployment and plans its whole course at once; Advance then plays the plan out as time
// passes. The request may name a deployment to repeat, ask for the latest one again, or give
// neither and start a fresh one. Mistakes in the fields are gathered and answered together, before
// anything in the application changes.
Reply Platform::CreateDeployment(Call& c) {
    FIND_APP(app);
    if (auto bad = ParseBody(c, false)) return *bad;
    Fields f(c.body);
    std::string redeploy = f.Text("deployment_id").value_or("");
    std::string image_tag = f.Text("image_tag").value_or("");
    bool last = f.Boolean("last_deployment").value_or(false);
    // Taken after the last field is read, so that it holds what all three reads reported.
    std::vector<std::string> errs = std::move(f.errors);
    bool prebuilt = Str(app->rec, "deployment_strategy") == "prebuilt_image";

    // Points into the application's own list, so it may be used only until the new deployment is
    // inserted there.
    const Deployment* source = nullptr;
    // deployment_id wins: when it is given, last_deployment is not looked at.
    if (!redeploy.empty()) {
        for (const Deployment& d : app->deployments)
            if (Str(d.rec, "id") == redeploy) source = &d;
        if (!source)
            errs.push_back("deployment_id " + Quote(redeploy) +
                           " is not a deployment of this application");
    } else if (last) {
        if (app->deployments.empty())
            errs.push_back("there is no previous deployment to redeploy");
        else
            source = &app->deployments.front();
    }
    if (!image_tag.empty() && !prebuilt)
        errs.push_back("image_tag is only accepted for prebuilt_image applications");
    if (!errs.empty()) return Invalid(errs);

    // One more than the highest number in use, whatever the order of the list: 5 and 7 give 8, and
    // an empty list gives 1.
    int64_t number = 0;
    for (const Deployment& d : app->deployments)
        number = std::max(number, Int(d.rec, "deploy_number", 0));
    ++number;

    Json rec;
    rec["id"] = NewId();
    rec["status"] = "queued";
    rec["deploy_number"] = number;
    if (source) {
        // Copies just the keys the source has: operator[] on a const record cannot add a missing
        // one, so contains is asked first.
        for (const char* k : {"git_sha", "commit_message", "image_reference"})
            if (source->rec.contains(k)) rec[k] = source->rec[k];
        rec["trigger"] = "redeploy";
    } else if (prebuilt) {
        std::string name = Str(app->rec, "_image_name");
        if (name.empty()) name = Str(app->rec, "slug");
        std::string host = Str(app->rec, "_registry_host");
        // The tag comes from the request, else from the application, else is "latest". Host
        // "host:5000", name "shop" and no tag give "host:5000/shop:latest"; without a host the
        // slash goes too.
        std::string tag = image_tag;
        if (tag.empty()) tag = Str(app->rec, "_image_tag");
        if (tag.empty()) tag = "latest";
        rec["image_reference"] = (host.empty() ? "" : host + "/") + name + ":" + tag;
        rec["trigger"] = "cli";
    } else {
        rec["git_sha"] = RandomHex(40);
        rec["commit_message"] = kCommitMessages[Random() % std::size(kCommitMessages)];
        rec["trigger"] = "cli";
    }
    // Repeating a prebuilt deployment with a new tag keeps its image and replaces what follows the
    // last colon: "host:5000/shop:1.4" with tag "1.5" becomes "host:5000/shop:1.5".
    if (source && prebuilt && !image_tag.empty()) {
        std::string ref = Str(rec, "image_reference");
        rec["image_reference"] = ref.substr(0, ref.rfind(':')) + ":" + image_tag;
    }
    rec["created_at"] = FormatTime(c.now);
    rec["updated_at"] = FormatTime(c.now);

    // The outcome is fixed here from the application's record, so changing _deploy_outcome later
    // affects the next deployment and not this one.
    bool fails = Str(app->rec, "_deploy_outcome") == "failed";
    Deployment dep;
    // PlanLines reads the number, sha, image and trigger from rec, so the plan must be made before
    // rec is moved away on the next line.
    dep.plan = Deployment::Plan{c.now, settings_.step_ms, fails, PlanLines(app->rec, rec, fails)};
    dep.rec = std::move(rec);
    // Inserted at the front to keep the newest first, which ListDeployments and last_deployment
    // rely on. This ends the use of source, since inserting moves the elements.
    app->deployments.insert(app->deployments.begin(), std::move(dep));
    // Stands until Advance reaches the final stage and sets "running" or "failed".
    app->rec["status"] = "deploying";
    app->rec["updated_at"] = FormatTime(c.now);
    return JsonReply(201, Json{{"deployment", Public(app->deployments.front().rec)}});
}

}  // namespace sandbox

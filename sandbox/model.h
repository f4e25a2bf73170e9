#pragma once
// The state the platform keeps, and the call that carries one request through its
// handlers. Only the files that implement Platform see it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "wire.h"

namespace sandbox {

struct PlannedLine {
    double at;  // in steps after the start of the deployment
    std::string level;
    std::string body;
};

struct Platform::Deployment {
    Json rec;
    std::vector<Json> logs;
    // Present while a deployment made through the API is still moving.
    struct Plan {
        Time start;
        int64_t step_ms = 0;
        bool fails = false;
        std::vector<PlannedLine> lines;
        size_t emitted = 0;
        int stage = 0;
    };
    std::optional<Plan> plan;
};

struct Platform::App {
    Json rec;
    std::vector<Json> env;
    std::vector<Json> domains;
    std::map<std::string, Time> verifying;  // domain id -> when the check completes
    std::vector<Deployment> deployments;    // newest first
};

struct Platform::Repo {
    Json rec;
    std::vector<Json> branches;
};

struct Platform::Integration {
    Json rec;
    std::vector<Repo> repos;
};

struct Platform::Project {
    Json rec;
    std::vector<App> apps;
    std::vector<Integration> integrations;
    std::vector<Json> registries;
    // The project's own builders, in place of the account-wide list.
    std::optional<std::vector<Json>> builders;

    std::vector<Json>& BuildersOr(std::vector<Json>& shared) {
        return builders ? *builders : shared;
    }
};

struct Platform::CliToken {
    Time created;
    bool authorized = false;
    std::string api_key;  // set at the first successful check
};

struct Platform::State {
    Json user = Json::object();
    std::vector<std::string> api_tokens;
    std::vector<Json> regions;
    std::vector<Json> instance_types;
    std::vector<Json> builders;
    std::vector<Project> projects;
    std::map<std::string, CliToken> cli_tokens;
};

struct Platform::Call {
    Call(const Request& r, Time t) : req(r), now(t) {}

    const Request& req;
    Time now;
    std::vector<std::string> seg;                   // decoded path segments
    std::multimap<std::string, std::string> query;  // decoded
    std::vector<std::string> args;                  // the segments matched by "*"
    Project* project = nullptr;
    Json body;  // the parsed request body, for handlers that take one
};

// An application of the call's project by ID or UUID, or the 404 reply.
#define FIND_APP(var)                                                             \
    App* var = nullptr;                                                           \
    for (App & a_ : c.project->apps) {                                            \
        if (Str(a_.rec, "id") == c.args[0] ||                                     \
            (!Str(a_.rec, "uuid").empty() && Str(a_.rec, "uuid") == c.args[0])) { \
            var = &a_;                                                            \
            break;                                                                \
        }                                                                         \
    }                                                                             \
    if (!var) return ErrorReply(404, "application " + Quote(c.args[0]) + " not found")

}  // namespace sandbox

#pragma once
// The platform model behind vantyx-sandbox: accounts, projects, applications and their
// deployments, env variables and domains, the CLI-token login and the release origin.
// It answers one request at a time (Handle) with no knowledge of sockets, so that it can
// be driven in-process by tests; server.h puts it behind HTTP.
//
// State lives in memory and is guarded by one mutex. Deployments advance lazily: every
// request first moves each running deployment to where the clock says it is.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

using Json = nlohmann::ordered_json;
using Time = std::chrono::system_clock::time_point;
using WallClock = std::function<Time()>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Knobs that tests and demos turn; all can be changed at run time (Configure).
struct Settings {
    int64_t step_ms = 1500;  // time a deployment spends in each stage; 0 = instant
    int64_t page_size = 10;  // records per page of the paged listings
    // Where the paged listings put their pagination fields: "flat" (directly in "meta"),
    // "nested" ("meta"."pagination") or "none" (no "meta" at all).
    std::string pagination = "flat";
    int64_t token_ttl_ms = 10 * 60 * 1000;  // CLI login tokens turn "invalid" after this
};

struct Request {
    std::string method;
    std::string target;  // path and query exactly as received, escapes intact
    HeaderList headers;  // names in lower case
    std::string body;

    // Value of the header (name in lower case), "" when absent.
    std::string Header(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string content_type;
    std::string body;
    HeaderList headers;
};

// The decoded segments of a raw path. It is split at "/" before decoding, so that an
// escaped slash stays inside its segment; empty segments (doubled or trailing slashes)
// are dropped.
std::vector<std::string> SplitPath(std::string_view path);

// The built-in seed (fixtures/default.json).
std::string_view DefaultFixture();

class Platform {
  public:
    Platform(Settings settings, WallClock clock, std::string releases_dir);
    ~Platform();

    // Replaces the whole state with the fixture's. On error the state is unchanged.
    std::expected<void, std::string> Load(std::string_view fixture_json);
    // Back to the seed: the fixture given first to Load (later ones replace the state,
    // not the seed, so that a test's own fixture never outlives the test).
    void Reset();

    Reply Handle(const Request& req);

    // Same as a browser visiting the dashboard page of the token. An error text when
    // the token is unknown or expired.
    std::expected<void, std::string> Authorize(const std::string& token);

    Settings settings() const;
    // Applies the members of patch ("step_ms", "page_size", "pagination",
    // "token_ttl_ms"); an error text names the first bad member, nothing is applied then.
    std::expected<Settings, std::string> Configure(const Json& patch);
    static Json SettingsJson(const Settings& s);

    // A release file served from memory, in front of the releases directory.
    void PutRelease(const std::string& name, std::string content);
    // Stops serving a release file from memory (the releases directory still may).
    void DeleteRelease(const std::string& name);
    // Forgets every release file served from memory (a reset does this).
    void ClearReleases();

    // The whole state, for debugging (GET /_sandbox/state).
    Json Dump();

    struct Call;  // one request on its way through the handlers
    struct Deployment;
    struct App;
    struct Repo;
    struct Integration;
    struct Project;
    struct CliToken;
    struct State;

  private:
    Reply Route(Call& c);
    void Tick(Time now);

    Reply GetUser(Call& c);
    Reply ListProjects(Call& c);
    Reply ListRegions(Call& c);
    Reply ListInstanceTypes(Call& c);
    Reply ListApps(Call& c);
    Reply CreateApp(Call& c);
    Reply GetApp(Call& c);
    Reply DeleteApp(Call& c);
    Reply ListDeployments(Call& c);
    Reply CreateDeployment(Call& c);
    Reply GetLogs(Call& c);
    Reply ListDomains(Call& c);
    Reply AddDomain(Call& c);
    Reply VerifyDomain(Call& c);
    Reply RemoveDomain(Call& c);
    Reply ListEnv(Call& c);
    Reply CreateEnv(Call& c);
    Reply UpdateEnv(Call& c);
    Reply DeleteEnv(Call& c);
    Reply ListIntegrations(Call& c);
    Reply ListRepositories(Call& c);
    Reply ListBranches(Call& c);
    Reply ListRegistries(Call& c);
    Reply ListBuilders(Call& c);
    Reply CreateCliToken(Call& c);
    Reply PollCliToken(Call& c);
    Reply CheckCliToken(Call& c);
    Reply DashboardPage(Call& c);
    Reply ReleaseFile(Call& c);

    Reply Paged(Call& c, const char* root, const std::vector<Json>& records);
    void Advance(App& app, Deployment& dep, Time now);
    uint64_t Random();
    std::string NewId();
    std::string RandomHex(size_t n);

    mutable std::mutex mu_;
    Settings settings_;
    WallClock clock_;
    std::string releases_dir_;
    std::string seed_;
    std::unique_ptr<State> state_;
    std::map<std::string, std::string> releases_;
    uint64_t rng_state_;
};

}  // namespace sandbox

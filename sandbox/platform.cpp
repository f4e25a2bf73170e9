#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace sandbox {

// ---------------------------------------------------------------------------------------
// State

namespace {

struct PlannedLine {
    double at;  // in steps after the start of the deployment
    std::string level;
    std::string body;
};

}  // namespace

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

// ---------------------------------------------------------------------------------------
// Helpers

namespace {

std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

int HexVal(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexVal(s[i + 1]);
            int lo = HexVal(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && s[i] == '+' ? ' ' : s[i]);
    }
    return out;
}

std::multimap<std::string, std::string> ParseQuery(std::string_view q) {
    std::multimap<std::string, std::string> out;
    size_t start = 0;
    while (start < q.size()) {
        size_t end = q.find('&', start);
        if (end == std::string_view::npos) end = q.size();
        std::string_view pair = q.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string_view k = pair.substr(0, eq);
            std::string_view v = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
            out.emplace(PercentDecode(k, true), PercentDecode(v, true));
        }
        start = end + 1;
    }
    return out;
}

std::string FormatTime(Time t) {
    using namespace std::chrono;
    int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    int frac = static_cast<int>(ms - secs * 1000);
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    return buf;
}

std::string Dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text in double quotes with JSON escapes, for messages that name what the client sent.
std::string Quote(const std::string& s) {
    return Dump(Json(s));
}

// The record as the API shows it: members starting with "_" are the sandbox's own.
Json Public(const Json& rec) {
    Json out = Json::object();
    for (auto it = rec.begin(); it != rec.end(); ++it) {
        if (!it.key().empty() && it.key()[0] == '_') continue;
        out[it.key()] = it.value();
    }
    return out;
}

Json PublicList(const std::vector<Json>& recs) {
    Json out = Json::array();
    for (const Json& r : recs) out.push_back(Public(r));
    return out;
}

Reply JsonReply(int status, const Json& body) {
    Reply r;
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.body = Dump(body);
    return r;
}

Reply ErrorReply(int status, const std::string& msg) {
    return JsonReply(status, Json{{"error", msg}});
}

Reply Invalid(const std::vector<std::string>& msgs) {
    return JsonReply(422, Json{{"errors", msgs}});
}

Reply NoContent() {
    Reply r;
    r.status = 204;
    return r;
}

Reply TextReply(int status, std::string content_type, std::string body) {
    Reply r;
    r.status = status;
    r.content_type = std::move(content_type);
    r.body = std::move(body);
    return r;
}

std::string Str(const Json& rec, const char* key) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Bool(const Json& rec, const char* key) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_boolean() && it->get<bool>();
}

int64_t Int(const Json& rec, const char* key, int64_t def) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_number_integer() ? it->get<int64_t>() : def;
}

std::optional<int64_t> ParsePositive(const std::string& s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    for (char ch : s)
        if (ch < '0' || ch > '9') return std::nullopt;
    int64_t v = std::stoll(s);
    if (v < 1) return std::nullopt;
    return v;
}

std::string Slugify(std::string_view name) {
    std::string out;
    for (char ch : name) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (std::isalnum(u)) {
            out.push_back(static_cast<char>(std::tolower(u)));
        } else if (!out.empty() && out.back() != '-') {
            out.push_back('-');
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "app" : out;
}

bool ValidHostname(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    size_t labels = 0;
    size_t start = 0;
    while (true) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        std::string_view label(name.data() + start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char ch : label) {
            unsigned char u = static_cast<unsigned char>(ch);
            if (!std::isalnum(u) && ch != '-') return false;
        }
        ++labels;
        if (end == name.size()) break;
        start = end + 1;
    }
    return labels >= 2;
}

// Reading of request bodies: collects type errors as 422 messages.
class Fields {
  public:
    explicit Fields(const Json& body) : body_(body) {}

    std::optional<std::string> Text(const char* key) {
        auto it = body_.find(key);
        if (it == body_.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) {
            errors.push_back(std::string(key) + " must be a string");
            return std::nullopt;
        }
        return it->get<std::string>();
    }
    std::optional<int64_t> Integer(const char* key) {
        auto it = body_.find(key);
        if (it == body_.end() || it->is_null()) return std::nullopt;
        if (!it->is_number_integer()) {
            errors.push_back(std::string(key) + " must be an integer");
            return std::nullopt;
        }
        return it->get<int64_t>();
    }
    std::optional<bool> Boolean(const char* key) {
        auto it = body_.find(key);
        if (it == body_.end() || it->is_null()) return std::nullopt;
        if (!it->is_boolean()) {
            errors.push_back(std::string(key) + " must be a boolean");
            return std::nullopt;
        }
        return it->get<bool>();
    }

    std::vector<std::string> errors;

  private:
    const Json& body_;
};

// Fixture parsing. Errors are thrown as FixtureError and turned into a text by Load.
struct FixtureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<Json> TakeList(Json& owner, const char* key, const std::string& where) {
    std::vector<Json> out;
    auto it = owner.find(key);
    if (it == owner.end()) return out;
    if (!it->is_array()) throw FixtureError(where + "." + key + " must be a list");
    size_t i = 0;
    for (Json& rec : *it) {
        std::string here = where + "." + key + "[" + std::to_string(i++) + "]";
        if (!rec.is_object()) throw FixtureError(here + " must be an object");
        auto id = rec.find("id");
        if (id == rec.end() || !id->is_string() || id->get<std::string>().empty())
            throw FixtureError(here + " needs a non-empty text \"id\"");
        out.push_back(std::move(rec));
    }
    owner.erase(key);
    return out;
}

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

}  // namespace

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(PercentDecode(path.substr(start, end - start), false));
        start = end + 1;
    }
    return out;
}

std::string Request::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return v;
    return "";
}

// ---------------------------------------------------------------------------------------
// Platform: loading, settings, admin

Platform::Platform(Settings settings, WallClock clock, std::string releases_dir)
    : settings_(std::move(settings)),
      clock_(std::move(clock)),
      releases_dir_(std::move(releases_dir)),
      state_(std::make_unique<State>()) {
    std::random_device rd;
    rng_state_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
}

Platform::~Platform() = default;

std::expected<void, std::string> Platform::Load(std::string_view fixture_json) {
    auto st = std::make_unique<State>();
    try {
        Json j = Json::parse(fixture_json);
        if (!j.is_object()) throw FixtureError("the fixture must be a JSON object");
        if (j.contains("user")) {
            if (!j["user"].is_object()) throw FixtureError("user must be an object");
            st->user = j["user"];
        }
        if (j.contains("api_tokens")) {
            if (!j["api_tokens"].is_array()) throw FixtureError("api_tokens must be a list");
            for (const Json& t : j["api_tokens"]) {
                if (!t.is_string() || t.get<std::string>().empty())
                    throw FixtureError("api_tokens must hold non-empty texts");
                st->api_tokens.push_back(t.get<std::string>());
            }
        }
        st->regions = TakeList(j, "regions", "fixture");
        st->instance_types = TakeList(j, "instance_types", "fixture");
        st->builders = TakeList(j, "buildpack_builders", "fixture");
        size_t pi = 0;
        for (Json& prec : TakeList(j, "projects", "fixture")) {
            std::string where = "projects[" + std::to_string(pi++) + "]";
            Project p;
            size_t ai = 0;
            for (Json& arec : TakeList(prec, "applications", where)) {
                std::string awhere = where + ".applications[" + std::to_string(ai++) + "]";
                App a;
                a.env = TakeList(arec, "env_variables", awhere);
                a.domains = TakeList(arec, "domains", awhere);
                size_t di = 0;
                for (Json& drec : TakeList(arec, "deployments", awhere)) {
                    Deployment d;
                    auto logs = drec.find("logs");
                    if (logs != drec.end()) {
                        if (!logs->is_array())
                            throw FixtureError(awhere + ".deployments[" + std::to_string(di) +
                                               "].logs must be a list");
                        for (Json& line : *logs) d.logs.push_back(std::move(line));
                        drec.erase("logs");
                    }
                    ++di;
                    d.rec = std::move(drec);
                    a.deployments.push_back(std::move(d));
                }
                a.rec = std::move(arec);
                p.apps.push_back(std::move(a));
            }
            size_t ii = 0;
            for (Json& irec : TakeList(prec, "integrations", where)) {
                std::string iwhere = where + ".integrations[" + std::to_string(ii++) + "]";
                Integration in;
                size_t ri = 0;
                for (Json& rrec : TakeList(irec, "repositories", iwhere)) {
                    Repo r;
                    r.branches = TakeList(rrec, "branches",
                                          iwhere + ".repositories[" + std::to_string(ri++) + "]");
                    r.rec = std::move(rrec);
                    in.repos.push_back(std::move(r));
                }
                in.rec = std::move(irec);
                p.integrations.push_back(std::move(in));
            }
            p.registries = TakeList(prec, "container_registries", where);
            if (prec.contains("buildpack_builders"))
                p.builders = TakeList(prec, "buildpack_builders", where);
            p.rec = std::move(prec);
            st->projects.push_back(std::move(p));
        }
    } catch (const FixtureError& e) {
        return std::unexpected(std::string("fixture: ") + e.what());
    } catch (const Json::exception& e) {
        return std::unexpected(std::string("fixture: ") + e.what());
    }
    std::lock_guard lock(mu_);
    state_ = std::move(st);
    // The first fixture is the seed that Reset returns to, whatever was loaded since.
    if (seed_.empty()) seed_ = std::string(fixture_json);
    return {};
}

void Platform::Reset() {
    std::string fixture;
    {
        std::lock_guard lock(mu_);
        fixture = seed_;
    }
    // It loaded before, so it loads again.
    (void)Load(fixture);
}

Settings Platform::settings() const {
    std::lock_guard lock(mu_);
    return settings_;
}

Json Platform::SettingsJson(const Settings& s) {
    return Json{{"step_ms", s.step_ms},
                {"page_size", s.page_size},
                {"pagination", s.pagination},
                {"token_ttl_ms", s.token_ttl_ms}};
}

std::expected<Settings, std::string> Platform::Configure(const Json& patch) {
    if (!patch.is_object()) return std::unexpected("settings must be a JSON object");
    std::lock_guard lock(mu_);
    Settings s = settings_;
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const std::string& k = it.key();
        const Json& v = it.value();
        if (k == "step_ms" || k == "page_size" || k == "token_ttl_ms") {
            if (!v.is_number_integer() || v.get<int64_t>() < 0 ||
                (k == "page_size" && v.get<int64_t>() < 1))
                return std::unexpected(k + " must be a " +
                                       (k == "page_size" ? "positive" : "non-negative") +
                                       " integer");
            int64_t n = v.get<int64_t>();
            (k == "step_ms" ? s.step_ms : k == "page_size" ? s.page_size : s.token_ttl_ms) = n;
        } else if (k == "pagination") {
            if (!v.is_string() || (v != "flat" && v != "nested" && v != "none"))
                return std::unexpected("pagination must be \"flat\", \"nested\" or \"none\"");
            s.pagination = v.get<std::string>();
        } else {
            return std::unexpected("unknown setting " + Quote(k));
        }
    }
    settings_ = s;
    return s;
}

void Platform::PutRelease(const std::string& name, std::string content) {
    std::lock_guard lock(mu_);
    releases_[name] = std::move(content);
}

void Platform::DeleteRelease(const std::string& name) {
    std::lock_guard lock(mu_);
    releases_.erase(name);
}

void Platform::ClearReleases() {
    std::lock_guard lock(mu_);
    releases_.clear();
}

std::expected<void, std::string> Platform::Authorize(const std::string& token) {
    std::lock_guard lock(mu_);
    auto it = state_->cli_tokens.find(token);
    if (it == state_->cli_tokens.end()) return std::unexpected("cli token not found");
    auto age = clock_() - it->second.created;
    if (age >= std::chrono::milliseconds(settings_.token_ttl_ms) && it->second.api_key.empty())
        return std::unexpected("cli token expired");
    it->second.authorized = true;
    return {};
}

Json Platform::Dump() {
    std::lock_guard lock(mu_);
    Time now = clock_();
    Tick(now);
    const State& st = *state_;
    Json out;
    out["settings"] = SettingsJson(settings_);
    out["user"] = st.user;
    out["api_tokens"] = st.api_tokens;
    Json tokens = Json::object();
    for (const auto& [tok, t] : st.cli_tokens) {
        bool expired = t.api_key.empty() &&
                       now - t.created >= std::chrono::milliseconds(settings_.token_ttl_ms);
        tokens[tok] = Json{{"created_at", FormatTime(t.created)},
                           {"authorized", t.authorized},
                           {"expired", expired},
                           {"api_key", t.api_key}};
    }
    out["cli_tokens"] = tokens;
    out["regions"] = st.regions;
    out["instance_types"] = st.instance_types;
    out["buildpack_builders"] = st.builders;
    Json projects = Json::array();
    for (const Project& p : st.projects) {
        Json pj = p.rec;
        Json apps = Json::array();
        for (const App& a : p.apps) {
            Json aj = a.rec;
            aj["env_variables"] = a.env;
            aj["domains"] = a.domains;
            Json deps = Json::array();
            for (const Deployment& d : a.deployments) {
                Json dj = d.rec;
                dj["logs"] = d.logs;
                if (d.plan) dj["_running"] = true;
                deps.push_back(std::move(dj));
            }
            aj["deployments"] = std::move(deps);
            apps.push_back(std::move(aj));
        }
        pj["applications"] = std::move(apps);
        Json ints = Json::array();
        for (const Integration& in : p.integrations) {
            Json ij = in.rec;
            Json repos = Json::array();
            for (const Repo& r : in.repos) {
                Json rj = r.rec;
                rj["branches"] = r.branches;
                repos.push_back(std::move(rj));
            }
            ij["repositories"] = std::move(repos);
            ints.push_back(std::move(ij));
        }
        pj["integrations"] = std::move(ints);
        pj["container_registries"] = p.registries;
        if (p.builders) pj["buildpack_builders"] = *p.builders;
        projects.push_back(std::move(pj));
    }
    out["projects"] = std::move(projects);
    return out;
}

uint64_t Platform::Random() {
    uint64_t z = (rng_state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::string Platform::RandomHex(size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    while (out.size() < n) {
        uint64_t r = Random();
        for (int i = 0; i < 16 && out.size() < n; ++i, r >>= 4) out.push_back(digits[r & 15]);
    }
    return out;
}

std::string Platform::NewId() {
    std::string h = RandomHex(32);
    h[12] = '4';                        // version 4
    h[16] = "89ab"[HexVal(h[16]) & 3];  // RFC 4122 variant
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20);
}

// ---------------------------------------------------------------------------------------
// Deployments on the clock

namespace {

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

}  // namespace

void Platform::Advance(App& app, Deployment& dep, Time now) {
    if (!dep.plan) return;
    auto& p = *dep.plan;
    double elapsed_ms = std::chrono::duration<double, std::milli>(now - p.start).count();
    double steps = p.step_ms <= 0 ? 1e9 : elapsed_ms / static_cast<double>(p.step_ms);
    auto at = [&](double s) {
        return p.start +
               std::chrono::milliseconds(static_cast<int64_t>(s * static_cast<double>(p.step_ms)));
    };
    while (p.emitted < p.lines.size() && p.lines[p.emitted].at <= steps) {
        const PlannedLine& l = p.lines[p.emitted++];
        dep.logs.push_back(Json{{"id", NewId()},
                                {"body", l.body},
                                {"log_level", l.level},
                                {"created_at", FormatTime(at(l.at))}});
    }
    int final_stage = p.fails ? 2 : 3;
    int stage = steps >= final_stage ? final_stage : std::max(0, static_cast<int>(steps));
    if (stage != p.stage) {
        p.stage = stage;
        dep.rec["status"] = StageStatus(stage, p.fails);
        dep.rec["updated_at"] = FormatTime(at(stage));
        if (stage == final_stage) {
            app.rec["status"] = p.fails ? "failed" : "running";
            app.rec["state"] = p.fails ? "degraded" : "active";
            if (!p.fails) app.rec["gen"] = Int(app.rec, "gen", 0) + 1;
            app.rec["updated_at"] = FormatTime(at(stage));
        }
    }
    if (p.stage == final_stage && p.emitted == p.lines.size()) dep.plan.reset();
}

void Platform::Tick(Time now) {
    for (Project& p : state_->projects) {
        for (App& a : p.apps) {
            for (Deployment& d : a.deployments) Advance(a, d, now);
            for (auto it = a.verifying.begin(); it != a.verifying.end();) {
                if (it->second > now) {
                    ++it;
                    continue;
                }
                for (Json& dom : a.domains) {
                    if (Str(dom, "id") != it->first) continue;
                    std::string name = Str(dom, "name");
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

// ---------------------------------------------------------------------------------------
// Routing

namespace {

enum class Access { kOpen, kUser, kProject };

struct RouteDef {
    const char* method;
    const char* pattern;  // segments joined by "/"; "*" matches any one segment
    Access access;
    Reply (Platform::*fn)(Platform::Call&);
};

bool MatchPattern(std::string_view pattern, const std::vector<std::string>& seg,
                  std::vector<std::string>& args) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = pattern.find('/', start);
        parts.push_back(pattern.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() != seg.size()) return false;
    std::vector<std::string> caught;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "*") {
            caught.push_back(seg[i]);
        } else if (parts[i] != seg[i]) {
            return false;
        }
    }
    args = std::move(caught);
    return true;
}

}  // namespace

Reply Platform::Handle(const Request& req) {
    std::lock_guard lock(mu_);
    Call c(req, clock_());
    Tick(c.now);
    std::string_view target = req.target;
    size_t q = target.find('?');
    c.seg = SplitPath(target.substr(0, q));
    if (q != std::string_view::npos) c.query = ParseQuery(target.substr(q + 1));
    Reply r = Route(c);
    r.headers.emplace_back("X-Request-Id", "req_" + RandomHex(20));
    return r;
}

Reply Platform::Route(Call& c) {
    using P = Platform;
    static const RouteDef routes[] = {
        {"GET", "v1/user", Access::kUser, &P::GetUser},
        {"GET", "v1/projects", Access::kUser, &P::ListProjects},
        {"GET", "v1/regions", Access::kUser, &P::ListRegions},
        {"GET", "v1/instance_types", Access::kUser, &P::ListInstanceTypes},
        {"GET", "v1/applications", Access::kProject, &P::ListApps},
        {"POST", "v1/applications", Access::kProject, &P::CreateApp},
        {"GET", "v1/applications/*", Access::kProject, &P::GetApp},
        {"DELETE", "v1/applications/*", Access::kProject, &P::DeleteApp},
        {"GET", "v1/applications/*/deployments", Access::kProject, &P::ListDeployments},
        {"POST", "v1/applications/*/deployments", Access::kProject, &P::CreateDeployment},
        {"GET", "v1/applications/*/deployments/*/logs", Access::kProject, &P::GetLogs},
        {"GET", "v1/applications/*/domains", Access::kProject, &P::ListDomains},
        {"POST", "v1/applications/*/domains", Access::kProject, &P::AddDomain},
        {"POST", "v1/applications/*/domains/*/verify", Access::kProject, &P::VerifyDomain},
        {"DELETE", "v1/applications/*/domains/*", Access::kProject, &P::RemoveDomain},
        {"GET", "v1/applications/*/env_variables", Access::kProject, &P::ListEnv},
        {"POST", "v1/applications/*/env_variables", Access::kProject, &P::CreateEnv},
        {"PATCH", "v1/applications/*/env_variables/*", Access::kProject, &P::UpdateEnv},
        {"DELETE", "v1/applications/*/env_variables/*", Access::kProject, &P::DeleteEnv},
        {"GET", "v1/integrations", Access::kProject, &P::ListIntegrations},
        {"GET", "v1/integrations/*/repositories", Access::kProject, &P::ListRepositories},
        {"GET", "v1/integrations/*/repositories/*/branches", Access::kProject, &P::ListBranches},
        {"GET", "v1/container_registries", Access::kProject, &P::ListRegistries},
        {"GET", "v1/buildpack_builders", Access::kProject, &P::ListBuilders},
        {"POST", "ui/v1/cli_tokens", Access::kOpen, &P::CreateCliToken},
        {"GET", "ui/v1/cli_tokens/*", Access::kOpen, &P::PollCliToken},
        {"GET", "ui/v1/cli_tokens/*/check", Access::kOpen, &P::CheckCliToken},
        {"GET", "auth/cli/*", Access::kOpen, &P::DashboardPage},
        {"GET", "*", Access::kOpen, &P::ReleaseFile},
    };

    std::string method = c.req.method == "HEAD" ? "GET" : c.req.method;
    const RouteDef* found = nullptr;
    bool path_known = false;
    for (const RouteDef& r : routes) {
        std::vector<std::string> args;
        if (!MatchPattern(r.pattern, c.seg, args)) continue;
        // The release-origin catch-all must not turn API paths into 405s.
        if (std::string_view(r.pattern) != "*") path_known = true;
        if (method != r.method) continue;
        found = &r;
        c.args = std::move(args);
        break;
    }
    if (!found) {
        if (path_known) return ErrorReply(405, "method not allowed");
        if (c.seg.empty()) {
            return TextReply(200, "text/plain; charset=utf-8",
                             "vantyx-sandbox: a local stand-in for the Vantyx platform API\n");
        }
        if (c.seg[0] == "v1" || c.seg[0] == "ui") return ErrorReply(404, "not found");
        return TextReply(404, "text/plain; charset=utf-8", "404 page not found\n");
    }

    if (found->access != Access::kOpen) {
        std::string auth = c.req.Header("authorization");
        if (auth.empty()) return ErrorReply(401, "missing API token");
        std::string token;
        if (auth.size() > 7 && Lower(auth.substr(0, 7)) == "bearer ") token = auth.substr(7);
        const auto& toks = state_->api_tokens;
        if (token.empty() || std::find(toks.begin(), toks.end(), token) == toks.end())
            return ErrorReply(401, "invalid API token");
    }
    if (found->access == Access::kProject) {
        std::string ref = c.req.Header("x-vantyx-project");
        bool from_header = !ref.empty();
        if (!from_header) ref = Str(state_->user, "current_project_id");
        if (ref.empty())
            return ErrorReply(400, "no project selected: send the X-Vantyx-Project header");
        for (Project& p : state_->projects) {
            if (Str(p.rec, "uuid") == ref || Str(p.rec, "id") == ref) {
                c.project = &p;
                break;
            }
        }
        if (!c.project) return ErrorReply(404, "project " + Quote(ref) + " not found");
    }
    return (this->*(found->fn))(c);
}

Reply Platform::Paged(Call& c, const char* root, const std::vector<Json>& records) {
    int64_t page = 1;
    int64_t per_page = settings_.page_size;
    std::vector<std::string> errs;
    if (auto it = c.query.find("page"); it != c.query.end()) {
        auto v = ParsePositive(it->second);
        if (!v) errs.push_back("page must be a positive integer");
        page = v.value_or(1);
    }
    if (auto it = c.query.find("per_page"); it != c.query.end()) {
        auto v = ParsePositive(it->second);
        if (!v || *v > 100) errs.push_back("per_page must be an integer from 1 to 100");
        per_page = v.value_or(per_page);
    }
    if (!errs.empty()) return Invalid(errs);
    int64_t total = static_cast<int64_t>(records.size());
    int64_t pages = std::max<int64_t>(1, (total + per_page - 1) / per_page);
    Json list = Json::array();
    for (int64_t i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i)
        list.push_back(Public(records[static_cast<size_t>(i)]));
    Json body;
    body[root] = std::move(list);
    Json pagination{{"per_page", per_page},
                    {"current_page", page},
                    {"total_pages", pages},
                    {"total_objects", total},
                    {"pages",
                     {{"first", 1},
                      {"last", pages},
                      {"prev", page > 1 ? Json(std::min(page - 1, pages)) : Json(nullptr)},
                      {"next", page < pages ? Json(page + 1) : Json(nullptr)}}}};
    if (settings_.pagination == "flat") {
        body["meta"] = std::move(pagination);
    } else if (settings_.pagination == "nested") {
        body["meta"] = Json{{"pagination", std::move(pagination)}};
    }
    return JsonReply(200, body);
}

// ---------------------------------------------------------------------------------------
// Handlers: account and catalogue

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

Reply Platform::ListIntegrations(Call& c) {
    std::vector<Json> recs;
    for (const Integration& in : c.project->integrations) recs.push_back(in.rec);
    return Paged(c, "integrations", recs);
}

Reply Platform::ListRegistries(Call& c) {
    return Paged(c, "container_registries", c.project->registries);
}

Reply Platform::ListBuilders(Call& c) {
    return Paged(c, "buildpack_builders", c.project->BuildersOr(state_->builders));
}

namespace {

template <typename T>
T* FindById(std::vector<T>& items, const std::string& id) {
    for (T& it : items) {
        if constexpr (std::is_same_v<T, Json>) {
            if (Str(it, "id") == id) return &it;
        } else {
            if (Str(it.rec, "id") == id) return &it;
        }
    }
    return nullptr;
}

}  // namespace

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
    Repo* r = FindById(in->repos, c.args[1]);
    if (!r) return ErrorReply(404, "repository " + Quote(c.args[1]) + " not found");
    return JsonReply(200, Json{{"branches", PublicList(r->branches)}});
}

// ---------------------------------------------------------------------------------------
// Handlers: applications

namespace {

// Reads the request body as a JSON object into c.body; a reply when it is refused.
std::optional<Reply> ParseBody(Platform::Call& c, bool required) {
    const std::string& text = c.req.body;
    bool blank = std::all_of(text.begin(), text.end(),
                             [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
    if (blank) {
        if (required) return ErrorReply(400, "request body must be a JSON object");
        c.body = Json::object();
        return std::nullopt;
    }
    try {
        c.body = Json::parse(text);
    } catch (const Json::exception&) {
        return ErrorReply(400, "request body is not valid JSON");
    }
    if (!c.body.is_object()) return ErrorReply(400, "request body must be a JSON object");
    return std::nullopt;
}

}  // namespace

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

Reply Platform::ListApps(Call& c) {
    std::vector<Json> recs;
    for (const App& a : c.project->apps) recs.push_back(a.rec);
    return Paged(c, "applications", recs);
}

Reply Platform::GetApp(Call& c) {
    FIND_APP(app);
    return JsonReply(200, Json{{"application", Public(app->rec)}});
}

Reply Platform::DeleteApp(Call& c) {
    FIND_APP(app);
    auto& apps = c.project->apps;
    apps.erase(apps.begin() + (app - apps.data()));
    return NoContent();
}

Reply Platform::CreateApp(Call& c) {
    if (auto bad = ParseBody(c, true)) return *bad;
    Fields f(c.body);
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
    std::optional<int64_t> amount = f.Integer("instance_amount");
    std::vector<std::string> errs = std::move(f.errors);
    Project& p = *c.project;

    if (name.find_first_not_of(" \t") == std::string::npos) errs.push_back("name can't be blank");
    for (const App& a : p.apps)
        if (!name.empty() && Lower(Str(a.rec, "name")) == Lower(name)) {
            errs.push_back("name has already been taken");
            break;
        }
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
            if (repo_id.empty()) {
                errs.push_back("repository_id is required for this integration");
            } else if (!(repo = FindById(integ->repos, repo_id))) {
                errs.push_back("repository_id " + Quote(repo_id) + " is not a known repository");
            }
            if (branch_id.empty()) {
                errs.push_back("branch_id is required for this integration");
            } else if (repo && !(branch = FindById(repo->branches, branch_id))) {
                errs.push_back("branch_id " + Quote(branch_id) +
                               " is not a branch of the repository");
            }
        }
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
        if (image_name.empty())
            errs.push_back("image_name is required for the prebuilt_image strategy");
    } else {
        errs.push_back("deployment_strategy must be one of dockerfile, buildpacks, prebuilt_image");
    }
    if (!errs.empty()) return Invalid(errs);

    std::string now = FormatTime(c.now);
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
    if (!image_name.empty()) rec["_image_name"] = image_name;
    if (!image_tag.empty()) rec["_image_tag"] = image_tag;
    if (!health_path.empty()) rec["_health_check_path"] = health_path;
    if (!prepend_dir.empty()) rec["_prepend_dir"] = prepend_dir;

    App app;
    app.rec = std::move(rec);
    p.apps.push_back(std::move(app));
    return JsonReply(201, Json{{"application", Public(p.apps.back().rec)}});
}

// ---------------------------------------------------------------------------------------
// Handlers: deployments

Reply Platform::ListDeployments(Call& c) {
    FIND_APP(app);
    size_t limit = app->deployments.size();
    if (auto it = c.query.find("limit"); it != c.query.end()) {
        auto v = ParsePositive(it->second);
        if (!v) return Invalid({"limit must be a positive integer"});
        limit = std::min(limit, static_cast<size_t>(*v));
    }
    Json list = Json::array();
    for (size_t i = 0; i < limit; ++i) list.push_back(Public(app->deployments[i].rec));
    return JsonReply(200, Json{{"deployments", list}});
}

Reply Platform::GetLogs(Call& c) {
    FIND_APP(app);
    Deployment* dep = nullptr;
    for (Deployment& d : app->deployments)
        if (Str(d.rec, "id") == c.args[1]) dep = &d;
    if (!dep) return ErrorReply(404, "deployment " + Quote(c.args[1]) + " not found");
    return JsonReply(200, Json{{"logs", dep->logs}});
}

namespace {

// The log a deployment writes as it moves: build lines in stage 1, release lines in
// stage 2, the final line at 3 (or the failure at 2).
std::vector<PlannedLine> PlanLines(const Json& app, const Json& dep, bool fails) {
    std::string strategy = Str(app, "deployment_strategy");
    std::string slug = Str(app, "slug");
    if (slug.empty()) slug = Slugify(Str(app, "name"));
    std::string sha = Str(dep, "git_sha");
    std::string number = std::to_string(Int(dep, "deploy_number", 0));
    std::string repo = Str(app, "_repository");
    if (repo.empty()) repo = "vantyx-git/" + slug;
    std::string branch = Str(app, "_branch");
    if (branch.empty()) branch = "main";
    std::string image = Str(dep, "image_reference");
    if (image.empty()) image = "registry.vantyx.example/" + slug + ":" + Short(sha);

    std::vector<std::pair<std::string, std::string>> build;
    std::vector<std::pair<std::string, std::string>> failure;
    if (strategy == "prebuilt_image") {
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
    for (int64_t i = 1; i <= extra; ++i)
        build.push_back({"info", "[" + std::to_string(i) + "/" + std::to_string(extra) +
                                     "] Compiling src/module_" + std::to_string(i) + ".c"});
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
    size_t shown = fails ? std::max<size_t>(1, n * 6 / 10) : n;
    for (size_t i = 0; i < shown; ++i)
        out.push_back({1.0 + static_cast<double>(i) / static_cast<double>(n), build[i].first,
                       build[i].second});
    if (fails) {
        for (const auto& [lvl, body] : failure) out.push_back({2.0, lvl, body});
        return out;
    }
    for (size_t i = 0; i < release.size(); ++i)
        out.push_back({2.0 + static_cast<double>(i) / static_cast<double>(release.size()),
                       release[i].first, release[i].second});
    out.push_back({3.0, "info", "==> Deployment #" + number + " is live"});
    return out;
}

}  // namespace

Reply Platform::CreateDeployment(Call& c) {
    FIND_APP(app);
    if (auto bad = ParseBody(c, false)) return *bad;
    Fields f(c.body);
    std::string redeploy = f.Text("deployment_id").value_or("");
    std::string image_tag = f.Text("image_tag").value_or("");
    bool last = f.Boolean("last_deployment").value_or(false);
    std::vector<std::string> errs = std::move(f.errors);
    bool prebuilt = Str(app->rec, "deployment_strategy") == "prebuilt_image";

    const Deployment* source = nullptr;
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

    int64_t number = 0;
    for (const Deployment& d : app->deployments)
        number = std::max(number, Int(d.rec, "deploy_number", 0));
    ++number;

    Json rec;
    rec["id"] = NewId();
    rec["status"] = "queued";
    rec["deploy_number"] = number;
    if (source) {
        for (const char* k : {"git_sha", "commit_message", "image_reference"})
            if (source->rec.contains(k)) rec[k] = source->rec[k];
        rec["trigger"] = "redeploy";
    } else if (prebuilt) {
        std::string name = Str(app->rec, "_image_name");
        if (name.empty()) name = Str(app->rec, "slug");
        std::string host = Str(app->rec, "_registry_host");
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
    if (source && prebuilt && !image_tag.empty()) {
        std::string ref = Str(rec, "image_reference");
        rec["image_reference"] = ref.substr(0, ref.rfind(':')) + ":" + image_tag;
    }
    rec["created_at"] = FormatTime(c.now);
    rec["updated_at"] = FormatTime(c.now);

    bool fails = Str(app->rec, "_deploy_outcome") == "failed";
    Deployment dep;
    dep.plan = Deployment::Plan{c.now, settings_.step_ms, fails, PlanLines(app->rec, rec, fails)};
    dep.rec = std::move(rec);
    app->deployments.insert(app->deployments.begin(), std::move(dep));
    app->rec["status"] = "deploying";
    app->rec["updated_at"] = FormatTime(c.now);
    return JsonReply(201, Json{{"deployment", Public(app->deployments.front().rec)}});
}

// ---------------------------------------------------------------------------------------
// Handlers: domains

Reply Platform::ListDomains(Call& c) {
    FIND_APP(app);
    return JsonReply(200, Json{{"domains", PublicList(app->domains)}});
}

Reply Platform::AddDomain(Call& c) {
    FIND_APP(app);
    if (auto bad = ParseBody(c, true)) return *bad;
    Fields f(c.body);
    std::string name = Lower(f.Text("name").value_or(""));
    std::vector<std::string> errs = std::move(f.errors);
    if (name.empty() && errs.empty())
        errs.push_back("name can't be blank");
    else if (!name.empty() && !ValidHostname(name))
        errs.push_back("name " + Quote(name) + " is not a valid domain name");
    for (const Json& d : app->domains)
        if (Str(d, "name") == name && !name.empty()) errs.push_back("name has already been taken");
    if (!errs.empty()) return Invalid(errs);
    app->domains.push_back(Json{
        {"id", NewId()}, {"name", name}, {"verified", false}, {"status", "pending_verification"}});
    return JsonReply(201, Json{{"domain", Public(app->domains.back())}});
}

Reply Platform::VerifyDomain(Call& c) {
    FIND_APP(app);
    Json* dom = FindById(app->domains, c.args[1]);
    if (!dom) return ErrorReply(404, "domain " + Quote(c.args[1]) + " not found");
    if (!Bool(*dom, "verified")) {
        (*dom)["status"] = "verifying";
        app->verifying[c.args[1]] = c.now + std::chrono::milliseconds(settings_.step_ms);
    }
    return JsonReply(202, Json{{"domain", Public(*dom)}});
}

Reply Platform::RemoveDomain(Call& c) {
    FIND_APP(app);
    Json* dom = FindById(app->domains, c.args[1]);
    if (!dom) return ErrorReply(404, "domain " + Quote(c.args[1]) + " not found");
    app->verifying.erase(c.args[1]);
    app->domains.erase(app->domains.begin() + (dom - app->domains.data()));
    return NoContent();
}

// ---------------------------------------------------------------------------------------
// Handlers: env variables

Reply Platform::ListEnv(Call& c) {
    FIND_APP(app);
    return JsonReply(200, Json{{"env_variables", PublicList(app->env)}});
}

Reply Platform::CreateEnv(Call& c) {
    FIND_APP(app);
    if (auto bad = ParseBody(c, true)) return *bad;
    Fields f(c.body);
    std::string key = f.Text("env_key").value_or("");
    std::string val = f.Text("env_val").value_or("");
    bool buildtime = f.Boolean("buildtime").value_or(false);
    std::vector<std::string> errs = std::move(f.errors);
    if (key.empty()) errs.push_back("env_key can't be blank");
    for (const Json& v : app->env)
        if (!key.empty() && Str(v, "env_key") == key)
            errs.push_back("env_key has already been taken");
    if (!errs.empty()) return Invalid(errs);
    app->env.push_back(
        Json{{"id", NewId()}, {"env_key", key}, {"env_val", val}, {"buildtime", buildtime}});
    return JsonReply(201, Json{{"env_variable", Public(app->env.back())}});
}

Reply Platform::UpdateEnv(Call& c) {
    FIND_APP(app);
    Json* var = FindById(app->env, c.args[1]);
    if (!var) return ErrorReply(404, "env variable " + Quote(c.args[1]) + " not found");
    if (auto bad = ParseBody(c, true)) return *bad;
    Fields f(c.body);
    std::optional<std::string> key = f.Text("env_key");
    std::optional<std::string> val = f.Text("env_val");
    std::optional<bool> buildtime = f.Boolean("buildtime");
    std::vector<std::string> errs = std::move(f.errors);
    if (key && key->empty()) errs.push_back("env_key can't be blank");
    if (key && !key->empty())
        for (const Json& v : app->env)
            if (&v != var && Str(v, "env_key") == *key)
                errs.push_back("env_key has already been taken");
    if (!errs.empty()) return Invalid(errs);
    if (key) (*var)["env_key"] = *key;
    if (val) (*var)["env_val"] = *val;
    if (buildtime) (*var)["buildtime"] = *buildtime;
    return JsonReply(200, Json{{"env_variable", Public(*var)}});
}

Reply Platform::DeleteEnv(Call& c) {
    FIND_APP(app);
    Json* var = FindById(app->env, c.args[1]);
    if (!var) return ErrorReply(404, "env variable " + Quote(c.args[1]) + " not found");
    app->env.erase(app->env.begin() + (var - app->env.data()));
    return NoContent();
}

// ---------------------------------------------------------------------------------------
// Handlers: browser login and the dashboard page

Reply Platform::CreateCliToken(Call& c) {
    std::string token = "clitok_" + RandomHex(32);
    state_->cli_tokens[token].created = c.now;
    return JsonReply(201, Json{{"token", token}});
}

Reply Platform::PollCliToken(Call& c) {
    auto it = state_->cli_tokens.find(c.args[0]);
    if (it == state_->cli_tokens.end()) return ErrorReply(404, "cli token not found");
    const CliToken& t = it->second;
    bool expired =
        t.api_key.empty() && c.now - t.created >= std::chrono::milliseconds(settings_.token_ttl_ms);
    if (expired) return JsonReply(200, Json{{"status", "invalid"}, {"auth", false}});
    if (t.authorized) return JsonReply(200, Json{{"status", "authorized"}, {"auth", true}});
    return JsonReply(200, Json{{"status", "pending"}, {"auth", false}});
}

Reply Platform::CheckCliToken(Call& c) {
    auto it = state_->cli_tokens.find(c.args[0]);
    if (it == state_->cli_tokens.end()) return ErrorReply(404, "cli token not found");
    CliToken& t = it->second;
    if (t.api_key.empty() && c.now - t.created >= std::chrono::milliseconds(settings_.token_ttl_ms))
        return ErrorReply(410, "cli token expired");
    if (!t.authorized) return JsonReply(200, Json{{"authenticated", false}});
    if (t.api_key.empty()) {
        t.api_key = "vxk_" + RandomHex(40);
        state_->api_tokens.push_back(t.api_key);
    }
    return JsonReply(200, Json{{"api_key", t.api_key}, {"authenticated", true}});
}

namespace {

Reply Page(int status, const std::string& title, const std::string& text) {
    return TextReply(status, "text/html; charset=utf-8",
                     "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                         "</title></head>\n<body><h1>" + title + "</h1>\n<p>" + text +
                         "</p></body></html>\n");
}

}  // namespace

Reply Platform::DashboardPage(Call& c) {
    auto it = state_->cli_tokens.find(c.args[0]);
    if (it == state_->cli_tokens.end())
        return Page(404, "Unknown login link",
                    "This login link is not known. Run vantyx login again.");
    CliToken& t = it->second;
    if (t.api_key.empty() && c.now - t.created >= std::chrono::milliseconds(settings_.token_ttl_ms))
        return Page(410, "Login link expired",
                    "This login link has expired. Run vantyx login again.");
    t.authorized = true;
    std::string who = Str(state_->user, "email");
    return Page(200, "CLI login confirmed",
                "The vantyx CLI is now signed in" + (who.empty() ? "" : " as " + who) +
                    ". You can close this window and return to your terminal.");
}

// ---------------------------------------------------------------------------------------
// Release origin

Reply Platform::ReleaseFile(Call& c) {
    const std::string& name = c.args[0];
    static const std::regex safe("[A-Za-z0-9][A-Za-z0-9._-]*");
    auto not_found = [] {
        return TextReply(404, "text/plain; charset=utf-8", "404 page not found\n");
    };
    if (!std::regex_match(name, safe)) return not_found();
    std::string type = name.ends_with(".txt")      ? "text/plain; charset=utf-8"
                       : name.ends_with(".zip")    ? "application/zip"
                       : name.ends_with(".tar.gz") ? "application/gzip"
                                                   : "application/octet-stream";
    if (auto it = releases_.find(name); it != releases_.end())
        return TextReply(200, type, it->second);
    if (releases_dir_.empty()) return not_found();
    std::string path = releases_dir_ + "/" + name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return not_found();
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return not_found();
    return TextReply(200, type, std::move(data));
}

}  // namespace sandbox

// Platform: loading a fixture, settings, the state dump and the IDs it hands out.
#include "platform.h"

#include <random>
#include <stdexcept>

#include "model.h"
#include "wire.h"

namespace sandbox {

namespace {

// Fixture parsing. Errors are thrown as FixtureError and turned into a text by Load.
struct FixtureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Moves the list under key out of owner and erases the key, so the record left behind holds only
// its own fields. A missing key gives an empty list; a null or any other non-list value throws.
// The path in where grows with nesting, so an error can read "projects[0].applications[2] must be
// an object".
std::vector<Json> TakeList(Json& owner, const char* key, const std::string& where) {
    std::vector<Json> out;
    auto it = owner.find(key);
    if (it == owner.end()) return out;
    if (!it->is_array()) throw FixtureError(where + "." + key + " must be a list");
    size_t i = 0;
    for (Json& rec : *it) {
        std::string here = where + "." + key + "[" + std::to_string(i++) + "]";
        if (!rec.is_object()) throw FixtureError(here + " must be an object");
        // The type is tested before get, which would itself throw on a non-text id and lose the
        // path in the message.
        auto id = rec.find("id");
        if (id == rec.end() || !id->is_string() || id->get<std::string>().empty())
            throw FixtureError(here + " needs a non-empty text \"id\"");
        out.push_back(std::move(rec));
    }
    // The records were moved from, so only hollow entries are left under the key.
    owner.erase(key);
    return out;
}

}  // namespace

// Starts with an empty State, which stands until the first successful Load.
Platform::Platform(Settings settings, WallClock clock, std::string releases_dir)
    : settings_(std::move(settings)),
      clock_(std::move(clock)),
      releases_dir_(std::move(releases_dir)),
      state_(std::make_unique<State>()) {
    std::random_device rd;
    // Two draws fill the 64-bit generator state, one for the upper half and one for the lower.
    rng_state_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
}

// Defined here because State is incomplete in platform.h, and destroying the unique_ptr to it
// needs the full type from model.h.
Platform::~Platform() = default;

// Builds a complete new State aside and swaps it in at the end, so a failure at any depth leaves
// the current one as it was. Parsing runs without the lock; only the swap and the seed need it.
// Settings are not touched.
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
            // Child lists are taken out of a record before the record itself is moved into its
            // struct; the reverse order would find nothing to take.
            for (Json& arec : TakeList(prec, "applications", where)) {
                std::string awhere = where + ".applications[" + std::to_string(ai++) + "]";
                App a;
                a.env = TakeList(arec, "env_variables", awhere);
                a.domains = TakeList(arec, "domains", awhere);
                size_t di = 0;
                for (Json& drec : TakeList(arec, "deployments", awhere)) {
                    Deployment d;
                    // Log lines need no id, so they are moved by hand instead of through TakeList.
                    // The plan stays unset, so a loaded deployment is not one in progress.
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
            // The key is tested first to tell a missing list from an empty one. Missing leaves
            // builders unset and BuildersOr falls back to the account-wide list; an empty list
            // counts as the project's own and offers no builders.
            if (prec.contains("buildpack_builders"))
                p.builders = TakeList(prec, "buildpack_builders", where);
            p.rec = std::move(prec);
            st->projects.push_back(std::move(p));
        }
    } catch (const FixtureError& e) {
        return std::unexpected(std::string("fixture: ") + e.what());
    } catch (const Json::exception& e) {
        // Covers malformed JSON text as well as type errors raised by the library.
        return std::unexpected(std::string("fixture: ") + e.what());
    }
    std::lock_guard lock(mu_);
    // Destroys the old state, so no pointer or reference into it may be kept across a Load.
    state_ = std::move(st);
    // The first fixture is the seed that Reset returns to, whatever was loaded since.
    if (seed_.empty()) seed_ = std::string(fixture_json);
    return {};
}

void Platform::Reset() {
    std::string fixture;
    {
        // The lock is held only for the copy. Load takes mu_ itself, and a std::mutex must not be
        // locked twice by one thread.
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

// Works on its argument and takes no lock, so Dump can call it while holding mu_, where settings()
// would lock a second time.
Json Platform::SettingsJson(const Settings& s) {
    return Json{{"step_ms", s.step_ms},
                {"page_size", s.page_size},
                {"pagination", s.pagination},
                {"token_ttl_ms", s.token_ttl_ms}};
}

std::expected<Settings, std::string> Platform::Configure(const Json& patch) {
    if (!patch.is_object()) return std::unexpected("settings must be a JSON object");
    std::lock_guard lock(mu_);
    // Changes go to a copy that is stored only after every member has passed.
    Settings s = settings_;
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const std::string& k = it.key();
        const Json& v = it.value();
        if (k == "step_ms" || k == "page_size" || k == "token_ttl_ms") {
            // The integer test comes first because get would throw on a text. Zero is fine for
            // step_ms and token_ttl_ms but not for page_size; 1.0 is refused as a non-integer.
            if (!v.is_number_integer() || v.get<int64_t>() < 0 ||
                (k == "page_size" && v.get<int64_t>() < 1))
                return std::unexpected(k + " must be a " +
                                       (k == "page_size" ? "positive" : "non-negative") +
                                       " integer");
            // All three members are int64_t, so the conditional below yields the member itself and
            // the assignment writes into s.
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

Json Platform::Dump() {
    std::lock_guard lock(mu_);
    Time now = clock_();
    // Deployments move only when asked to, so they are brought up to now before anything is
    // copied.
    Tick(now);
    const State& st = *state_;
    Json out;
    out["settings"] = SettingsJson(settings_);
    out["user"] = st.user;
    out["api_tokens"] = st.api_tokens;
    Json tokens = Json::object();
    for (const auto& [tok, t] : st.cli_tokens) {
        // Worked out here, not stored. A token that already has its api_key never shows as
        // expired; otherwise it expires at exactly token_ttl_ms, so with 600000 at ten minutes
        // sharp.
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
        // Starts from the bare record and puts back the lists that Load took out, under the same
        // keys.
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

// The SplitMix64 generator. Each call advances rng_state_ without locking, so callers must hold
// mu_.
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
        // One draw gives 16 digits, lowest four bits first. For n = 20 the second draw supplies 4
        // digits and the rest of it is dropped.
        for (int i = 0; i < 16 && out.size() < n; ++i, r >>= 4) out.push_back(digits[r & 15]);
    }
    return out;
}

std::string Platform::NewId() {
    std::string h = RandomHex(32);
    h[12] = '4';                        // version 4
    // Keeps the two low bits of the random digit: 'e' is 14, 14 & 3 is 2, which gives 'a'.
    // Positions 12 and 16 open the third and fourth groups below.
    h[16] = "89ab"[HexVal(h[16]) & 3];  // RFC 4122 variant
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20);
}

}  // namespace sandbox

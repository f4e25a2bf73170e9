// Handlers: the domains and the env variables of an application.
#include <chrono>
#include <string_view>

#include "model.h"
#include "platform.h"
#include "wire.h"

namespace sandbox {

namespace {

// Accepts at most 253 bytes and at least two labels, each of 1 to 63 letters, digits or hyphens
// with no hyphen at either end. "shop.example" passes; "localhost" has one label and fails; "a..b"
// and "shop.example." fail on an empty label.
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
            // isalnum is undefined for negative values, which a plain char above 127 can be.
            unsigned char u = static_cast<unsigned char>(ch);
            if (!std::isalnum(u) && ch != '-') return false;
        }
        ++labels;
        // Leaves after the last label. With a trailing dot, end is still short of the size, so one
        // more round runs and finds the empty label.
        if (end == name.size()) break;
        start = end + 1;
    }
    return labels >= 2;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Handlers: domains

Reply Platform::ListDomains(Call& c) {
    FIND_APP(app);
    return JsonReply(200, Json{{"domains", PublicList(app->domains)}});
}

// Adds the domain as unverified; nothing is scheduled until VerifyDomain is called.
Reply Platform::AddDomain(Call& c) {
    FIND_APP(app);
    if (auto bad = ParseBody(c, true)) return *bad;
    Fields f(c.body);
    // Lowered before the checks, so "Shop.Example" is stored as "shop.example" and clashes with
    // it.
    std::string name = Lower(f.Text("name").value_or(""));
    std::vector<std::string> errs = std::move(f.errors);
    // Blank is reported only when reading the field gave no error, so that one bad name does not
    // get two messages.
    if (name.empty() && errs.empty())
        errs.push_back("name can't be blank");
    else if (!name.empty() && !ValidHostname(name))
        errs.push_back("name " + Quote(name) + " is not a valid domain name");
    // Names must be unique within this application; other applications are not searched.
    for (const Json& d : app->domains)
        if (Str(d, "name") == name && !name.empty()) errs.push_back("name has already been taken");
    if (!errs.empty()) return Invalid(errs);
    app->domains.push_back(Json{
        {"id", NewId()}, {"name", name}, {"verified", false}, {"status", "pending_verification"}});
    return JsonReply(201, Json{{"domain", Public(app->domains.back())}});
}

// Only starts the verification, hence 202: the result is set by Tick once one step has passed. A
// domain already verified is returned unchanged.
Reply Platform::VerifyDomain(Call& c) {
    FIND_APP(app);
    Json* dom = FindById(app->domains, c.args[1]);
    if (!dom) return ErrorReply(404, "domain " + Quote(c.args[1]) + " not found");
    if (!Bool(*dom, "verified")) {
        (*dom)["status"] = "verifying";
        // Keyed by domain id, so asking again while one is pending replaces its due time and the
        // wait starts over.
        app->verifying[c.args[1]] = c.now + std::chrono::milliseconds(settings_.step_ms);
    }
    return JsonReply(202, Json{{"domain", Public(*dom)}});
}

Reply Platform::RemoveDomain(Call& c) {
    FIND_APP(app);
    Json* dom = FindById(app->domains, c.args[1]);
    if (!dom) return ErrorReply(404, "domain " + Quote(c.args[1]) + " not found");
    // Drops a pending verification along with the domain, so that no entry is left for Tick to
    // match.
    app->verifying.erase(c.args[1]);
    // FindById returns a pointer into the vector, so its distance from data() is the index to
    // erase.
    app->domains.erase(app->domains.begin() + (dom - app->domains.data()));
    return NoContent();
}

// ---------------------------------------------------------------------------------------
// Handlers: env variables

Reply Platform::ListEnv(Call& c) {
    FIND_APP(app);
    return JsonReply(200, Json{{"env_variables", PublicList(app->env)}});
}

// Only the key is required: a missing value is stored as an empty string and a missing buildtime
// as false.
Reply Platform::CreateEnv(Call& c) {
    FIND_APP(app);
    if (auto bad = ParseBody(c, true)) return *bad;
    Fields f(c.body);
    std::string key = f.Text("env_key").value_or("");
    std::string val = f.Text("env_val").value_or("");
    bool buildtime = f.Boolean("buildtime").value_or(false);
    std::vector<std::string> errs = std::move(f.errors);
    if (key.empty()) errs.push_back("env_key can't be blank");
    // Keys are compared exactly, so "PORT" and "port" can exist side by side.
    for (const Json& v : app->env)
        if (!key.empty() && Str(v, "env_key") == key)
            errs.push_back("env_key has already been taken");
    if (!errs.empty()) return Invalid(errs);
    app->env.push_back(
        Json{{"id", NewId()}, {"env_key", key}, {"env_val", val}, {"buildtime", buildtime}});
    return JsonReply(201, Json{{"env_variable", Public(app->env.back())}});
}

// Changes only the fields that are sent. The optionals tell a missing field from an empty one: an
// empty env_val clears the value, while an empty env_key is refused.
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
    // Written after all the checks, so a refused request leaves the variable as it was.
    if (key) (*var)["env_key"] = *key;
    if (val) (*var)["env_val"] = *val;
    if (buildtime) (*var)["buildtime"] = *buildtime;
    return JsonReply(200, Json{{"env_variable", Public(*var)}});
}

Reply Platform::DeleteEnv(Call& c) {
    FIND_APP(app);
    Json* var = FindById(app->env, c.args[1]);
    if (!var) return ErrorReply(404, "env variable " + Quote(c.args[1]) + " not found");
    // As with domains, the pointer's distance from data() is the index.
    app->env.erase(app->env.begin() + (var - app->env.data()));
    return NoContent();
}

}  // namespace sandbox

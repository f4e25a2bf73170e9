#include "config/config.h"

#include <cerrno>
#include <vector>

#include "config/file_util.h"
#include "config/limits.h"
#include "config/yaml_util.h"
#include "sys/atomic_file.h"

namespace config {
namespace {

base::Result<std::string> HomeDir(const sys::Env& env, const sys::Host& host) {
    std::string home = env.Get("HOME");
    if (!home.empty()) return home;
    // A service started without HOME still has a password entry.
    if (std::string account = host.AccountHome(); !account.empty()) return account;
    return base::Fail("$HOME is not defined");
}

base::Result<std::string> Serialize(const Config& c) {
    yaml::Writer w;
    YAML::Emitter& e = w.Emitter();
    e << YAML::BeginMap;
    const std::pair<const char*, const std::string*> fields[] = {
        {"api_url", &c.APIURL},
        {"api_token", &c.APIToken},
        {"active_project_id", &c.ActiveProjectID},
        {"active_project_name", &c.ActiveProjectName},
    };
    for (const auto& [key, value] : fields) {
        if (value->empty()) continue;
        e << YAML::Key << key << YAML::Value;
        w.String(*value);
    }
    e << YAML::EndMap;
    return w.Finish();
}

base::Error Decode(const YAML::Node& root, Config* c) {
    return yaml::ForEachMember(root, "the document",
                               [&](const std::string& key, const YAML::Node& v) {
                                   if (key == "api_url")
                                       return yaml::DecodeString(v, key, &c->APIURL);
                                   if (key == "api_token")
                                       return yaml::DecodeString(v, key, &c->APIToken);
                                   if (key == "active_project_id")
                                       return yaml::DecodeString(v, key, &c->ActiveProjectID);
                                   if (key == "active_project_name")
                                       return yaml::DecodeString(v, key, &c->ActiveProjectName);
                                   return base::Error();
                               });
}

}  // namespace

base::Result<std::string> DefaultPath(const sys::Env& env, const sys::Host& host) {
    if (std::string p = env.Get("VANTYX_CONFIG"); !p.empty()) return p;
    if (std::string d = env.Get("AppData"); !d.empty()) {
        return base::JoinPath(base::JoinPath(d, "vantyx"), "config.yml");
    }
    if (std::string d = env.Get("XDG_CONFIG_HOME"); !d.empty()) {
        return base::JoinPath(base::JoinPath(d, "vantyx"), "config.yml");
    }
    auto home = HomeDir(env, host);
    if (!home) return base::Fail(home.error());
    return base::JoinPath(*home, ".config/vantyx/config.yml");
}

base::Result<Config> Load(const sys::Env& env, const sys::Host& host) {
    auto path = DefaultPath(env, host);
    if (!path) return base::Fail(path.error());
    return LoadFrom(*path);
}

base::Result<Config> LoadFrom(const std::string& path) {
    Config c;
    c.path_ = path;
    c.APIURL = std::string(DefaultAPIURL);

    FileContent file = ReadWholeFile(path, kMaxFileBytes);
    if (file.errnum == ENOENT) return c;
    if (file.err) return base::Fail(file.err);

    const std::string where = "parse " + ShownPath(path);
    if (file.too_large) return base::Fail(base::Wrap(where, ErrFileTooLarge()));
    if (base::Error e = CheckNesting(file.data)) return base::Fail(base::Wrap(where, e));
    auto root = yaml::Parse(file.data);
    base::Error err = root ? Decode(*root, &c) : root.error();
    if (err) return base::Fail(base::Wrap(where, err));
    if (c.APIURL.empty()) c.APIURL = std::string(DefaultAPIURL);
    return c;
}

base::Error Config::Save(const sys::Env& env, const sys::Host& host,
                         const sys::AtomicWriter& files) {
    if (path_.empty()) {
        auto p = DefaultPath(env, host);
        if (!p) return p.error();
        path_ = *p;
    }
    auto text = Serialize(*this);
    if (!text) return text.error();
    if (base::Error e = CheckWritable(*text)) return e;
    if (base::Error e = sys::MkdirAll(base::DirName(path_), 0700)) return e;
    // The token must never be readable by others, not even while the file is written.
    // A config.yml kept as a link (dotfile managers do that) stays a link: the file it
    // points to is replaced, so that `logout` really removes the token.
    return files.WriteFile(path_, *text,
                           {".config-*.tmp", 0600, /*chmod_before_write=*/true,
                            /*follow_symlinks=*/true});
}

void Config::Clear() {
    APIToken.clear();
    ActiveProjectID.clear();
    ActiveProjectName.clear();
}

}  // namespace config

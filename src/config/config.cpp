/*
 * Finds, reads, writes and clears the user's configuration, a small YAML map of four strings.
 * Loading picks a path from the environment, reads the file under size and nesting limits and
 * fills in the default API URL; the path stays in the object, so a later save goes back to the
 * same file. Saving builds and checks the whole text before it touches the disk, then replaces the
 * file atomically. A file that cannot be used can be set aside under a .broken name first.
 */
#include "config/config.h"

#include <cerrno>
#include <vector>

#include "config/file_util.h"
#include "config/limits.h"
#include "config/yaml_util.h"
#include "sys/atomic_file.h"
#include "sys/files.h"
#include "sys/input_file.h"

namespace config {
namespace {

base::Result<std::string> HomeDir(const sys::Env& env, const sys::Host& host) {
    std::string home = env.Get("HOME");
    if (!home.empty()) return home;
    // A service started without HOME still has a password entry.
    if (std::string account = host.AccountHome(); !account.empty()) return account;
    return base::Fail("$HOME is not defined");
}

// Writes the map in a fixed order and leaves out empty values, which read back as empty, or as the
// default in the case of api_url. A saved file holds these four keys and nothing else.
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

// A refusal to replace what is not a regular file, with the way out.
base::Error ExplainNotRegular(base::Error e, const sys::Env& env, const std::string& path) {
    // Other errors pass through unchanged, since the advice below fits only this one.
    if (!base::Is(e, sys::ErrNotRegularFile())) return e;
    // When the variable itself names the path, the advice is to change the variable; moving the
    // file away is suggested only for a path found by other means.
    const bool fromEnv = env.Get("VANTYX_CONFIG") == path;
    return base::Error::Wrapped(e.Text() + (fromEnv ? " (set VANTYX_CONFIG to the path of a "
                                                      "regular file)"
                                                    : " (move it away, or set VANTYX_CONFIG to "
                                                      "the path of a regular file)"),
                                e);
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
                                   // An unknown key counts as success and is skipped, so a file
                                   // with extra keys still loads.
                                   return base::Error();
                               });
}

}  // namespace

// The first variable that is set and not empty wins. VANTYX_CONFIG is the file itself, while the
// others name a base directory: XDG_CONFIG_HOME=/x gives /x/vantyx/config.yml, and a home of
// /home/me gives /home/me/.config/vantyx/config.yml.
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
    // Set before reading, so that the early return for a missing file already carries it.
    c.APIURL = std::string(DefaultAPIURL);

    // A device such as /dev/null reads as nothing; a FIFO is never waited on.
    sys::Input file =
        sys::ReadWholeFile(path, path, kMaxFileBytes, sys::FileKinds::kRegularOrDevice);
    // No file yet is a normal first run and not an error.
    if (sys::ErrnoOf(file.err) == ENOENT) return c;
    if (file.err) return base::Fail(file.err);

    const std::string where = "parse " + ShownPath(path);
    if (file.too_large) return base::Fail(base::Wrap(where, ErrFileTooLarge()));
    // Works on the raw text and has to come before the parser, so that a document nested too
    // deeply never reaches it.
    if (base::Error e = CheckNesting(file.data)) return base::Fail(base::Wrap(where, e));
    auto root = yaml::Parse(file.data);
    base::Error err = root ? Decode(*root, &c) : root.error();
    if (err) return base::Fail(base::Wrap(where, err));
    // Decoding may have replaced the default with an empty api_url from the file.
    if (c.APIURL.empty()) c.APIURL = std::string(DefaultAPIURL);
    return c;
}

base::Error Config::Save(const sys::Env& env, const sys::Host& host,
                         const sys::AtomicWriter& files) {
    // A configuration that was not loaded from a file has no path yet; the one found here is kept
    // for later saves.
    if (path_.empty()) {
        auto p = DefaultPath(env, host);
        if (!p) return p.error();
        path_ = *p;
    }
    auto text = Serialize(*this);
    if (!text) return text.error();
    // This check and the next come before any directory is made or file written, so a refusal
    // leaves the disk as it was.
    if (base::Error e = CheckWritable(*text)) return e;
    if (base::Error e = CheckSavable(path_, env)) return e;
    if (base::Error e = sys::MkdirAll(base::DirName(path_), 0700)) return e;
    // The token must never be readable by others, not even while the file is written.
    // A config.yml kept as a link (dotfile managers do that) stays a link: the file it
    // points to is replaced, so that `logout` really removes the token.
    return ExplainNotRegular(files.WriteFile(path_, *text,
                                             {".config-*.tmp", 0600, /*chmod_before_write=*/true,
                                              /*follow_symlinks=*/true}),
                             env, path_);
}

base::Error CheckSavable(const std::string& path, const sys::Env& env) {
    auto st = sys::Stat(path, ShownPath(path));
    // A failed stat passes: a missing file is about to be created, and other trouble is left for
    // the write to report.
    if (!st || st->type == sys::FileType::kRegular) return {};
    return ExplainNotRegular(sys::NotRegularFileError(path), env, path);
}

// Returns the name the file was kept under, or an empty string when there was no file to keep.
// Links are resolved first, so the kept name lies beside the real file. The original name stays in
// place as well.
base::Result<std::string> KeepBroken(const std::string& path) {
    auto file = sys::RealPath(path);
    if (!file) {
        if (sys::ErrnoOf(file.error()) == ENOENT) return std::string();
        return base::Fail(file.error());
    }
    // A hard link: it works on a file nobody may read, and the old content needs no copy.
    base::Error err;
    // Tries config.yml.broken, then config.yml.broken.2 and so on up to .broken.100. Creating a
    // link fails with EEXIST when the name is taken, so an earlier kept file is never overwritten;
    // any other error ends the search. If all the names are taken, the last EEXIST is what gets
    // reported.
    for (int n = 1; n <= 100; ++n) {
        std::string kept = *file + ".broken" + (n == 1 ? "" : "." + std::to_string(n));
        err = sys::Link(*file, kept);
        if (!err) {
            // It may hold a token.
            if (base::Error e = sys::Chmod(kept, 0600)) {
                // A hard link shares its mode and content with the original, so removing this name
                // loses nothing.
                sys::RemoveQuietly(kept);
                err = e;
                break;
            }
            return kept;
        }
        if (sys::ErrnoOf(err) != EEXIST) break;
    }
    return base::Fail(
        base::Error::Wrapped("cannot keep " + ShownPath(*file) + " beside itself as .broken (" +
                                 err.Text() + "); move it away by hand, then run the command again",
                             err));
}

// Forgets the login and the project in memory only; the file changes with the next Save. The API
// URL and the path stay.
void Config::Clear() {
    APIToken.clear();
    ActiveProjectID.clear();
    ActiveProjectName.clear();
}

}  // namespace config

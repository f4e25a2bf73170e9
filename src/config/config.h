#pragma once
// The two small YAML files read on every run: the per-user configuration (API URL, token,
// active project) and the link file vantyx.yml that ties a directory tree to one project
// and one application.
//
// File-system errors come back unchanged (Go-style texts such as "open /x: permission
// denied"); malformed content comes back as "parse <path>: yaml: ...". Callers add their
// own context ("load config: ...").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/atomic_file.h"
#include "sys/sys.h"

namespace config {

// Base URL of the platform API when neither flag, environment nor file names one.
inline constexpr std::string_view DefaultAPIURL = "https://api.vantyx.dev";

// The link file's name.
inline constexpr std::string_view ProjectFileName = "vantyx.yml";

// "no vantyx.yml found": no link file from the start directory up to the root.
// Recognise it with base::Is.
const base::Error& ErrNoProjectFile();

class Config {
  public:
    std::string APIURL;
    std::string APIToken;
    std::string ActiveProjectID;
    std::string ActiveProjectName;

    // The file this record was loaded from and is saved to.
    const std::string& Path() const { return path_; }

    // Replaces the file atomically (directory 0700, file 0600). With no path yet, the
    // path comes from DefaultPath(env, host) and is kept.
    base::Error Save(const sys::Env& env, const sys::Host& host, const sys::AtomicWriter& files);

    // Forgets the credentials and the active project; APIURL and the path stay.
    void Clear();

    bool operator==(const Config&) const = default;

  private:
    friend base::Result<Config> LoadFrom(const std::string& path);
    std::string path_;
};

// Where the user configuration lives: $VANTYX_CONFIG (the whole path), else
// $AppData/vantyx/config.yml, else $XDG_CONFIG_HOME/vantyx/config.yml, else
// ~/.config/vantyx/config.yml.
base::Result<std::string> DefaultPath(const sys::Env& env, const sys::Host& host);

// Why Save would refuse the configuration file at path, with the way out: anything but a
// regular file (or a link to one), such as the /dev/null that names "no configuration", is
// never replaced. None when a save may go ahead (a missing file included).
base::Error CheckSavable(const std::string& path, const sys::Env& env);

// Keeps the configuration file at path, which could not be loaded and is about to be
// replaced, under a second name beside it (beside the file a link points to):
// "<file>.broken", or "<file>.broken.2" and on when that is taken, readable and writable by
// its owner only. Returns that name; empty when there is no file.
base::Result<std::string> KeepBroken(const std::string& path);

// LoadFrom(DefaultPath(env, host)).
base::Result<Config> Load(const sys::Env& env, const sys::Host& host);

// Reads the file over the defaults; a missing file yields the defaults. APIURL is never
// empty afterwards.
base::Result<Config> LoadFrom(const std::string& path);

struct ProjectRef {
    std::string ID;
    std::string Name;

    bool operator==(const ProjectRef&) const = default;
};

class ProjectFile {
  public:
    int64_t Version = 0;
    ProjectRef Project;
    ProjectRef App;

    // Absolute path of the file this record was read from or last saved to.
    const std::string& Path() const { return path_; }

    // Replaces the file at path atomically (directory 0755, file 0644) and, on success,
    // remembers path. A Version of 0 becomes 1.
    base::Error SaveTo(const std::string& path, const sys::AtomicWriter& files);

    // SaveTo on vantyx.yml in the working directory; returns the path written.
    base::Result<std::string> WriteInCwd(const sys::Workdir& wd, const sys::AtomicWriter& files);

    bool operator==(const ProjectFile&) const = default;

  private:
    friend base::Result<ProjectFile> LoadProjectFile(const std::string& path);
    std::string path_;
};

// The nearest vantyx.yml from start (relative to the working directory) up to the root,
// or ErrNoProjectFile.
base::Result<std::string> FindProjectFile(const std::string& start, const sys::Workdir& wd);

// Reads a link file; a missing or 0 version reads as 1.
base::Result<ProjectFile> LoadProjectFile(const std::string& path);

// The nearest link file from the working directory up, or none when there is none.
base::Result<std::optional<ProjectFile>> DiscoverProjectFile(const sys::Workdir& wd);

}  // namespace config

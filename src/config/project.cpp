/*
 * Finds vantyx.yml by walking up from a directory, loads it into a ProjectFile and writes it back.
 * DiscoverProjectFile joins search and load, and WriteInCwd is SaveTo aimed at the working
 * directory. Loading runs from the cheapest check to the costliest: size, nesting, parse, decode.
 * Saving applies the same size limit, so a file over it is never written.
 */
#include <cerrno>

#include "config/config.h"
#include "config/file_util.h"
#include "config/limits.h"
#include "config/yaml_util.h"
#include "sys/atomic_file.h"
#include "sys/files.h"
#include "sys/input_file.h"

namespace config {
namespace {

void EmitRef(yaml::Writer& w, const char* key, const ProjectRef& ref) {
    YAML::Emitter& e = w.Emitter();
    e << YAML::Key << key << YAML::Value << YAML::BeginMap;
    // The id is always written, an empty one as "".
    e << YAML::Key << "id" << YAML::Value;
    w.String(ref.ID);
    // An empty name is left out altogether; on reading, a missing key leaves the field at its
    // default.
    if (!ref.Name.empty()) {
        e << YAML::Key << "name" << YAML::Value;
        w.String(ref.Name);
    }
    e << YAML::EndMap;
}

base::Result<std::string> Serialize(const ProjectFile& pf) {
    yaml::Writer w;
    YAML::Emitter& e = w.Emitter();
    e << YAML::BeginMap;
    e << YAML::Key << "version" << YAML::Value << pf.Version;
    EmitRef(w, "project", pf.Project);
    EmitRef(w, "app", pf.App);
    e << YAML::EndMap;
    return w.Finish();
}

base::Error DecodeRef(const YAML::Node& node, std::string_view what, ProjectRef* ref) {
    return yaml::ForEachMember(node, what, [&](const std::string& key, const YAML::Node& v) {
        if (key == "id") return yaml::DecodeString(v, key, &ref->ID);
        if (key == "name") return yaml::DecodeString(v, key, &ref->Name);
        // Unknown keys are accepted and ignored, here and in Decode, so extra members do not make
        // a file unreadable.
        return base::Error();
    });
}

base::Error Decode(const YAML::Node& root, ProjectFile* pf) {
    return yaml::ForEachMember(root, "the document",
                               [&](const std::string& key, const YAML::Node& v) {
                                   if (key == "version")
                                       return yaml::DecodeInt(v, key, &pf->Version);
                                   if (key == "project")
                                       return DecodeRef(v, "\"project\"", &pf->Project);
                                   if (key == "app") return DecodeRef(v, "\"app\"", &pf->App);
                                   return base::Error();
                               });
}

}  // namespace

// Callers test for this error with base::Is to tell "no file anywhere" from a search that failed.
const base::Error& ErrNoProjectFile() {
    static const base::Error err = base::Error::New("no vantyx.yml found");
    return err;
}

base::Result<std::string> FindProjectFile(const std::string& start, const sys::Workdir& wd) {
    std::string dir;
    // An absolute start never asks for the working directory, so it works even when Getwd would
    // fail.
    if (base::IsAbsPath(start)) {
        dir = base::CleanPath(start);
    } else {
        auto cwd = wd.Getwd();
        if (!cwd) return base::Fail(cwd.error());
        dir = base::CleanPath(base::ResolvePath(*cwd, start));
    }
    // From /a/b this tries /a/b/vantyx.yml, /a/vantyx.yml and /vantyx.yml, and the first that
    // exists wins.
    for (;;) {
        std::string candidate = base::JoinPath(dir, ProjectFileName);
        auto found = sys::Stat(candidate, ShownPath(candidate));
        if (found) return candidate;
        // Only a missing entry lets the walk go on. Any other failure, such as denied access, ends
        // it, since going on could silently pick a different file further up.
        if (sys::ErrnoOf(found.error()) != ENOENT) return base::Fail(found.error());
        // Purely textual: symbolic links in the path are not resolved.
        std::string parent = base::DirName(dir);
        // The root is its own parent, which is what ends the loop.
        if (parent == dir) return base::Fail(ErrNoProjectFile());
        dir = std::move(parent);
    }
}

base::Result<ProjectFile> LoadProjectFile(const std::string& path) {
    // The file arrives with the directory tree: a FIFO or a device under its name must
    // neither stall every command nor feed it.
    sys::Input file = sys::ReadWholeFile(path, path, kMaxFileBytes);
    if (file.err) return base::Fail(file.err);
    ProjectFile pf;
    pf.path_ = path;
    const std::string where = "parse " + ShownPath(path);
    if (file.too_large) return base::Fail(base::Wrap(where, ErrFileTooLarge()));
    // Has to come before yaml::Parse, which builds the nodes that the nesting limit is there to
    // bound.
    if (base::Error e = CheckNesting(file.data)) return base::Fail(base::Wrap(where, e));
    auto root = yaml::Parse(file.data);
    base::Error err = root ? Decode(*root, &pf) : root.error();
    if (err) return base::Fail(base::Wrap(where, err));
    // Covers a version that is absent, null or written as 0; other values, negative ones included,
    // stay as read.
    if (pf.Version == 0) pf.Version = 1;
    return pf;
}

base::Result<std::optional<ProjectFile>> DiscoverProjectFile(const sys::Workdir& wd) {
    auto cwd = wd.Getwd();
    if (!cwd) return base::Fail(cwd.error());
    auto path = FindProjectFile(*cwd, wd);
    if (!path) {
        // A missing file is a normal result here, an empty optional. A file that is found but
        // cannot be loaded is an error, and the search does not go on above it.
        if (base::Is(path.error(), ErrNoProjectFile())) return std::optional<ProjectFile>();
        return base::Fail(path.error());
    }
    auto pf = LoadProjectFile(*path);
    if (!pf) return base::Fail(pf.error());
    return std::optional<ProjectFile>(std::move(*pf));
}

base::Error ProjectFile::SaveTo(const std::string& path, const sys::AtomicWriter& files) {
    if (Version == 0) Version = 1;
    auto text = Serialize(*this);
    if (!text) return text.error();
    // Checked before anything on disk is touched, so a refusal leaves the old file and the
    // directories as they were.
    if (base::Error e = CheckWritable(*text)) return e;
    if (base::Error e = sys::MkdirAll(base::DirName(path), 0755)) return e;
    if (base::Error e = files.WriteFile(path, *text, {".vantyx-*.tmp", 0644, false})) {
        // Adds advice to the text for this one error and wraps the original as the cause.
        if (base::Is(e, sys::ErrNotRegularFile()))
            return base::Error::Wrapped(e.Text() + " (move it away, then run the command again)",
                                        e);
        return e;
    }
    // Set only once the write has succeeded; after a failure the object still names the file it
    // had before.
    path_ = path;
    return {};
}

base::Result<std::string> ProjectFile::WriteInCwd(const sys::Workdir& wd,
                                                  const sys::AtomicWriter& files) {
    auto cwd = wd.Getwd();
    if (!cwd) return base::Fail(cwd.error());
    std::string path = base::JoinPath(*cwd, ProjectFileName);
    if (base::Error e = SaveTo(path, files)) return base::Fail(e);
    return path;
}

}  // namespace config

// The release origin: release files served from memory, in front of a directory.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "model.h"
#include "platform.h"
#include "wire.h"

namespace sandbox {

// Locks mu_ itself, and std::mutex is not recursive, so it must not be called with the lock
// already held. A second put under the same name replaces the content.
void Platform::PutRelease(const std::string& name, std::string content) {
    std::lock_guard lock(mu_);
    releases_[name] = std::move(content);
}

// Erasing a name that was never put does nothing.
void Platform::DeleteRelease(const std::string& name) {
    std::lock_guard lock(mu_);
    releases_.erase(name);
}

void Platform::ClearReleases() {
    std::lock_guard lock(mu_);
    releases_.clear();
}

Reply Platform::ReleaseFile(Call& c) {
    const std::string& name = c.args[0];
    static const std::regex safe("[A-Za-z0-9][A-Za-z0-9._-]*");
    auto not_found = [] {
        return TextReply(404, "text/plain; charset=utf-8", "404 page not found\n");
    };
    // The segment arrives decoded, so %2F is already a slash here. The whole name has to match:
    // "..", ".profile" and "a/b" get the 404 before a path is built.
    if (!std::regex_match(name, safe)) return not_found();
    // checksums.txt.minisig, the signature of checksums.txt, is text too.
    std::string type = name.ends_with(".txt") || name.ends_with(".minisig")
                           ? "text/plain; charset=utf-8"
                       : name.ends_with(".zip")    ? "application/zip"
                       : name.ends_with(".tar.gz") ? "application/gzip"
                                                   : "application/octet-stream";
    if (auto it = releases_.find(name); it != releases_.end())
        return TextReply(200, type, it->second);
    // With an empty directory the path below would become "/" + name, at the root of the file
    // system.
    if (releases_dir_.empty()) return not_found();
    std::string path = releases_dir_ + "/" + name;
    std::error_code ec;
    // The error_code overload returns false on a failed lookup instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return not_found();
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return not_found();
    return TextReply(200, type, std::move(data));
}

}  // namespace sandbox

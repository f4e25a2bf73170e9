// Installations that a package manager owns: found from the executable's path and, for
// dpkg, from the package's file list; their upgrades are left to that package manager.
#include <fmt/format.h>

#include "base/path.h"
#include "base/sanitize.h"
#include "sys/files.h"
#include "sys/input_file.h"
#include "updater/updater.h"
#include "version/version.h"

namespace updater {
namespace {

// dpkg's list of the files of the package vantyx.
constexpr std::string_view kDpkgList = "var/lib/dpkg/info/vantyx.list";
// A package of a dozen files lists well under this; a larger file is not dpkg's list of it.
constexpr size_t kMaxDpkgListSize = 1 << 20;

// The path with "/" for either separator and ASCII letters in lower case, for the
// comparisons of Windows paths.
std::string Folded(std::string_view path) {
    std::string s(path);
    for (char& c : s) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::optional<std::string> DpkgListNaming(const std::string& root,
                                          const std::vector<std::string>& exes) {
    if (root.empty()) return std::nullopt;
    std::string prefix = root;
    while (prefix.size() > 1 && prefix.ends_with('/')) prefix.pop_back();
    const std::string list = prefix.ends_with('/') ? prefix + std::string(kDpkgList)
                                                   : prefix + "/" + std::string(kDpkgList);
    if (prefix == "/") prefix.clear();  // listed paths are absolute already
    sys::Input in = sys::ReadWholeFile(list, list, kMaxDpkgListSize);
    if (in.err || in.too_large) return std::nullopt;
    std::string_view rest = in.data;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.starts_with('/')) continue;
        const std::string listed = prefix + std::string(line);
        for (const auto& exe : exes) {
            if (listed == exe) return list;
        }
        // A path through a linked directory (/bin on a merged-/usr system) names the same
        // file; only a listed file of the executable's name is worth resolving.
        if (base::LastPathElement(line, base::PathSyntax::kPosix) !=
            base::LastPathElement(exes.back(), base::PathSyntax::kPosix))
            continue;
        if (auto real = sys::RealPath(listed); real && *real == exes.back()) return list;
    }
    return std::nullopt;
}

bool InScoopApps(const std::string& exe, const sys::Env& env) {
    const std::string path = Folded(exe);
    if (path.find("/scoop/apps/vantyx/") != std::string::npos) return true;
    for (const char* var : {"SCOOP", "SCOOP_GLOBAL"}) {
        std::string root = Folded(env.Get(var));
        while (root.ends_with('/')) root.pop_back();
        if (!root.empty() && path.starts_with(root + "/apps/vantyx/")) return true;
    }
    return false;
}

std::string DebName(std::string_view latest) {
    return fmt::format("vantyx_{}_{}.deb", latest.empty() ? "<version>" : latest, version::Arch());
}

}  // namespace

std::optional<ManagedInstall> managedInstall(const sys::Host& host, const sys::Env& env) {
    auto found = host.ExecutablePath();
    if (!found) return std::nullopt;
    // The path as found, then as resolved (the last one is the file itself).
    std::vector<std::string> exes{*found};
    if (auto real = sys::RealPath(*found); real && *real != *found) exes.push_back(*real);

    if (auto list = DpkgListNaming(host.SystemRoot(), exes))
        return ManagedInstall{PackageManager::kDpkg, exes.back(), *list};
    for (const auto& exe : exes) {
        if (exe.find("/Cellar/vantyx/") != std::string::npos)
            return ManagedInstall{PackageManager::kHomebrew, exe, ""};
    }
    for (const auto& exe : exes) {
        if (InScoopApps(exe, env)) return ManagedInstall{PackageManager::kScoop, exe, ""};
    }
    return std::nullopt;
}

std::string howToUpdate(const std::optional<ManagedInstall>& m, std::string_view origin,
                        std::string_view latest) {
    if (!m) return "Run `vantyx upgrade` to update.";
    switch (m->by) {
        case PackageManager::kDpkg: {
            const std::string deb = DebName(latest);
            if (latest.empty()) {
                return fmt::format(
                    "Download the latest {} from {} and run `sudo apt install ./{}` to update.",
                    deb, originFile(origin, ""), deb);
            }
            return fmt::format("Download {} and run `sudo apt install ./{}` to update.",
                               originFile(origin, "/" + deb), deb);
        }
        case PackageManager::kHomebrew:
            return "Run `brew upgrade vantyx` to update.";
        case PackageManager::kScoop:
            return "Run `scoop update vantyx` to update.";
    }
    return "";
}

base::Error managedRefusal(const ManagedInstall& m, std::string_view origin,
                           std::string_view latest) {
    std::string whose;
    switch (m.by) {
        case PackageManager::kDpkg:
            whose = fmt::format("{} belongs to the Debian package vantyx (listed in {})",
                                base::ShownPath(m.exe), base::ShownPath(m.evidence));
            break;
        case PackageManager::kHomebrew:
            whose = fmt::format("{} was installed by Homebrew", base::ShownPath(m.exe));
            break;
        case PackageManager::kScoop:
            whose = fmt::format("{} was installed by Scoop", base::ShownPath(m.exe));
            break;
    }
    return base::Error::New(
        fmt::format("{}; replacing it here would break the package manager's records, so `vantyx "
                    "upgrade` installs nothing. {}",
                    whose, howToUpdate(m, origin, latest)));
}

}  // namespace updater

#pragma once
// Self-update: the release origin, the hourly-cached version check and the upgrade that
// replaces the running executable with a verified release archive (its checksum listed in
// checksums.txt, which one of the build's release keys signed).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "net/http.h"
#include "sys/atomic_file.h"
#include "sys/files.h"
#include "sys/sys.h"

namespace updater {

// Where releases are published: /version.txt, checksums.txt and one archive per platform.
inline constexpr std::string_view defaultReleaseOrigin = "https://releases.vantyx.dev";

// Shown by an upgrade in a build without release keys.
inline constexpr std::string_view kUnsignedNotice =
    "This build has no release keys: checksums.txt is used without checking its signature.";

// Name of the cache file inside Config::CacheDir.
inline constexpr std::string_view kCacheFileName = "last-version-check.json";

// Archives below this size are refused (a truncated download or an error page).
inline constexpr int64_t kMinArchiveSize = 1 << 20;

// The largest executable an archive may unpack to.
inline constexpr int64_t kMaxExecutableSize = int64_t{256} << 20;

// A cache file larger than this is not read (it is not one we wrote).
inline constexpr int64_t kMaxCacheFileSize = 64 << 10;

struct Status;

// The settings of a check or an upgrade.
struct Config {
    // The seams. Env: proxy and CA variables of the default client, TMPDIR. Clock: cache
    // ages. Host: the running executable, which an upgrade replaces. Files: the cache.
    Config(const sys::Env& env, const sys::Clock& clock, const sys::Host& host,
           const sys::AtomicWriter& files)
        : Env(env), Clock(clock), Host(host), Files(files) {}

    const sys::Env& Env;
    const sys::Clock& Clock;
    const sys::Host& Host;
    const sys::AtomicWriter& Files;

    std::string OriginURL;  // empty: defaultReleaseOrigin
    std::string CacheDir;   // empty: no cache is read or written
    std::string CurrentVersion;
    bool Force = false;  // upgrade even when not newer
    // None: a client with a 60-second time-out per request.
    std::optional<net::HttpClient> HTTPClient;
    // The release keys (minisign public keys, base64) of which one must have signed the
    // origin's checksums.txt, for this very version. Empty: checksums.txt is trusted as
    // served (development builds), and the upgrade says so.
    std::vector<std::string> TrustedKeys;

    std::string baseURL() const;
    net::HttpClient httpClient() const;

    // The latest version named by <origin>/version.txt (first 64 bytes, trimmed). Text
    // that is not a version (validVersion) is an error: it would reach the terminal.
    base::Result<std::string> FetchLatest(const base::Context& ctx) const;
    // The cached entry when it is younger than an hour, else none. Makes no request.
    std::optional<Status> FreshCached() const;
    // FreshCached, else FetchLatest (refreshing the cache), else any cached entry.
    base::Result<Status> LatestCached(const base::Context& ctx) const;

    // Downloads, verifies and installs the latest release in place of the running
    // executable; returns the new version. errAlreadyLatest() (with the latest version
    // in *latest) when there is nothing to do.
    base::Result<std::string> Upgrade(const base::Context& ctx,
                                      const std::function<void(const std::string&)>& progress,
                                      std::string* latest = nullptr) const;

    // GET url into sink (status 200 only). Returns the error of the transfer, the status
    // error "download %s: status %d", or the sink's own error.
    base::Error downloadTo(const base::Context& ctx, const std::string& url,
                           const std::function<base::Error(std::string_view)>& sink) const;

    // GET url into memory, failing once the body passes limit bytes.
    base::Result<std::string> fetchSmall(const base::Context& ctx, const std::string& url,
                                         size_t limit) const;
    // Fetches checksums.txt.minisig and checks that a key of TrustedKeys signed sums, with
    // the trusted comment "vantyx <version>".
    base::Error verifyChecksums(const base::Context& ctx, std::string_view sums,
                                const std::string& version) const;

    std::chrono::system_clock::time_point now() const;
};

struct Status {
    std::string CurrentVersion;
    std::string LatestVersion;  // empty when neither the origin nor the cache gave one
    bool FromCache = false;

    // A release newer than the running one is known (never for a "dev" build).
    bool Newer() const;
};

// "already on the latest version", recognised by identity.
const base::Error& errAlreadyLatest();

// The version named by the first bytes of version.txt: the text trimmed of white space,
// "empty version.txt" when nothing is left, an error when it is no valid version.
base::Result<std::string> versionFromText(std::string_view head);

// A version as an origin may name it: 1 to 64 bytes of ASCII letters, digits and ".+-_".
bool validVersion(std::string_view v);

// -1 when a is older than b, 0 when equal, 1 when newer. Dotted parts compared as
// numbers when both are integers (an optional sign, then digits only, within int64),
// else as text; missing and empty parts count as "0".
int compareVersions(std::string_view a, std::string_view b);

// The content of the cache file.
struct CacheEntry {
    base::Time CheckedAt{};  // the zero time when absent (always stale)
    std::string Latest{};
};
// The entry of the cache file when it could be read and names a valid version. Only a
// regular file of at most kMaxCacheFileSize bytes is read; a FIFO, device or directory
// in its place counts as no cache, and opening it never blocks.
std::optional<CacheEntry> readCache(const std::string& path);
// Writes the entry atomically (mode 0600, directories 0700).
base::Error writeCache(const sys::AtomicWriter& files, const std::string& path,
                       std::chrono::system_clock::time_point checkedAt, const std::string& latest);

// The URL of a file of the origin: origin without its trailing "/", then path ("/x").
std::string originFile(std::string_view origin, std::string_view path);

// The archive URL and the executable name for a platform, from the release-asset table.
base::Result<std::pair<std::string, std::string>> assetURLFor(std::string_view origin,
                                                              std::string_view os,
                                                              std::string_view arch);

// The SHA-256 (lower-case hex) that checksums.txt ("<hex>  <name>" lines) gives for
// name, or none.
std::optional<std::string> checksumFor(std::string_view checksums, std::string_view name);

// Copies the member called exe (last path element, exact case) of the archive into the
// open, empty file out. Zip when archive ends in ".zip" or exe in ".exe", else
// gzip-compressed tar.
// Member names are never used as paths. Directories of that name are skipped; any other
// member that is not a regular file (link, hard link, device, FIFO) is refused, and so
// is an empty one or one over kMaxExecutableSize. Holes of sparse members are written
// out as zeros.
// Every block read from the archive first checks ctx: a context that ends stops the
// extraction with its error, however much is left to unpack.
base::Error extractBinaryTo(const base::Context& ctx, const std::string& archive,
                            const std::string& exe, sys::File& out);

// How replaceExecutable keeps the current file as ".old".
enum class KeepOld {
    // Linked (or copied) to ".old", then one rename swaps the new file in: the path never
    // stops naming a complete executable.
    kLink,
    // Renamed to ".old", then the new file is moved in (the current one renamed back on
    // failure): where a running executable cannot be replaced (Windows).
    kRename,
};

// Puts newPath in place of exe, keeping the previous file as exe + ".old", the way the
// system allows for a running executable.
base::Error replaceExecutable(const std::string& exe, const std::string& newPath);
base::Error replaceExecutable(const std::string& exe, const std::string& newPath, KeepOld how);

// Removes the ".old" file left beside host's executable by an earlier upgrade. Never
// fails.
void CleanupWindowsLeftover(const sys::Host& host);

// The package managers that may own the running executable. What they installed they
// also upgrade: replacing their file behind their back breaks their records (dpkg's
// database, Homebrew's Cellar, Scoop's apps folder).
enum class PackageManager { kDpkg, kHomebrew, kScoop };

struct ManagedInstall {
    PackageManager by;
    std::string exe;       // the executable as found
    std::string evidence;  // dpkg: the list file that names it; else empty
};

// The package manager that installed host's executable, if any:
// - dpkg, when a line of <root>var/lib/dpkg/info/vantyx.list names the executable (root
//   being host.SystemRoot(); never when that is empty). A listed path is also taken when
//   it resolves to the executable (/bin/vantyx on a merged-/usr system);
// - Homebrew, when the executable, as found or resolved, lies in a Cellar/vantyx/
//   directory;
// - Scoop, when it lies under scoop\apps\vantyx\ or $SCOOP\apps\vantyx\ (either
//   separator, any letter case; $SCOOP_GLOBAL as well).
std::optional<ManagedInstall> managedInstall(const sys::Host& host, const sys::Env& env);

// The sentence that ends the update notice and `upgrade`'s refusal: how to move to version
// latest ("" when unknown) from the origin. "Run `vantyx upgrade` to update." without a
// package manager.
std::string howToUpdate(const std::optional<ManagedInstall>& m, std::string_view origin,
                        std::string_view latest);

// The refusal of `upgrade` for an executable a package manager owns.
base::Error managedRefusal(const ManagedInstall& m, std::string_view origin,
                           std::string_view latest);

}  // namespace updater

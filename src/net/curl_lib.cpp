/*
 * Fills the table of libcurl functions once per process and prepares the library for use from
 * several threads. Load runs Open a single time; Open binds the table from linked symbols or an
 * opened library, checks the version, initialises libcurl and then creates the share handle for
 * DNS and TLS sessions. Later, option refusals from concurrent requests are kept in the same Lib,
 * keyed by handle and guarded by a mutex.
 */
#include "net/curl_lib.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "sys/dynlib.h"  // the development build opens libcurl
#include "sys/platform.h"

namespace net::curl {
namespace {

// One mutex for each kind of shared data, so a DNS lookup does not wait for the TLS session cache.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_share_locks;

// libcurl is C: nothing may unwind through it. A lock that cannot be taken ends the
// process (noexcept) rather than corrupting the shared caches.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) noexcept {
    // The access argument is ignored: readers lock exclusively too. UnlockShare must compute the
    // same index, or it would release a mutex that is not held.
    g_share_locks[static_cast<size_t>(data) % g_share_locks.size()].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void*) noexcept {
    g_share_locks[static_cast<size_t>(data) % g_share_locks.size()].unlock();
}

// One byte per part: 0x075500 gives 7, 0x55 = 85 and 0, so "7.85.0".
std::string VersionText(unsigned num) {
    return fmt::format("{}.{}.{}", (num >> 16) & 0xff, (num >> 8) & 0xff, num & 0xff);
}

// The version check of Bind, for either backing.
base::Error CheckVersion(const char* where, Lib& lib) {
    const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
    if (info == nullptr) return base::Error::New(fmt::format("cannot load {}: no version", where));
    // Stored before the check, because the messages here, in Bind and in SetoptError quote it.
    lib.version = info->version ? info->version : VersionText(info->version_num);
    if (info->version_num < kMinVersion) {
        return base::Error::New(fmt::format("libcurl {} is too old: install {} {} or newer",
                                            lib.version, sys::kLibcurl.package, kMinVersionText));
    }
    return {};
}

#if VANTYX_STATIC_BUILD
base::Result<const Lib*> BindLinked(Lib& lib) {
#define VANTYX_CURL_LINK(field, symbol) lib.field = &::symbol;
    VANTYX_CURL_FUNCTIONS(VANTYX_CURL_LINK)
#undef VANTYX_CURL_LINK
    if (base::Error e = CheckVersion("libcurl", lib)) return base::Fail(e);
    return &lib;
}
#endif

base::Result<const Lib*> Open() {
    static Lib lib;
#if VANTYX_STATIC_BUILD
    auto bound = BindLinked(lib);
#else
    auto bound = Bind(sys::kLibcurl.file, lib);
#endif
    if (!bound) return bound;
    if (CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        return base::Fail(std::string("cannot initialise libcurl: ") + lib.easy_strerror(rc));
    }
    lib.share = lib.share_init();
    if (lib.share == nullptr) return base::Fail("cannot initialise libcurl: out of memory");
    for (auto [opt, value] : {std::pair<CURLSHoption, long>{CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS},
                              {CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION}}) {
        if (CURLSHcode rc = lib.share_setopt(lib.share, opt, value); rc != CURLSHE_OK) {
            return base::Fail(std::string("cannot initialise libcurl: ") + lib.share_strerror(rc));
        }
    }
    // Both callbacks must be in place before a handle uses the share: libcurl refuses to change a
    // share in use, and without them threads would race on the caches.
    CURLSHcode rc = lib.share_setopt(lib.share, CURLSHOPT_LOCKFUNC, LockShare);
    if (rc == CURLSHE_OK) rc = lib.share_setopt(lib.share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    if (rc != CURLSHE_OK) {
        return base::Fail(std::string("cannot initialise libcurl: ") + lib.share_strerror(rc));
    }
    // The library stays loaded and initialised until the process ends: a background
    // request may still be inside libcurl while main() returns.
    return &lib;
}

}  // namespace

base::Error Lib::SetoptError(CURL* e) const {
    std::lock_guard<std::mutex> lock(refused_mu_);
    auto it = refused_.find(e);
    if (it == refused_.end()) return {};
    auto [opt, rc] = it->second;
    // Taking the entry out keeps an old refusal from being blamed on a later run of options, or on
    // a new handle at the same address.
    refused_.erase(it);
    return base::Error::New(fmt::format("libcurl {} refused option {}: {}", version,
                                        static_cast<int>(opt), easy_strerror(rc)));
}

void Lib::NoteRefusal(CURL* e, CURLoption opt, CURLcode rc) const {
    std::lock_guard<std::mutex> lock(refused_mu_);
    refused_.try_emplace(e, opt, rc);  // the first refusal says most
}

#if !VANTYX_STATIC_BUILD
base::Result<const Lib*> Bind(const char* soname, Lib& lib) {
    auto opened = sys::Library::Open(soname);
    if (!opened) {
        // Owns the characters that text views, so it must outlive it. The loader's message starts
        // with the name of the file it could not open, which tells a missing libcurl from a
        // missing dependency.
        const std::string why = opened.error().Text();
        std::string_view text = why;
        // The library itself is missing (not one of its own dependencies).
        if (text.empty() || (text.starts_with(std::string(soname) + ":") &&
                             text.find("No such file") != std::string_view::npos)) {
            return base::Fail(
                fmt::format("{} not found: install {}", soname, sys::kLibcurl.package));
        }
        return base::Fail(fmt::format("cannot load {}: {}", soname, text));
    }
    std::string missing;
#define VANTYX_CURL_RESOLVE(field, symbol) sys::ResolveSymbol(*opened, #symbol, lib.field, missing);
    // A failed lookup does not stop the run: the names gather in missing, so one message can list
    // them together.
    VANTYX_CURL_FUNCTIONS(VANTYX_CURL_RESOLVE)
#undef VANTYX_CURL_RESOLVE
    if (lib.version_info == nullptr) {
        return base::Fail(
            fmt::format("cannot load {}: not libcurl (no curl_version_info)", soname));
    }
    // An old library is named as such, not by the functions it lacks.
    if (base::Error e = CheckVersion(soname, lib)) return base::Fail(e);
    if (!missing.empty()) {
        return base::Fail(
            fmt::format("cannot load {} (libcurl {}): missing {}", soname, lib.version, missing));
    }
    // Set only on success; until then Symbol returns nullptr.
    lib.library = *opened;
    return &lib;
}
#endif

// Concurrent first callers wait for the one running Open. A failure is kept as well: later calls
// return the same error without trying again.
base::Result<const Lib*> Load() {
    static std::once_flag once;
    static base::Result<const Lib*> loaded = base::Fail("libcurl not loaded");
    std::call_once(once, [] { loaded = Open(); });
    return loaded;
}

}  // namespace net::curl

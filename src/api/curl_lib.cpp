/*
 * Loads libcurl with dlopen and fills a table of function pointers through which the library is
 * then called. Load runs Open under a once flag and keeps the outcome, so a failure lasts as long
 * as a success: later calls get the same error without a second attempt. Open resolves the symbols
 * first, then initialises the library, then sets up the share handle, since each step calls
 * functions found by the one before.
 */
#include "api/curl_lib.h"

#include <dlfcn.h>

#include <array>
#include <mutex>
#include <string>

namespace api::curl {
namespace {

// One mutex per kind of shared data, so work on the DNS cache does not block work on the TLS
// sessions.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_share_locks;

// The access mode is ignored: a plain mutex makes readers that ask for shared access wait for each
// other too.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
    g_share_locks[static_cast<size_t>(data) % g_share_locks.size()].lock();
}

// Must pick the same index as LockShare, or it would release a mutex the thread does not hold.
void UnlockShare(CURL*, curl_lock_data data, void*) {
    g_share_locks[static_cast<size_t>(data) % g_share_locks.size()].unlock();
}

// F is deduced from the table's member, so the cast takes the signature declared there. A failed
// lookup adds its name to missing and the caller carries on, so one error can list them all, as in
// "curl_url, curl_free".
template <typename F>
bool Resolve(void* h, const char* name, F& fn, std::string& missing) {
    fn = reinterpret_cast<F>(::dlsym(h, name));
    if (fn == nullptr) {
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
    return fn != nullptr;
}

base::Result<const Lib*> Open() {
    static Lib lib;
    void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* why = ::dlerror();
        return base::Fail(std::string("cannot load libcurl: ") +
                          (why ? why : "libcurl.so.4 not found"));
    }
    std::string missing;
    Resolve(h, "curl_global_init", lib.global_init, missing);
    Resolve(h, "curl_easy_init", lib.easy_init, missing);
    Resolve(h, "curl_easy_setopt", lib.easy_setopt, missing);
    Resolve(h, "curl_easy_getinfo", lib.easy_getinfo, missing);
    Resolve(h, "curl_easy_cleanup", lib.easy_cleanup, missing);
    Resolve(h, "curl_easy_reset", lib.easy_reset, missing);
    Resolve(h, "curl_easy_strerror", lib.easy_strerror, missing);
    Resolve(h, "curl_slist_append", lib.slist_append, missing);
    Resolve(h, "curl_slist_free_all", lib.slist_free_all, missing);
    Resolve(h, "curl_share_init", lib.share_init, missing);
    Resolve(h, "curl_share_setopt", lib.share_setopt, missing);
    Resolve(h, "curl_multi_init", lib.multi_init, missing);
    Resolve(h, "curl_multi_add_handle", lib.multi_add_handle, missing);
    Resolve(h, "curl_multi_remove_handle", lib.multi_remove_handle, missing);
    Resolve(h, "curl_multi_perform", lib.multi_perform, missing);
    Resolve(h, "curl_multi_poll", lib.multi_poll, missing);
    Resolve(h, "curl_multi_info_read", lib.multi_info_read, missing);
    Resolve(h, "curl_multi_cleanup", lib.multi_cleanup, missing);
    Resolve(h, "curl_multi_strerror", lib.multi_strerror, missing);
    Resolve(h, "curl_url", lib.url, missing);
    Resolve(h, "curl_url_set", lib.url_set, missing);
    Resolve(h, "curl_url_get", lib.url_get, missing);
    Resolve(h, "curl_url_cleanup", lib.url_cleanup, missing);
    Resolve(h, "curl_free", lib.free, missing);
    // This name goes to a separate string that is not checked, so its absence leaves url_strerror
    // null and loading still succeeds.
    std::string optional;
    Resolve(h, "curl_url_strerror", lib.url_strerror, optional);
    if (!missing.empty()) {
        return base::Fail("cannot load libcurl: libcurl.so.4 is too old (missing " + missing + ")");
    }
    if (CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        return base::Fail(std::string("cannot initialise libcurl: ") + lib.easy_strerror(rc));
    }
    lib.share = lib.share_init();
    if (lib.share == nullptr) return base::Fail("cannot initialise libcurl: out of memory");
    // The lock callbacks are set before any data is shared, because handles on several threads may
    // use the share at once.
    lib.share_setopt(lib.share, CURLSHOPT_LOCKFUNC, LockShare);
    lib.share_setopt(lib.share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    lib.share_setopt(lib.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    lib.share_setopt(lib.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // The library stays loaded and initialised until the process ends: a background
    // request may still be inside libcurl while main() returns.
    return &lib;
}

}  // namespace

base::Result<const Lib*> Load() {
    static std::once_flag once;
    // A placeholder until the first call replaces it; concurrent callers wait in call_once, so
    // they read the final result.
    static base::Result<const Lib*> loaded = base::Fail("libcurl not loaded");
    std::call_once(once, [] { loaded = Open(); });
    return loaded;
}

}  // namespace api::curl

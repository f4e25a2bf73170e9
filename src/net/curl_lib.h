#pragma once
// libcurl's functions, as one table. The development build does not link libcurl (its
// dependency tree costs several milliseconds on every start, also for commands that never
// touch the network): the library is opened on the first request instead. The release
// build links a static libcurl (VANTYX_STATIC_BUILD) and fills the same table from the
// linked symbols. Internal to the net module.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "sys/dynlib.h"

namespace net::curl {

// The oldest libcurl with every option and function used here (CURLOPT_PROTOCOLS_STR).
inline constexpr unsigned kMinVersion = 0x075500;
inline constexpr const char* kMinVersionText = "7.85.0";

// The functions vantyx calls, as (field, symbol) pairs: each field has the type of the
// declaration in <curl/curl.h>, so a mismatch cannot compile.
#define VANTYX_CURL_FUNCTIONS(X)                     \
    X(version_info, curl_version_info)               \
    X(global_init, curl_global_init)                 \
    X(easy_init, curl_easy_init)                     \
    X(raw_easy_setopt, curl_easy_setopt)             \
    X(easy_getinfo, curl_easy_getinfo)               \
    X(easy_cleanup, curl_easy_cleanup)               \
    X(easy_reset, curl_easy_reset)                   \
    X(easy_strerror, curl_easy_strerror)             \
    X(slist_append, curl_slist_append)               \
    X(slist_free_all, curl_slist_free_all)           \
    X(share_init, curl_share_init)                   \
    X(share_setopt, curl_share_setopt)               \
    X(share_strerror, curl_share_strerror)           \
    X(multi_init, curl_multi_init)                   \
    X(multi_add_handle, curl_multi_add_handle)       \
    X(multi_remove_handle, curl_multi_remove_handle) \
    X(multi_perform, curl_multi_perform)             \
    X(multi_poll, curl_multi_poll)                   \
    X(multi_info_read, curl_multi_info_read)         \
    X(multi_cleanup, curl_multi_cleanup)             \
    X(multi_strerror, curl_multi_strerror)           \
    X(url, curl_url)                                 \
    X(url_set, curl_url_set)                         \
    X(url_get, curl_url_get)                         \
    X(url_cleanup, curl_url_cleanup)                 \
    X(url_strerror, curl_url_strerror)               \
    X(free, curl_free)

struct Lib {
#define VANTYX_CURL_FIELD(field, symbol) decltype(&::symbol) field = nullptr;
    VANTYX_CURL_FUNCTIONS(VANTYX_CURL_FIELD)
#undef VANTYX_CURL_FIELD

    std::string version;  // "7.88.1"

    // Process-wide DNS cache and TLS session cache (with lock callbacks).
    CURLSH* share = nullptr;

    // The opened library (development build only).
    std::optional<sys::Library> library;
    // The address of name in libcurl or in a library it depends on (its TLS library);
    // nullptr when there is none, and always in the release, which links them instead.
    void* Symbol(const char* name) const {
        return library ? library->Symbol(name) : nullptr;
    }

    // Sets an option; a refusal is kept for the handle until SetoptError takes it, so
    // that a run of options needs one check before the transfer starts.
    template <typename T>
    CURLcode easy_setopt(CURL* e, CURLoption opt, T value) const {
        CURLcode rc = raw_easy_setopt(e, opt, value);
        if (rc != CURLE_OK) NoteRefusal(e, opt, rc);
        return rc;
    }
    // The first option refused on the handle since the last call, or no error.
    base::Error SetoptError(CURL* e) const;

  private:
    void NoteRefusal(CURL* e, CURLoption opt, CURLcode rc) const;
    mutable std::mutex refused_mu_;
    mutable std::map<CURL*, std::pair<CURLoption, CURLcode>> refused_;
};

#if !VANTYX_STATIC_BUILD
// Opens the library at soname and resolves its functions, refusing one older than
// kMinVersion. Neither initialises libcurl nor closes the library again.
base::Result<const Lib*> Bind(const char* soname, Lib& lib);
#endif

// Binds libcurl once per process (thread-safe: opening sys::kLibcurl, or from the linked
// symbols), initialises it and returns its functions, or the reason it could not be.
base::Result<const Lib*> Load();

}  // namespace net::curl

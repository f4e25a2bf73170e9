#pragma once
// libcurl, resolved at run time. vantyx does not link libcurl (its dependency tree costs
// several milliseconds on every start, also for commands that never touch the network);
// the library is opened on the first request instead. Internal to the net module.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <map>
#include <mutex>
#include <string>

#include "base/error.h"

namespace net::curl {

// The oldest libcurl with every option and function used here (CURLOPT_PROTOCOLS_STR).
inline constexpr unsigned kMinVersion = 0x075500;
inline constexpr const char* kMinVersionText = "7.85.0";
inline constexpr const char* kSoname = "libcurl.so.4";

struct Lib {
    CURLcode (*global_init)(long flags);
    curl_version_info_data* (*version_info)(CURLversion);
    CURL* (*easy_init)();
    CURLcode (*raw_easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLSH* (*share_init)();
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
    const char* (*share_strerror)(CURLSHcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
    const char* (*multi_strerror)(CURLMcode);
    CURLU* (*url)();
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
    void (*url_cleanup)(CURLU*);
    const char* (*url_strerror)(CURLUcode);
    void (*free)(void*);

    std::string version;  // "7.88.1"

    // Process-wide DNS cache and TLS session cache (with lock callbacks).
    CURLSH* share = nullptr;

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

// Opens the library at soname and resolves its functions, refusing one older than
// kMinVersion. Neither initialises libcurl nor closes the library again.
base::Result<const Lib*> Bind(const char* soname, Lib& lib);

// Opens libcurl.so.4 once per process (thread-safe), initialises it and returns its
// functions, or the reason it could not be loaded.
base::Result<const Lib*> Load();

}  // namespace net::curl

#include "net/certs.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/sanitize.h"
#include "net/http.h"
#include "sys/files.h"
#include "sys/input_file.h"
#include "sys/process.h"

#if VANTYX_TLS_OPENSSL
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#endif

namespace net::certs {
namespace {

// A certificate setting that cannot be used: sending the request again cannot help.
base::Error Unusable(std::string text) {
    return base::Error::Wrapped(std::move(text), ErrInvalidRequest());
}

// "SSL_CERT_FILE: " and the like, before a file's error; "" for a system bundle.
std::string Prefix(std::string_view var) {
    return var.empty() ? std::string() : std::string(var) + ": ";
}

std::string TooLarge(std::string_view var, const std::string& shown) {
    return fmt::format("{}{} is larger than {} MiB; not a certificate file", Prefix(var), shown,
                       kMaxFileBytes >> 20);
}

// Appends the file at path to pem: only a regular file (the open never waits, so a FIFO
// is refused at once), at most kMaxFileBytes.
base::Error ReadCertFile(const std::string& path, std::string_view var, std::string& pem) {
    const std::string shown = base::ShownPath(path).str();
    sys::Input in = sys::ReadWholeFile(path, shown, kMaxFileBytes);
    if (in.err) return Unusable(Prefix(var) + in.err.Text());
    if (in.too_large) return Unusable(TooLarge(var, shown));
    if (pem.size() + in.data.size() > kMaxTotalBytes) {
        return Unusable(fmt::format("{}certificate files larger than {} MiB in all", Prefix(var),
                                    kMaxTotalBytes >> 20));
    }
    if (!pem.empty()) pem += '\n';
    pem += in.data;
    return {};
}

bool IsRegularFile(const char* path) {
    auto info = sys::Stat(path, path);
    return info && info->type == sys::FileType::kRegular;
}

std::string FirstExisting(std::span<const char* const> bundles) {
    for (const char* f : bundles) {
        if (IsRegularFile(f)) return f;
    }
    return {};
}

// file (from SSL_CERT_FILE when file_var is set, else a system bundle or nothing), then
// the regular files of each directory in dirs, in name order.
base::Result<std::shared_ptr<const Certificates>> ReadAll(const std::string& file,
                                                          std::string_view file_var,
                                                          const std::string& dirs) {
    auto certs = std::make_shared<Certificates>();
    if (!file.empty()) {
        if (auto e = ReadCertFile(file, file_var, certs->pem)) return base::Fail(e);
    }
    size_t start = 0;
    while (start <= dirs.size()) {
        // A list as PATH is: on Windows ';' separates, since ':' is in every path.
        size_t end = dirs.find(sys::kListSeparator, start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        // A directory that cannot be listed is passed over, as are its entries that are
        // not regular files (following links).
        auto paths = sys::ListDir(dir);
        if (!paths) continue;
        std::sort(paths->begin(), paths->end());
        for (const auto& path : *paths) {
            if (!IsRegularFile(path.c_str())) continue;
            if (auto e = ReadCertFile(path, "SSL_CERT_DIR", certs->pem)) return base::Fail(e);
        }
    }
    return certs;
}

#if VANTYX_TLS_OPENSSL

// The OpenSSL functions that make a certificate store and give it to a connection.
#define VANTYX_OPENSSL_FUNCTIONS(X)                 \
    X(bio_new_mem_buf, BIO_new_mem_buf)             \
    X(bio_free, BIO_free)                           \
    X(pem_read_bio_x509_aux, PEM_read_bio_X509_AUX) \
    X(x509_free, X509_free)                         \
    X(store_new, X509_STORE_new)                    \
    X(store_up_ref, X509_STORE_up_ref)              \
    X(store_add_cert, X509_STORE_add_cert)          \
    X(store_set_flags, X509_STORE_set_flags)        \
    X(ctx_set_cert_store, SSL_CTX_set_cert_store)   \
    X(err_clear_error, ERR_clear_error)

struct OpenSsl {
#define VANTYX_OPENSSL_FIELD(field, symbol) decltype(&::symbol) field = nullptr;
    VANTYX_OPENSSL_FUNCTIONS(VANTYX_OPENSSL_FIELD)
#undef VANTYX_OPENSSL_FIELD
};

// Set once BindOpenSsl has bound the functions, for the callback.
std::atomic<const OpenSsl*> g_openssl{nullptr};

// The functions of the OpenSSL that libcurl runs on, or nullptr when it runs on another
// TLS library (or they cannot be found).
const OpenSsl* BindOpenSsl(const curl::Lib* lib) {
    static const OpenSsl* bound = [lib]() -> const OpenSsl* {
        const curl_version_info_data* info = lib->version_info(CURLVERSION_NOW);
        if (info == nullptr || info->ssl_version == nullptr ||
            !std::string_view(info->ssl_version).starts_with("OpenSSL/")) {
            return nullptr;
        }
        static OpenSsl ssl;
#if VANTYX_STATIC_BUILD
#define VANTYX_OPENSSL_LINK(field, symbol) ssl.field = &::symbol;
        VANTYX_OPENSSL_FUNCTIONS(VANTYX_OPENSSL_LINK)
#undef VANTYX_OPENSSL_LINK
#else
        // From the library libcurl loaded, whatever its version: never a second OpenSSL.
        bool missing = false;
#define VANTYX_OPENSSL_RESOLVE(field, symbol)                                \
    ssl.field = reinterpret_cast<decltype(&::symbol)>(lib->Symbol(#symbol)); \
    missing = missing || ssl.field == nullptr;
        VANTYX_OPENSSL_FUNCTIONS(VANTYX_OPENSSL_RESOLVE)
#undef VANTYX_OPENSSL_RESOLVE
        if (missing) return nullptr;
#endif
        g_openssl.store(&ssl);
        return &ssl;
    }();
    return bound;
}

// An encrypted PEM block asks for a password: never at the terminal.
int NoPassword(char*, int, int, void*) noexcept {
    return -1;
}

// A store holding every certificate of pem. Blocks of other kinds, and certificates that
// OpenSSL cannot read, are skipped, as Go skips them.
X509_STORE* MakeStore(const OpenSsl& ssl, std::string_view pem) {
    X509_STORE* store = ssl.store_new();
    if (store == nullptr) return nullptr;
    // As libcurl sets them on its own stores: an intermediate certificate given here is
    // trusted as it is.
    ssl.store_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    static constexpr std::string_view kBegin = "-----BEGIN ", kEnd = "-----END ";
    std::unordered_set<std::string_view> seen;
    size_t pos = 0;
    while ((pos = pem.find(kBegin, pos)) != std::string_view::npos) {
        const size_t end = pem.find(kEnd, pos);
        if (end == std::string_view::npos) break;
        const size_t next = pem.find(kBegin, pos + 1);
        if (next < end) {  // a block without its end line
            pos = next;
            continue;
        }
        size_t eol = pem.find('\n', end);
        eol = eol == std::string_view::npos ? pem.size() : eol + 1;
        const std::string_view block = pem.substr(pos, eol - pos);
        pos = eol;
        // The same file is often there under several names (hash links, a bundle).
        if (!seen.insert(block).second) continue;
        // Each block on its own: one that cannot be read does not end the reading.
        BIO* bio = ssl.bio_new_mem_buf(block.data(), static_cast<int>(block.size()));
        if (bio == nullptr) continue;
        X509* cert = ssl.pem_read_bio_x509_aux(bio, nullptr, NoPassword, nullptr);
        ssl.bio_free(bio);
        if (cert == nullptr) continue;
        ssl.store_add_cert(store, cert);  // a duplicate is no error
        ssl.x509_free(cert);
    }
    // The reasons for skipped blocks would otherwise stay queued on this thread, where
    // libcurl reads its own TLS errors.
    ssl.err_clear_error();
    return store;
}

// Gives a new TLS connection the store. Called by libcurl (a C frame): nothing here can
// throw.
CURLcode UseStore(CURL*, void* ssl_ctx, void* userdata) noexcept {
    auto* certs = static_cast<const Certificates*>(userdata);
    const OpenSsl* ssl = g_openssl.load();
    auto* store = static_cast<X509_STORE*>(certs->store);
    if (ssl == nullptr || store == nullptr || !ssl->store_up_ref(store)) return CURLE_OUT_OF_MEMORY;
    ssl->ctx_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
    return CURLE_OK;
}

// Hands the certificates to OpenSSL through the store; false when libcurl does not run
// on OpenSSL.
base::Result<bool> ApplyStore(const curl::Lib* lib, CURL* e, const Certificates& certs) {
    const OpenSsl* ssl = BindOpenSsl(lib);
    if (ssl == nullptr) return false;
    std::call_once(certs.store_once, [&] { certs.store = MakeStore(*ssl, certs.pem); });
    if (certs.store == nullptr) return base::Fail("cannot hold the certificates: out of memory");
    // Nothing of libcurl's own: no bundle, no directory, no store cached from another
    // transfer that may have trusted something else.
    lib->easy_setopt(e, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    lib->easy_setopt(e, CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    if (lib->version_info(CURLVERSION_NOW)->capath != nullptr) {
        lib->easy_setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        lib->easy_setopt(e, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    }
    // libcurl before 7.87 has no such cache, nor the option.
    lib->raw_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    lib->easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, UseStore);
    lib->easy_setopt(e, CURLOPT_SSL_CTX_DATA, static_cast<const void*>(&certs));
    return true;
}

#else

// This build's libcurl has no OpenSSL (Schannel on Windows): the PEM blob it is.
base::Result<bool> ApplyStore(const curl::Lib*, CURL*, const Certificates&) {
    return false;
}

#endif

}  // namespace

base::Result<Trust> Choose(const Settings& settings, std::span<const char* const> bundles) {
    if (settings.file.empty() && settings.dirs.empty()) return Trust{FirstExisting(bundles), {}};
    const std::string file = settings.file.empty() ? FirstExisting(bundles) : settings.file;

    static std::mutex mu;
    // Never destroyed: a background request may still be connecting while main() returns.
    static auto* cache =
        new std::map<std::pair<std::string, std::string>, std::shared_ptr<const Certificates>>();
    std::lock_guard<std::mutex> lock(mu);
    auto& slot = (*cache)[{file, settings.dirs}];
    if (!slot) {
        // A failure is not kept: the next request reads again.
        auto read = ReadAll(file, settings.file.empty() ? "" : "SSL_CERT_FILE", settings.dirs);
        if (!read) return base::Fail(read.error());
        slot = *read;
    }
    return Trust{{}, slot};
}

base::Error Apply(const curl::Lib* lib, CURL* e, const Trust& trust) {
    if (trust.certs) {
        auto stored = ApplyStore(lib, e, *trust.certs);
        if (!stored) return stored.error();
        if (*stored) return {};
        const std::string& pem = trust.certs->pem;
        curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
        lib->easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        lib->easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    } else if (!trust.bundle.empty()) {
        lib->easy_setopt(e, CURLOPT_CAINFO, trust.bundle.c_str());
        lib->easy_setopt(e, CURLOPT_PROXY_CAINFO, trust.bundle.c_str());
    } else {
        return {};  // no bundle anywhere: libcurl's own default, whatever the system has
    }
    // Otherwise libcurl would also look in its built-in certificate directory. A library
    // without one may not know the option at all (Schannel's refuses it).
    if (lib->version_info(CURLVERSION_NOW)->capath == nullptr) return {};
    lib->easy_setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    lib->easy_setopt(e, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    return {};
}

}  // namespace net::certs

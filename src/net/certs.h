#pragma once
// Which certificates a TLS connection trusts, read only when the first TLS connection
// needs them: a plain-HTTP request reads no certificate file at all. Internal to the
// net module.

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/error.h"
#include "net/curl_lib.h"
#include "sys/platform.h"

namespace net::certs {

// SSL_CERT_FILE and SSL_CERT_DIR as the environment gives them ("" when unset).
struct Settings {
    std::string file;
    std::string dirs;  // ":"-separated
};

// The largest certificate file read: far above any real bundle (the system's holds
// about 140 roots in 220 KB), far below what would strain memory.
inline constexpr size_t kMaxFileBytes = size_t{16} << 20;
// The most read from all files of the settings together.
inline constexpr size_t kMaxTotalBytes = size_t{256} << 20;

// Certificates read from the files of the settings, as PEM text. With libcurl on OpenSSL
// they reach each connection through an OpenSSL certificate store, made once; otherwise
// as a PEM blob (which libcurl limits to 8 MB).
struct Certificates {
    std::string pem;
    // Made from pem by the first connection that needs it; kept for the whole process.
    mutable std::once_flag store_once;
    mutable void* store = nullptr;  // X509_STORE*
};

// What libcurl is given: a system bundle file that libcurl reads itself (no variable
// set), or certificates read here, or neither (no bundle found: libcurl's built-in
// default).
struct Trust {
    std::string bundle;
    std::shared_ptr<const Certificates> certs;
};

// Neither variable set: the first existing system bundle, by name. SSL_CERT_FILE alone:
// that file. SSL_CERT_DIR: every regular file of each of its directories (no OpenSSL hash
// links needed; other entries and missing directories are skipped), after SSL_CERT_FILE or
// the system bundle. Files are read only when they are regular files, opened without
// waiting (a FIFO never holds a request) and at most kMaxFileBytes each; a file that
// cannot be read fails with its variable and path. What was read is kept for the process,
// per pair of settings.
base::Result<Trust> Choose(const Settings& settings,
                           std::span<const char* const> bundles = sys::kSystemCaBundles);

// Sets the trust on a handle, for the server and for an HTTPS proxy alike. trust must
// outlive the transfer.
base::Error Apply(const curl::Lib* lib, CURL* handle, const Trust& trust);

}  // namespace net::certs

#pragma once
// Which certificates a TLS connection trusts, read only when the first TLS connection
// needs them: a plain-HTTP request reads no certificate file at all. Internal to the
// net module.

#include <memory>
#include <span>
#include <string>

#include "net/curl_lib.h"

namespace net::certs {

// SSL_CERT_FILE and SSL_CERT_DIR as the environment gives them ("" when unset).
struct Settings {
    std::string file;
    std::string dirs;  // ":"-separated
};

// What libcurl is given: a bundle file, or certificates already read (SSL_CERT_DIR set),
// or neither (no bundle found: libcurl's built-in default).
struct Trust {
    std::string bundle;
    std::shared_ptr<const std::string> pem;
};

// CA bundle files of the common distributions, in the order Go looks for them.
inline constexpr const char* kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                  // Alpine
};

// Without SSL_CERT_DIR: SSL_CERT_FILE, else the first existing system bundle; no
// directory is read. With SSL_CERT_DIR: every regular file of each of its directories
// (no OpenSSL hash links needed), after SSL_CERT_FILE or the system bundle, read once
// per process for a given pair of settings.
Trust Choose(const Settings& settings, std::span<const char* const> bundles = kSystemBundles);

// Sets the trust on a handle, for the server and for an HTTPS proxy alike.
void Apply(const curl::Lib* lib, CURL* handle, const Trust& trust);

}  // namespace net::certs

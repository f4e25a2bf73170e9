#pragma once
// A throwaway certificate for `vantyx-sandbox --tls`: a self-signed P-256 certificate for
// 127.0.0.1 and localhost, made at start and trusted by clients through its PEM file.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <string>

namespace sandbox {

struct Certificate {
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::string pem;  // the certificate, to be used as the clients' CA file
};

// Valid from an hour ago for seven days.
std::expected<Certificate, std::string> MakeCertificate();

}  // namespace sandbox

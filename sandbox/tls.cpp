/*
 * Makes a short-lived, self-signed certificate and its key in memory for the HTTPS mode.
 * MakeCertificate() fills in an X509 object step by step, signs it last and also returns it as PEM
 * text, so that a client can be told to trust it. Each failure ends the work with the OpenSSL
 * reason, and the smart pointers free what was made so far.
 */
#include "tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace sandbox {

namespace {

std::string OpenSslError(const char* what) {
    // Takes the oldest entry from this thread's error queue; 0 means the queue was empty and the
    // default text stays.
    unsigned long code = ERR_get_error();
    char buf[256] = "unknown error";
    if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

bool AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject, as it signs itself. The "hash" value is computed
    // from the subject's public key, so the key must be set before this is called.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext() stores a copy, so the extension is freed here on success and failure alike.
    X509_EXTENSION_free(ext);
    return ok;
}

}  // namespace

std::expected<Certificate, std::string> MakeCertificate() {
    Certificate c;
    c.key.reset(EVP_EC_gen("P-256"));
    if (!c.key) return std::unexpected(OpenSslError("generate key"));
    c.cert.reset(X509_new());
    X509* x = c.cert.get();
    if (!x) return std::unexpected(OpenSslError("new certificate"));

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return std::unexpected(OpenSslError("serial"));
    serial[0] &= 0x7f;  // a positive number
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr),
                                                   BN_free);
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x)))
        return std::unexpected(OpenSslError("serial"));

    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    // Starting an hour back lets clients with a slightly slow clock accept it. It expires after
    // seven days, and a running server does not renew it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vantyx-sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Copies the name, so it must follow the entries added above; equal issuer and subject mark it
    // as self-signed.
    X509_set_issuer_name(x, name);
    if (X509_set_pubkey(x, c.key.get()) != 1) return std::unexpected(OpenSslError("public key"));

    // Both the trust anchor and the server certificate, as `openssl req -x509` makes them.
    if (!AddExtension(x, NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(x, NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !AddExtension(x, NID_ext_key_usage, "serverAuth") ||
        !AddExtension(x, NID_subject_key_identifier, "hash") ||
        !AddExtension(x, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"))
        return std::unexpected(OpenSslError("certificate extensions"));
    // The signature covers all fields, so any change to the certificate has to come before this.
    if (X509_sign(x, c.key.get(), EVP_sha256()) == 0)
        return std::unexpected(OpenSslError("sign certificate"));

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), x) != 1)
        return std::unexpected(OpenSslError("write certificate"));
    // data points into memory owned by the BIO, hence the copy into c.pem before bio is freed.
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    c.pem.assign(data, static_cast<size_t>(len));
    return c;
}

}  // namespace sandbox

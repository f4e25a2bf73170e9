#pragma once
// Key pairs and signatures in minisign's format, made with libsodium for the tests of
// package updater (where the minisign tool cannot run: the Windows tests). The tests that
// the tool itself reads and writes these formats are the end-to-end ones.

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace updater::fixtures {

class TestKey {
  public:
    // A fresh key pair; the key ID is taken from the seed so that two keys of one seed
    // share an ID (for the tests of keys that collide on it).
    explicit TestKey(unsigned char seed, unsigned char idSeed = 0) {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, crypto_sign_SEEDBYTES> s{};
        s.fill(seed);
        crypto_sign_seed_keypair(pk_.data(), sk_.data(), s.data());
        id_.fill(idSeed ? idSeed : seed);
    }

    // The public key as `minisign -G` prints it.
    std::string Public() const {
        std::string raw = "Ed";
        raw.append(reinterpret_cast<const char*>(id_.data()), id_.size());
        raw.append(reinterpret_cast<const char*>(pk_.data()), pk_.size());
        return Base64(raw);
    }

    // A .minisig file for message, as `minisign -S -t comment` (or -l, legacy) writes it.
    std::string Sign(std::string_view message, std::string_view comment,
                     bool prehash = true) const {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> h{};
        std::string_view signedPart = message;
        if (prehash) {
            crypto_generichash(h.data(), h.size(),
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size(), nullptr, 0);
            signedPart = std::string_view(reinterpret_cast<const char*>(h.data()), h.size());
        }
        std::string sig = Detached(signedPart);
        std::string line = prehash ? "ED" : "Ed";
        line.append(reinterpret_cast<const char*>(id_.data()), id_.size());
        line += sig;
        std::string global = Detached(sig + std::string(comment));
        return "untrusted comment: signature from minisign secret key\n" + Base64(line) +
               "\ntrusted comment: " + std::string(comment) + "\n" + Base64(global) + "\n";
    }

  private:
    std::string Detached(std::string_view m) const {
        std::array<unsigned char, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(m.data()),
                             m.size(), sk_.data());
        return std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
    }
    static std::string Base64(const std::string& raw) {
        std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
        sodium_bin2base64(out.data(), out.size(),
                          reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(std::strlen(out.c_str()));
        return out;
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
    std::array<unsigned char, 8> id_{};
};

}  // namespace updater::fixtures

#pragma once
// Detached signatures in minisign's format (Ed25519, verified by libsodium): the release
// origin's checksums.txt is trusted only when one of the release keys built into the
// executable signed it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace updater::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

// A public key as `minisign -G` prints it: base64 of "Ed", the key ID and the key.
base::Result<PublicKey> ParsePublicKey(std::string_view base64);

// The keys of a key list: one public key a line; blank lines, "#" comments and the
// "untrusted comment:" lines of a .pub file are skipped. Any other line must be a key.
base::Result<std::vector<PublicKey>> ParsePublicKeys(std::string_view text);

// The key ID as minisign shows it: upper-case hex digits of a little-endian number.
std::string KeyIdText(const KeyId& id);

struct Signature {
    bool prehashed = true;  // "ED": signs BLAKE2b-512 of the file; "Ed" (legacy): the file
    KeyId id{};
    std::array<unsigned char, 64> sig{};
    std::string trustedComment;
    std::array<unsigned char, 64> globalSig{};  // over sig and the trusted comment
};

// The four lines of a .minisig file (untrusted comment, signature, trusted comment,
// signature of the trusted comment).
base::Result<Signature> ParseSignature(std::string_view text);

// Checks that sigText is a signature of message by one of keys, and that its trusted
// comment is signed too; returns the trusted comment. name (say "checksums.txt") is what
// the error texts call the message.
base::Result<std::string> Verify(std::string_view message, std::string_view name,
                                 std::string_view sigText, const std::vector<PublicKey>& keys);

}  // namespace updater::minisign

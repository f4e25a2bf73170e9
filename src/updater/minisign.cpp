// minisign's formats, read here; the cryptography is libsodium's.
#include "updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <vector>

#include "base/error.h"

namespace updater::minisign {
namespace {

// The space at the end belongs to both prefixes; for the trusted one it is cut off with the prefix
// and is not part of the signed comment.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Decodes standard base64 into exactly n bytes at out.
bool DecodeExactly(std::string_view b64, unsigned char* out, size_t n) {
    // One byte of room more than wanted, so that a longer text fails instead of fitting.
    std::vector<unsigned char> buf(n + 1);
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(buf.data(), buf.size(), b64.data(), b64.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    // Given an end pointer, libsodium stops at a character that is not base64 and can still report
    // success, so the caller must check that the whole text was consumed. The length check catches
    // texts that decode to too few bytes.
    if (end != b64.data() + b64.size() || len != n) return false;
    std::memcpy(out, buf.data(), n);
    return true;
}

bool Init() {
    // sodium_init returns 1 when the library is already initialised, which is success as well. The
    // static runs it once, even with several threads calling, and keeps the result.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Used on key and base64 lines only. The trusted comment is not trimmed, because its signature
// covers its exact bytes.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The next line of text (without its "\n" or "\r\n"), text advanced past it.
std::string_view NextLine(std::string_view& text) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // After the last line text becomes empty, and further calls return empty lines. A signature
    // file that ends early therefore fails at the check of the line it lacks.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Verify puts "the signature of NAME is " in front of this text, so the wording has to continue
// that sentence.
base::Error Malformed(std::string_view why) {
    return base::Error::New(fmt::format("not a minisign signature: {}", why));
}

}  // namespace

base::Result<PublicKey> ParsePublicKey(std::string_view base64) {
    // Two bytes of algorithm, eight of key ID from offset 2 and 32 of key from offset 10: 42
    // bytes, or 56 base64 characters.
    unsigned char raw[2 + 8 + 32];
    if (!DecodeExactly(Trim(base64), raw, sizeof raw))
        return base::Fail("not a minisign public key: not 42 bytes of base64");
    if (raw[0] != 'E' || raw[1] != 'd')
        return base::Fail("not a minisign public key: not an Ed25519 key");
    PublicKey k;
    std::memcpy(k.id.data(), raw + 2, k.id.size());
    std::memcpy(k.key.data(), raw + 10, k.key.size());
    return k;
}

// Stops at the first bad line and returns no partial list. An empty text gives an empty list, with
// which Verify refuses every signature.
base::Result<std::vector<PublicKey>> ParsePublicKeys(std::string_view text) {
    std::vector<PublicKey> keys;
    // n counts skipped lines too, so the number in an error is the line's place in the text.
    for (int n = 1; !text.empty(); ++n) {
        std::string_view line = Trim(NextLine(text));
        if (line.empty() || line.starts_with('#') || line.starts_with(kUntrusted)) continue;
        auto k = ParsePublicKey(line);
        if (!k) return base::Fail(base::Wrap(fmt::format("line {}", n), k.error()));
        keys.push_back(*k);
    }
    return keys;
}

std::string KeyIdText(const KeyId& id) {
    // As minisign shows it: a little-endian 64-bit number in hex, without leading zeros.
    uint64_t n = 0;
    // Goes from the last byte to the first, as the last is the most significant: an ID ending in
    // 34 03 starts as 3, then 334.
    for (size_t i = id.size(); i-- > 0;) n = n << 8 | id[i];
    return fmt::format("{:X}", n);
}

// Each NextLine call consumes a line of rest, so the checks must stay in the order of the lines.
// Text after the fourth line is ignored.
base::Result<Signature> ParseSignature(std::string_view text) {
    std::string_view rest = text;
    if (!NextLine(rest).starts_with(kUntrusted))
        return base::Fail(Malformed("no untrusted comment line"));
    unsigned char raw[2 + 8 + 64];
    if (!DecodeExactly(Trim(NextLine(rest)), raw, sizeof raw))
        return base::Fail(Malformed("the signature line is not 74 bytes of base64"));
    Signature s;
    if (raw[0] == 'E' && raw[1] == 'D') {
        s.prehashed = true;
    } else if (raw[0] == 'E' && raw[1] == 'd') {
        s.prehashed = false;
    } else {
        return base::Fail(Malformed("unknown signature algorithm"));
    }
    std::memcpy(s.id.data(), raw + 2, s.id.size());
    std::memcpy(s.sig.data(), raw + 10, s.sig.size());
    std::string_view comment = NextLine(rest);
    if (!comment.starts_with(kTrusted)) return base::Fail(Malformed("no trusted comment line"));
    s.trustedComment = std::string(comment.substr(kTrusted.size()));
    if (!DecodeExactly(Trim(NextLine(rest)), s.globalSig.data(), s.globalSig.size()))
        return base::Fail(Malformed("the comment's signature is not 64 bytes of base64"));
    return s;
}

base::Result<std::string> Verify(std::string_view message, std::string_view name,
                                 std::string_view sigText, const std::vector<PublicKey>& keys) {
    if (!Init()) return base::Fail("cannot initialise libsodium");
    auto parsed = ParseSignature(sigText);
    if (!parsed) {
        return base::Fail(fmt::format("the signature of {} is {}", name, parsed.error().Text()));
    }
    const Signature& s = *parsed;
    // Declared outside the branch because message becomes a view of it and is read in the loop
    // below.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    if (s.prehashed) {
        crypto_generichash(digest.data(), digest.size(),
                           reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           nullptr, 0);
        // From here on message is the 64-byte hash, so the loop can treat both kinds of signature
        // alike.
        message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    // The second signature covers the 64 raw bytes of the first followed by the comment, which
    // ties the comment to this one signature.
    std::string global(reinterpret_cast<const char*>(s.sig.data()), s.sig.size());
    global += s.trustedComment;
    // The two flags record how far the best key got, and so choose the error after the loop.
    bool known = false;
    bool signedMessage = false;
    for (const PublicKey& k : keys) {
        // The ID only selects candidates. A failed check moves on to the next key, since two keys
        // may share an ID.
        if (k.id != s.id) continue;
        known = true;
        if (crypto_sign_verify_detached(s.sig.data(),
                                        reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), k.key.data()) != 0) {
            continue;
        }
        signedMessage = true;
        if (crypto_sign_verify_detached(s.globalSig.data(),
                                        reinterpret_cast<const unsigned char*>(global.data()),
                                        global.size(), k.key.data()) == 0) {
            // The only successful return: the same key must have verified both the message and the
            // comment.
            return s.trustedComment;
        }
    }
    if (!known) {
        return base::Fail(
            fmt::format("{} is signed by key {}, which is not a release key of this "
                        "build",
                        name, KeyIdText(s.id)));
    }
    if (!signedMessage) {
        return base::Fail(
            fmt::format("the signature of {} (key {}) does not match it", name, KeyIdText(s.id)));
    }
    // Reached when a key verified the message but none verified the comment as well.
    return base::Fail(
        fmt::format("the trusted comment of the signature of {} is not signed by "
                    "key {}",
                    name, KeyIdText(s.id)));
}

}  // namespace updater::minisign

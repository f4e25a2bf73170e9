/*
 * Checks the minisign parser and Verify against fixed texts written by the real tool and against
 * signatures that TestKey makes while the test runs. The fixed texts tie the code to the tool's
 * format, while the made ones allow several keys, shared key IDs and edited files. Most tests
 * parse a key list, verify a message and then compare the result or the error. Many error texts
 * are compared whole, so rewording a message in the parser or in Verify means changing it here
 * too.
 */
#include "updater/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "updater/minisign_testing.h"

namespace updater::minisign {
namespace {

using fixtures::TestKey;
using ::testing::HasSubstr;

// Written by minisign 0.11 (`minisign -G -W`, then `minisign -S -t 'vantyx 26.05.1'` and
// the same with -l for the legacy form); the secret key was thrown away.
constexpr std::string_view kToolKey = R"(untrusted comment: minisign public key 1EDBCD6D5FA1C333
RWQzw6Ffbc3bHljkd0KiMbxJNh5hNaBzGSYmIU3yw3XVjdPmJvIUy1Vf
)";
// Signed byte for byte, final newline included; an edit here makes both signatures below fail.
constexpr std::string_view kToolMessage =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  "
    "vantyx_linux_amd64.tar.gz\n";
constexpr std::string_view kToolPrehashed = R"(untrusted comment: signature from minisign secret key
RUQzw6Ffbc3bHuv6M3kR8uqD6odWbZMLTFOCDHEG2Fs5uj3a8CfIIztEQEB88zH4xpzp1+8v59HxSLy+ihsFupPttZjcxWvOOQE=
trusted comment: vantyx 26.05.1
FSx8qrYEMubF9/dguQ2AmAlw9SHmSEoG2MPBPgNJ8c4titS2aZt6KAezHqL3+iX4H3YYHdE/Wr2DOrU72tXABA==
)";
constexpr std::string_view kToolLegacy = R"(untrusted comment: signature from minisign secret key
RWQzw6Ffbc3bHjihv4HPCDJ/afWvIBqEPpIKKkRB1hpuvteVkGwlJ4Z4bechpcwp3Q3xKEB7rm01DHibCYzJ2oKy/xPfGwMQZQQ=
trusted comment: vantyx 26.05.1
yUJf+PTJXN/Rv5/All60LaoSd8Qm6m/KCDaOq+IR/2ODFo9UQNZjbi973sBqaTcSduggH1tVHViBDGMJnJ7DAw==
)";

// Uses EXPECT because ASSERT needs a function that returns void. After a failure it returns an
// empty list instead of reading a result that holds an error.
std::vector<PublicKey> Keys(std::string_view text) {
    auto keys = ParsePublicKeys(text);
    EXPECT_TRUE(keys) << keys.error().Text();
    return keys ? *keys : std::vector<PublicKey>{};
}

TEST(Minisign, VerifiesWhatTheToolSigned) {
    const auto keys = Keys(kToolKey);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(KeyIdText(keys[0].id), "1EDBCD6D5FA1C333");  // as the .pub file names it
    // minisign drops leading zeros.
    EXPECT_EQ(KeyIdText({0x44, 0x4F, 0xCC, 0x66, 0x56, 0x57, 0x34, 0x03}), "334575666CC4F44");
    // Verify chooses between hashed and plain from the signature itself, so the same call must
    // accept both forms.
    for (std::string_view sig : {kToolPrehashed, kToolLegacy}) {
        auto comment = Verify(kToolMessage, "checksums.txt", sig, keys);
        ASSERT_TRUE(comment) << comment.error().Text();
        EXPECT_EQ(*comment, "vantyx 26.05.1");
        // One byte changed is another file.
        std::string other(kToolMessage);
        other[0] = '1';
        auto bad = Verify(other, "checksums.txt", sig, keys);
        ASSERT_FALSE(bad);
        // The key ID still matches a known key, so the error blames the message and not the key.
        EXPECT_EQ(bad.error().Text(),
                  "the signature of checksums.txt (key 1EDBCD6D5FA1C333) does not match it");
    }
}

// Keys are tried by ID and then by signature, so an old and a new key can be listed side by side.
TEST(Minisign, AnyTrustedKeyWillDoButOnlyThose) {
    const TestKey oldKey(1), newKey(2), stranger(3);
    const auto keys = Keys(oldKey.Public() + "\n" + newKey.Public() + "\n");
    const std::string m = "sums\n";
    for (const TestKey* k : {&oldKey, &newKey}) {
        auto got = Verify(m, "checksums.txt", k->Sign(m, "vantyx 1.2"), keys);
        ASSERT_TRUE(got) << got.error().Text();
        EXPECT_EQ(*got, "vantyx 1.2");
    }
    auto refused = Verify(m, "checksums.txt", stranger.Sign(m, "vantyx 1.2"), keys);
    ASSERT_FALSE(refused);
    // The ID is eight bytes of 03. As a number its leading zero is dropped, which leaves 15
    // digits.
    EXPECT_EQ(refused.error().Text(),
              "checksums.txt is signed by key 303030303030303, which is not a release key of "
              "this build");
    // With no keys in the list, even a correct signature is refused.
    EXPECT_FALSE(Verify(m, "checksums.txt", oldKey.Sign(m, "vantyx 1.2"), {}));

    // A stranger's key under a trusted key's ID proves nothing; a trusted key sharing its
    // ID with another one still verifies.
    const TestKey impostor(4, 1);
    auto forged = Verify(m, "checksums.txt", impostor.Sign(m, "vantyx 1.2"), keys);
    ASSERT_FALSE(forged);
    EXPECT_THAT(forged.error().Text(), HasSubstr("does not match it"));
    // Both listed keys have the same ID and oldKey comes first, so this passes only if the loop
    // goes on after the first failure.
    EXPECT_TRUE(Verify(m, "checksums.txt", impostor.Sign(m, "vantyx 1.2"),
                       Keys(oldKey.Public() + "\n" + impostor.Public())));
}

TEST(Minisign, TheTrustedCommentIsSignedToo) {
    const TestKey k(1);
    const auto keys = Keys(k.Public());
    std::string sig = k.Sign("sums", "vantyx 1.0");
    // Another release's comment put in place of this one's.
    const auto at = sig.find("vantyx 1.0");
    // Both comments are 10 characters long, so only the comment's text changes. The signature of
    // the message stays valid, which leads to the last of Verify's errors.
    sig.replace(at, 10, "vantyx 9.9");
    auto got = Verify("sums", "checksums.txt", sig, keys);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(),
              "the trusted comment of the signature of checksums.txt is not signed by key "
              "101010101010101");
}

TEST(Minisign, MalformedSignatures) {
    const TestKey k(1);
    const auto keys = Keys(k.Public());
    const std::string good = k.Sign("sums", "vantyx 1.0");
    // Returns good without line drop, counted from 0. Every line of good must end in a newline:
    // without one, nl + 1 would wrap to 0 and the loop would never shorten rest.
    auto lines = [&](int drop) {
        std::string out, rest = good;
        for (int i = 0; !rest.empty(); ++i) {
            auto nl = rest.find('\n');
            if (i != drop) out += rest.substr(0, nl + 1);
            rest.erase(0, nl + 1);
        }
        return out;
    };
    // Applies one change to a copy of good. Cutting four characters leaves 96, valid base64 for 72
    // bytes instead of 74. The second character of the signature line carries the high half of the
    // second algorithm byte, so 'V' makes it 0x54, and "ET" is no known algorithm.
    auto edit = [&](const std::function<void(std::string&)>& f) {
        std::string s = good;
        f(s);
        return s;
    };
    struct Case {
        const char* name;
        std::string sig;
        const char* why;
    } cases[] = {
        {"empty", "", "no untrusted comment line"},
        {"an HTML error page", "<html>404</html>\n", "no untrusted comment line"},
        {"no signature line", lines(1), "the signature line is not 74 bytes of base64"},
        {"no trusted comment", lines(2), "no trusted comment line"},
        {"no comment signature", lines(3), "the comment's signature is not 64 bytes of base64"},
        {"signature cut short", edit([](std::string& s) { s.erase(s.find("\ntrusted") - 4, 4); }),
         "the signature line is not 74 bytes of base64"},
        {"not base64", edit([](std::string& s) { s[s.find('\n') + 5] = '*'; }),
         "the signature line is not 74 bytes of base64"},
        {"unknown algorithm", edit([](std::string& s) { s[s.find('\n') + 2] = 'V'; }),
         "unknown signature algorithm"},
    };
    for (const auto& c : cases) {
        auto got = Verify("sums", "checksums.txt", c.sig, keys);
        ASSERT_FALSE(got) << c.name;
        // The common front is joined from Verify's and Malformed's texts; why is the part that
        // differs.
        EXPECT_EQ(
            got.error().Text(),
            std::string("the signature of checksums.txt is not a minisign signature: ") + c.why)
            << c.name;
    }
    // Line ends of another system change nothing that is signed.
    std::string crlf;
    for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // Passes because NextLine drops the "\r" before the trusted comment is checked; a "\r" left in
    // it would break the comment's signature.
    EXPECT_TRUE(Verify("sums", "checksums.txt", crlf, keys));
}

TEST(Minisign, KeyLists) {
    const TestKey a(1), b(2);
    // Mixes comments, a blank line, a whole .pub text, spaces, a "\r\n" and a last line without a
    // newline. Three key lines remain.
    auto keys = ParsePublicKeys("# release keys\n\n" + std::string(kToolKey) + "  " + a.Public() +
                                "  \r\n" + b.Public());
    ASSERT_TRUE(keys) << keys.error().Text();
    EXPECT_EQ(keys->size(), 3u);
    // The second place belongs to a, so the keys keep the order of the text.
    EXPECT_EQ(KeyIdText((*keys)[1].id), "101010101010101");

    // A key without its first character has 55, which is no valid base64 length. The signature
    // line's 100 characters decode to 74 bytes, too many for the 43-byte buffer. The last text has
    // the right length and fails only on its algorithm bytes.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {a.Public() + "\n" + a.Public().substr(1),
         "line 2: not a minisign public key: not 42 bytes of base64"},
        // The signature line of a .minisig is no key.
        {std::string(kToolPrehashed.substr(kToolPrehashed.find('\n') + 1, 100)),
         "line 1: not a minisign public key: not 42 bytes of base64"},
        {"RVQzw6Ffbc3bHljkd0KiMbxJNh5hNaBzGSYmIU3yw3XVjdPmJvIUy1Vf",
         "line 1: not a minisign public key: not an Ed25519 key"},
    };
    for (const auto& c : cases) {
        auto got = ParsePublicKeys(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().Text(), c.error);
    }
    // A list of comments alone is a success without keys, not an error.
    auto none = ParsePublicKeys("# none yet\n");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace updater::minisign

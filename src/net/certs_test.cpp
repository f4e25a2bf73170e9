/*
 * Checks how Choose turns the two settings and a list of system bundles into a Trust. The files
 * hold short words instead of certificates, so the pem text shows which were read and in what
 * order. The cases run from no variable set (a bundle name, nothing read), through files and
 * directories that are read, to settings that fail with an exact message.
 */
#include "net/certs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/http.h"
#include "sys/process.h"
#include "testing/fake_system.h"
#include "testing/files.h"
#include "testing/http_fake.h"

namespace net::certs {
namespace {

namespace fs = std::filesystem;

using testkit::TempDir;

TEST(Certs, ChoosesOneBundleFileWithoutCertDir) {
    TempDir t;
    const std::string missing = t.path() + "/missing.crt";
    const std::string first = t.Write("first.crt", "FIRST");
    const std::string second = t.Write("second.crt", "SECOND");
    t.Write("sub/dir-is-not-a-bundle", "");
    const std::string dir = t.path() + "/sub";
    // The directory exists, so a check for mere existence would stop at it. The third entry is
    // wanted, and second.crt shows that the first match wins.
    const char* candidates[] = {missing.c_str(), dir.c_str(), first.c_str(), second.c_str()};
    const char* none[] = {missing.c_str()};

    struct Case {
        const char* name;
        std::span<const char* const> bundles;
        std::string want;
    } cases[] = {
        {"first existing regular file", candidates, first},
        {"no bundle: libcurl's default", none, ""},
    };
    for (const auto& c : cases) {
        auto trust = Choose(Settings{}, c.bundles);
        ASSERT_TRUE(trust) << c.name << ": " << trust.error().Text();
        EXPECT_EQ(trust->bundle, c.want) << c.name;
        EXPECT_EQ(trust->certs, nullptr) << c.name << ": nothing is read";
    }

    // SSL_CERT_FILE is read here, never handed to libcurl by name.
    auto own = Choose(Settings{second, ""}, candidates);
    ASSERT_TRUE(own) << own.error().Text();
    EXPECT_EQ(own->bundle, "");
    ASSERT_NE(own->certs, nullptr);
    EXPECT_EQ(own->certs->pem, "SECOND");
}

TEST(Certs, CertDirReadsEveryFileOfEachDirectoryAfterTheBundle) {
    TempDir t;
    const std::string bundle = t.Write("bundle.crt", "BUNDLE");
    // 2.pem is written before 1.pem, yet A1 is expected ahead of A2: the order goes by name, not
    // by creation.
    t.Write("a/2.pem", "A2");
    t.Write("a/1.pem", "A1");
    t.Write("a/nested/ignored.pem", "NESTED");
    t.Write("b/x.crt", "B");
    const char* bundles[] = {bundle.c_str()};
    const std::string sep(1, sys::kListSeparator);  // as in PATH
    // The doubled separator leaves an empty entry between a and b, and the last entry does not
    // exist; neither may fail or add text.
    Settings s{"", t.path() + "/a" + sep + sep + t.path() + "/b" + sep + t.path() + "/none"};

    auto trust = Choose(s, bundles);
    ASSERT_TRUE(trust) << trust.error().Text();
    EXPECT_EQ(trust->bundle, "");
    ASSERT_NE(trust->certs, nullptr);
    // None of these files ends in a newline, so the joining must supply them, or one file's last
    // PEM line would run into the next file's first.
    EXPECT_EQ(trust->certs->pem, "BUNDLE\nA1\nA2\nB");
    // Compares pointers, so a second read with equal text would not pass.
    EXPECT_EQ(Choose(s, bundles)->certs, trust->certs) << "read once per process";

    const std::string own = t.Write("own.crt", "OWN");
    EXPECT_EQ(Choose(Settings{own, t.path() + "/b"}, bundles)->certs->pem, "OWN\nB");
}

TEST(Certs, FilesThatCannotBeReadNameTheirVariableAndPath) {
    TempDir t;
    const std::string big = t.path() + "/big.pem";
    {
        // Sparse: one byte past the limit costs no disk.
        std::ofstream f(big, std::ios::binary);
        // Seeking to offset 16777216 and writing one byte gives 16777217 bytes, the smallest size
        // refused.
        f.seekp(static_cast<std::streamoff>(kMaxFileBytes));
        f.put('x');
    }
    t.Write("bigdir/ok.pem", "OK");
    std::filesystem::copy_file(big, t.path() + "/bigdir/huge.pem");
    // A readable SSL_CERT_FILE lets the last case get as far as the directory; the case before it,
    // with big instead, must fail on SSL_CERT_FILE.
    const std::string ok = t.Write("ok.pem", "OK");
    const char* none[] = {"/nonexistent/bundle.crt"};

    struct Case {
        const char* name;
        Settings settings;
        std::string want;  // the whole message
    } cases[] = {
        {"missing",
         {t.path() + "/missing.pem", ""},
         "SSL_CERT_FILE: open " + t.path() + "/missing.pem: no such file or directory"},
        {"a directory", {t.path(), ""}, "SSL_CERT_FILE: read " + t.path() + ": is a directory"},
        {"too large",
         {big, ""},
         "SSL_CERT_FILE: " + big + " is larger than 16 MiB; not a certificate file"},
        {"too large, with SSL_CERT_DIR",
         {big, t.path() + "/bigdir"},
         "SSL_CERT_FILE: " + big + " is larger than 16 MiB; not a certificate file"},
        {"too large in SSL_CERT_DIR",
         {ok, testkit::NativePath(t.path() + "/bigdir")},
         "SSL_CERT_DIR: " + testkit::NativePath(t.path() + "/bigdir/huge.pem") +
             " is larger than 16 MiB; not a certificate file"},
    };
    for (const auto& c : cases) {
        auto trust = Choose(c.settings, none);
        ASSERT_FALSE(trust) << c.name;
        EXPECT_EQ(trust.error().Text(), c.want) << c.name;
        // Sending the request again cannot help.
        EXPECT_TRUE(base::Is(trust.error(), ErrInvalidRequest())) << c.name;
    }
}

}  // namespace
}  // namespace net::certs

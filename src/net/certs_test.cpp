/*
 * Checks how trusted certificates are chosen, using temporary files that hold short markers
 * instead of real PEM, so the joined text can be compared whole. One test covers the choice of a
 * single bundle path, the other the reading of directories and its cache. Both pass their own
 * bundle lists, which keeps the machine's certificates out of the results.
 */
#include "net/certs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
    // The first two candidates must be passed over: one does not exist, the other is a directory.
    const char* candidates[] = {missing.c_str(), dir.c_str(), first.c_str(), second.c_str()};
    const char* none[] = {missing.c_str()};

    struct Case {
        const char* name;
        Settings settings;
        std::span<const char* const> bundles;
        std::string want;
    } cases[] = {
        {"first existing regular file", {}, candidates, first},
        {"SSL_CERT_FILE wins", {second, ""}, candidates, second},
        {"no bundle: libcurl's default", {}, none, ""},
    };
    for (const auto& c : cases) {
        Trust trust = Choose(c.settings, c.bundles);
        EXPECT_EQ(trust.bundle, c.want) << c.name;
        EXPECT_EQ(trust.pem, nullptr) << c.name << ": nothing is read";
    }
}

TEST(Certs, CertDirReadsEveryFileOfEachDirectoryAfterTheBundle) {
    TempDir t;
    const std::string bundle = t.Write("bundle.crt", "BUNDLE");
    t.Write("a/2.pem", "A2");
    t.Write("a/1.pem", "A1");
    t.Write("a/nested/ignored.pem", "NESTED");
    t.Write("b/x.crt", "B");
    const char* bundles[] = {bundle.c_str()};
    const std::string sep(1, sys::kListSeparator);  // as in PATH
    // The doubled separator makes an empty entry and the last directory does not exist; neither
    // may add text or fail.
    Settings s{"", t.path() + "/a" + sep + sep + t.path() + "/b" + sep + t.path() + "/none"};

    Trust trust = Choose(s, bundles);
    EXPECT_EQ(trust.bundle, "");
    ASSERT_NE(trust.pem, nullptr);
    // 1.pem was written after 2.pem yet comes first, and the file under nested is left out because
    // subdirectories are not entered.
    EXPECT_EQ(*trust.pem, "BUNDLE\nA1\nA2\nB");
    // Compares pointers, not text: the second call must return the cached object itself.
    EXPECT_EQ(Choose(s, bundles).pem, trust.pem) << "read once per process";

    const std::string own = t.Write("own.crt", "OWN");
    EXPECT_EQ(*Choose(Settings{own, t.path() + "/b"}, bundles).pem, "OWN\nB");
}

}  // namespace
}  // namespace net::certs

// TLS to the platform: which certificates the real binary trusts, against a sandbox
// serving HTTPS with a certificate of its own.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs `whoami` against one HTTPS sandbox three times, changing only how the CA reaches the
// binary: as a file, as a folder, or not at all. The last case gives the first two their meaning,
// because a run that succeeded without the CA would show that the certificate is not checked.
TEST(TlsTest, TrustsExactlyTheCertificatesItIsGiven) {
    auto sandbox = Sandbox::Start({"--tls"});
    ASSERT_NE(sandbox, nullptr);
    ASSERT_FALSE(sandbox->ca_file().empty());
    // mkdtemp replaces the X's in place, so this must be a writable array, and root is copied from
    // it only after the call.
    char tmpl[] = "/tmp/vantyx-e2e-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string certs = root + "/certs";
    fs::create_directories(certs);
    fs::copy_file(sandbox->ca_file(), certs + "/sandbox-ca.pem");

    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool trusted;
    } cases[] = {
        {"SSL_CERT_FILE", {"SSL_CERT_FILE=" + sandbox->ca_file()}, true},
        {"SSL_CERT_DIR", {"SSL_CERT_DIR=" + certs}, true},
        {"system certificates only", {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "HOME=" + root, "VANTYX_CONFIG=" + root + "/config.yml",
            "VANTYX_NO_UPDATE_CHECK=1",
            // Never the real release host, should an update check run anyway.
            "HTTPS_PROXY=" + sandbox->url()};
        env.insert(env.end(), c.env.begin(), c.env.end());
        RunResult r = RunProcess({VANTYX_BIN, "whoami", "--api-url", sandbox->url(), "--token",
                                  kSeedToken, "--output", "json"},
                                 env, root, "", std::chrono::seconds(30));
        if (c.trusted) {
            // These checks are EXPECTs so that the remaining cases and the folder's removal still
            // run after a failure.
            EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
            EXPECT_THAT(r.out, testing::HasSubstr("\"email\": \"robin.hale@acme.example\""))
                << c.name;
        } else {
            EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
            // The prefix shows that the request was attempted, and the word "certificate" that
            // trust ended it rather than, say, a refused connection.
            EXPECT_THAT(r.err, testing::StartsWith("Get \"" + sandbox->url() + "/v1/user\": "))
                << c.name;
            EXPECT_THAT(r.err, testing::HasSubstr("certificate")) << c.name;
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace e2e

// TLS to the platform: which certificates the real binary trusts, against a sandbox
// serving HTTPS with a certificate of its own.

#include <gmock/gmock.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(TlsTest, TrustsExactlyTheCertificatesItIsGiven) {
    auto sandbox = Sandbox::Start({"--tls"});
    ASSERT_NE(sandbox, nullptr);
    ASSERT_FALSE(sandbox->ca_file().empty());
    char tmpl[] = "/tmp/vantyx-e2e-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string certs = root + "/certs";
    fs::create_directories(certs);
    fs::copy_file(sandbox->ca_file(), certs + "/sandbox-ca.pem");
    // More than libcurl takes as an in-memory bundle (8 MB): the sandbox's CA among copies
    // of itself.
    const std::string many = root + "/many";
    fs::create_directories(many);
    {
        std::ifstream in(sandbox->ca_file(), std::ios::binary);
        const std::string pem((std::istreambuf_iterator<char>(in)), {});
        std::string text;
        while (text.size() < (size_t{3} << 20)) text += pem;
        for (const char* name : {"a.pem", "b.pem", "c.pem"})
            std::ofstream(many + "/" + name, std::ios::binary) << text;
    }
    const std::string fifo = root + "/fifo.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string err;  // what the error says; empty when the server is trusted
    } cases[] = {
        {"SSL_CERT_FILE", {"SSL_CERT_FILE=" + sandbox->ca_file()}, ""},
        {"SSL_CERT_DIR", {"SSL_CERT_DIR=" + certs}, ""},
        {"SSL_CERT_DIR of more than 8 MB", {"SSL_CERT_DIR=" + many}, ""},
        {"system certificates only", {}, "certificate"},
        // Never a wait on the FIFO, however long.
        {"SSL_CERT_FILE a FIFO",
         {"SSL_CERT_FILE=" + fifo},
         "SSL_CERT_FILE: open " + fifo + ": not a regular file\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "HOME=" + root, "VANTYX_CONFIG=" + root + "/config.yml",
            "VANTYX_NO_UPDATE_CHECK=1",
            // Never the real release host, should an update check run anyway.
            "HTTPS_PROXY=" + sandbox->url()};
        env.insert(env.end(), c.env.begin(), c.env.end());
        RunResult r = RunProcess({VantyxBin(), "whoami", "--api-url", sandbox->url(), "--token",
                                  kSeedToken, "--output", "json"},
                                 env, root, "", std::chrono::seconds(30));
        EXPECT_FALSE(r.timed_out) << c.name;
        if (c.err.empty()) {
            EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
            EXPECT_THAT(r.out, testing::HasSubstr("\"email\": \"robin.hale@acme.example\""))
                << c.name;
        } else {
            EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
            EXPECT_THAT(r.err, testing::StartsWith("Get \"" + sandbox->url() + "/v1/user\": "))
                << c.name;
            EXPECT_THAT(r.err, testing::HasSubstr(c.err)) << c.name;
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace e2e

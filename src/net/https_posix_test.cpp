// HTTPS through the in-process fake, which needs cpp-httplib with OpenSSL: the POSIX build
// has it, the Windows tests (MinGW, no OpenSSL) do not.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "net/certs.h"
#include "net/http.h"
#include "testing/fake_system.h"
#include "testing/files.h"
#include "testing/http_fake.h"

namespace net {
namespace {

using testkit::HttpFake;

HttpClient Plain(sys::FakeEnv* env, base::Duration timeout = std::chrono::seconds(30)) {
    HttpOptions o;
    o.timeout = timeout;
    return HttpClient(*env, o);
}

TEST(HttpClient, TlsWithCertificateFromSslCertFile) {
    auto& s = HttpFake::Tls();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    sys::FakeEnv env{{"SSL_CERT_FILE", HttpFake::Cert().path}};
    for (int i = 0; i < 3; ++i) {
        auto r =
            Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/x", {}, {}});
        ASSERT_TRUE(r.has_value()) << r.error().Text();
        EXPECT_EQ(r->body, "secure");
    }
    EXPECT_LE(s.NewConnections(), 1);
}

TEST(HttpClient, TlsRejectsAnUnknownCertificate) {
    auto& s = HttpFake::Tls();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    sys::FakeEnv env;  // system CAs only
    auto r =
        Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/x", {}, {}});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Text().starts_with("Get \"" + s.url() + "/x\": ")) << r.error().Text();
    EXPECT_NE(r.error().Text().find("certificate"), std::string::npos) << r.error().Text();
}

TEST(HttpClient, TlsWithCertificateDirectory) {
    // Every file of SSL_CERT_DIR counts, as in Go: no OpenSSL hash links needed.
    char tmpl[] = "/tmp/vantyx-api-certdir-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/company-root.pem";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(HttpFake::Cert().pem.data(), 1, HttpFake::Cert().pem.size(), f);
    std::fclose(f);

    auto& s = HttpFake::Tls();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    sys::FakeEnv env{{"SSL_CERT_DIR", dir}};
    auto r =
        Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/x", {}, {}});
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->body, "ok");
}

}  // namespace
}  // namespace net

namespace net::certs {
namespace {

namespace fs = std::filesystem;

using testkit::TempDir;

TEST(Certs, PlainHttpReadsNoCertificateTheFirstTlsConnectionDoes) {
    // The directory is empty during the plain request and holds the test CA only
    // afterwards: the TLS request succeeds only if it was read for that request.
    TempDir t;
    const std::string dir = t.path() + "/certs";
    fs::create_directories(dir);
    sys::FakeEnv env{{"SSL_CERT_DIR", dir}};
    HttpOptions o;
    HttpClient client(env, o);

    auto& plain = testkit::HttpFake::Plain();
    plain.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/plain");
    });
    auto r = client.Do(base::Context::Background(), HttpRequest{"GET", plain.url() + "/", {}, {}});
    ASSERT_TRUE(r.has_value()) << r.error().Text();

    t.Write("certs/test-ca.pem", testkit::HttpFake::Cert().pem);
    auto& tls = testkit::HttpFake::Tls();
    tls.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    r = client.Do(base::Context::Background(), HttpRequest{"GET", tls.url() + "/", {}, {}});
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->body, "secure");
}

}  // namespace
}  // namespace net::certs

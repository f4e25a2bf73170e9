// HTTPS through the in-process fake, which needs cpp-httplib with OpenSSL: the POSIX build
// has it, the Windows tests (MinGW, no OpenSSL) do not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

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

// Runs the request with a watchdog: should the request wait on the FIFO, the watchdog
// opens it for writing after a while (releasing the readers) and says so.
struct Watched {
    base::Result<HttpResponse> result;
    bool released = false;
};

Watched DoWatched(const HttpClient& client, const std::string& url, const std::string& fifo) {
    std::promise<void> done;
    auto finished = done.get_future();
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        released = true;
        // Every open of the FIFO for reading waits for a writer, and there may be several.
        do {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        } while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    });
    auto r = client.Do(base::Context::Background(), HttpRequest{"GET", url, {}, {}});
    done.set_value();
    watchdog.join();
    return {std::move(r), released.load()};
}

TEST(HttpClient, ACertificateFileThatIsAFifoFailsAtOnce) {
    auto& s = HttpFake::Tls();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    testkit::TempDir t;
    const std::string fifo = t.path() + "/certs.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = t.path() + "/dir";
    t.Write("dir/ca.pem", HttpFake::Cert().pem);

    for (const std::string& dirs : {std::string(), dir}) {
        sys::FakeEnv env{{"SSL_CERT_FILE", fifo}, {"SSL_CERT_DIR", dirs}};
        Watched w = DoWatched(Plain(&env), s.url() + "/x", fifo);
        EXPECT_FALSE(w.released) << dirs << ": the request waited on the FIFO";
        ASSERT_FALSE(w.result.has_value()) << dirs;
        EXPECT_EQ(w.result.error().Text(),
                  "Get \"" + s.url() + "/x\": SSL_CERT_FILE: open " + fifo + ": not a regular file")
            << dirs;
    }
    // A FIFO in SSL_CERT_DIR is passed over, as a subdirectory is.
    ASSERT_EQ(::mkfifo((dir + "/pipe.pem").c_str(), 0600), 0);
    sys::FakeEnv env{{"SSL_CERT_DIR", dir}};
    Watched w = DoWatched(Plain(&env), s.url() + "/x", dir + "/pipe.pem");
    EXPECT_FALSE(w.released) << "the request waited on the FIFO";
    ASSERT_TRUE(w.result.has_value()) << w.result.error().Text();
    EXPECT_EQ(w.result->body, "x");
}

TEST(HttpClient, ADeviceAsCertificateFileIsRefused) {
    auto& s = HttpFake::Tls();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    // /dev/zero has no end: it would be read for ever (and, with SSL_CERT_DIR, into memory).
    for (const char* dev : {"/dev/zero", "/dev/null"}) {
        sys::FakeEnv env{{"SSL_CERT_FILE", dev}};
        auto r =
            Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/x", {}, {}});
        ASSERT_FALSE(r.has_value()) << dev;
        EXPECT_EQ(r.error().Text(), "Get \"" + s.url() + "/x\": SSL_CERT_FILE: open " +
                                        std::string(dev) + ": not a regular file");
        auto with_dir = certs::Choose(certs::Settings{dev, "/nonexistent"});
        ASSERT_FALSE(with_dir) << dev;
        EXPECT_EQ(with_dir.error().Text(),
                  "SSL_CERT_FILE: open " + std::string(dev) + ": not a regular file");
    }
}

TEST(HttpClient, TlsWithMoreThanEightMegabytesOfCertificates) {
    // More than libcurl takes as an in-memory bundle: the test CA among 9 MB of others
    // (copies of itself), in several files.
    testkit::TempDir t;
    const std::string& pem = HttpFake::Cert().pem;
    std::string many;
    while (many.size() < (size_t{3} << 20)) many += pem;
    for (const char* name : {"a.pem", "b.pem", "c.pem"})
        t.Write(std::string("certs/") + name, many);

    auto& s = HttpFake::Tls();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    sys::FakeEnv env{{"SSL_CERT_DIR", t.path() + "/certs"}};
    for (int i = 0; i < 2; ++i) {  // the second connection takes the same store
        auto r =
            Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/x", {}, {}});
        ASSERT_TRUE(r.has_value()) << r.error().Text();
        EXPECT_EQ(r->body, "ok");
    }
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

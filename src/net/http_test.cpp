#include "net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/utf8.h"
#include "net/proxy.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"

namespace net {
namespace {

using testkit::HttpFake;

// Lets a handler stall until the test is done with it (or a few seconds pass).
class Gate {
  public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mu_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return open_; });
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mu_);
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
};

HttpClient Plain(sys::FakeEnv* env, base::Duration timeout = std::chrono::seconds(30)) {
    HttpOptions o;
    o.timeout = timeout;
    return HttpClient(*env, o);
}

TEST(Headers, GetIsCaseInsensitiveAndSetReplaces) {
    Headers h;
    h.items = {{"Content-Type", "a"}, {"content-type", "b"}, {"X", "1"}};
    EXPECT_EQ(h.Get("CONTENT-TYPE"), "a");
    EXPECT_TRUE(h.Has("x"));
    EXPECT_FALSE(h.Has("y"));
    EXPECT_EQ(h.Get("y"), "");
    h.Set("CONTENT-type", "c");
    ASSERT_EQ(h.items.size(), 2u);
    EXPECT_EQ(h.Get("content-type"), "c");
}

TEST(HttpClient, SendsMethodHeadersAndBodyAsGiven) {
    auto& s = HttpFake::Plain();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_header("X-Request-Id", "r1");
        res.set_content("created", "text/plain");
    });
    sys::FakeEnv env;
    HttpRequest req;
    req.method = "PATCH";
    req.url = s.url() + "/v1/x?a=1";
    req.headers.Set("Authorization", "Bearer t0k");
    req.headers.Set("X-Empty", "");
    req.body = R"({"k":"v"})";
    auto r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->headers.Get("x-request-id"), "r1");
    EXPECT_EQ(r->body, "created");

    auto seen = s.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PATCH");
    EXPECT_EQ(seen[0].target, "/v1/x?a=1");
    EXPECT_EQ(seen[0].body, R"({"k":"v"})");
    EXPECT_EQ(seen[0].Header("Authorization"), "Bearer t0k");
}

TEST(HttpClient, SendsOnlyTheHeadersGiven) {
    testkit::RawServer raw;
    sys::FakeEnv env;
    HttpRequest req{"PUT", raw.url() + "/x", {}, std::string(2 << 20, 'b')};
    req.headers.Set("X-Empty", "");
    auto r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    auto heads = raw.request_heads();
    ASSERT_EQ(heads.size(), 1u);
    std::string h = base::AsciiLower(heads[0]);
    EXPECT_NE(h.find("\r\nx-empty:"), std::string::npos) << h;
    // Nothing libcurl would add on its own (Expect: 100-continue for a large body).
    for (const char* name : {"expect:", "accept:", "content-type:", "user-agent:"}) {
        EXPECT_EQ(h.find(std::string("\r\n") + name), std::string::npos) << name << " in " << h;
    }
}

TEST(HttpClient, SendsThePathExactlyAsBuilt) {
    // Dot segments reach the server untouched: resolving them would change the target.
    for (const char* path : {"/v1/a/./b", "/v1/a/..", "/v1/a/.../b/../", "/v1/a/%2E%2E"}) {
        testkit::RawServer raw;
        sys::FakeEnv env;
        HttpRequest req{"DELETE", raw.url() + path, {}, std::nullopt};
        auto r = Plain(&env).Do(base::Context::Background(), req);
        ASSERT_TRUE(r.has_value()) << r.error().Text();
        auto heads = raw.request_heads();
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_TRUE(heads[0].starts_with(std::string("DELETE ") + path + " HTTP/1.1\r\n"))
            << heads[0];
    }
}

TEST(HttpClient, PostWithoutBodySendsZeroLength) {
    auto& s = HttpFake::Plain();
    s.Reset([](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    sys::FakeEnv env;
    HttpRequest req{"POST", s.url() + "/v1/verify", {}, std::nullopt};
    auto r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    auto seen = s.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].Header("Content-Length"), "0");
    EXPECT_FALSE(seen[0].Has("Content-Type"));
}

TEST(HttpClient, ConsecutiveRequestsReuseOneConnection) {
    auto& s = HttpFake::Plain();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    sys::FakeEnv env;
    // Distinct clients share the process-wide pool.
    for (int i = 0; i < 12; ++i) {
        auto r = Plain(&env).Do(base::Context::Background(),
                                HttpRequest{"GET", s.url() + "/ping", {}, {}});
        ASSERT_TRUE(r.has_value()) << r.error().Text();
    }
    EXPECT_EQ(s.requests().size(), 12u);
    EXPECT_LE(s.NewConnections(), 1);
}

TEST(HttpClient, ConcurrentRequestsFromSeveralThreads) {
    auto& s = HttpFake::Plain();
    s.Reset([](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.path, "text/plain");
    });
    sys::FakeEnv env;
    const HttpClient c = Plain(&env);
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                auto r =
                    c.Do(base::Context::Background(), HttpRequest{"GET", s.url() + path, {}, {}});
                if (r && r->body == path) ++ok;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 40);
    // Each thread keeps to its own connection.
    EXPECT_LE(s.NewConnections(), 4);
}

TEST(HttpClient, RedirectToAnotherHostDropsTheToken) {
    auto& s = HttpFake::Plain();
    // 127.0.0.1 and localhost are the same server but different hosts.
    std::string other = "http://localhost:" + std::to_string(s.port());
    s.Reset([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/start") {
            res.set_redirect(other + "/landed", 302);
        } else if (req.path == "/same") {
            res.set_redirect("/landed", 307);
        } else {
            res.set_content("here", "text/plain");
        }
    });
    sys::FakeEnv env;
    HttpRequest req{"GET", s.url() + "/start", {}, {}};
    req.headers.Set("Authorization", "Bearer s3cret");
    req.headers.Set("X-Vantyx-Project", "p1");
    auto r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "here");
    auto seen = s.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("Authorization"), "Bearer s3cret");
    EXPECT_EQ(seen[1].target, "/landed");
    EXPECT_FALSE(seen[1].Has("Authorization"));
    EXPECT_EQ(seen[1].Header("X-Vantyx-Project"), "p1");

    // A redirect to the same origin keeps it.
    s.Reset(nullptr);
    s.Reset([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/same") {
            res.set_redirect("/landed", 307);
        } else {
            res.set_content("here", "text/plain");
        }
    });
    req.url = s.url() + "/same";
    r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    seen = s.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].Header("Authorization"), "Bearer s3cret");
}

TEST(HttpClient, RedirectMethodRules) {
    auto& s = HttpFake::Plain();
    s.Reset([](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/r/")) {
            res.set_redirect("/done", std::stoi(req.path.substr(3)));
        } else {
            res.set_content(req.method + ":" + req.body, "text/plain");
        }
    });
    sys::FakeEnv env;
    struct Case {
        std::string method;
        int status;
        std::string want;
    } cases[] = {
        {"POST", 302, "GET:"},  {"POST", 301, "GET:"},           {"DELETE", 302, "GET:"},
        {"PATCH", 303, "GET:"}, {"POST", 307, "POST:{\"a\":1}"}, {"PATCH", 308, "PATCH:{\"a\":1}"},
    };
    for (const auto& c : cases) {
        HttpRequest req{c.method, s.url() + "/r/" + std::to_string(c.status), {}, R"({"a":1})"};
        req.headers.Set("Content-Type", "application/json");
        auto r = Plain(&env).Do(base::Context::Background(), req);
        ASSERT_TRUE(r.has_value()) << r.error().Text();
        EXPECT_EQ(r->body, c.want) << c.method << " " << c.status;
    }
}

TEST(HttpClient, StopsAfterTenRedirects) {
    auto& s = HttpFake::Plain();
    s.Reset([](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.path.substr(1));
        res.set_redirect("/" + std::to_string(n + 1), 302);
    });
    sys::FakeEnv env;
    auto r =
        Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/0", {}, {}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(s.requests().size(), 11u);
    EXPECT_EQ(r.error().Text(), "Get \"" + s.url() + "/10\": stopped after 10 redirects");

    // Without following, the redirect itself is the response.
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/elsewhere", 302);
    });
    HttpOptions o;
    o.max_redirects = 0;
    r = HttpClient(env, o).Do(base::Context::Background(),
                              HttpRequest{"GET", s.url() + "/0", {}, {}});
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->headers.Get("Location"), "/elsewhere");
}

TEST(HttpClient, CancelEndsAStalledTransfer) {
    auto& s = HttpFake::Plain();
    // Shared with the handler, which may still be leaving Wait() when the test ends.
    auto gate = std::make_shared<Gate>();
    s.Reset([gate](const httplib::Request&, httplib::Response& res) {
        gate->Wait();
        res.set_content("late", "text/plain");
    });
    sys::FakeEnv env;
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    std::thread canceller([&, cancel = cancel] {
        gate->WaitEntered();
        cancel();
    });
    auto r = Plain(&env).Do(ctx, HttpRequest{"GET", s.url() + "/slow", {}, {}});
    canceller.join();
    gate->Open();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "Get \"" + s.url() + "/slow\": context canceled");
    EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled()));
}

TEST(HttpClient, ContextDeadlineVersusClientTimeout) {
    auto& s = HttpFake::Plain();
    sys::FakeEnv env;
    {
        auto gate = std::make_shared<Gate>();
        s.Reset([gate](const httplib::Request&, httplib::Response&) { gate->Wait(); });
        auto [ctx, cancel] =
            base::Context::WithTimeout(base::Context::Background(), std::chrono::milliseconds(100));
        auto r = Plain(&env).Do(ctx, HttpRequest{"GET", s.url() + "/slow", {}, {}});
        gate->Open();
        cancel();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().Text(), "Get \"" + s.url() + "/slow\": context deadline exceeded");
        EXPECT_TRUE(base::Is(r.error(), base::ErrDeadlineExceeded()));
    }
    {
        auto gate = std::make_shared<Gate>();
        s.Reset([gate](const httplib::Request&, httplib::Response&) { gate->Wait(); });
        auto [ctx, cancel] =
            base::Context::WithTimeout(base::Context::Background(), std::chrono::seconds(60));
        auto r = Plain(&env, std::chrono::milliseconds(100))
                     .Do(ctx, HttpRequest{"GET", s.url() + "/slow", {}, {}});
        gate->Open();
        cancel();
        ASSERT_FALSE(r.has_value());
        // The client's own time-out is a time-out too (exit code 4), told apart by its cause.
        EXPECT_TRUE(base::Is(r.error(), base::ErrDeadlineExceeded()));
        EXPECT_TRUE(base::Is(r.error(), ErrClientTimeout()));
        EXPECT_NE(r.error().Text().find("Client.Timeout exceeded"), std::string::npos)
            << r.error().Text();
    }
    {
        // A deadline already passed: nothing is sent.
        s.Reset(nullptr);
        auto [ctx, cancel] =
            base::Context::WithTimeout(base::Context::Background(), std::chrono::seconds(-1));
        auto r = Plain(&env).Do(ctx, HttpRequest{"GET", s.url() + "/x", {}, {}});
        cancel();
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(base::Is(r.error(), base::ErrDeadlineExceeded()));
        EXPECT_TRUE(s.requests().empty());
    }
}

TEST(HttpClient, TransportErrorsNameMethodAndUrl) {
    sys::FakeEnv env;
    struct Case {
        std::string method, url, want_prefix;
    } cases[] = {
        {"GET", "http://127.0.0.1:1/x", "Get \"http://127.0.0.1:1/x\": "},
        {"DELETE", "ftp://127.0.0.1/x",
         "Delete \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
        {"POST", "http://user:pw@127.0.0.1:1/x", "Post \"http://user:***@127.0.0.1:1/x\": "},
    };
    for (const auto& c : cases) {
        auto r = Plain(&env).Do(base::Context::Background(), HttpRequest{c.method, c.url, {}, {}});
        ASSERT_FALSE(r.has_value()) << c.url;
        EXPECT_TRUE(r.error().Text().starts_with(c.want_prefix)) << r.error().Text();
    }
}

TEST(HttpClient, ProxyErrorsNeverShowItsPassword) {
    // Each value holds the password "Xy<c>Zq9", which libcurl cannot parse out of it.
    struct Value {
        std::string text;
        std::string why;
    } values[] = {
        {"http://alice:Xy#Zq9@proxy.test:3128", "(port number was not"},
        {"http://alice:Xy/Zq9@proxy.test:3128", "(port number was not"},
        {"http://alice:Xy?Zq9@proxy.test:3128", "(port number was not"},
        {"http://alice:Xy Zq9@proxy.test:3128", "(bad password)"},
        {"http://alice:Xy@Zq9@proxy.test:3128", "(bad hostname)"},
        {"http://alice:XyZq9@", "(no host part"},
        {"alice:XyZq9@:3128", "(no host part"},
    };
    const std::pair<const char*, const char*> vars[] = {{"HTTP_PROXY", "http"},
                                                        {"http_proxy", "http"},
                                                        {"HTTPS_PROXY", "https"},
                                                        {"https_proxy", "https"}};
    for (const auto& [var, scheme] : vars) {
        for (const auto& v : values) {
            sys::FakeEnv env{{var, v.text}};
            const std::string url = std::string(scheme) + "://api.test/v1/user";
            auto r = Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", url, {}, {}});
            ASSERT_FALSE(r.has_value()) << var << "=" << v.text;
            const std::string text = r.error().Text();
            EXPECT_TRUE(text.starts_with("Get \"" + url + "\": " + var +
                                         " is not a valid proxy URL " + v.why))
                << text;
            EXPECT_NE(text.find("percent-encode"), std::string::npos) << text;
            EXPECT_EQ(text.find("Xy"), std::string::npos) << text;
            EXPECT_EQ(text.find("Zq9"), std::string::npos) << text;
            // Sending it again cannot help.
            EXPECT_TRUE(base::Is(r.error(), ErrInvalidRequest())) << text;
        }
    }

    // A proxy that parses but cannot be reached: libcurl's message names its host alone.
    sys::FakeEnv env{{"HTTPS_PROXY", "http://alice:XyZq9@127.0.0.1:1"}};
    auto r = Plain(&env).Do(base::Context::Background(),
                            HttpRequest{"GET", "https://api.test/v1/user", {}, {}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text().find("XyZq9"), std::string::npos) << r.error().Text();
    EXPECT_FALSE(base::Is(r.error(), ErrInvalidRequest())) << r.error().Text();
}

TEST(HttpClient, RefusesHeaderValuesThatWouldSplitTheRequest) {
    auto& s = HttpFake::Plain();
    s.Reset(nullptr);
    sys::FakeEnv env;
    HttpRequest req{"GET", s.url() + "/x", {}, {}};
    req.headers.Set("Authorization", "Bearer abc\r\nX-Evil: 1");
    auto r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text().find("abc"), std::string::npos) << r.error().Text();
    EXPECT_NE(r.error().Text().find("invalid header field value for \"Authorization\""),
              std::string::npos);
    EXPECT_TRUE(s.requests().empty());
}

TEST(HttpClient, StreamsTheBodyAndCanDeclineIt) {
    auto& s = HttpFake::Plain();
    std::string big(200000, 'x');
    s.Reset([&](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content(big, "application/octet-stream");
    });
    sys::FakeEnv env;
    HttpClient c = Plain(&env);
    std::string got;
    auto r = c.Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/big", {}, {}},
                  [&](std::string_view chunk) {
                      got += chunk;
                      return true;
                  });
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(got, big);
    EXPECT_TRUE(r->body.empty());

    int heads = 0;
    r = c.Stream(
        base::Context::Background(), HttpRequest{"GET", s.url() + "/big", {}, {}},
        [&](const HttpResponse& head) {
            ++heads;
            EXPECT_EQ(head.status, 503);
            return false;
        },
        [&](std::string_view) {
            ADD_FAILURE() << "body read after on_head declined it";
            return true;
        });
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(r->status, 503);

    r = c.Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/big", {}, {}},
             [&](std::string_view) { return false; });
    ASSERT_FALSE(r.has_value());
}

TEST(HttpClient, ProxyTakenFromTheEnvironment) {
    testkit::RawServer proxy;
    sys::FakeEnv env{{"HTTP_PROXY", proxy.address()},
                     {"HTTPS_PROXY", "http://" + proxy.address()},
                     {"ALL_PROXY", "http://127.0.0.1:1"}};
    HttpRequest req{"GET", "http://api.test/v1/user", {}, {}};
    req.headers.Set("Authorization", "Bearer tok");
    auto r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->status, 200);
    auto heads = proxy.request_heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with("GET http://api.test/v1/user HTTP/1.1\r\n")) << heads[0];

    // https goes through a tunnel; the token never reaches the proxy.
    req.url = "https://api.test/v1/user";
    r = Plain(&env).Do(base::Context::Background(), req);
    ASSERT_FALSE(r.has_value());
    heads = proxy.request_heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(heads[1].starts_with("CONNECT api.test:443 HTTP/1.1\r\n")) << heads[1];
    EXPECT_EQ(heads[1].find("tok"), std::string::npos);

    // Loopback targets never use the proxy.
    auto& s = HttpFake::Plain();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    r = Plain(&env).Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/x", {}, {}});
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->body, "direct");
    EXPECT_EQ(proxy.request_heads().size(), 2u);
}

TEST(ProxyFor, GoRules) {
    struct Case {
        std::string http, https, no_proxy;
        std::string scheme, host, port;
        std::string want;
    } cases[] = {
        {"p:1", "", "", "http", "api.test", "80", "http://p:1"},
        {"p:1", "", "", "https", "api.test", "443", ""},
        {"", "https://s:2", "", "https", "api.test", "443", "https://s:2"},
        {"", "socks5://s:3", "", "https", "api.test", "443", "socks5h://s:3"},
        {"p:1", "", "", "http", "localhost", "80", ""},
        {"p:1", "", "", "http", "127.0.0.9", "80", ""},
        {"p:1", "", "", "http", "::1", "80", ""},
        {"p:1", "", "", "http", "foo.localhost", "80", "http://p:1"},
        {"p:1", "", "api.test", "http", "api.test", "80", ""},
        {"p:1", "", "api.test", "http", "sub.api.test", "80", ""},
        {"p:1", "", ".api.test", "http", "api.test", "80", "http://p:1"},
        {"p:1", "", "*.api.test", "http", "x.api.test", "80", ""},
        {"p:1", "", "api.test:8080", "http", "api.test", "80", "http://p:1"},
        {"p:1", "", "api.test:8080", "http", "api.test", "8080", ""},
        {"p:1", "", " other.test , API.test ", "http", "api.test", "80", ""},
        {"p:1", "", "10.0.0.0/8", "http", "10.1.2.3", "80", ""},
        {"p:1", "", "10.0.0.0/8", "http", "11.1.2.3", "80", "http://p:1"},
        {"p:1", "", "10.1.2.3", "http", "10.1.2.3", "80", ""},
        {"p:1", "", "10.1.2.3:81", "http", "10.1.2.3", "80", "http://p:1"},
        {"p:1", "", "[2001:db8::1]:80", "http", "2001:db8::1", "80", ""},
        {"p:1", "", "2001:db8::/32", "http", "2001:db8::5", "80", ""},
        {"p:1", "", "*", "http", "anything", "80", ""},
        {"p:1", "", "test", "http", "api.test", "80", ""},
        {"p:1", "", "pi.test", "http", "api.test", "80", "http://p:1"},
    };
    for (const auto& c : cases) {
        ProxyConfig cfg{c.http, c.https, c.no_proxy, false};
        auto got = ProxyFor(cfg, c.scheme, c.host, c.port);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want) << c.no_proxy << " " << c.scheme << "://" << c.host << ":"
                                << c.port;
    }
}

TEST(ProxyFor, EnvironmentNamesAndPrecedence) {
    sys::FakeEnv env{{"HTTPS_PROXY", "upper:1"},
                     {"https_proxy", "lower:1"},
                     {"http_proxy", "low:2"},
                     {"no_proxy", "x.test"}};
    auto cfg = ProxyConfig::FromEnv(env);
    EXPECT_EQ(cfg.https_proxy, "upper:1");
    EXPECT_EQ(cfg.http_proxy, "low:2");
    EXPECT_EQ(cfg.no_proxy, "x.test");
    env.Set("HTTPS_PROXY", "");  // empty counts as unset
    EXPECT_EQ(ProxyConfig::FromEnv(env).https_proxy, "lower:1");
    env.Set("REQUEST_METHOD", "GET");
    EXPECT_FALSE(ProxyFor(ProxyConfig::FromEnv(env), "http", "api.test", "80").has_value());
    EXPECT_TRUE(ProxyFor(ProxyConfig::FromEnv(env), "https", "api.test", "443").has_value());
}

}  // namespace
}  // namespace net

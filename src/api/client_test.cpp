/*
 * Checks how the API client builds requests, repeats them, paces the repeats and turns answers
 * into records or errors. Tests that need a server script the answers of one shared stub server,
 * send requests through a client whose waits usually go to a fake clock, then compare the requests
 * the server saw with the waits the clock recorded. The server is state shared by the whole
 * process: scripting it again replaces its answers and starts its list of seen requests afresh, so
 * that list has to be read before the next script. Other tests call the retry policy functions or
 * the JSON decoding directly, with no server at all.
 */
#include "api/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "sys/real.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"

namespace api {
namespace {

// No proxy or CA variables: requests go straight to the stub servers.
const sys::FakeEnv kNoEnv;

// Makes a new transport object on every call, so tests share no client settings. Open connections
// are still reused between these objects, which the last test relies on.
std::shared_ptr<const net::HttpClient> PlainHttp() {
    return std::make_shared<const net::HttpClient>(kNoEnv);
}

using namespace std::chrono_literals;
using testkit::HttpFake;

const base::Context kBg = base::Context::Background();

// A client of the shared stub server whose back-off sleeps go to a fake clock.
Client StubClient(sys::FakeClock& clock, std::string token = "tok", std::string project = "proj-1",
                  std::string ua = "vantyx-cli/test (linux/amd64)") {
    // The client keeps only a pointer to the clock, so the clock has to outlive it. RetryMax stays
    // at the 3 that New sets: up to four attempts unless a test changes it.
    Client c = New(HttpFake::Plain().url(), token, project, ua, PlainHttp(), clock);
    return c;
}

// The default initialisers let a script name only what matters: {200, "{}"} is a reply without
// extra headers.
struct Reply {
    int status = 200;
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
};

// Answers the n-th request with replies[n] (the last one repeats).
void Script(std::vector<Reply> replies) {
    // The handler stays installed after this function returns, so it owns the replies and shares
    // the counter by pointer. The counter is atomic because the handler runs on the server's side
    // while the test's thread waits.
    auto count = std::make_shared<std::atomic<size_t>>(0);
    HttpFake::Plain().Reset([replies, count](const httplib::Request&, httplib::Response& res) {
        // fetch_add gives the count before this request: with two replies, requests 0, 1 and 2 get
        // replies 0, 1 and 1. The list must hold at least one reply, since size() - 1 would wrap
        // around on an empty one.
        size_t n = std::min(count->fetch_add(1), replies.size() - 1);
        const Reply& r = replies[n];
        res.status = r.status;
        for (const auto& [k, v] : r.headers) res.set_header(k, v);
        // An empty body is left unset, so such a reply carries no content type either.
        if (!r.body.empty()) res.set_content(r.body, "application/json");
    });
}

std::vector<base::Duration> Sleeps(const sys::FakeClock& clock) {
    return clock.sleeps();
}

TEST(New, TrimsEveryTrailingSlashAndJoinsPathsDirectly) {
    sys::FakeClock clock;
    auto http = PlainHttp();
    Client c = New("https://api.example.com//", "t", "p", "ua", http, clock);
    EXPECT_EQ(c.BaseURL, "https://api.example.com");
    EXPECT_EQ(c.RetryMax, 3);
    EXPECT_EQ(c.HTTP, http);
    EXPECT_EQ(c.Clock, &clock);

    Script({{200, R"({"user":{"id":"u1"}})"}});
    Client s = New(HttpFake::Plain().url() + "//", "", "", "", PlainHttp(), clock);
    // A base::Error tests true when it holds an error, so ASSERT_FALSE on the result of Do means
    // that the request succeeded.
    ASSERT_FALSE(s.Do(kBg, "GET", "/v1/user"));
    EXPECT_EQ(HttpFake::Plain().requests().at(0).target, "/v1/user");
}

TEST(DoRaw, HeadersPresentOrAbsent) {
    sys::FakeClock clock;
    // One reply serves both requests below, since the last one repeats.
    Script({{200, "{}"}});
    // With everything set and a body.
    ASSERT_FALSE(
        StubClient(clock).Do(kBg, "POST", "/v1/x", std::nullopt, base::json::Value{{"a", "<&>"}}));
    // With nothing set and no body.
    ASSERT_FALSE(StubClient(clock, "", "", "").Do(kBg, "GET", "/v1/y"));
    auto seen = HttpFake::Plain().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("Authorization"), "Bearer tok");
    EXPECT_EQ(seen[0].Header("X-Vantyx-Project"), "proj-1");
    EXPECT_EQ(seen[0].Header("User-Agent"), "vantyx-cli/test (linux/amd64)");
    EXPECT_EQ(seen[0].Header("Accept"), "application/json");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"a":"\u003c\u0026\u003e"})");

    EXPECT_FALSE(seen[1].Has("Authorization"));
    EXPECT_FALSE(seen[1].Has("X-Vantyx-Project"));
    EXPECT_FALSE(seen[1].Has("User-Agent"));
    EXPECT_FALSE(seen[1].Has("Content-Type"));
    EXPECT_EQ(seen[1].Header("Accept"), "application/json");
}

TEST(DoRaw, QueryJoining) {
    sys::FakeClock clock;
    Script({{200, "{}"}});
    Client c = StubClient(clock);
    Values q{{"limit", {"5"}}};
    // The path already holds a "?", so the query is joined with "&"; the next request has none and
    // gets the "?" itself.
    ASSERT_FALSE(c.Do(kBg, "GET", "/v1/a?x=1", q));
    ASSERT_FALSE(c.Do(kBg, "GET", "/v1/b", q));
    // An empty set of values counts like no query: a bare "?" must not be left at the end of the
    // URL.
    ASSERT_FALSE(c.Do(kBg, "GET", "/v1/c", Values{}));
    ASSERT_FALSE(c.Do(kBg, "GET", "/v1/d", std::nullopt));
    auto seen = HttpFake::Plain().requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target, "/v1/a?x=1&limit=5");
    EXPECT_EQ(seen[1].target, "/v1/b?limit=5");
    EXPECT_EQ(seen[2].target, "/v1/c");
    EXPECT_EQ(seen[3].target, "/v1/d");
    EXPECT_EQ(q.size(), 1u);  // the caller's query is untouched
}

TEST(DoRaw, RetriesWithBackoffThenDecodes) {
    sys::FakeClock clock;
    // Three 503 answers use up all three retries, so the record can only come from the fourth and
    // last attempt.
    Script(
        {{503, "busy"}, {503, ""}, {503, "busy"}, {200, R"({"user":{"id":"u1","email":"e@x"}})"}});
    User u;
    // Do would drop the response; DoRaw is used to check the status as well as the decoded record.
    auto r = StubClient(clock).DoRaw(
        kBg, "GET", "/v1/user", std::nullopt, std::nullopt,
        [&](const base::json::Value& v) { return FromJSON(v.at("user"), u); });
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(u.ID, "u1");
    EXPECT_EQ(HttpFake::Plain().requests().size(), 4u);
    auto sleeps = Sleeps(clock);
    ASSERT_EQ(sleeps.size(), 3u);
    base::Duration base[] = {500ms, 1000ms, 2000ms};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(sleeps[i], base[i]);
        // The jitter only lengthens a wait. For 500 ms, backoff draws j below a fifth, 100 ms, and
        // adds j - j / 2, which is at most 50 ms: a tenth of the base.
        EXPECT_LE(sleeps[i], base[i] + base[i] / 10);
    }
}

TEST(DoRaw, GivesUpAfterRetryMaxWithAnAPIError) {
    sys::FakeClock clock;
    // The 503 repeats without end. The first three are dropped unread because a retry is left; the
    // fourth is final, so its body and headers are kept for the error.
    Script({{503, R"({"error":"down"})", {{"X-Request-Id", "req-9"}}}});
    auto r = StubClient(clock).DoRaw(kBg, "GET", "/v1/user");
    ASSERT_FALSE(r.has_value());
    const APIError* e = base::As<APIError>(r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Status, 503);
    EXPECT_EQ(e->RequestID, "req-9");
    EXPECT_EQ(r.error().Text(), "API 503: down");
    EXPECT_EQ(HttpFake::Plain().requests().size(), 4u);
    EXPECT_EQ(Sleeps(clock).size(), 3u);

    // RetryMax 0: exactly one attempt, the retryable status is final.
    sys::FakeClock clock2;
    Client once = StubClient(clock2);
    // With no retries allowed the first answer is also the last, so the 429 is read as an error
    // and no wait takes place.
    once.RetryMax = 0;
    Script({{429, ""}});
    r = once.DoRaw(kBg, "GET", "/v1/user");
    ASSERT_FALSE(r.has_value());
    ASSERT_NE(base::As<APIError>(r.error()), nullptr);
    EXPECT_EQ(base::As<APIError>(r.error())->Status, 429);
    EXPECT_EQ(HttpFake::Plain().requests().size(), 1u);
    EXPECT_TRUE(clock2.sleeps().empty());
}

TEST(DoRaw, RetryAfterDecidesTheWait) {
    sys::FakeClock clock;  // now: 2026-01-02T03:04:05Z
    struct Case {
        std::string header;
        base::Duration want;  // 0: the computed back-off (500 ms plus jitter)
    } cases[] = {
        {"7", 7s},
        {" 12 ", 12s},
        {"+3", 3s},
        {"0", 0s},
        {"-5", 0s},
        {"1.5", 0s},
        {"soon", 0s},
        {"Fri, 02 Jan 2026 03:04:35 GMT", 30s},
        {"Friday, 02-Jan-26 03:04:35 GMT", 30s},
        {"Fri Jan  2 03:04:35 2026", 30s},
        {"Fri, 02 Jan 2026 03:04:05 GMT", 0s},  // now: nothing to wait for
        {"Thu, 01 Jan 2026 00:00:00 GMT", 0s},
        {"3600", 3600s},  // not capped
        // Dates beyond the clock's range saturate instead of overflowing, and the wait
        // ends at the client's longest one (100 years).
        {"Sun, 12 Apr 2262 00:00:00 GMT", std::chrono::hours(24 * 365 * 100)},
        {"Fri, 31 Dec 9999 23:59:59 GMT", std::chrono::hours(24 * 365 * 100)},
        {"Mon, 01 Jan 1600 00:00:00 GMT", 0s},
    };
    for (const auto& c : cases) {
        // A new clock for each case starts at the same instant, 03:04:05, so the date 03:04:35 is
        // always 30 seconds ahead and sleeps holds only this case's wait.
        sys::FakeClock fc;
        Script({{429, "", {{"Retry-After", c.header}}}, {200, "{}"}});
        auto r = StubClient(fc).DoRaw(kBg, "GET", "/v1/x");
        ASSERT_TRUE(r.has_value()) << r.error().Text();
        auto sleeps = fc.sleeps();
        ASSERT_EQ(sleeps.size(), 1u) << c.header;
        // A header that asks for nothing usable makes retryAfter return 0, and backoff then
        // computes the wait for attempt 0: 500 ms plus at most 50 ms.
        if (c.want > 0s) {
            EXPECT_EQ(sleeps[0], c.want) << c.header;
        } else {
            EXPECT_GE(sleeps[0], 500ms) << c.header;
            EXPECT_LE(sleeps[0], 550ms) << c.header;
        }
    }
}

TEST(DoRaw, RetriedPostResendsTheIdenticalBodyAndKey) {
    sys::FakeClock clock;
    // A POST is repeated only after 429 or 503, so the script uses no other failing status; a 500
    // here would end the request at the first attempt.
    Script({{503, ""}, {429, ""}, {503, ""}, {201, R"({"id":"x"})"}});
    ASSERT_FALSE(StubClient(clock).Do(kBg, "POST", "/v1/applications", std::nullopt,
                                      ToJSON(ApplicationCreateParams{.Name = "web"})));
    auto seen = HttpFake::Plain().requests();
    ASSERT_EQ(seen.size(), 4u);
    // Copied out as a string, because the scripts below replace what the server has seen and the
    // key is compared again after that.
    const std::string key = seen[0].Header("Idempotency-Key");
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(key.size(), 36u) << key;
    for (const auto& s : seen) {
        EXPECT_EQ(s.method, "POST");
        EXPECT_EQ(s.body, R"({"name":"web"})");
        EXPECT_EQ(s.Header("Content-Type"), "application/json");
        // The key is set once before the attempts begin. A new key per attempt would keep the
        // server from recognising the repeat and could create the application twice.
        EXPECT_EQ(s.Header("Idempotency-Key"), key);
    }
    // Another request, another key; requests other than POST carry none.
    Script({{201, "{}"}});
    ASSERT_FALSE(
        StubClient(clock).Do(kBg, "POST", "/v1/x", std::nullopt, base::json::Value::object()));
    EXPECT_NE(HttpFake::Plain().requests()[0].Header("Idempotency-Key"), key);
    for (const char* m : {"GET", "PATCH", "PUT", "DELETE"}) {
        Script({{200, "{}"}});
        ASSERT_FALSE(StubClient(clock).Do(kBg, m, "/v1/x"));
        // PATCH carries no key although it changes data too; it is protected only by the stricter
        // rule on what may be repeated.
        EXPECT_FALSE(HttpFake::Plain().requests()[0].Has("Idempotency-Key")) << m;
    }
}

TEST(DoRaw, RequestsThatChangeDataAreRepeatedOnlyWhenCertainlyUnprocessed) {
    // Attempts made for a status that repeats forever, or for a refused connection (-1).
    struct Case {
        int status;
        // Counts attempts, not retries: 4 is the first attempt plus RetryMax 3.
        int get_like;   // GET, PUT, DELETE: the full policy
        // After a 500, 502 or 504 the server may already have acted, so these stop at 1. A 429, a
        // 503 or a connection that was never made leaves the request unprocessed, so the full
        // number is allowed.
        int post_like;  // POST, PATCH
    } cases[] = {
        {500, 4, 1}, {502, 4, 1}, {504, 4, 1}, {503, 4, 4}, {429, 4, 4}, {-1, 4, 4},
    };
    for (const auto& c : cases) {
        for (const char* m : {"GET", "PUT", "DELETE", "POST", "PATCH"}) {
            const bool changes = std::string(m) == "POST" || std::string(m) == "PATCH";
            sys::FakeClock clock;
            Client client = StubClient(clock);
            if (c.status < 0) {
                // Nothing is expected to listen on port 1 of the local machine, so the connection
                // is refused before any byte of the request is sent.
                client.BaseURL = "http://127.0.0.1:1";
            } else {
                Script({{c.status, ""}});
            }
            auto r = client.DoRaw(kBg, m, "/v1/x");
            ASSERT_FALSE(r.has_value());
            const int want = changes ? c.post_like : c.get_like;
            // There is one wait between two attempts, so waits plus one gives the attempts. This
            // also works for the refused connection, where the server has nothing to count.
            EXPECT_EQ(static_cast<int>(clock.sleeps().size()) + 1, want) << m << " " << c.status;
            if (c.status > 0) {
                EXPECT_EQ(static_cast<int>(HttpFake::Plain().requests().size()), want)
                    << m << " " << c.status;
            }
        }
    }
}

TEST(DoRaw, SuccessWithABodyCutShortIsNotRepeated) {
    for (const char* m : {"GET", "POST"}) {
        sys::FakeClock clock;
        HttpFake::Plain().Reset([](const httplib::Request&, httplib::Response& res) {
            // The reply promises 1000 bytes, but its provider writes 8 and then gives up, so the
            // client has seen a 200 when the body breaks off.
            res.set_content_provider(1000, "application/json",
                                     [](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write("{\"user\":", 8);
                                         return false;  // the connection breaks off
                                     });
        });
        User u;
        auto r = StubClient(clock).DoRaw(kBg, m, "/v1/user", std::nullopt, std::nullopt, Into(u));
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().Text().starts_with("decode response: ")) << r.error().Text();
        // Even the GET is sent once: when a 2xx status has come, the failure counts as one of
        // decoding, not of transport, and goes past the retry check.
        EXPECT_EQ(HttpFake::Plain().requests().size(), 1u) << m;
        EXPECT_TRUE(clock.sleeps().empty()) << m;
    }
}

TEST(DoRaw, URLsThatCannotFormARequestFailAtOnce) {
    // In order: two without a scheme, a port above 65535, a line break inside the host, an
    // unsupported scheme and a space in the host.
    for (const char* url :
         {"localhost", "127.0.0.1:8080", "http://127.0.0.1:99999",
          "http://api.example\r\nX-Evil: 1", "ftp://example.com", "https://exa mple.com"}) {
        sys::FakeClock clock;
        Client c = New(url, "tok", "", "", PlainHttp(), clock);
        auto r = c.DoRaw(kBg, "GET", "/v1/user");
        ASSERT_FALSE(r.has_value()) << url;
        EXPECT_TRUE(base::Is(r.error(), net::ErrInvalidRequest()))
            << url << ": " << r.error().Text();
        // ErrInvalidRequest is not retryable, since the same URL would fail the same way; a wait
        // here would only delay the message.
        EXPECT_TRUE(clock.sleeps().empty()) << url;
        // CheckURL returns an error, so true means refused. It has to agree with what a request
        // does, both for these URLs and for the good ones below.
        EXPECT_TRUE(net::CheckURL(url)) << url;
    }
    EXPECT_FALSE(net::CheckURL("https://api.example.com"));
    EXPECT_FALSE(net::CheckURL(HttpFake::Plain().url()));
}

TEST(DoRaw, BodiesAreCappedAfterDecompression) {
    // A body inflating past the limit: refused, named, not repeated.
    std::string zeros(64 << 10, ' ');
    HttpFake::Plain().Reset([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(zeros, "application/json");  // gzip-encoded by the server
    });
    sys::FakeClock clock;
    Client c = StubClient(clock);
    net::HttpOptions opts;
    // The limit is 16384 bytes and the text is 65536. The run of spaces compresses to far less
    // than the limit, so only a count of the inflated bytes can refuse it.
    opts.max_body = 16 << 10;
    c.HTTP = std::make_shared<const net::HttpClient>(kNoEnv, opts);
    auto r = c.DoRaw(kBg, "GET", "/v1/user", std::nullopt, std::nullopt,
                     [](const base::json::Value&) { return base::Error(); });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), net::ErrBodyTooLarge()));
    EXPECT_EQ(r.error().Text(), "decode response: Get \"" + HttpFake::Plain().url() +
                                    "/v1/user\": response body larger than 16384 bytes");
    // The 200 had arrived before the limit was passed, so the error is wrapped as a decoding
    // failure and the request is not sent again.
    EXPECT_EQ(HttpFake::Plain().requests().size(), 1u);
    EXPECT_EQ(HttpFake::Plain().requests()[0].Header("Accept-Encoding"), "gzip");
}

TEST(DoRaw, AHugeRetryAfterIsWaitedFor) {
    // Three ways to the same wait: the first is the largest number of seconds that fits 64-bit
    // nanoseconds, the second is one more and saturates, the third overflows int64_t while its
    // digits are read. The sleep function then cuts each to 100 years.
    for (const char* header : {"9223372036", "9223372037", "99999999999999999999"}) {
        sys::FakeClock clock;
        Script({{503, "", {{"Retry-After", header}}}, {200, "{}"}});
        auto r = StubClient(clock).DoRaw(kBg, "GET", "/v1/x");
        ASSERT_TRUE(r.has_value()) << r.error().Text();
        auto sleeps = clock.sleeps();
        ASSERT_EQ(sleeps.size(), 1u);
        EXPECT_GE(sleeps[0], std::chrono::hours(24 * 365 * 100)) << header;
    }
}

TEST(DoRaw, CenturiesOfRetryAfterKeepTheFakeClockAtItsEnd) {
    // Three waits of 100 years from 50 years before the clock's last instant (2262 for
    // libstdc++'s nanoseconds, far later for libc++'s microseconds) pass it: the fake
    // clock stops there, as the real one's wait does, instead of wrapping into the past.
    sys::FakeClock clock;
    clock.Set(std::chrono::system_clock::time_point::max() - std::chrono::hours(24 * 365 * 50));
    const char* huge = "99999999999999999999";
    Script({{503, "", {{"Retry-After", huge}}},
            {503, "", {{"Retry-After", huge}}},
            {503, "", {{"Retry-After", huge}}},
            {200, "{}"}});
    auto r = StubClient(clock).DoRaw(kBg, "GET", "/v1/x");
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    // The first wait already takes the clock to its end, but the later ones are still asked for
    // and recorded.
    EXPECT_EQ(clock.sleeps().size(), 3u);
    EXPECT_EQ(clock.Now(), std::chrono::system_clock::time_point::max());
}

TEST(DoRaw, OtherStatusesAreNotRetried) {
    // The 3xx codes are here because every status outside 200 to 299 becomes an APIError.
    for (int status : {400, 401, 403, 404, 409, 422, 301, 304}) {
        sys::FakeClock clock;
        Script({{status, ""}});
        // DELETE follows the same full retry policy as GET, so a single request shows that the
        // status alone ruled out a repeat.
        auto r = StubClient(clock).DoRaw(kBg, "DELETE", "/v1/x");
        ASSERT_FALSE(r.has_value()) << status;
        ASSERT_NE(base::As<APIError>(r.error()), nullptr) << status;
        EXPECT_EQ(base::As<APIError>(r.error())->Status, status);
        EXPECT_EQ(HttpFake::Plain().requests().size(), 1u) << status;
        EXPECT_TRUE(clock.sleeps().empty());
    }
}

TEST(APIError, MessageForms) {
    // 6 + 288 + 7 bytes, well over the 200 bytes of a raw body that a message shows.
    std::string html = "<html>" + std::string(288, 'x') + "</html>";
    ASSERT_EQ(html.size(), 301u);
    std::string huge(8 << 20, 'h');
    std::string lfs(300, '\n'), escaped_lfs;
    // The message shows the first 200 of the 300 line feeds, each as a backslash and an n, so 400
    // characters before the ellipsis.
    for (int i = 0; i < 200; ++i) escaped_lfs += "\\n";
    // The cut is made at byte 200 even inside a character: after 199 letters only the first byte
    // of a two-byte character is left, as the last case shows.
    struct Case {
        int status;
        std::string body;
        // The "errors" list comes first, then "error" when it is not empty. A null in the list
        // becomes an empty message, and a list with an element of another type is not used at all.
        std::vector<std::string> messages;
        // The body as received, filled only when no messages could be taken from it.
        std::string raw;
        std::string text;
    } cases[] = {
        {422, R"({"errors":["a","b"],"error":"c"})", {"a", "b", "c"}, "", "API 422: a; b; c"},
        {422, R"({"errors":["a",""],"error":""})", {"a", ""}, "", "API 422: a; "},
        {400, R"({"ERROR":"case"})", {"case"}, "", "API 400: case"},
        {400, R"({"errors":[null,"x"]})", {"", "x"}, "", "API 400: ; x"},
        {500, html, {}, html, "API 500: " + html.substr(0, 200) + "\u2026"},
        {502, "", {}, "", "API 502"},
        {400,
         R"({"errors":"not a list"})",
         {},
         R"({"errors":"not a list"})",
         R"(API 400: {"errors":"not a list"})"},
        {400, R"({"errors":[1]})", {}, R"({"errors":[1]})", R"(API 400: {"errors":[1]})"},
        {400,
         R"({"error":"x"} trailing)",
         {},
         R"({"error":"x"} trailing)",
         R"(API 400: {"error":"x"} trailing)"},
        {400, R"({"error":"cut)", {}, R"({"error":"cut)", R"(API 400: {"error":"cut)"},
        {400, "null", {}, "null", "API 400: null"},
        {400, R"({"other":1})", {}, R"({"other":1})", R"(API 400: {"other":1})"},
        // The server's text reaches the terminal escaped.
        {400, "line1\nline2", {}, "line1\nline2", "API 400: line1\\nline2"},
        // The cut counts the body's bytes, before they are escaped.
        {500, lfs, {}, lfs, "API 500: " + escaped_lfs + "\u2026"},
        {400,
         R"({"error":"\u001b[2Jgone\u202e"})",
         {"\x1b[2Jgone\u202e"},
         "",
         "API 400: \\x1b[2Jgone\\u202e"},
        // An error body is read only as far as a message can need (1 MiB).
        {413, huge, {}, huge.substr(0, 1 << 20), "API 413: " + huge.substr(0, 200) + "\u2026"},
        {400, "\xff\xfe bad", {}, "\xff\xfe bad", "API 400: \xff\xfe bad"},
        {400,
         std::string(199, 'a') + "\xc3\xa9",
         {},
         std::string(199, 'a') + "\xc3\xa9",
         "API 400: " + std::string(199, 'a') + "\xc3\u2026"},
    };
    for (const auto& c : cases) {
        sys::FakeClock clock;
        Script({{c.status, c.body}});
        // The cases with 500 and 502 run through all retries first; the error is built from the
        // last answer, which is the same one again.
        auto r = StubClient(clock).DoRaw(kBg, "GET", "/v1/x");
        ASSERT_FALSE(r.has_value());
        const APIError* e = base::As<APIError>(r.error());
        ASSERT_NE(e, nullptr) << c.body.substr(0, 50);
        EXPECT_EQ(e->Status, c.status);
        EXPECT_EQ(e->Messages, c.messages) << c.body.substr(0, 50);
        // EXPECT_EQ would print both strings on a failure, and one of them is 1 MiB long.
        EXPECT_TRUE(e->Raw == c.raw) << c.body.substr(0, 50);
        EXPECT_EQ(r.error().Text(), c.text);
    }
}

TEST(APIError, IsAuthOnlyFor401And403) {
    APIError e;
    for (int s : {401, 403}) {
        e.Status = s;
        EXPECT_TRUE(e.IsAuth()) << s;
    }
    // 407 asks for credentials for a proxy, not for the platform, so it does not count.
    for (int s : {400, 404, 407, 500}) {
        e.Status = s;
        EXPECT_FALSE(e.IsAuth()) << s;
    }
}

TEST(DoRaw, SuccessBodies) {
    // A 2xx body is read leniently: names match in any case, unknown members are skipped, a byte
    // that is not UTF-8 becomes U+FFFD, and text after the first value is ignored. An error body
    // with such trailing text is instead shown raw, as the message cases above expect.
    struct Case {
        std::string body;
        std::string error;  // "" for success
        // Empty where the call succeeds with an untouched record, as for an empty or blank body,
        // null, or a null "user".
        std::string want_id;
    } cases[] = {
        {"", "", ""},
        {" \r\n\t ", "", ""},
        {"null", "", ""},
        {R"({"user":null})", "", ""},
        {R"({"user":{"id":"u2","extra":[1,{"x":2}]},"more":true})", "", "u2"},
        {R"({"USER":{"ID":"u3"}})", "", "u3"},
        {R"({"user":{"id":"u4"}} trailing garbage)", "", "u4"},
        {"{\"user\":{\"id\":\"\xff\"}}", "", "\xEF\xBF\xBD"},
        {R"({"user":{"id":"u5")", "decode response: unexpected EOF", ""},
        {"<html>oops</html>",
         "decode response: invalid character '<' looking for beginning of value", ""},
        {R"({"user":{"id":5}})",
         "decode response: json: cannot unmarshal number into Go struct field User.user.id of type "
         "string",
         ""},
        {R"({"user":"me"})",
         "decode response: json: cannot unmarshal string into Go struct field response.user of "
         "type api.User",
         ""},
        {"[1,2]",
         "decode response: json: cannot unmarshal array into Go value of type api.response", ""},
        {std::string(20000, '[') + std::string(20000, ']'),
         "decode response: invalid character '[' exceeded max depth", ""},
        // Members nobody reads are skipped whatever they hold.
        {R"({"user":{"id":"u6","n":1e400},"x":)" + std::string(kMaxJSONDepth - 1, '[') +
             std::string(kMaxJSONDepth - 1, ']') + "}",
         "", "u6"},
    };
    for (const auto& c : cases) {
        sys::FakeClock clock;
        Script({{200, c.body}});
        // Through the envelope of an endpoint.
        auto r = StubClient(clock).WhoAmI(kBg);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.body.substr(0, 60) << ": " << r.error().Text();
            EXPECT_EQ(r->ID, c.want_id);
        } else {
            ASSERT_FALSE(r.has_value()) << c.body.substr(0, 60);
            EXPECT_EQ(r.error().Text(), c.error);
        }
    }
}

TEST(DoRaw, EmptySuccessBodyLeavesTheDestination) {
    sys::FakeClock clock;
    Script({{204, ""}});
    // Filled beforehand, so that a decoder run on the empty body would show by changing the
    // values.
    User u{.ID = "keep", .Email = "k@x"};
    auto r = StubClient(clock).DoRaw(kBg, "GET", "/v1/user", std::nullopt, std::nullopt, Into(u));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(u.ID, "keep");
    EXPECT_EQ(u.Email, "k@x");
}

TEST(DoRaw, RunningOutOfMemoryWhileDecodingIsADecodingError) {
    sys::FakeClock clock;
    // Throwing from the destination imitates a shortage of memory at the point where a large body
    // would be decoded.
    const Decoder decoder = [](const base::json::Value&) -> base::Error { throw std::bad_alloc(); };
    const BodyReader reader = [](std::string_view) -> base::Error { throw std::bad_alloc(); };
    // Both destinations are called inside the same try block. An error returned by the reader
    // passes through without a prefix, but a bad_alloc from it gets "decode response" like one
    // from the decoder.
    for (bool as_text : {false, true}) {
        Script({{200, R"({"user":{"id":"u1"}})"}});
        auto r = StubClient(clock).DoRaw(kBg, "GET", "/v1/user", std::nullopt, std::nullopt,
                                         as_text ? nullptr : decoder, as_text ? reader : nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().Text(), "decode response: out of memory");
        EXPECT_TRUE(base::Is(r.error(), base::ErrOutOfMemory()));
    }
}

TEST(DoRaw, IntegersMustBeWholeAndInRange) {
    // A number that is refused is named exactly as the server wrote it, as Go's decoder
    // names it.
    struct Case {
        std::string json;
        // The notation decides, not the value: 1e2 and 1.0 are whole numbers but are refused for
        // their exponent or fraction, while -0 is accepted as 0.
        bool ok;
        int64_t want;
    } cases[] = {
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"18446744073709551616", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"1e2", false, 0},
        {"1E+2", false, 0},
        {"1.0", false, 0},
        {"0.0", false, 0},
        {"-0.0", false, 0},
        {"-1.50e-3", false, 0},
        {"\"3\"", false, 0},
        {"true", false, 0},
        {"-0", true, 0},
        {"1e400", false, 0},
        {"-1E+999", false, 0},
        {std::string(400, '9'), false, 0},
    };
    for (const auto& c : cases) {
        // Parsing has to succeed even for 1e400 or 400 digits; the refusal comes only when the
        // value meets an int64_t field.
        auto parsed = ParseJSON(R"({"gen":)" + c.json + "}");
        ASSERT_TRUE(parsed.has_value()) << c.json << ": " << parsed.error().Text();
        Application a;
        base::Error err = FromJSON(**parsed, a);
        EXPECT_EQ(!err, c.ok) << c.json << ": " << err.Text();
        if (c.ok) {
            EXPECT_EQ(a.Gen, c.want);
        } else {
            // Only numbers are quoted as written, so 1E+2 is named "number 1E+2", while a bool or
            // a string is named by its type alone.
            const std::string what = c.json == "true"   ? "bool"
                                     : c.json[0] == '"' ? "string"
                                                        : "number " + c.json;
            EXPECT_EQ(err.Text(), "json: cannot unmarshal " + what +
                                      " into Go struct field Application.gen of type int64");
        }
    }
    // A number beyond a double is named as it was written.
    auto huge = ParseJSON(R"({"gen":1e400,"id":2E+400})");
    ASSERT_TRUE(huge.has_value()) << huge.error().Text();
    Application a;
    // Both members have the wrong type here; the error names gen, the first in the body.
    EXPECT_EQ(FromJSON(**huge, a).Text(),
              "json: cannot unmarshal number 1e400 into Go struct field Application.gen of type "
              "int64");
    Application b;
    auto id = ParseJSON(R"({"id":2E+400})");
    ASSERT_TRUE(id.has_value());
    // For a text field the message says just "number", without the digits that an integer field
    // would name.
    EXPECT_EQ(FromJSON(**id, b).Text(),
              "json: cannot unmarshal number into Go struct field Application.id of type string");
}

TEST(DoRaw, TransportErrorsAreRetriedThenReturnedUnchanged) {
    sys::FakeClock clock;
    Client c = New("http://127.0.0.1:1", "tok", "", "", PlainHttp(), clock);
    auto r = c.DoRaw(kBg, "GET", "/v1/user");
    ASSERT_FALSE(r.has_value());
    // The text begins with the method and URL, with no "decode response" before it, as no answer
    // ever came.
    EXPECT_TRUE(r.error().Text().starts_with("Get \"http://127.0.0.1:1/v1/user\": "))
        << r.error().Text();
    EXPECT_EQ(clock.sleeps().size(), 3u);
    // The error is shown to users, so the bearer token must not appear in it.
    EXPECT_EQ(r.error().Text().find("tok"), std::string::npos);
}

// A clock whose first sleep cancels the context, as a Ctrl-C during a back-off would.
class CancellingClock final : public sys::Clock {
  public:
    explicit CancellingClock(base::Context::CancelFunc cancel) : cancel_(std::move(cancel)) {}
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::now();
    }
    base::SteadyTime SteadyNow() const override { return base::SteadyClock::now(); }
    // Returns without waiting, so the caller goes on to its next attempt with a context that has
    // already ended.
    bool Sleep(const base::Context& ctx, base::Duration) override {
        ++sleeps;
        cancel_();
        return ctx.Done();
    }
    // A plain int is enough, because DoRaw sleeps on the thread that called it.
    int sleeps = 0;

  private:
    base::Context::CancelFunc cancel_;
};

TEST(DoRaw, CancelDuringBackoffEndsAtOnce) {
    auto [ctx, cancel] = base::Context::WithCancel(kBg);
    CancellingClock clock(cancel);
    Script({{503, ""}});
    Client c = New(HttpFake::Plain().url(), "", "", "", PlainHttp(), clock);
    auto r = c.DoRaw(ctx, "GET", "/v1/x");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().Text().find("context canceled"), std::string::npos) << r.error().Text();
    // After the cancelled wait the loop does try again, but that attempt fails with the
    // cancellation, which is not retryable and is returned. The server therefore still counts one
    // request and the clock one wait.
    EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled()));
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_EQ(HttpFake::Plain().requests().size(), 1u);
}

TEST(DoRaw, CancelWakesARealBackoffWait) {
    // The server asks for an hour; only the cancellation can end the wait.
    Script({{503, "", {{"Retry-After", "3600"}}}});
    auto [ctx, cancel] = base::Context::WithCancel(kBg);
    // The real clock is needed here: a fake one would return at once and never show that a
    // cancellation can wake a sleeping thread.
    sys::RealClock real;
    Client c = New(HttpFake::Plain().url(), "", "", "", PlainHttp(), real);
    // The thread waits until the server has seen the request, so the cancellation cannot come
    // before the first attempt.
    std::thread t([&, cancel = cancel] {
        while (HttpFake::Plain().requests().empty()) std::this_thread::sleep_for(1ms);
        // Gives the client time to take in the 503 and enter its wait.
        std::this_thread::sleep_for(20ms);
        cancel();
    });
    auto r = c.DoRaw(ctx, "GET", "/v1/x");
    // Joined before the first ASSERT, since that returns from the test on failure and destroying a
    // thread not yet joined ends the process.
    t.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled()));
    EXPECT_EQ(HttpFake::Plain().requests().size(), 1u);
}

TEST(DoRaw, PassedDeadlineFailsEveryAttemptWithTheDeadlineError) {
    sys::FakeClock clock;
    Script({{200, "{}"}});
    // A negative timeout makes a deadline that has passed before the first attempt.
    auto [ctx, cancel] = base::Context::WithTimeout(kBg, -1s);
    auto r = StubClient(clock).DoRaw(ctx, "GET", "/v1/user");
    cancel();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), base::ErrDeadlineExceeded()));
    EXPECT_EQ(r.error().Text(),
              "Get \"" + HttpFake::Plain().url() + "/v1/user\": context deadline exceeded");
    EXPECT_TRUE(HttpFake::Plain().requests().empty());
    // Unlike a cancellation, a passed deadline does not stop the retries, although each further
    // attempt fails the same way without reaching the server.
    EXPECT_TRUE(isRetryable(r.error()));
}

TEST(IsRetryable, ByKind) {
    EXPECT_FALSE(isRetryable(base::Error()));
    EXPECT_FALSE(isRetryable(base::Wrap("Get \"x\"", base::ErrCanceled())));
    // A cancellation known only by its text, without the error kind behind it, is recognised too.
    EXPECT_FALSE(isRetryable(base::Error::New("something: context canceled")));
    EXPECT_TRUE(isRetryable(base::Wrap("Get \"x\"", base::ErrDeadlineExceeded())));
    EXPECT_TRUE(isRetryable(base::Error::New("Get \"x\": Couldn't connect to server")));
}

TEST(Backoff, DoublesCapsAndJitters) {
    struct Case {
        // From attempt 4 on the cap is used without shifting, so 62, 63 and 1000 cannot overflow
        // the doubling; attempt 3 still gives 500 ms * 8 = 4 s.
        int64_t attempt;
        base::Duration base;
    } cases[] = {{0, 500ms}, {1, 1s},  {2, 2s},  {3, 4s},   {4, 5s},
                 {5, 5s},    {62, 5s}, {63, 5s}, {1000, 5s}};
    for (const auto& c : cases) {
        // The jitter is random, so the limits are checked over many draws.
        for (int i = 0; i < 50; ++i) {
            auto d = backoff(c.attempt, 0s);
            EXPECT_GE(d, c.base) << c.attempt;
            EXPECT_LE(d, c.base + c.base / 10) << c.attempt;
        }
    }
    EXPECT_EQ(backoff(0, 7s), 7s);
    // A wait the server asked for is used as it stands, without jitter and without the 5 s cap.
    EXPECT_EQ(backoff(9, 1h), 1h);
}

TEST(ShouldRetryStatus, Table) {
    for (int s : {429, 500, 502, 503, 504, 599}) EXPECT_TRUE(shouldRetryStatus(s)) << s;
    // Includes the neighbours of both accepted ranges: 428 and 430 around 429, 499 and 600 around
    // 500 to 599.
    for (int s : {200, 204, 301, 400, 401, 404, 428, 430, 499, 600})
        EXPECT_FALSE(shouldRetryStatus(s)) << s;
}

TEST(DoRaw, ConsecutiveRequestsShareOneConnection) {
    sys::FakeClock clock;
    Script({{200, R"({"user":{"id":"u"}})"}});
    // Fresh clients, as each command makes its own.
    for (int i = 0; i < 20; ++i) {
        auto r = StubClient(clock).WhoAmI(kBg);
        ASSERT_TRUE(r.has_value()) << r.error().Text();
    }
    EXPECT_EQ(HttpFake::Plain().requests().size(), 20u);
    // At most one rather than exactly one, because a connection still open from an earlier test
    // can serve all twenty requests.
    EXPECT_LE(HttpFake::Plain().NewConnections(), 1);
}

}  // namespace
}  // namespace api

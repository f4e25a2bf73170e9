// A response handler that throws must not unwind through libcurl: the transfer stops and
// the exception comes back as the request's error.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "net/http.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"

namespace net {
namespace {

TEST(HttpCallbacks, AnExceptionInAHandlerBecomesTheError) {
    auto& s = testkit::HttpFake::Plain();
    s.Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100000, 'x'), "text/plain");
    });
    using Head = std::function<bool(const HttpResponse&)>;
    using Body = std::function<bool(std::string_view)>;
    struct Case {
        const char* name;
        Head on_head;
        Body on_body;
        std::string want;
    } cases[] = {
        {"head",
         [](const HttpResponse&) -> bool { throw std::runtime_error("head handler"); },
         {},
         "head handler"},
        {"body",
         {},
         [](std::string_view) -> bool { throw std::runtime_error("body handler"); },
         "body handler"},
        {"no memory",
         {},
         [](std::string_view) -> bool { throw std::bad_alloc(); },
         "out of memory"},
        {"not an exception",
         {},
         [](std::string_view) -> bool { throw 42; },
         "unknown exception in a response handler"},
    };
    sys::FakeEnv env;
    HttpOptions o;
    HttpClient client(env, o);
    for (const auto& c : cases) {
        auto r = client.Stream(base::Context::Background(),
                               HttpRequest{"GET", s.url() + "/big", {}, {}}, c.on_head, c.on_body);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().Text(), "Get \"" + s.url() + "/big\": " + c.want) << c.name;
    }
    // The client still works afterwards.
    auto r = client.Do(base::Context::Background(), HttpRequest{"GET", s.url() + "/", {}, {}});
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->body.size(), 100000u);
}

}  // namespace
}  // namespace net

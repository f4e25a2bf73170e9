/*
 * Runs the resolution functions against a fake HTTP server and a fake system. The fixture
 * registers three projects and two pages of applications, and each test sets session options,
 * calls a function and checks the result. Many tests also compare the server's request log, which
 * pins down how many requests a lookup costs and in what order they go out. A change that adds or
 * saves a listing will therefore fail here even if the results stay the same.
 */
#include "cmd/resolve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/root.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"

namespace cmd {
namespace {

using ::testing::ElementsAre;
using testkit::HttpFake;

// Both values have the dashes where looksLikeUUID expects them, so they take the path that skips
// the project lookup.
const char kUUID1[] = "11111111-1111-1111-1111-111111111111";
const char kUUID2[] = "22222222-2222-2222-2222-222222222222";

// The server is held by reference and not owned, so the constructor resets it before adding its
// routes. fs must stay declared before s, because members are initialised in declaration order and
// s is built from fs.
class ResolveTest : public ::testing::Test {
  protected:
    ResolveTest() : server(HttpFake::Plain()), s(fs.sys()) {
        server.Reset();
        s.opts.apiURL = server.url();
        s.opts.token = "tok";
        // The order and the gaps matter: web-staging comes before web, so a search for "web" meets
        // the fragment match first, and Legacy has no uuid, so its plain ID p3 is used.
        server.On("GET /v1/projects",
                  std::string(R"({"projects":[)") + R"({"id":"p1","uuid":")" + kUUID1 +
                      R"(","name":"web-staging"},)" + R"({"id":"p2","uuid":")" + kUUID2 +
                      R"(","name":"web"},)" + R"({"id":"p3","name":"Legacy"}]})");
        // The applications are split over two pages, so my-api is found only if the client follows
        // the next page number.
        server.On(
            "GET /v1/applications?page=1",
            R"({"applications":[{"id":"a1","name":"frontend"}],"meta":{"pages":{"next":2}}})");
        server.On(
            "GET /v1/applications?page=2",
            R"({"applications":[{"id":"a2","name":"my-api"}],"meta":{"pages":{"next":null}}})");
    }

    config::ProjectFile linkFile(std::string projectID, std::string projectName,
                                 std::string appID) {
        config::ProjectFile pf;
        pf.Version = 1;
        pf.Project = {std::move(projectID), std::move(projectName)};
        pf.App = {std::move(appID), ""};
        return pf;
    }

    HttpFake& server;
    sys::FakeSystem fs;
    Session s;
    base::Context ctx = base::Context::Background();
};

// The third value is one character short at 35. The fourth has the right length of 36, but its
// first dash is at 12 instead of 8.
TEST_F(ResolveTest, LooksLikeUUIDExaminesOnlyLengthAndDashes) {
    EXPECT_TRUE(looksLikeUUID(kUUID1));
    EXPECT_TRUE(looksLikeUUID("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"));
    EXPECT_FALSE(looksLikeUUID("11111111-1111-1111-1111-11111111111"));
    EXPECT_FALSE(looksLikeUUID("111111111111-1111-1111-1111-11111111"));
}

// The project is given by name, which would need a listing, so the empty log shows that the token
// is tested first.
TEST_F(ResolveTest, ClientForWithoutTokenFailsBeforeAnyRequest) {
    s.opts.token = "";
    s.opts.project = "web";
    auto c = clientFor(s, ctx);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Text(),
              "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)");
    EXPECT_TRUE(server.log().empty());
}

// Each step adds a source that outranks the ones already set and leaves those in place, so the
// result shows precedence and not just presence.
TEST_F(ResolveTest, ClientForRequestCounts) {
    // No project anywhere: no request, no scope.
    auto c = clientFor(s, ctx);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ProjectID, "");
    EXPECT_TRUE(server.log().empty());

    // The active project of the configuration.
    s.opts.config.ActiveProjectID = "active-id";
    EXPECT_EQ(clientFor(s, ctx)->ProjectID, "active-id");

    // The link file beats the active project.
    s.opts.projectFile = linkFile("linked-id", "Linked", "");
    EXPECT_EQ(clientFor(s, ctx)->ProjectID, "linked-id");
    EXPECT_TRUE(server.log().empty());

    // A UUID: one listing for the name.
    s.opts.project = kUUID2;
    auto ref = resolveProjectRef(s, ctx);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->id, kUUID2);
    EXPECT_EQ(ref->name, "web");
    EXPECT_THAT(server.log(), ElementsAre("GET /v1/projects"));

    // A name: resolution, then the name lookup.
    server.ClearLog();
    s.opts.project = "Legacy";
    c = clientFor(s, ctx);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ProjectID, "p3");
    EXPECT_THAT(server.log(), ElementsAre("GET /v1/projects", "GET /v1/projects"));
    // rfind with position 0 tests for a prefix. The opening bracket belongs to the platform part,
    // which plainUserAgent does not have.
    EXPECT_EQ(c->UserAgent.rfind("vantyx-cli/", 0), 0u);
    EXPECT_NE(c->UserAgent.find(" ("), std::string::npos);
}

// The UUID is in no listing, so the name lookup succeeds without a match and the name stays empty.
TEST_F(ResolveTest, UnknownUUIDProceedsWithoutName) {
    s.opts.project = "33333333-3333-3333-3333-333333333333";
    auto ref = resolveProjectRef(s, ctx);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->id, s.opts.project);
    EXPECT_EQ(ref->name, "");
}

// With a UUID, the only request is the optional name lookup, so the 404 costs just the name. With
// "web" the same 404 hits the listing that must find the identifier, and the error is returned.
TEST_F(ResolveTest, NameLookupFailureIsSwallowedButResolutionFailureIsNot) {
    s.opts.project = kUUID1;
    server.On("GET /v1/projects", R"({"error":"boom"})", 404);
    auto ref = resolveProjectRef(s, ctx);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->name, "");
    s.opts.project = "web";
    ref = resolveProjectRef(s, ctx);
    ASSERT_FALSE(ref);
    EXPECT_EQ(ref.error().Text(), "API 404: boom");
}

// The same search gives different projects: resolveProject stops at web-staging, the first entry
// that contains "web", while findProject looks through the whole list for an exact name before it
// accepts a fragment.
TEST_F(ResolveTest, ResolveProjectTakesFirstMatchButFindProjectPrefersExact) {
    EXPECT_EQ(*resolveProject(s, ctx, "web"), kUUID1);  // web-staging contains "web"
    EXPECT_EQ(*resolveProject(s, ctx, "WEB"), kUUID1);
    EXPECT_EQ(*resolveProject(s, ctx, "p3"), "p3");  // no UUID: the ID
    EXPECT_EQ(*resolveProject(s, ctx, "legacy"), "p3");
    auto missing = resolveProject(s, ctx, "nope\"x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Text(), "project \"nope\\\"x\" not found");

    std::vector<api::Project> list = {{"p1", kUUID1, "web-staging", ""}, {"p2", kUUID2, "web", ""}};
    EXPECT_EQ(findProject(list, "web")->ID, "p2");
    EXPECT_EQ(findProject(list, "WEB")->ID, "p2");
    EXPECT_EQ(findProject(list, "stag")->ID, "p1");
    EXPECT_EQ(findProject(list, kUUID1)->ID, "p1");
    EXPECT_EQ(findProject(list, "zzz"), nullptr);
}

TEST_F(ResolveTest, FindProjectFoldsAndLowersUnicode) {
    const std::vector<api::Project> list = {
        {"1", "", "Școala", ""}, {"2", "", "Άρης", ""},   {"3", "", "ԵՐԵՎԱՆ", ""},
        {"4", "", "STRAẞE", ""}, {"5", "", "µs-api", ""}, {"6", "", "ǅungla", ""},
        {"7", "", "ızmir", ""},  {"8", "", "ӄ", ""},      {"9", "", "ẖ", ""},
    };
    struct Case {
        std::string search, id;  // "": no project
    } cases[] = {
        {"școala", "1"}, {"ȘCOALA", "1"}, {"άρης", "2"},   {"ΆΡΗΣ", "2"},   {"երեվան", "3"},
        {"ՎԱՆ", "3"},    {"straße", "4"}, {"μS-API", "5"}, {"ǆungla", "6"}, {"ǄUNGLA", "6"},
        {"İzmir", ""},   {"izmir", ""},   {"IZMIR", ""},   {"Ӆ", ""},       {"ẗ", ""},
    };
    for (const auto& c : cases) {
        const api::Project* p = findProject(list, c.search);
        EXPECT_EQ(p ? p->ID : "", c.id) << c.search;
    }
}

TEST_F(ResolveTest, ResolveAppID) {
    // The client is built once and reused, since resolveAppID reads the option from the session on
    // every call.
    api::Client client = *clientFor(s, ctx);
    // A UUID is used as is.
    s.opts.app = kUUID1;
    EXPECT_EQ(*resolveAppID(s, ctx, client), kUUID1);
    EXPECT_TRUE(server.log().empty());
    // A name fetches every page; "api" matches my-api on page 2.
    s.opts.app = "API";
    EXPECT_EQ(*resolveAppID(s, ctx, client), "a2");
    EXPECT_THAT(server.log(),
                ElementsAre("GET /v1/applications?page=1", "GET /v1/applications?page=2"));
    s.opts.app = "backend";
    EXPECT_EQ(resolveAppID(s, ctx, client).error().Text(), "no application matched \"backend\"");
    // Without --app the link file decides, and without one there is no context.
    s.opts.app = "";
    EXPECT_EQ(resolveAppID(s, ctx, client).error().Text(),
              "no application context. Pass --app <id|name>, set VANTYX_APP_ID, or run `vantyx "
              "link` in this directory");
    s.opts.projectFile = linkFile("lp", "", "linked-app");
    EXPECT_EQ(*resolveAppID(s, ctx, client), "linked-app");
}

// The flag changes only the project scope of the client. With --app empty, the application still
// comes from the link file.
TEST_F(ResolveTest, OverridingProjectKeepsLinkedApp) {
    s.opts.projectFile = linkFile("lp", "Linked", "linked-app");
    s.opts.project = kUUID2;
    auto client = clientFor(s, ctx);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->ProjectID, kUUID2);
    EXPECT_EQ(*resolveAppID(s, ctx, *client), "linked-app");
}

// The scope comes from the active project, so no project listing is sent and the first request is
// the application listing.
TEST_F(ResolveTest, RequestsCarryScopeAndAgents) {
    s.opts.config.ActiveProjectID = "scope-id";
    auto client = clientFor(s, ctx);
    s.opts.app = "frontend";
    ASSERT_TRUE(resolveAppID(s, ctx, *client));
    auto reqs = server.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].Header("X-Vantyx-Project"), "scope-id");
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok");
    EXPECT_EQ(reqs[0].Header("User-Agent"), userAgent());
}

// "legacy" equals the project name apart from case, and "my" is a fragment of my-api. The log has
// two project listings, one by pickProjectAndApp itself and one by resolveProject. The empty error
// stream shows that no question was asked.
TEST_F(ResolveTest, PickProjectAndAppWithFlags) {
    s.opts.project = "legacy";
    s.opts.app = "my";
    auto pf = pickProjectAndApp(s, ctx);
    ASSERT_TRUE(pf) << pf.error().Text();
    EXPECT_EQ(pf->Version, 1);
    EXPECT_EQ(pf->Project, (config::ProjectRef{"p3", "Legacy"}));
    EXPECT_EQ(pf->App, (config::ProjectRef{"a2", "my-api"}));
    EXPECT_THAT(server.log(),
                ElementsAre("GET /v1/projects", "GET /v1/projects", "GET /v1/applications?page=1",
                            "GET /v1/applications?page=2"));
    // Request 0 is the first project listing, sent before a project is known and so without the
    // scope header. Request 2 is the first application listing, which carries p3.
    auto reqs = server.requests();
    EXPECT_EQ(reqs[0].Header("User-Agent"), plainUserAgent());
    EXPECT_FALSE(reqs[0].headers.count("X-Vantyx-Project"));
    EXPECT_EQ(reqs[2].Header("X-Vantyx-Project"), "p3");
    EXPECT_EQ(fs.err.str(), "");
}

TEST_F(ResolveTest, PickProjectAndAppAsks) {
    fs.in.SetTerminal(true);
    // The first line answers the project question and the second the application question. Prompts
    // go to the error stream, so standard output must stay empty.
    fs.in.SetInput("2\n1\n");
    auto pf = pickProjectAndApp(s, ctx);
    ASSERT_TRUE(pf) << pf.error().Text();
    EXPECT_EQ(pf->Project, (config::ProjectRef{kUUID2, "web"}));
    EXPECT_EQ(pf->App, (config::ProjectRef{"a1", "frontend"}));
    EXPECT_EQ(fs.err.str(), std::string("Select a project:\n  1) web-staging  ") + kUUID1 +
                                "\n  2) web  " + kUUID2 +
                                "\n  3) Legacy  p3\nChoice [1-3]: Select an application in web:\n"
                                "  1) frontend  a1\n  2) my-api  a2\nChoice [1-2]: ");
    EXPECT_EQ(fs.out.str(), "");
}

// The steps build on each other: replaced routes and options stay in force until a later step
// changes them, so their order matters.
TEST_F(ResolveTest, PickProjectAndAppErrors) {
    // Several projects and no terminal.
    EXPECT_EQ(pickProjectAndApp(s, ctx).error().Text(), "not a tty; pass the value via flag");

    // A single project still asks for the application, even a single one.
    server.On("GET /v1/projects", R"({"projects":[{"id":"p9","name":"Solo"}]})");
    server.On("GET /v1/applications?page=1", R"({"applications":[{"id":"a9","name":"one"}]})");
    EXPECT_EQ(pickProjectAndApp(s, ctx).error().Text(), "not a tty; pass the value via flag");

    // A UUID-shaped --app absent from the project falls back to names, then fails.
    s.opts.app = kUUID1;
    EXPECT_EQ(pickProjectAndApp(s, ctx).error().Text(),
              std::string("no application matched \"") + kUUID1 + "\" in project \"Solo\"");

    // resolveProject accepts this UUID as is; the failure comes from the search in the list, which
    // now holds only Solo.
    s.opts.project = kUUID2;
    EXPECT_EQ(pickProjectAndApp(s, ctx).error().Text(),
              std::string("project \"") + kUUID2 + "\" not visible on this API key");

    server.On("GET /v1/applications?page=1", R"({"applications":[]})");
    // Clearing the project lets Solo be picked as the only one. The empty application list is
    // reported before --app, still set from above, is looked at.
    s.opts.project = "";
    EXPECT_EQ(pickProjectAndApp(s, ctx).error().Text(),
              "no applications in project \"Solo\". Create one with `vantyx apps create`");

    server.On("GET /v1/projects", R"({"projects":[]})");
    EXPECT_EQ(pickProjectAndApp(s, ctx).error().Text(), "no projects found for this API key");

    // Without a token the API's refusal surfaces.
    s.opts.token = "";
    server.On("GET /v1/projects", R"({"error":"unauthorized"})", 401);
    // The error must still be recognisable as an APIError with its status, because ExitCode
    // chooses the exit code by that type.
    auto e = pickProjectAndApp(s, ctx).error();
    ASSERT_TRUE(base::As<api::APIError>(e));
    EXPECT_EQ(base::As<api::APIError>(e)->Status, 401);
}

}  // namespace
}  // namespace cmd

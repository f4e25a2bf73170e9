/*
 * Runs the endpoint methods of Client against a stub HTTP server and checks both the request that
 * was sent and the value that was decoded. A table covers methods, paths, bodies and envelope
 * members; two further tests cover missing members and an error response. The helpers turn results
 * of different types into strings so that one table can hold them all. The stub is shared between
 * the tests, so each installs its own handler with Reset before its first request.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/client.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"

namespace api {
namespace {

// No proxy or CA variables: requests go straight to the stub servers.
const sys::FakeEnv kNoEnv;

std::shared_ptr<const net::HttpClient> PlainHttp() {
    return std::make_shared<const net::HttpClient>(kNoEnv);
}

using testkit::HttpFake;

const base::Context kBg = base::Context::Background();

// One body that carries every envelope member; each endpoint reads its own.
const char* kAll = R"({
  "applications": [{"id":"app-1"}], "application": {"id":"app-2","name":"web"},
  "deployments": [{"id":"dep-1","deploy_number":7}], "deployment": {"id":"dep-2"},
  "logs": [{"body":"hello","created_at":"whenever"}],
  "domains": [{"id":"dom-1","verified":true}], "domain": {"id":"dom-2","name":"x.example"},
  "env_variables": [{"id":"ev-1","env_key":"K"}], "env_variable": {"id":"ev-2"},
  "instance_types": [{"id":"it-1","cores":2}], "regions": [{"id":"reg-1"}], "projects": [{"id":"prj-1"}],
  "integrations": [{"id":"int-1"}], "repositories": [{"id":"repo-1"}], "branches": [{"id":"br-1"}],
  "container_registries": [{"id":"cr-1"}], "buildpack_builders": [{"id":"bp-1"}],
  "user": {"id":"usr-1","email":"me@example.com"}
})";

// The clock belongs to the test, which declares it before any client it keeps, so it is destroyed
// after that client. The "proj" given here is what the table test expects in the X-Vantyx-Project
// header.
Client StubClient(sys::FakeClock& clock) {
    Client c = New(HttpFake::Plain().url(), "tok", "proj", "ua", PlainHttp(), clock);
    return c;
}

// Folds the outcomes of a list call into one string: the error text, "none" for a missing or empty
// list, or the first ID. A failing case then shows its reason in the comparison.
template <typename T>
std::string FirstId(const base::Result<List<T>>& r) {
    // The order matters: the list may be looked at only once the result is known to hold a value,
    // and front() needs a list that is not empty.
    if (!r) return "error: " + r.error().Text();
    if (!*r || (*r)->empty()) return "none";
    return (*r)->front().ID;
}

template <typename T>
std::string IdOf(const base::Result<T>& r) {
    return r ? r->ID : "error: " + r.error().Text();
}

// For calls that return just an Error; an empty one means success.
std::string Done(const base::Error& e) {
    return e ? "error: " + e.Text() : "done";
}

// The stub gives the same answer to every request, so the ID alone shows which member was read:
// "applications" holds app-1 while "application" holds app-2. Reading the wrong one changes the
// result.
TEST(Endpoints, MethodsPathsBodiesAndEnvelopes) {
    HttpFake::Plain().Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content(kAll, "application/json");
    });
    sys::FakeClock clock;
    const Client c = StubClient(clock);
    ApplicationCreateParams acp;
    acp.Name = "web";
    // Left at its defaults on purpose of the "{}" case: unset fields must not appear in the body.
    DeploymentCreateParams dcp;
    EnvVariableParams evp;
    evp.EnvKey = "K";
    evp.EnvVal = "v";
    evp.Buildtime = true;

    // The closures capture the client and parameters by reference, which works because they run
    // before this test returns. The target includes the query string, and an empty body also means
    // that no Content-Type is expected.
    struct Case {
        std::function<std::string()> call;
        std::string method, target, body, result;
    } cases[] = {
        {[&] { return FirstId(c.ListApplications(kBg)); }, "GET", "/v1/applications?page=1", "",
         "app-1"},
        {[&] { return IdOf(c.GetApplication(kBg, "a/b")); }, "GET", "/v1/applications/a%2Fb", "",
         "app-2"},
        {[&] { return IdOf(c.CreateApplication(kBg, acp)); }, "POST", "/v1/applications",
         R"({"name":"web"})", "app-2"},
        {[&] { return Done(c.DeleteApplication(kBg, "app 1")); }, "DELETE",
         "/v1/applications/app%201", "", "done"},
        {[&] { return FirstId(c.ListDeployments(kBg, "a1", 10)); }, "GET",
         "/v1/applications/a1/deployments?limit=10", "", "dep-1"},
        {[&] { return FirstId(c.ListDeployments(kBg, "a1", 0)); }, "GET",
         "/v1/applications/a1/deployments", "", "dep-1"},
        {[&] { return FirstId(c.ListDeployments(kBg, "a1", -3)); }, "GET",
         "/v1/applications/a1/deployments", "", "dep-1"},
        {[&] { return IdOf(c.CreateDeployment(kBg, "a1", dcp)); }, "POST",
         "/v1/applications/a1/deployments", "{}", "dep-2"},
        {[&] {
             // Log lines are compared by text and time instead of ID. The value "whenever" shows
             // that created_at is passed through as text and not parsed as a date.
             auto r = c.GetDeploymentLogs(kBg, "a1", "d?1");
             return r && *r ? (*r)->front().Body + "@" + (*r)->front().CreatedAt
                            : std::string("bad");
         },
         "GET", "/v1/applications/a1/deployments/d%3F1/logs", "", "hello@whenever"},
        {[&] { return FirstId(c.ListDomains(kBg, "a1")); }, "GET", "/v1/applications/a1/domains",
         "", "dom-1"},
        {[&] { return IdOf(c.AddDomain(kBg, "a1", "x.example")); }, "POST",
         "/v1/applications/a1/domains", R"({"name":"x.example"})", "dom-2"},
        {[&] { return Done(c.VerifyDomain(kBg, "a1", "dom;2")); }, "POST",
         "/v1/applications/a1/domains/dom%3B2/verify", "", "done"},
        {[&] { return Done(c.RemoveDomain(kBg, "a1", "dom-2")); }, "DELETE",
         "/v1/applications/a1/domains/dom-2", "", "done"},
        {[&] { return FirstId(c.ListEnvVariables(kBg, "a1")); }, "GET",
         "/v1/applications/a1/env_variables", "", "ev-1"},
        {[&] { return IdOf(c.CreateEnvVariable(kBg, "a1", evp)); }, "POST",
         "/v1/applications/a1/env_variables", R"({"env_key":"K","env_val":"v","buildtime":true})",
         "ev-2"},
        {[&] { return IdOf(c.UpdateEnvVariable(kBg, "a1", "ev-2", evp)); }, "PATCH",
         "/v1/applications/a1/env_variables/ev-2",
         R"({"env_key":"K","env_val":"v","buildtime":true})", "ev-2"},
        {[&] { return Done(c.DeleteEnvVariable(kBg, "a1", "ev-2")); }, "DELETE",
         "/v1/applications/a1/env_variables/ev-2", "", "done"},
        // Identifiers made of dots stay one segment of this level; only "." and ".." are
        // path steps.
        {[&] { return Done(c.DeleteApplication(kBg, ".")); }, "DELETE", "/v1/applications/%2E", "",
         "done"},
        {[&] { return Done(c.RemoveDomain(kBg, "a1", "..")); }, "DELETE",
         "/v1/applications/a1/domains/%2E%2E", "", "done"},
        {[&] { return Done(c.DeleteEnvVariable(kBg, "..", "...")); }, "DELETE",
         "/v1/applications/%2E%2E/env_variables/...", "", "done"},
        {[&] { return FirstId(c.ListInstanceTypes(kBg)); }, "GET", "/v1/instance_types", "",
         "it-1"},
        {[&] { return FirstId(c.ListRegions(kBg)); }, "GET", "/v1/regions", "", "reg-1"},
        {[&] { return FirstId(c.ListProjects(kBg)); }, "GET", "/v1/projects", "", "prj-1"},
        {[&] { return FirstId(c.ListIntegrations(kBg)); }, "GET", "/v1/integrations?page=1", "",
         "int-1"},
        {[&] { return FirstId(c.ListRepositories(kBg, "i/1")); }, "GET",
         "/v1/integrations/i%2F1/repositories", "", "repo-1"},
        {[&] { return FirstId(c.ListBranches(kBg, "i1", "r:1")); }, "GET",
         "/v1/integrations/i1/repositories/r:1/branches", "", "br-1"},
        {[&] { return FirstId(c.ListContainerRegistries(kBg)); }, "GET",
         "/v1/container_registries?page=1", "", "cr-1"},
        {[&] { return FirstId(c.ListBuildpackBuilders(kBg)); }, "GET",
         "/v1/buildpack_builders?page=1", "", "bp-1"},
        {[&] { return IdOf(c.WhoAmI(kBg)); }, "GET", "/v1/user", "", "usr-1"},
    };
    // Requests accumulate in the stub after Reset, so each case must raise the count by exactly
    // one. After two cases the count is 2, and the third must make it 3; a repeated request or a
    // second page would fail here.
    size_t seen_before = 0;
    for (const auto& k : cases) {
        EXPECT_EQ(k.call(), k.result) << k.method << " " << k.target;
        auto seen = HttpFake::Plain().requests();
        // Fatal, unlike the checks around it: without a new request, back() would give the
        // previous case's request, or nothing at all in the first case.
        ASSERT_EQ(seen.size(), seen_before + 1) << k.target;
        const auto& s = seen.back();
        seen_before = seen.size();
        EXPECT_EQ(s.method, k.method);
        // The target is compared in its escaped form, so "a/b" must arrive as "a%2Fb".
        EXPECT_EQ(s.target, k.target);
        EXPECT_EQ(s.body, k.body) << k.target;
        EXPECT_EQ(s.Header("X-Vantyx-Project"), "proj");
        // The header must be present exactly when a body is expected; "{}" counts as a body, so
        // CreateDeployment sends it while VerifyDomain, also a POST, does not.
        EXPECT_EQ(s.Has("Content-Type"), !k.body.empty()) << k.target;
    }
}

// Covers an empty body, an object without the members, and members that are null. All three must
// decode without error, to a default record or to no list.
TEST(Endpoints, MissingEnvelopeMembersAreEmptyNotErrors) {
    sys::FakeClock clock;
    const Client c = StubClient(clock);
    for (std::string body : {"", "{}", R"({"user":null,"projects":null})"}) {
        // The body is captured by value because the handler stays installed in the stub after this
        // iteration's variable is gone.
        HttpFake::Plain().Reset([body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        auto u = c.WhoAmI(kBg);
        ASSERT_TRUE(u.has_value()) << body;
        // An empty user still writes both members, as empty strings.
        EXPECT_EQ(base::json::Compact(ToJSON(*u)), R"({"id":"","email":""})");
        auto p = c.ListProjects(kBg);
        ASSERT_TRUE(p.has_value()) << body;
        // p is the result and *p the optional list, so this asks whether a list exists, not
        // whether the call succeeded.
        EXPECT_FALSE(p->has_value()) << body;
    }
    HttpFake::Plain().Reset([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"projects":[]})", "application/json");
    });
    // An empty array differs from a missing one: the list exists, has no elements and is written
    // back as "[]".
    auto p = c.ListProjects(kBg);
    ASSERT_TRUE(p.has_value());
    ASSERT_TRUE(p->has_value());
    EXPECT_TRUE((*p)->empty());
    EXPECT_EQ(base::json::Compact(ToJSON(*p)), "[]");
}

// Checks one failure on both routes: GetApplication goes through Fetch, DeleteApplication straight
// through Do.
TEST(Endpoints, ErrorsComeBackUnchanged) {
    HttpFake::Plain().Reset([](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error":"invalid token"})", "application/json");
    });
    sys::FakeClock clock;
    auto r = StubClient(clock).GetApplication(kBg, "a1");
    ASSERT_FALSE(r.has_value());
    // The text is built from the status and the "error" member of the body, which parseAPIError
    // stores as the only message.
    EXPECT_EQ(r.error().Text(), "API 401: invalid token");
    // The concrete type must survive the way up, since IsAuth is asked of it. Fatal, because the
    // next line dereferences the pointer.
    ASSERT_NE(base::As<APIError>(r.error()), nullptr);
    EXPECT_TRUE(base::As<APIError>(r.error())->IsAuth());
    EXPECT_EQ(Done(StubClient(clock).DeleteApplication(kBg, "a1")),
              "error: API 401: invalid token");
}

}  // namespace
}  // namespace api

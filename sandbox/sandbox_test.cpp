/*
 * Tests the platform model in two ways: in-process through Platform::Handle, with a clock that
 * moves only when a test advances it, and behind a real loopback server that runs on a second
 * thread. Both fixtures load the built-in seed first, so the names, IDs and counts expected below
 * depend on that seed. In-process requests pass through Do, which adds the seed token, and J
 * parses the replies. The server tests set up faults, read the request log and change settings
 * through /_sandbox paths, using the same client as for ordinary requests. A separate test runs
 * its own TLS server to follow the certificate file through the server's lifetime.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform.h"
#include "server.h"

namespace sandbox {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Values of fixtures/default.json.
constexpr const char* kToken = "vxs_demo_0123456789abcdef0123456789abcdef";
// An application of the default project with three seeded deployments; tests that count
// deployments or expect number 4 next rely on that.
constexpr const char* kWeb = "0f1e2d3c-4b5a-4697-8877-66554433a201";
// Deployments of this application end as "failed" after the building stage.
constexpr const char* kLegacy = "0f1e2d3c-4b5a-4697-8877-66554433a204";
constexpr const char* kFra = "0a3f8e21-6c4b-4d19-8e07-5f2b9c1d7a40";
constexpr const char* kNano = "4e71c265-a08f-4b5d-8c4b-9d6f3a5b1e84";
// This integration accepts an application without repository_id, while kForge below demands one.
constexpr const char* kVantyxGit = "b5e8d9dc-17f0-4c24-b3d2-04d0abc28f5b";
constexpr const char* kForge = "c6f9eaed-2801-4d35-84e3-15e1bcd3906c";

// The platform's clock callback reads now_ through the fixture's this pointer. platform_ is
// declared last and so destroyed first, which keeps now_ alive for as long as the callback can
// run.
class PlatformTest : public ::testing::Test {
  protected:
    // With 100 ms per stage, tests can step the clock in whole or half stages. A test that needs
    // other settings calls Start again.
    void SetUp() override { Start(Settings{.step_ms = 100}); }

    // Replaces the platform with a fresh one, dropping whatever the old one held, but leaves now_
    // where it is. releases_dir_ is handed over here, so a test that changes it must call Start
    // afterwards. A failed ASSERT returns from Start only, not from the calling test.
    void Start(Settings s) {
        platform_ = std::make_unique<Platform>(
            s, [this] { return now_; }, releases_dir_);
        // As the first Load on this object, it also fixes the seed that Reset goes back to.
        auto loaded = platform_->Load(DefaultFixture());
        ASSERT_TRUE(loaded) << loaded.error();
    }

    // One request with the seed token unless the headers carry their own authorization.
    Reply Do(const std::string& method, const std::string& target, const std::string& body = "",
             HeaderList headers = {}) {
        // An authorization header with an empty value counts as given, so a test passes
        // {"authorization", ""} to send a request without a token. Names are compared exactly and
        // must be in lower case.
        bool has_auth = false;
        for (const auto& [k, v] : headers) has_auth |= k == "authorization";
        if (!has_auth) headers.emplace_back("authorization", std::string("Bearer ") + kToken);
        // Request takes the headers before the body, the reverse of this helper's parameter order.
        return platform_->Handle(Request{method, target, headers, body});
    }

    // Throws when the body is not JSON, which GoogleTest reports as a failure of the running test.
    static Json J(const Reply& r) { return Json::parse(r.body); }

    // Moves the clock and nothing else. Deployments catch up at the start of the next request, so
    // a change shows only after another Do.
    void Advance(int ms) { now_ += std::chrono::milliseconds(ms); }

    // Relies on the listing being newest first: limit=1 then leaves just the latest deployment.
    Json LatestDeployment(const std::string& app) {
        return J(Do("GET", "/v1/applications/" + app + "/deployments?limit=1"))["deployments"][0];
    }

    // Reading the log is itself a request, so it also brings the deployment up to the current
    // clock before the lines are collected.
    std::vector<std::string> LogBodies(const std::string& app, const std::string& dep) {
        std::vector<std::string> out;
        Json body = J(Do("GET", "/v1/applications/" + app + "/deployments/" + dep + "/logs"));
        for (const Json& l : body["logs"]) out.push_back(l["body"]);
        return out;
    }

    Time now_ = Time(std::chrono::seconds(1'790'000'000));
    // Empty unless a test sets it; release files then come from memory only.
    std::string releases_dir_;
    std::unique_ptr<Platform> platform_;
};

// Covers the three ways to be refused and the one accepted variant. An empty header is reported as
// missing, the right token under the Basic scheme as invalid, and a lower-case "bearer" passes
// because the scheme is matched without regard to case.
TEST_F(PlatformTest, BearerTokenIsRequired) {
    struct Case {
        std::string authorization;
        int status;
        std::string error;
    } cases[] = {
        {"", 401, "missing API token"},
        {"Bearer nope", 401, "invalid API token"},
        {std::string("Basic ") + kToken, 401, "invalid API token"},
        {std::string("bearer ") + kToken, 200, ""},
    };
    for (const Case& c : cases) {
        HeaderList h = {{"authorization", c.authorization}};
        Reply r = Do("GET", "/v1/user", "", h);
        EXPECT_EQ(r.status, c.status) << c.authorization;
        if (!c.error.empty()) {
            EXPECT_EQ(J(r)["error"], c.error);
        }
        // Checked for each case, so refused requests must carry a request ID as well.
        EXPECT_THAT(r.headers, testing::Contains(testing::Key("X-Request-Id")));
    }
    EXPECT_EQ(J(Do("GET", "/v1/user"))["user"]["email"], "robin.hale@acme.example");
}

// Uses the application listing to show which project a header selects: no header and "1042" give
// the same four names, so 1042 is the current project of the seed.
TEST_F(PlatformTest, ProjectHeaderScopesByUuidOrIdAndDefaultsToCurrentProject) {
    // A status other than 200 comes back as a list of one text, such as {"404"}, so that the same
    // ElementsAre check serves both listings and errors.
    auto names = [&](HeaderList h) {
        std::vector<std::string> out;
        Reply r = Do("GET", "/v1/applications", "", std::move(h));
        if (r.status != 200) return std::vector<std::string>{std::to_string(r.status)};
        Json body = J(r);  // a range-for would not keep a temporary alive
        for (const Json& a : body["applications"]) out.push_back(a["name"]);
        return out;
    };
    EXPECT_THAT(names({}), ElementsAre("web", "api", "worker", "legacy-batch"));
    EXPECT_THAT(names({{"x-vantyx-project", "9c7a2e55-81d4-4b0f-b6e3-47a1c9d20e68"}}),
                ElementsAre("web-staging"));
    EXPECT_THAT(names({{"x-vantyx-project", "1077"}}), ElementsAre("blog"));  // no UUID
    EXPECT_THAT(names({{"x-vantyx-project", "1042"}}),
                ElementsAre("web", "api", "worker", "legacy-batch"));
    EXPECT_THAT(names({{"x-vantyx-project", "nope"}}), ElementsAre("404"));

    // An application of another project is not found through this one.
    Reply r =
        Do("GET", std::string("/v1/applications/") + kWeb, "", {{"x-vantyx-project", "1077"}});
    // The same ID is found without the header, so the 404 comes from the project scope and not
    // from the ID.
    EXPECT_EQ(r.status, 404);
}

// The ID is sent as a%2Fb and must come back in the message as a/b, so the error text is built
// from the decoded segment.
TEST_F(PlatformTest, UnknownIdentifierIsReportedDecoded) {
    Reply r = Do("GET", "/v1/applications/a%2Fb");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(J(r)["error"], "application \"a/b\" not found");
    // The escaped slash stays inside the segment instead of adding a path level.
    r = Do("GET", std::string("/v1/applications/") + kWeb + "%2Fdeployments");
    // Decoding before splitting would turn this path into the deployment listing and give 200.
    EXPECT_EQ(r.status, 404);
}

// An unknown path gives 404, while a known path with a method it does not support gives 405.
TEST_F(PlatformTest, UnknownPathsAndMethods) {
    EXPECT_EQ(Do("GET", "/v1/nothing").status, 404);
    EXPECT_EQ(Do("PUT", "/v1/user").status, 405);
    EXPECT_EQ(Do("GET", "/v1//user").status, 200);  // doubled slashes are merged
}

// Walks one platform through the three pagination forms. Settings add up between the Configure
// calls, so the page size of 3 stays in force to the end of the test.
TEST_F(PlatformTest, PagedListingsInEveryForm) {
    // The braced pair becomes the JSON object {"page_size":3}. The returned std::expected tests as
    // true when the patch was applied.
    ASSERT_TRUE(platform_->Configure(Json{{"page_size", 3}}));
    Json p1 = J(Do("GET", "/v1/applications?page=1"));
    Json p2 = J(Do("GET", "/v1/applications?page=2"));
    // Four applications at three per page make two pages, with 3 records and then 1.
    EXPECT_EQ(p1["applications"].size(), 3u);
    EXPECT_EQ(p1["meta"]["pages"]["next"], 2);
    EXPECT_EQ(p1["meta"]["total_pages"], 2);
    EXPECT_EQ(p1["meta"]["total_objects"], 4);
    EXPECT_EQ(p2["applications"].size(), 1u);
    EXPECT_EQ(p2["applications"][0]["name"], "legacy-batch");
    // On the last page "next" is present but null, which tells a client to stop.
    EXPECT_TRUE(p2["meta"]["pages"]["next"].is_null());
    EXPECT_EQ(p2["meta"]["pages"]["prev"], 1);

    ASSERT_TRUE(platform_->Configure(Json{{"pagination", "nested"}}));
    Json nested = J(Do("GET", "/v1/container_registries?page=1"));
    // A next page at size 3 means that the seed has at least four registries.
    EXPECT_EQ(nested["meta"]["pagination"]["pages"]["next"], 2);
    EXPECT_FALSE(nested["meta"].contains("pages"));

    ASSERT_TRUE(platform_->Configure(Json{{"pagination", "none"}}));
    // Indexing the parsed temporary adds a null "meta" when the key is absent, so is_object() is
    // false in that case too.
    EXPECT_FALSE(J(Do("GET", "/v1/buildpack_builders"))["meta"].is_object());

    // Pages count from 1, and a bad number is refused even while the pagination fields are
    // switched off.
    Reply bad = Do("GET", "/v1/integrations?page=0");
    EXPECT_EQ(bad.status, 422);
    EXPECT_EQ(J(bad)["errors"][0], "page must be a positive integer");

    // A refused patch gives an std::expected that holds an error and tests as false.
    EXPECT_FALSE(platform_->Configure(Json{{"pagination", "sideways"}}));
    EXPECT_FALSE(platform_->Configure(Json{{"page_size", 0}}));
}

TEST_F(PlatformTest, DeploymentMovesThroughStagesOnTheClock) {
    std::string base = std::string("/v1/applications/") + kWeb;
    Reply created = Do("POST", base + "/deployments", "{}");
    ASSERT_EQ(created.status, 201);
    Json dep = J(created)["deployment"];
    EXPECT_EQ(dep["status"], "queued");
    EXPECT_EQ(dep["deploy_number"], 4);  // after the three seeded ones
    std::string id = dep["id"];

    // Holds each status once, in order of appearance: a status is added only when it differs from
    // the last one, so repeated polls in one stage collapse.
    std::vector<std::string> seen;
    size_t log_count = 0;
    // Eight polls 50 ms apart cover 0 to 350 ms, beyond three stages of 100 ms. The interval is
    // half a stage, so no stage can pass between two polls.
    for (int i = 0; i < 8; ++i) {
        Json d = LatestDeployment(kWeb);
        // The new deployment has to stay first in the listing while it moves, or the statuses
        // would be read from another one.
        ASSERT_EQ(d["id"], id);
        if (seen.empty() || seen.back() != d["status"]) seen.push_back(d["status"]);
        size_t n = LogBodies(kWeb, id).size();
        EXPECT_GE(n, log_count) << "the log only grows";
        log_count = n;
        Advance(50);
    }
    EXPECT_THAT(seen, ElementsAre("queued", "building", "deploying", "available"));
    std::vector<std::string> logs = LogBodies(kWeb, id);
    EXPECT_EQ(logs.front(), "==> Deployment #4 queued (cli)");
    EXPECT_EQ(logs.back(), "==> Deployment #4 is live");
    EXPECT_THAT(logs, testing::Contains(HasSubstr("Health check on /healthz passed")));
    // Reaching "available" also shows on the application's own record.
    EXPECT_EQ(J(Do("GET", base))["application"]["status"], "running");
}

// The empty POST body is accepted here just as "{}" is in the test above.
TEST_F(PlatformTest, SeededFailingApplicationEndsFailed) {
    std::string id = J(Do("POST", std::string("/v1/applications/") + kLegacy + "/deployments",
                          ""))["deployment"]["id"];
    std::vector<std::string> seen;
    // Polls from 0 to 500 ms, well past the failure, so the list would also show a status that
    // changed after "failed". "deploying" must not appear.
    for (int i = 0; i < 6; ++i) {
        Json d = LatestDeployment(kLegacy);
        if (seen.empty() || seen.back() != d["status"]) seen.push_back(d["status"]);
        Advance(100);
    }
    EXPECT_THAT(seen, ElementsAre("queued", "building", "failed"));
    EXPECT_EQ(LogBodies(kLegacy, id).back(), "==> Build failed");
}

// Even with instant stages the POST answers "queued", since deployments are moved at the start of
// a request, before this one exists. The next request finds it finished, though the clock has not
// moved.
TEST_F(PlatformTest, ZeroStepFinishesBeforeTheFirstPoll) {
    Start(Settings{.step_ms = 0});
    Json dep = J(Do("POST", std::string("/v1/applications/") + kWeb + "/deployments", "{}"));
    EXPECT_EQ(dep["deployment"]["status"], "queued");
    EXPECT_EQ(LatestDeployment(kWeb)["status"], "available");
}

TEST_F(PlatformTest, Redeploys) {
    std::string base = std::string("/v1/applications/") + kWeb + "/deployments";
    Json again = J(Do("POST", base,
                      R"({"deployment_id":"6d0fbb41-8a2c-4e5d-9f10-b3c4d5e6f702"})"))["deployment"];
    // The commit comes from the older deployment named in the body, not from the latest one.
    EXPECT_EQ(again["git_sha"], "a81d3e09c47b2f6e15d0c9b8a7f6e5d4c3b2a190");
    EXPECT_EQ(again["trigger"], "redeploy");
    // The latest deployment is now the redeploy just made, so this repeats its commit.
    Json last = J(Do("POST", base, R"({"last_deployment":true})"))["deployment"];
    EXPECT_EQ(last["git_sha"], again["git_sha"]);

    Reply unknown = Do("POST", base, R"({"deployment_id":"nope"})");
    // The unknown ID is in the body, not in the path, so it is a validation error (422) and not a
    // 404.
    EXPECT_EQ(unknown.status, 422);
    // This application has no deployments and belongs to project 1043, so without the header the
    // request would end as a 404.
    Reply none = Do("POST", "/v1/applications/0f1e2d3c-4b5a-4697-8877-66554433a301/deployments",
                    R"({"last_deployment":true})", {{"x-vantyx-project", "1043"}});
    EXPECT_EQ(J(none)["errors"][0], "there is no previous deployment to redeploy");
    EXPECT_EQ(Do("POST", base, R"({"image_tag":"v2"})").status, 422);  // not a prebuilt app
    // An array is valid JSON but not an object, and is refused with 400 before its members could
    // be validated.
    EXPECT_EQ(Do("POST", base, "[1]").status, 400);
}

// Without a limit the three seeded deployments come back. With limit=2 the newest has number 3,
// which shows that the oldest is the one cut off.
TEST_F(PlatformTest, DeploymentListHonoursLimit) {
    std::string base = std::string("/v1/applications/") + kWeb + "/deployments";
    EXPECT_EQ(J(Do("GET", base))["deployments"].size(), 3u);
    Json two = J(Do("GET", base + "?limit=2"))["deployments"];
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]["deploy_number"], 3);  // newest first
    // List records leave the log out; it has a path of its own.
    EXPECT_FALSE(two[0].contains("logs"));
    // Zero is refused rather than answered with an empty list.
    EXPECT_EQ(Do("GET", base + "?limit=0").status, 422);
}

// Validation gathers the errors of a request instead of stopping at the first: a blank name and
// three absent fields give four messages in a fixed order.
TEST_F(PlatformTest, CreateApplicationValidates) {
    Reply r = Do("POST", "/v1/applications", R"({"name":""})");
    ASSERT_EQ(r.status, 422);
    EXPECT_THAT(
        J(r)["errors"].get<std::vector<std::string>>(),
        ElementsAre("name can't be blank", "region_id can't be blank",
                    "instance_type_id can't be blank", "deployment_strategy can't be blank"));

    // Valid values for the fields that the cases share, so that each case adds just the mistake it
    // is about.
    Json base{{"name", "shop"}, {"region_id", kFra}, {"instance_type_id", kNano}};
    struct Case {
        Json extra;
        std::string error;
    } cases[] = {
        {{{"deployment_strategy", "Dockerfile"}},
         "deployment_strategy must be one of dockerfile, buildpacks, prebuilt_image"},
        {{{"deployment_strategy", "dockerfile"}},
         "integration_id is required for the dockerfile strategy"},
        {{{"deployment_strategy", "dockerfile"}, {"integration_id", kForge}},
         "repository_id is required for this integration"},
        {{{"deployment_strategy", "buildpacks"}, {"integration_id", kVantyxGit}},
         "buildpack_builder_id is required for the buildpacks strategy"},
        {{{"deployment_strategy", "prebuilt_image"},
          {"container_registry_id", "c0000001-0000-4000-8000-000000000001"}},
         "image_name is required for the prebuilt_image strategy"},
        {{{"deployment_strategy", "dockerfile"}, {"integration_id", kVantyxGit}, {"name", "WEB"}},
         "name has already been taken"},
        {{{"deployment_strategy", "dockerfile"},
          {"integration_id", kVantyxGit},
          {"instance_amount", 0}},
         "instance_amount must be between 1 and 10"},
        {{{"deployment_strategy", "dockerfile"}, {"integration_id", 5}},
         "integration_id must be a string"},
    };
    for (const Case& c : cases) {
        // Works on a copy, because update overwrites members with the same name: the case with
        // "WEB" replaces "shop" and then clashes with the seeded "web", as names are compared
        // without regard to letter case.
        Json body = base;
        body.update(c.extra);
        Reply bad = Do("POST", "/v1/applications", body.dump());
        EXPECT_EQ(bad.status, 422) << body.dump();
        // Both sides are dumped as JSON, so the expected text includes its quotes and has to match
        // a whole message. A substring check lets a request report further errors beside the
        // expected one.
        EXPECT_THAT(J(bad)["errors"].dump(), HasSubstr(Json(c.error).dump())) << body.dump();
    }
}

// Follows a new application from creation through a deployment to its deletion.
TEST_F(PlatformTest, CreatedApplicationIsListedAndDeployable) {
    // The platform's own Git integration needs no repository or branch.
    Json body{{"name", "Shop Front"},
              {"region_id", kFra},
              {"instance_type_id", kNano},
              {"deployment_strategy", "dockerfile"},
              {"integration_id", kVantyxGit}};
    Reply r = Do("POST", "/v1/applications", body.dump());
    ASSERT_EQ(r.status, 201) << r.body;
    Json app = J(r)["application"];
    // The slug is derived from the name: "Shop Front" becomes lower case with a hyphen for the
    // space.
    EXPECT_EQ(app["slug"], "shop-front");
    EXPECT_EQ(app["region_name"], "Frankfurt");
    // The body names no amount, so this is the default.
    EXPECT_EQ(app["instance_amount"], 1);
    // Keys that start with an underscore must not reach the client.
    for (auto it = app.begin(); it != app.end(); ++it) EXPECT_NE(it.key()[0], '_');
    std::string id = app["id"];
    EXPECT_EQ(J(Do("GET", "/v1/applications/" + id))["application"]["name"], "Shop Front");
    EXPECT_EQ(Do("POST", "/v1/applications/" + id + "/deployments", "").status, 201);
    // The clock has not moved since the POST, so the application is deleted while its deployment
    // is still queued.
    EXPECT_EQ(Do("DELETE", "/v1/applications/" + id).status, 204);
    EXPECT_EQ(Do("GET", "/v1/applications/" + id).status, 404);
}

// Takes one variable through creation, partial updates and deletion on a seeded application.
TEST_F(PlatformTest, EnvVariables) {
    std::string base = std::string("/v1/applications/") + kWeb + "/env_variables";
    Json created = J(Do("POST", base, R"({"env_key":"PORT","env_val":""})"))["env_variable"];
    // An empty value is allowed and kept, whereas a missing key is an error below.
    EXPECT_EQ(created["env_val"], "");
    EXPECT_EQ(created["buildtime"], false);
    std::string id = created["id"];

    EXPECT_EQ(J(Do("POST", base, R"({"env_key":"PORT","env_val":"1"})"))["errors"][0],
              "env_key has already been taken");
    EXPECT_EQ(J(Do("POST", base, R"({"env_val":"1"})"))["errors"][0], "env_key can't be blank");

    // PATCH changes what it names and keeps the rest.
    Json updated =
        J(Do("PATCH", base + "/" + id, R"({"env_key":"PORT","env_val":"8080"})"))["env_variable"];
    // Sending the variable's own key back is not taken as a duplicate.
    EXPECT_EQ(updated["env_val"], "8080");
    Json bt = J(Do("PATCH", base + "/" + id, R"({"env_val":"8081","buildtime":true})"));
    EXPECT_EQ(bt["env_variable"]["buildtime"], true);
    // The patch names only the value, so buildtime keeps the true set just before.
    EXPECT_EQ(J(Do("PATCH", base + "/" + id, R"({"env_val":"8082"})"))["env_variable"]["buildtime"],
              true);

    EXPECT_EQ(Do("DELETE", base + "/" + id).status, 204);
    // The second delete finds nothing and says so, instead of repeating the 204.
    EXPECT_EQ(Do("DELETE", base + "/" + id).status, 404);
    // Keys differ by letter case.
    EXPECT_EQ(Do("POST", base, R"({"env_key":"node_env","env_val":"x"})").status, 201);
}

// Checking a domain takes time on the same clock as deployments, so the test advances it between
// asking for the check and reading the outcome.
TEST_F(PlatformTest, DomainsAreAddedVerifiedAndRemoved) {
    std::string base = std::string("/v1/applications/") + kWeb + "/domains";
    Reply added = Do("POST", base, R"({"name":"Blog.Acme.Example"})");
    ASSERT_EQ(added.status, 201);
    Json dom = J(added)["domain"];
    // The name is stored in lower case, which is why the lower-case spelling counts as a duplicate
    // below.
    EXPECT_EQ(dom["name"], "blog.acme.example");
    EXPECT_EQ(dom["verified"], false);
    std::string id = dom["id"];

    // In order: a name with spaces, a single label without a dot, a duplicate of the domain just
    // added, and a body without a name.
    for (const char* bad : {R"({"name":"not a domain"})", R"({"name":"localhost"})",
                            R"({"name":"blog.acme.example"})", R"({})"})
        EXPECT_EQ(Do("POST", base, bad).status, 422) << bad;

    // The request only starts the check; its reply does not have the outcome yet.
    EXPECT_EQ(J(Do("POST", base + "/" + id + "/verify"))["domain"]["status"], "verifying");
    Advance(100);
    Json listed;
    Json all = J(Do("GET", base));
    // Copies the matching record out of the list. If none matched, listed would stay null and the
    // checks below would fail.
    for (const Json& d : all["domains"])
        if (d["id"] == id) listed = d;
    EXPECT_EQ(listed["verified"], true);
    EXPECT_EQ(listed["status"], "active");

    // A name ending in .invalid is accepted when added, but its check fails. Tests can reach the
    // failed state this way.
    std::string bad_id = J(Do("POST", base, R"({"name":"old.acme.invalid"})"))["domain"]["id"];
    Do("POST", base + "/" + bad_id + "/verify");
    Advance(100);
    all = J(Do("GET", base));
    for (const Json& d : all["domains"]) {
        if (d["id"] == bad_id) {
            EXPECT_EQ(d["status"], "failed");
        }
    }

    EXPECT_EQ(Do("DELETE", base + "/" + id).status, 204);
    EXPECT_EQ(Do("DELETE", base + "/" + id).status, 404);
    EXPECT_EQ(Do("POST", base + "/nope/verify").status, 404);
}

// Plays both sides of the browser login: the client that creates a token and polls it, and the
// browser that opens the page.
TEST_F(PlatformTest, BrowserLoginIssuesAWorkingKey) {
    // The empty header shows that a login can start without an API token.
    Reply created = Do("POST", "/ui/v1/cli_tokens", "", {{"authorization", ""}});
    ASSERT_EQ(created.status, 201);
    std::string token = J(created)["token"];
    auto poll = [&] { return J(Do("GET", "/ui/v1/cli_tokens/" + token)); };
    EXPECT_EQ(poll()["status"], "pending");
    // Before approval the check answers normally with authenticated false, so a client can go on
    // asking.
    EXPECT_EQ(J(Do("GET", "/ui/v1/cli_tokens/" + token + "/check"))["authenticated"], false);

    // This GET has an effect: opening the page is what authorizes the token.
    Reply page = Do("GET", "/auth/cli/" + token);
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.content_type, HasSubstr("text/html"));
    EXPECT_EQ(poll()["status"], "authorized");
    EXPECT_EQ(poll()["auth"], true);

    Json check = J(Do("GET", "/ui/v1/cli_tokens/" + token + "/check"));
    std::string key = check["api_key"];
    // The key is made at the first successful check and repeated afterwards, so a client that asks
    // twice does not end up with two keys.
    EXPECT_EQ(J(Do("GET", "/ui/v1/cli_tokens/" + token + "/check"))["api_key"], key);
    // Uses the new key in place of the seed token, which proves that the API accepts it.
    Reply me = Do("GET", "/v1/user", "", {{"authorization", "Bearer " + key}});
    EXPECT_EQ(me.status, 200);

    EXPECT_EQ(Do("GET", "/ui/v1/cli_tokens/unknown").status, 404);
}

// Both tokens are created at the same instant with a lifetime of 1000 ms. They are still valid at
// 999 ms and expired at exactly 1000 ms.
TEST_F(PlatformTest, LoginTokensExpire) {
    ASSERT_TRUE(platform_->Configure(Json{{"token_ttl_ms", 1000}}));
    std::string a = J(Do("POST", "/ui/v1/cli_tokens"))["token"];
    std::string b = J(Do("POST", "/ui/v1/cli_tokens"))["token"];
    Advance(999);
    EXPECT_TRUE(platform_->Authorize(a));
    Advance(1);
    // Token a was authorized 1 ms earlier and still expires: approval does not extend its life.
    // Polling reports this as a status in the body.
    EXPECT_EQ(J(Do("GET", "/ui/v1/cli_tokens/" + a))["status"], "invalid");
    // An expired token gives 410, unlike an unknown one, which gives 404.
    EXPECT_EQ(Do("GET", "/auth/cli/" + b).status, 410);
    EXPECT_EQ(platform_->Authorize(b).error(), "cli token expired");
    EXPECT_EQ(Do("GET", "/ui/v1/cli_tokens/" + b + "/check").status, 410);
}

// Checks both sources of release files, memory and directory, and that escaped path separators
// cannot lead out of the directory.
TEST_F(PlatformTest, ReleaseOriginServesOnlyPlainNames) {
    // The process ID in the name keeps test runs at the same time out of each other's directory.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sandbox-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is requested.
    std::ofstream(dir / "vantyx_linux_amd64.tar.gz") << "archive";
    releases_dir_ = dir;
    // The directory is read at construction, so the platform has to be rebuilt. The put below must
    // follow, as a new platform has no files in memory.
    Start(Settings{});
    platform_->PutRelease("version.txt", "26.05.1\n");

    Reply v = Do("GET", "/version.txt");
    EXPECT_EQ(v.status, 200);
    EXPECT_EQ(v.body, "26.05.1\n");
    Reply a = Do("GET", "/vantyx_linux_amd64.tar.gz");
    EXPECT_EQ(a.body, "archive");
    EXPECT_EQ(a.content_type, "application/gzip");
    EXPECT_EQ(Do("GET", "/vantyx_windows_amd64.zip").status, 404);
    // The escaped slashes keep this a single segment, which decodes to a name with slashes and a
    // leading dot. ReleaseFile refuses it before looking at the disk.
    EXPECT_EQ(Do("GET", "/..%2F..%2F..%2Fetc%2Fpasswd").status, 404);
    EXPECT_EQ(Do("GET", "/%2Fetc%2Fpasswd").status, 404);
    std::filesystem::remove_all(dir);
}

// The first fixture is valid JSON with an application that lacks an ID; the second is not JSON at
// all.
TEST_F(PlatformTest, MalformedFixtureKeepsTheState) {
    auto bad = platform_->Load(R"({"projects":[{"id":"1","applications":[{"name":"x"}]}]})");
    ASSERT_FALSE(bad);
    // The message gives the position of the bad record, with indexes counted from zero.
    EXPECT_EQ(bad.error(), "fixture: projects[0].applications[0] needs a non-empty text \"id\"");
    EXPECT_FALSE(platform_->Load("{"));
    // The seed token still works, so neither failed load touched the state.
    EXPECT_EQ(Do("GET", "/v1/user").status, 200);
}

// First undoes a change made by a request, then a whole replacement of the state.
TEST_F(PlatformTest, ResetRestoresTheSeed) {
    Do("DELETE", std::string("/v1/applications/") + kWeb);
    platform_->Reset();
    EXPECT_EQ(Do("GET", std::string("/v1/applications/") + kWeb).status, 200);
    // A fixture loaded later replaces the state until the next reset, not the seed.
    ASSERT_TRUE(platform_->Load(R"({"api_tokens":["other"]})"));
    // The replacement fixture lists another token only, so the seed token is refused until the
    // reset.
    EXPECT_EQ(Do("GET", "/v1/user").status, 401);
    platform_->Reset();
    EXPECT_EQ(Do("GET", std::string("/v1/applications/") + kWeb).status, 200);
}

// --- over HTTP --------------------------------------------------------------------------

class ServerTest : public ::testing::Test {
  protected:
    // Starts the server in a fixed order: the seed is loaded, the port bound, and only then the
    // thread started and the client created, which needs the port.
    void StartServer(bool tls = false) {
        // Uses the real clock with instant stages, so no test has to wait for a deployment.
        platform_ = std::make_unique<Platform>(
            Settings{.step_ms = 0}, [] { return std::chrono::system_clock::now(); }, "");
        ASSERT_TRUE(platform_->Load(DefaultFixture()));
        server_ = std::make_unique<Server>(*platform_);
        auto bound = server_->Bind(ServerOptions{.tls = tls});
        ASSERT_TRUE(bound) << bound.error();
        thread_ = std::thread([this] { server_->Run(); });
        if (!tls) client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    }
    void SetUp() override { StartServer(); }
    // The client goes first, then Stop lets Run return and join waits for the thread. Destroying a
    // std::thread that is still joinable would end the process.
    void TearDown() override {
        client_.reset();
        server_->Stop();
        thread_.join();
    }

    httplib::Headers Auth() { return {{"Authorization", std::string("Bearer ") + kToken}}; }

    // Reading the log does not add to it, so tests can count entries without allowing for this
    // call.
    Json Requests() { return Json::parse(client_->Get("/_sandbox/requests")->body)["requests"]; }

    // A failed ASSERT leaves this helper but not the test that called it. The first check catches
    // a request with no reply, the second a rule that was refused.
    void AddFault(const Json& rule) {
        auto r = client_->Post("/_sandbox/faults", rule.dump(), "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 201) << r->body;
    }

    // Sends raw bytes and returns all that comes back until the server closes.
    std::string RawExchange(const std::string& request) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server_->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The returned word is not an HTTP reply, so the caller's checks on the reply fail
        // visibly.
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect";
        (void)!write(fd, request.data(), request.size());
        // Reading goes on until the peer closes, so requests need "Connection: close"; on a
        // connection kept open the loop would wait for more.
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        close(fd);
        return out;
    }

    // The server is built on *platform_, so the platform is declared before it and destroyed after
    // it.
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<httplib::Client> client_;
    std::thread thread_;
};

// Sends one request with a query, extra headers and a body, and expects each of them back in a
// single log entry.
TEST_F(ServerTest, RequestLogRecordsWhatTheClientSent) {
    httplib::Headers h = Auth();
    h.emplace("X-Vantyx-Project", "1042");
    auto r = client_->Post(std::string("/v1/applications/") + kWeb + "/env_variables?x=1%202", h,
                           R"({"env_key":"K","env_val":"v"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201);
    client_->Get("/_sandbox/state");  // admin requests stay out of the log

    Json log = Requests();
    ASSERT_EQ(log.size(), 1u);
    const Json& e = log[0];
    EXPECT_EQ(e["method"], "POST");
    EXPECT_EQ(e["path"], std::string("/v1/applications/") + kWeb + "/env_variables");
    // The query is logged with its escapes intact, not decoded to "x=1 2".
    EXPECT_EQ(e["query"], "x=1%202");
    // Header names appear in lower case in the log, although the client sent them capitalized.
    EXPECT_EQ(e["headers"]["authorization"], std::string("Bearer ") + kToken);
    EXPECT_EQ(e["headers"]["x-vantyx-project"], "1042");
    EXPECT_EQ(e["headers"]["content-type"], "application/json");
    EXPECT_EQ(e["body"], R"({"env_key":"K","env_val":"v"})");
    EXPECT_EQ(e["status"], 201);

    EXPECT_EQ(client_->Delete("/_sandbox/requests")->status, 204);
    EXPECT_TRUE(Requests().empty());
}

// Written by hand to control the headers exactly: the POST has neither Content-Length nor
// Transfer-Encoding, and must be taken as having an empty body and answered.
TEST_F(ServerTest, PostWithoutContentLengthHasNoBody) {
    std::string reply = RawExchange(
        "POST /ui/v1/cli_tokens HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(reply, testing::StartsWith("HTTP/1.1 201"));
    EXPECT_THAT(reply, HasSubstr("\"token\":\"clitok_"));
}

// The rule gives its method in lower case and still matches GET. With times 2 it answers two
// requests, and the third reaches the platform.
TEST_F(ServerTest, StatusFaultAnswersNTimesWithRetryAfter) {
    AddFault(Json{{"method", "get"},
                  {"path", "/v1/user"},
                  {"status", 503},
                  {"times", 2},
                  {"retry_after", 7}});
    for (int i = 0; i < 2; ++i) {
        auto r = client_->Get("/v1/user", Auth());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503);
        EXPECT_EQ(r->get_header_value("Retry-After"), "7");
    }
    auto ok = client_->Get("/v1/user", Auth());
    EXPECT_EQ(ok->status, 200);
    EXPECT_FALSE(ok->has_header("Retry-After"));
    Json log = Requests();
    ASSERT_EQ(log.size(), 3u);
    // An entry has "fault" when a rule answered the request, and lacks the member when the
    // platform did.
    EXPECT_EQ(log[0]["fault"], 1);
    EXPECT_FALSE(log[2].contains("fault"));
}

// The first rule matches on the query and, with times 0, never runs out. The second matches on the
// method alone and has no times, so it is used once.
TEST_F(ServerTest, FaultsMatchMethodAndTarget) {
    AddFault(Json{{"match", "page=2"},
                  {"status", 500},
                  {"times", 0},
                  {"body", "<html>oops"},
                  {"content_type", "text/html"}});
    AddFault(Json{{"method", "DELETE"}, {"status", 409}});
    EXPECT_EQ(client_->Get("/v1/applications?page=1", Auth())->status, 200);
    // Three hits in a row show that times 0 means no limit, not zero uses.
    for (int i = 0; i < 3; ++i) {
        auto r = client_->Get("/v1/applications?page=2", Auth());
        EXPECT_EQ(r->status, 500);
        EXPECT_EQ(r->body, "<html>oops");
    }
    EXPECT_EQ(client_->Get("/v1/user", Auth())->status, 200);
    EXPECT_EQ(client_->Delete(std::string("/v1/applications/") + kWeb, Auth())->status, 409);
    // The single use went to the request before, so this identical one really deletes the
    // application.
    EXPECT_EQ(client_->Delete(std::string("/v1/applications/") + kWeb, Auth())->status, 204);

    // A path alone says what to match but not what to do, so the rule is refused.
    auto bad = client_->Post("/_sandbox/faults", R"({"path":"/v1"})", "application/json");
    EXPECT_EQ(bad->status, 422);
    // The match text is a regular expression, and a lone parenthesis does not compile.
    bad = client_->Post("/_sandbox/faults", R"({"match":"(","status":500})", "application/json");
    EXPECT_EQ(bad->status, 422);
}

// Reads raw bytes, because an HTTP client would report a broken transfer as an error and hide how
// much had arrived.
TEST_F(ServerTest, DropAndTruncateBreakTheTransfer) {
    AddFault(Json{{"path", "/v1/projects"}, {"drop", true}});
    AddFault(Json{{"path", "/v1/regions"}, {"truncate", true}});
    std::string dropped = RawExchange(
        "GET /v1/projects HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " +
        std::string(kToken) + "\r\n\r\n");
    // A dropped request gets no bytes at all, not even a status line.
    EXPECT_EQ(dropped, "");

    std::string cut = RawExchange(
        "GET /v1/regions HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " +
        std::string(kToken) + "\r\n\r\n");
    size_t head_end = cut.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    std::string head = cut.substr(0, head_end);
    size_t at = head.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "Content-Length: ", so parsing starts at the first digit.
    size_t declared = std::stoul(head.substr(at + 16));
    // The 4 is the blank line after the headers. The header still declares the full length while
    // half the body is sent, rounded down: 50 bytes of a declared 101.
    EXPECT_EQ(cut.size() - head_end - 4, declared / 2);
    // Both faults were used up; the next requests are served whole.
    EXPECT_EQ(client_->Get("/v1/projects", Auth())->status, 200);
    EXPECT_EQ(client_->Get("/v1/regions", Auth())->status, 200);
}

TEST_F(ServerTest, BulkFaultSendsThePieceRepeatedBetweenPrefixAndSuffix) {
    // Pieces longer than a write block too: each write must still end on a piece boundary.
    for (size_t piece_len : {size_t{3}, size_t{100000}}) {
        const std::string piece(piece_len - 1, 'x');
        // For piece_len 3 the piece is "xx" in quotes plus a comma, repeated 70000 / 3 + 2 = 23335
        // times. The suffix adds a last element without a comma, which keeps the array valid JSON
        // and makes 23336 elements. For 100000 the division gives 0, so 2 pieces and 3 elements.
        AddFault(Json{{"path", "/v1/regions"},
                      {"status", 200},
                      {"prefix", "{\"regions\":["},
                      {"body", "\"" + piece + "\","},
                      {"repeat", 70000 / piece_len + 2},
                      {"suffix", "\"end\"]}"}});
        auto r = client_->Get("/v1/regions", Auth());
        ASSERT_TRUE(r);
        Json page = Json::parse(r->body);
        ASSERT_EQ(page["regions"].size(), 70000 / piece_len + 3);
        EXPECT_EQ(page["regions"][0], piece);
        EXPECT_EQ(page["regions"].back(), "end");
    }
}

// Sets up a fault without a limit and a log entry first, so that the checks after the reset have
// something to find if either survived.
TEST_F(ServerTest, ResetLoadsAFixtureAndClearsLogAndFaults) {
    AddFault(Json{{"path", "/v1/user"}, {"status", 500}, {"times", 0}});
    client_->Get("/v1/projects", Auth());
    // A braced list becomes an object if each element is a pair starting with a string, and
    // otherwise an array. So "user" is an object, "api_tokens" an array of one text and "projects"
    // an array of one object.
    Json fixture{{"user", {{"id", "u1"}, {"email", "solo@example.com"}}},
                 {"api_tokens", {"t1"}},
                 {"projects", {{{"id", "p1"}, {"name", "Only"}}}}};
    auto r = client_->Post("/_sandbox/reset", fixture.dump(), "application/json");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_TRUE(Requests().empty());
    auto me = client_->Get("/v1/user", {{"Authorization", "Bearer t1"}});
    EXPECT_EQ(Json::parse(me->body)["user"]["email"], "solo@example.com");
    // The seed token went with the old state.
    EXPECT_EQ(client_->Get("/v1/user", Auth())->status, 401);

    // One text is not JSON, the other is JSON but not an object. Both are refused with an error
    // that names the fixture.
    for (const char* bad : {"{", "[]"}) {
        auto refused = client_->Post("/_sandbox/reset", bad, "application/json");
        EXPECT_EQ(refused->status, 422);
        EXPECT_THAT(Json::parse(refused->body)["errors"][0].get<std::string>(),
                    testing::StartsWith("fixture: "));
    }
    // The token of the last good fixture still works, so the refused resets changed nothing.
    EXPECT_EQ(client_->Get("/v1/user", {{"Authorization", "Bearer t1"}})->status, 200);
}

// Goes through the admin paths that stand in for a browser, change settings and manage release
// files.
TEST_F(ServerTest, AdminAuthorizeAndConfig) {
    std::string token =
        Json::parse(client_->Post("/ui/v1/cli_tokens", "", "application/json")->body)["token"];
    // Has the same effect as opening the dashboard page: the poll that follows reports
    // "authorized".
    EXPECT_EQ(client_->Post("/_sandbox/authorize/" + token, "", "text/plain")->status, 200);
    EXPECT_EQ(Json::parse(client_->Get("/ui/v1/cli_tokens/" + token)->body)["status"],
              "authorized");
    EXPECT_EQ(client_->Post("/_sandbox/authorize/nope", "", "text/plain")->status, 404);

    auto cfg = client_->Post("/_sandbox/config", R"({"page_size":1})", "application/json");
    EXPECT_EQ(Json::parse(cfg->body)["page_size"], 1);
    // The new size applies to the running server at once, and to a request that names no page.
    EXPECT_EQ(Json::parse(client_->Get("/v1/applications", Auth())->body)["applications"].size(),
              1u);

    EXPECT_EQ(client_->Put("/_sandbox/releases/version.txt", "26.05.1\n", "text/plain")->status,
              204);
    EXPECT_EQ(client_->Get("/version.txt")->body, "26.05.1\n");
    EXPECT_EQ(client_->Delete("/_sandbox/releases/version.txt")->status, 204);
    // The platform was created without a releases directory, so nothing stands behind the deleted
    // file.
    EXPECT_EQ(client_->Get("/version.txt")->status, 404);
    // A reset forgets the release files put before it, so tests do not see each other's.
    client_->Put("/_sandbox/releases/checksums.txt", "x", "text/plain");
    // An empty body resets to the seed instead of loading a fixture.
    client_->Post("/_sandbox/reset", "", "application/json");
    EXPECT_EQ(client_->Get("/checksums.txt")->status, 404);
}

// Manages its own server instead of using ServerTest, since the last check needs the server to be
// destroyed within the test.
TEST(ServerTlsTest, ServesHttpsWithTheCertificateItWrote) {
    Platform platform(
        Settings{}, [] { return std::chrono::system_clock::now(); }, "");
    ASSERT_TRUE(platform.Load(DefaultFixture()));
    // Declared outside the block so that the path is still known after the server is gone.
    std::string ca;
    {
        Server server(platform);
        auto bound = server.Bind(ServerOptions{.tls = true});
        ASSERT_TRUE(bound) << bound.error();
        ca = server.ca_file();
        EXPECT_TRUE(std::filesystem::exists(ca));
        // rfind with position 0 looks only at the start of the text, so this is a prefix check
        // that leaves the port open.
        EXPECT_EQ(server.base_url().rfind("https://127.0.0.1:", 0), 0u);
        std::thread t([&] { server.Run(); });
        {
            httplib::SSLClient client("localhost", server.port());
            // The client verifies the server against the file that the server wrote. It connects
            // by the name localhost, so the certificate has to be valid for that name too.
            client.set_ca_cert_path(ca.c_str());
            client.enable_server_certificate_verification(true);
            auto r = client.Get("/v1/user", {{"Authorization", std::string("Bearer ") + kToken}});
            ASSERT_TRUE(r) << httplib::to_string(r.error());
            EXPECT_EQ(r->status, 200);
        }
        // The thread uses server by reference, so Run must have returned and the thread been
        // joined before the block ends and destroys it.
        server.Stop();
        t.join();
    }
    EXPECT_FALSE(std::filesystem::exists(ca));  // removed with the server
}

}  // namespace
}  // namespace sandbox

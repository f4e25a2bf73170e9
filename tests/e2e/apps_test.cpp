// apps list, get and delete.

#include <gmock/gmock.h>

#include "harness.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

// The listing expects an empty REGION cell for this application, and `apps get` a bare Region
// label. The ID contains hex letters, which the upper-case answer in the confirmation test relies
// on.
constexpr const char* kWorkerId = "0f1e2d3c-4b5a-4697-8877-66554433a203";

// Each test runs the CLI with Run against the sandbox, then compares the exit code, the two output
// streams or the requests the sandbox recorded. Deletes() lets a test tell a refused deletion from
// one that was sent.
class AppsTest : public E2E {
  protected:
    // The DELETE requests the sandbox saw.
    int Deletes() {
        int n = 0;
        // The comparison yields a bool, so a match adds 1 and anything else 0. The status is not
        // looked at: a DELETE that failed counts too.
        for (const auto& req : sandbox().Requests()) n += req["method"] == "DELETE";
        return n;
    }
};

TEST_F(AppsTest, ListAsTableAndJson) {
    LoginAs();
    // Extra arguments are ignored.
    RunResult r = Run({"apps", "list", "extra", "words"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        Table({"ID", "NAME", "STATUS", "STATE", "REGION"},
              {{kWebAppId, "web", "running", "active", "Frankfurt"},
               {"0f1e2d3c-4b5a-4697-8877-66554433a202", "api", "running", "active", "Amsterdam"},
               {kWorkerId, "worker", "running", "active", ""},
               {"0f1e2d3c-4b5a-4697-8877-66554433a204", "legacy-batch", "failed", "degraded",
                "Frankfurt"}}));

    // The project is given by name and wins over the one LoginAs stored: the answer holds
    // web-staging instead of the four applications listed above.
    r = Run({"apps", "list", "--output", "json", "--project", "Acme Staging"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Comparing the raw text also pins key order, the two-space indent and the final line feed,
    // which a comparison of parsed JSON would miss.
    EXPECT_EQ(r.out, R"([
  {
    "id": "0f1e2d3c-4b5a-4697-8877-66554433a301",
    "name": "web-staging",
    "slug": "web-staging",
    "status": "running",
    "state": "active",
    "gen": 22,
    "deployment_strategy": "dockerfile",
    "region_name": "Frankfurt",
    "instance_amount": 1,
    "created_at": "2026-04-02T11:30:00Z",
    "updated_at": "2026-04-18T08:05:00Z"
  }
]
)");
}

TEST_F(AppsTest, ListReadsEveryPage) {
    LoginAs();
    // With one application per page, a client that stopped after the first page would return 1
    // element instead of 4.
    sandbox().Configure({{"page_size", 1}});
    RunResult r = Run({"apps", "list", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out).size(), 4u);
}

TEST_F(AppsTest, ListOfAProjectWithoutApplications) {
    // This data replaces the default seed. Its api_tokens entry has to match the token passed to
    // LoginAs, or the listing would be refused instead of coming back empty.
    sandbox().Reset(Json::parse(R"({
      "user": {"id": "u1", "email": "e@x.example", "name": "E"},
      "api_tokens": ["vxs_demo_0123456789abcdef0123456789abcdef"],
      "projects": [{"id": "9", "uuid": "22222222-0000-4000-8000-000000000002",
                    "name": "Empty", "status": "active", "applications": []}]})"));
    LoginAs(kSeedToken, "22222222-0000-4000-8000-000000000002", "Empty");
    RunResult r = Run({"apps", "list", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // An empty list is printed as null, not as [], so scripts reading this output have to accept
    // both null and an array.
    EXPECT_EQ(r.out, "null\n");
    r = Run({"apps", "list"});
    EXPECT_EQ(r.out, Table({"ID", "NAME", "STATUS", "STATE", "REGION"}, {}));
}

TEST_F(AppsTest, GetShowsEightLines) {
    LoginAs();
    // No region: the label alone.
    RunResult r = Run({"apps", "get", kWorkerId});
    EXPECT_EQ(r.code, 0) << r.err;
    // Values start at the eleventh character, after labels padded to ten. "Instances:" fills those
    // ten by itself, so its value sits one column further right. The Region line keeps its padding
    // even with no value.
    EXPECT_EQ(r.out, std::string("ID:       ") + kWorkerId +
                         "\n"
                         "Name:     worker\n"
                         "Slug:     worker\n"
                         "Status:   running\n"
                         "State:    active\n"
                         "Strategy: prebuilt_image\n"
                         "Region:   \n"
                         "Instances: 1\n");

    // Without an argument: the linked application.
    Link(kProdUuid, kProdName, kWebAppId, "web");
    r = Run({"apps", "get", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    Json app = Json::parse(r.out);
    EXPECT_EQ(app["id"], kWebAppId);
    EXPECT_EQ(app["region_name"], "Frankfurt");
    // The comparison is with a number, so a gen written as the string "14" would fail.
    EXPECT_EQ(app["gen"], 14);
}

TEST_F(AppsTest, GetTakesItsArgumentAsAnId) {
    LoginAs();
    // A name is requested as it is (escaped), never looked up.
    RunResult r = Run({"apps", "get", "web app"});
    EXPECT_EQ(r.code, 3) << r.err;
    Json reqs = sandbox().Requests();
    // A single request proves that no listing was fetched to resolve the argument. Exit code 3
    // therefore comes from the API not finding "web app" as an ID.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["path"], "/v1/applications/web%20app");
    // --app with a name is looked up.
    r = Run({"apps", "get", "--app", "WORKER"});
    EXPECT_EQ(r.code, 0) << r.err;
    // "WORKER" finds the application named worker, so the name lookup ignores case.
    EXPECT_THAT(r.out, HasSubstr("Name:     worker\n"));
}

TEST_F(AppsTest, GetAndDeleteFailures) {
    // The file holds the API URL but no token. Cases without --token therefore stop at the login
    // check, while those with it get past to the check behind.
    WriteConfig("api_url: " + url() + "\n");
    // The cases also pin the order of the checks. Two arguments without a login report the
    // argument count, so that comes before the login check, and a missing application is reported
    // only once a token is present. An empty ID gets its own error instead of counting as no
    // argument.
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"apps", "get", "a", "b"}, "accepts at most 1 arg(s), received 2\n"},
        {{"apps", "delete", "a", "b", "--yes"}, "accepts at most 1 arg(s), received 2\n"},
        {{"apps", "get"},
         "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n"},
        {{"apps", "list"},
         "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n"},
        {{"apps", "delete", kWebAppId, "--yes"},
         "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n"},
        {{"apps", "get", "--token", kSeedToken},
         "no application context. Pass --app <id|name>, set VANTYX_APP_ID, or run `vantyx "
         "link` in this directory\n"},
        {{"apps", "delete", "", "--token", kSeedToken}, "application ID must not be empty\n"},
    };
    for (const auto& c : cases) {
        RunResult r = Run(c.args);
        EXPECT_EQ(r.code, 1) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.out, "");
    }
    // The failures above are all found locally. This has to stay ahead of the runs below, which do
    // reach the sandbox.
    EXPECT_TRUE(sandbox().Requests().empty());

    LoginAs();
    RunResult r = Run({"apps", "get", "0f1e2d3c-0000-4000-8000-000000000000"});
    EXPECT_EQ(r.code, 3);
    EXPECT_THAT(r.err, HasSubstr("not found"));
    // The environment token replaces the valid one LoginAs stored. A rejected token exits with 2,
    // an unknown application with 3.
    r = Run({"apps", "list"}, {.env = {{"VANTYX_API_TOKEN", "vxs_revoked"}}});
    EXPECT_EQ(r.code, 2);
}

TEST_F(AppsTest, DeleteConfirmsWithTheIdFromStandardInput) {
    // The first line of input is trimmed, Unicode spaces included, and must then equal the ID
    // exactly. "  <id> \r\n" deletes; the same ID in upper case does not, and "\n<id>\n" fails
    // because its first line is empty.
    struct {
        std::string answer;
        bool deleted;
    } cases[] = {
        {std::string(kWorkerId) + "\n", true},
        {std::string("  ") + kWorkerId + " \r\n", true},
        {kWorkerId, true},                                       // end of input without a line feed
        {std::string("\u3000") + kWorkerId + "\u2003\n", true},  // ideographic, em space
        {"0F1E2D3C-4B5A-4697-8877-66554433A203\n", false},
        {"", false},
        {"\n" + std::string(kWorkerId) + "\n", false},  // the first line only
    };
    for (const auto& c : cases) {
        // Resetting brings back the application an earlier case deleted and clears the recorded
        // requests, so Deletes() counts this run alone.
        sandbox().Reset();
        LoginAs();
        RunResult r = Run({"apps", "delete", kWorkerId}, {.stdin_text = c.answer});
        // PrintToString quotes the answer and escapes control characters, so a failing case with
        // "\r\n" stays readable in the label.
        const std::string label = ::testing::PrintToString(c.answer);
        const std::string prompt =
            std::string("This will delete application ") + kWorkerId + ". Type the ID to confirm: ";
        EXPECT_EQ(r.code, c.deleted ? 0 : 1) << label;
        // The prompt goes to standard error without a line feed, so the mismatch message follows
        // on the same line.
        EXPECT_EQ(r.err, prompt + (c.deleted ? "" : "confirmation mismatch, aborting\n")) << label;
        EXPECT_EQ(r.out, c.deleted ? std::string("Deleted ") + kWorkerId + "\n" : "") << label;
        // The output alone could claim an abort after the request had gone out; the count shows
        // that a mismatch sends no DELETE.
        EXPECT_EQ(Deletes(), c.deleted ? 1 : 0) << label;
    }
}

TEST_F(AppsTest, DeleteTheLinkedAppWithYes) {
    LoginAs();
    Link(kProdUuid, kProdName, kWebAppId, "web");
    RunResult r = Run({"apps", "delete", "--yes", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The confirmation stays plain text even with --output json.
    EXPECT_EQ(r.out, std::string("Deleted ") + kWebAppId + "\n");
    EXPECT_EQ(r.err, "");
    r = Run({"apps", "get"});
    // Code 3 rather than 1 shows that the link outlives the deletion: the CLI still asks for the
    // linked ID and the API no longer finds it.
    EXPECT_EQ(r.code, 3);

    // A failed delete prints nothing on standard output.
    sandbox().Fault({{"method", "DELETE"}, {"status", 403}});
    r = Run({"apps", "delete", kWorkerId, "--yes"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace e2e

// domains list/add/verify/remove against the sandbox.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// Ids fixed in the sandbox's seed. The worker application starts without domains; the two domain
// ids below belong to the web application, www listed first.
inline constexpr const char* kWorkerAppId = "0f1e2d3c-4b5a-4697-8877-66554433a203";
inline constexpr const char* kWwwId = "d0000001-0000-4000-8000-000000000001";
inline constexpr const char* kShopId = "d0000001-0000-4000-8000-000000000002";

// Every test starts logged in and with its work directory linked to the web application, so a
// command without --app acts on kWebAppId. Both are plain files written to disk and cost no API
// request, which lets the tests count requests exactly.
class DomainsTest : public E2E {
  protected:
    // The base SetUp must run first: it makes the directories and paths that LoginAs and Link
    // write to.
    void SetUp() override {
        E2E::SetUp();
        LoginAs();
        Link(kProdUuid, kProdName, kWebAppId, "web");
    }
    static std::string DomainsPath(const std::string& app_id = kWebAppId) {
        return "/v1/applications/" + app_id + "/domains";
    }
    // Reads the domains from the sandbox's own state instead of a command's output, to check what
    // a request really changed. If the application is not found the result is an empty array, the
    // same as for one without domains.
    Json Domains() {
        const Json state = sandbox().State();
        for (const Json& p : state["projects"])
            for (const Json& a : p["applications"])
                if (a["id"] == kWebAppId) return a["domains"];
        return Json::array();
    }
};

TEST_F(DomainsTest, ListShowsATableOrJson) {
    // list accepts a surplus argument, unlike add, verify and remove, which count theirs.
    RunResult r = Run({"domains", "list", "ignored"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Table({"ID", "DOMAIN", "VERIFIED", "STATUS"},
                           {{kWwwId, "www.acme.example", "yes", "active"},
                            {kShopId, "shop.acme.example", "no", "pending_verification"}}));
    // Read before the second run, so the single request is the table listing's own.
    Json reqs = sandbox().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], "GET");
    EXPECT_EQ(reqs[0]["path"], DomainsPath());

    // The singular "domain" works as well. JSON keeps verified as a boolean where the table says
    // yes or no.
    RunResult j = Run({"domain", "list", "--output", "json"});
    EXPECT_EQ(j.code, 0) << j.err;
    EXPECT_EQ(j.out, std::string("[\n") +
                         "  {\n"
                         "    \"id\": \"" +
                         kWwwId +
                         "\",\n"
                         "    \"name\": \"www.acme.example\",\n"
                         "    \"verified\": true,\n"
                         "    \"status\": \"active\"\n"
                         "  },\n"
                         "  {\n"
                         "    \"id\": \"" +
                         kShopId +
                         "\",\n"
                         "    \"name\": \"shop.acme.example\",\n"
                         "    \"verified\": false,\n"
                         "    \"status\": \"pending_verification\"\n"
                         "  }\n"
                         "]\n");
}

// The first two cases get a real empty list from the worker application; the last two put a
// made-up answer in its place. JSON output keeps the difference between an empty list, "[]", and
// an absent one, "null".
TEST_F(DomainsTest, ListWithoutDomains) {
    struct Case {
        Json fault;  // null: the sandbox answers
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {nullptr, {"domains", "list"}, Table({"ID", "DOMAIN", "VERIFIED", "STATUS"}, {})},
        {nullptr, {"domains", "list", "--output", "json"}, "[]\n"},
        // No domain list in the answer at all.
        {{{"method", "GET"},
          {"path", DomainsPath(kWorkerAppId)},
          {"status", 200},
          {"body", Json::object()}},
         {"domains", "list", "--output", "json"},
         "null\n"},
        // A domain without status shows "-".
        {{{"method", "GET"},
          {"path", DomainsPath(kWorkerAppId)},
          {"status", 200},
          {"body", {{"domains", {{{"id", "d1"}, {"name", "x.example"}, {"verified", false}}}}}}},
         {"domains", "list"},
         Table({"ID", "DOMAIN", "VERIFIED", "STATUS"}, {{"d1", "x.example", "no", ""}})},
    };
    for (const Case& c : cases) {
        sandbox().Reset();
        if (!c.fault.is_null()) sandbox().Fault(c.fault);
        std::vector<std::string> args = c.args;
        // --app wins over the link to the web application that SetUp made.
        args.insert(args.end(), {"--app", kWorkerAppId});
        RunResult r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(DomainsTest, AddSendsTheNameAsTypedAndPrintsTheAnswer) {
    // The mixed case tells the name as typed, which the request must carry, from the stored one,
    // which the answer line must show. --output json does not change that line.
    RunResult r = Run({"domains", "add", "Blog.Acme.Example", "--output", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    Json added = Domains().back();
    EXPECT_EQ(added["name"], "blog.acme.example");  // the sandbox lower-cases
    EXPECT_EQ(r.out, "Added blog.acme.example (" + added["id"].get<std::string>() + ")\n");
    Json reqs = sandbox().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], "POST");
    EXPECT_EQ(reqs[0]["path"], DomainsPath());
    // Compared as text, so an extra field in the body would fail too.
    EXPECT_EQ(reqs[0]["body"], R"({"name":"Blog.Acme.Example"})");
}

// The injected answer puts control characters into both fields. Printed raw, the escape sequence
// would clear a terminal and the newline would start a second line that looks like the command's
// own output.
TEST_F(DomainsTest, AddShowsServerTextEscaped) {
    sandbox().Fault({{"method", "POST"},
                     {"path", DomainsPath()},
                     {"status", 201},
                     {"body", {{"domain", {{"id", "id\x1b[2J"}, {"name", "evil\nAdded x"}}}}}});
    RunResult r = Run({"domains", "add", "evil.example"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Added evil\\nAdded x (id\\x1b[2J)\n");
}

TEST_F(DomainsTest, VerifyAndRemove) {
    RunResult v = Run({"domains", "verify", kShopId});
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(v.out, "Verification requested.\n");
    // Verifying one domain and removing the other leaves a single entry, which shows the effect of
    // both commands.
    RunResult rm = Run({"domains", "remove", kWwwId, "--output", "json"});
    EXPECT_EQ(rm.code, 0) << rm.err;
    EXPECT_EQ(rm.out, "Removed.\n");

    Json reqs = sandbox().Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["method"], "POST");
    EXPECT_EQ(reqs[0]["path"], DomainsPath() + "/" + kShopId + "/verify");
    EXPECT_EQ(reqs[0]["body"], "");
    EXPECT_EQ(reqs[1]["method"], "DELETE");
    EXPECT_EQ(reqs[1]["path"], DomainsPath() + "/" + kWwwId);
    Json left = Domains();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], kShopId);
    EXPECT_EQ(left[0]["verified"], true);  // the sandbox (step 0) checks at once
}

// The exit code follows the HTTP status: 401 and 403 give 2, 404 and 422 give 3. The message goes
// to standard error and standard output stays empty.
TEST_F(DomainsTest, RefusedRequestsExitWithTheApiCode) {
    struct Case {
        Json fault;
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // The first three refusals are the sandbox's own, the other two are injected. Those rules name
    // no method, and the 401 one gives only the collection's path yet has to answer the DELETE of
    // a domain below it.
    const std::vector<Case> cases = {
        {nullptr, {"domains", "remove", "no/such"}, 3, "API 404: domain \"no/such\" not found\n"},
        {nullptr, {"domains", "verify", "nope"}, 3, "API 404: domain \"nope\" not found\n"},
        {nullptr,
         {"domains", "add", "not a host"},
         3,
         "API 422: name \"not a host\" is not a valid domain name\n"},
        {{{"path", DomainsPath()}, {"status", 403}},
         {"domains", "list"},
         2,
         "API 403: injected fault\n"},
        {{{"path", DomainsPath()}, {"status", 401}},
         {"domains", "remove", kWwwId},
         2,
         "API 401: injected fault\n"},
    };
    for (const Case& c : cases) {
        sandbox().Reset();
        if (!c.fault.is_null()) sandbox().Fault(c.fault);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(r.err, c.err);
    }
    // The slash stayed inside its path segment.
    sandbox().Reset();
    Run({"domains", "remove", "no/such"});
    // Unescaped, the id would add a segment and the path would end in /domains/no/such. The
    // sandbox logs the path as sent, still encoded.
    EXPECT_EQ(sandbox().Requests()[0]["path"], DomainsPath() + "/no%2Fsuch");
}

TEST_F(DomainsTest, ArgumentCountIsCheckedBeforeAnythingElse) {
    // A configuration that cannot be read would stop the pre-run step; the argument rule
    // comes first.
    WriteConfig("api_url: [unclosed\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"domains", "add"}, "accepts 1 arg(s), received 0\n"},
        {{"domains", "verify"}, "accepts 1 arg(s), received 0\n"},
        {{"domains", "remove", "a", "b"}, "accepts 1 arg(s), received 2\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // list has no argument rule to fail, so it gets as far as the broken file. This shows that the
    // file does stop a command, and that the cases above ended earlier.
    RunResult hook = Run({"domains", "list"});
    EXPECT_EQ(hook.code, 1);
    EXPECT_THAT(hook.err, testing::StartsWith("load config: "));
    EXPECT_TRUE(sandbox().Requests().empty());
}

}  // namespace
}  // namespace e2e

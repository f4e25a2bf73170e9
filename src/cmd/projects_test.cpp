// projects list and use against the stub API.

#include <gmock/gmock.h>

#include "testing/command_cases.h"

namespace cmd {
namespace {

using harness::Case;
using harness::Harness;
using harness::kLoggedIn;
using harness::kNotLoggedIn;
using harness::Reply;

const std::string kProjects = "GET /v1/projects";
// One project with every field, one without a UUID, and one with an empty UUID and no name.
// Together they cover the fallback from UUID to ID and the display of a missing name.
const std::string kThree =
    R"({"projects":[{"id":"1042","uuid":"u-prod","name":"Acme Production","status":"active"},)"
    R"({"id":"1077","name":"Side Projects"},{"id":"9","uuid":""}]})";

TEST(ProjectsTest, List) {
    // The word "extra" in the first case shows that list ignores arguments. For project 9 the
    // table prints a dash as the name, while JSON keeps an empty "name" and leaves out the empty
    // "uuid". The last case shows that an unmatched --project stops even a command that would list
    // every project.
    harness::RunCases({
        {.name = "table: a project without UUID under its ID, a missing name as a dash",
         .args = {"projects", "list", "extra"},
         .api = {Reply(kProjects, kThree)},
         .out = "+--------+-----------------+\n"
                "| UUID   | NAME            |\n"
                "+--------+-----------------+\n"
                "| u-prod | Acme Production |\n"
                "| 1077   | Side Projects   |\n"
                "| 9      | -               |\n"
                "+--------+-----------------+\n",
         .requests = {{kProjects}}},
        {.name = "json: uuid and status only when present",
         .args = {"projects", "list", "--output", "json"},
         .api = {Reply(kProjects, kThree)},
         .out = "[\n"
                "  {\n"
                "    \"id\": \"1042\",\n"
                "    \"uuid\": \"u-prod\",\n"
                "    \"name\": \"Acme Production\",\n"
                "    \"status\": \"active\"\n"
                "  },\n"
                "  {\n"
                "    \"id\": \"1077\",\n"
                "    \"name\": \"Side Projects\"\n"
                "  },\n"
                "  {\n"
                "    \"id\": \"9\",\n"
                "    \"name\": \"\"\n"
                "  }\n"
                "]\n"},
        {.name = "json of an empty list",
         .args = {"projects", "list", "--output", "json"},
         .api = {Reply(kProjects, R"({"projects":[]})")},
         .out = "[]\n"},
        harness::NotLoggedIn({"projects", "list"}),
        harness::Refused({"projects", "list"}, kProjects, 401, "invalid token"),
        {.name = "a --project that matches nothing",
         .args = {"projects", "list", "--project", "nothing"},
         .api = {Reply(kProjects, kThree)},
         .err = "project \"nothing\" not found\n",
         .code = 1},
    });
}

// The configuration after a successful `projects use`.
std::function<void(const Harness&)> ConfigIs(std::string yaml) {
    // The expected text is captured by value because the returned function is called after this
    // one has ended, when a reference to the parameter would dangle.
    return [yaml](const Harness& h) { EXPECT_EQ(h.ReadFile(h.configPath()), yaml); };
}

TEST(ProjectsTest, Use) {
    // An unknown key is not written back; the address and the key are.
    const std::string config = "api_url: http://saved.example\napi_token: tok\nfavourite: tea\n";
    // Builds a case for a successful selection: exactly one request, for the list, then the
    // printed project and the file. The starting file has its own address, and the expected one
    // repeats its first two lines without "favourite", followed by the lines given in stored.
    auto use = [&](std::string name, std::string arg, std::string body, std::string shown,
                   std::string stored) {
        return Case{.name = std::move(name),
                    .args = {"projects", "use", std::move(arg)},
                    .api = {Reply(kProjects, std::move(body))},
                    .config = config,
                    .out = "Active project: " + shown + "\n",
                    .requests = {{kProjects}},
                    .after = ConfigIs("api_url: http://saved.example\napi_token: tok\n" + stored)};
    };
    // "web-staging" stands before "web" on purpose. The argument "WEB" must pass over it and pick
    // the exact name, ignoring case, while "we" matches both only in part and takes the first.
    const std::string overlapping =
        R"({"projects":[{"id":"7","uuid":"u-st","name":"web-staging"},{"id":"8","name":"web"}]})";
    // The file that a case starts with when it sets no config of its own, so comparing with it
    // afterwards proves that nothing was written.
    const std::string unchanged = kLoggedIn;
    // IDs made of digits are expected in quotes, as in "1077", because YAML would read them as
    // numbers otherwise; u-prod needs none. An explicit empty requests list demands that the API
    // was not contacted, as with a wrong number of arguments or no login, whereas a case that
    // leaves requests out does not check them. With --output json, use still prints its plain
    // sentence.
    harness::RunCases({
        use("name in another letter case", "acme PRODUCTION", kThree, "Acme Production (u-prod)",
            "active_project_id: u-prod\nactive_project_name: Acme Production\n"),
        use("by ID, stored under the UUID", "1042", kThree, "Acme Production (u-prod)",
            "active_project_id: u-prod\nactive_project_name: Acme Production\n"),
        use("by UUID", "u-prod", kThree, "Acme Production (u-prod)",
            "active_project_id: u-prod\nactive_project_name: Acme Production\n"),
        use("a fragment; no UUID: stored under the ID", "side", kThree, "Side Projects (1077)",
            "active_project_id: \"1077\"\nactive_project_name: Side Projects\n"),
        use("an exact name beats an earlier partial one", "WEB", overlapping, "web (8)",
            "active_project_id: \"8\"\nactive_project_name: web\n"),
        use("a fragment takes the first partial match", "we", overlapping, "web-staging (u-st)",
            "active_project_id: u-st\nactive_project_name: web-staging\n"),
        use("Unicode case folding", "școala", R"({"projects":[{"id":"s1","name":"Școala"}]})",
            "Școala (s1)", "active_project_id: s1\nactive_project_name: Școala\n"),
        {.name = "dotted capital I is not the capital of dotless i",
         .args = {"projects", "use", "İzmir"},
         .api = {Reply(kProjects, R"({"projects":[{"id":"7","name":"ızmir"}]})")},
         .err = "no project matched \"İzmir\"\n",
         .code = 1,
         .after = ConfigIs(unchanged)},
        {.name = "no match: quoted with escapes, the file untouched",
         .args = {"projects", "use", "nothing \"here\""},
         .api = {Reply(kProjects, kThree)},
         .err = "no project matched \"nothing \\\"here\\\"\"\n",
         .code = 1,
         .after = ConfigIs(unchanged)},
        {.name = "json changes nothing",
         .args = {"projects", "use", "side", "--output", "json"},
         .api = {Reply(kProjects, kThree)},
         .out = "Active project: Side Projects (1077)\n"},
        {.name = "no argument",
         .args = {"projects", "use"},
         .err = "accepts 1 arg(s), received 0\n",
         .code = 1,
         .requests = std::vector<std::string>{}},
        {.name = "two arguments",
         .args = {"projects", "use", "a", "b"},
         .err = "accepts 1 arg(s), received 2\n",
         .code = 1,
         .requests = std::vector<std::string>{}},
        {.name = "not logged in",
         .args = {"projects", "use", "side"},
         .config = "active_project_id: x\n",
         .err = kNotLoggedIn,
         .code = 1,
         .requests = std::vector<std::string>{},
         .after = ConfigIs("active_project_id: x\n")},
        [&] {
            // Refused returns a complete case, so a lambda called on the spot adds the check of
            // the file before the case joins the list. An API error must leave the configuration
            // as it was.
            Case c = harness::Refused({"projects", "use", "side"}, kProjects, 404, "gone");
            c.after = ConfigIs(unchanged);
            return c;
        }(),
    });
}

TEST(ProjectsTest, UseReportsAConfigurationThatCannotBeSaved) {
    testkit::HttpFake& server = testkit::HttpFake::Plain();
    // The server is shared with other tests, so their replies and log are cleared before this one
    // registers its own.
    server.Reset();
    server.On(kProjects, kThree);
    Harness h;
    // Nobody, not even root, can make a directory in /proc.
    h.sys.env.Set("VANTYX_CONFIG", "/proc/vantyx-none/config.yml");
    // Address and token come as flags because the configuration path points to a file that does
    // not exist. The run therefore gets as far as saving, which is the step meant to fail.
    auto r = h.Run({"projects", "use", "side", "--api-url", server.url(), "--token", "tok"});
    EXPECT_EQ(r.code, 1);
    // The line naming the active project must not be printed when the choice was not stored.
    EXPECT_EQ(r.out, "");
    // Only the prefix is compared, since the rest is the reason for the failure and may differ
    // between systems.
    EXPECT_TRUE(r.err.starts_with("save config: ")) << r.err;
}

}  // namespace
}  // namespace cmd

// apps list, get and delete against the stub API.

#include "testing/alloc_fault.h"
#include "testing/command_cases.h"

namespace cmd {
namespace {

using harness::Case;
using harness::LinkFile;
using harness::Reply;

// The request line the stub matches and the recorded requests are compared with. A name given to
// --app is looked up through this same listing, so the Get cases use it too.
const std::string kList = "GET /v1/applications?page=1";
// A record with every field the tests look at. It is spliced into reply bodies by concatenation,
// so it must stay one complete object with no trailing comma or line feed. Its values must agree
// with kWebJSON and with the expected table and lines below.
const std::string kWeb =
    R"({"id":"a1","name":"web","slug":"web-1","status":"running","state":"active","gen":3,)"
    R"("deployment_strategy":"dockerfile","region_name":"Frankfurt","instance_amount":2,)"
    R"("created_at":"2026-04-02T11:30:00Z","updated_at":"2026-04-18T08:05:00Z"})";
// Leaves out slug, state, region and instance count on purpose, to show what absent fields become:
// "-" in the table, nothing after the label in `apps get`, and 0 for the instances.
const std::string kApi = R"({"id":"a2","name":"api","status":"failed"})";
// Expected on standard error and without a line feed, so a message that follows an answer
// continues on the same line.
const std::string kPrompt = "This will delete application a1. Type the ID to confirm: ";

// The fields of kWeb in the same order, indented by two spaces. It ends without a line feed: `apps
// get` adds one after it, and a listing puts a comma or the closing bracket there.
const std::string kWebJSON = R"({
  "id": "a1",
  "name": "web",
  "slug": "web-1",
  "status": "running",
  "state": "active",
  "gen": 3,
  "deployment_strategy": "dockerfile",
  "region_name": "Frankfurt",
  "instance_amount": 2,
  "created_at": "2026-04-02T11:30:00Z",
  "updated_at": "2026-04-18T08:05:00Z"
})";

// A record as an element of a listing: two more spaces on every line after the first.
std::string indented(const std::string& record) {
    std::string out;
    // The first line stays as it is because the callers write its indent themselves, as in "[\n
    // ". A line such as `  "id"` gets four spaces in all. A record that ended in a line feed would
    // gain two stray spaces at its end.
    for (char ch : record) out += ch == '\n' ? std::string("\n  ") : std::string(1, ch);
    return out;
}

TEST(AppsTest, List) {
    // Each column is as wide as its longest cell, header included, plus a space on either side:
    // "running" has 7 characters, so STATUS gets 9 dashes. The rows of both pages form one table,
    // in the order the pages arrived.
    const std::string table =
        "+----+------+---------+--------+-----------+\n"
        "| ID | NAME | STATUS  | STATE  | REGION    |\n"
        "+----+------+---------+--------+-----------+\n"
        "| a1 | web  | running | active | Frankfurt |\n"
        "| a2 | api  | failed  | -      | -         |\n"
        "+----+------+---------+--------+-----------+\n";
    // With no rows the headers alone set the widths, so STATUS shrinks to 8 dashes and REGION to
    // 8, and the bottom border follows the header's border directly.
    const std::string empty =
        "+----+------+--------+-------+--------+\n"
        "| ID | NAME | STATUS | STATE | REGION |\n"
        "+----+------+--------+-------+--------+\n"
        "+----+------+--------+-------+--------+\n";
    // A reply that names a next page under meta.pages makes the command ask for that page, and a
    // reply without meta ends the listing. That is why the two-page cases expect two requests.
    // With --project the name is resolved first, ignoring letter case, and that lookup appears
    // twice in the expected requests before the listing.
    harness::RunCases({
        {.name = "table of every page, extra arguments ignored",
         .args = {"apps", "list", "extra", "words"},
         .api = {Reply(kList, R"({"applications":[)" + kWeb + R"(],"meta":{"pages":{"next":2}}})"),
                 Reply("GET /v1/applications?page=2", R"({"applications":[)" + kApi + "]}")},
         .out = table,
         .requests = {{kList, "GET /v1/applications?page=2"}}},
        {.name = "json",
         .args = {"apps", "list", "--output", "json"},
         .api = {Reply(kList, R"({"applications":[)" + kWeb + "]}")},
         .out = "[\n  " + indented(kWebJSON) + "\n]\n"},
        {.name = "only the exact lower-case json selects JSON",
         .args = {"apps", "list", "--output", "JSON"},
         .api = {Reply(kList, R"({"applications":[]})")},
         .out = empty},
        {.name = "no applications: the header alone",
         .args = {"apps", "list"},
         .api = {Reply(kList, R"({"applications":[]})")},
         .out = empty},
        {.name = "no applications in json: null, not an empty array",
         .args = {"apps", "list", "--output", "json"},
         .api = {Reply(kList, R"({"applications":[]})")},
         .out = "null\n"},
        {.name = "json of every page",
         .args = {"apps", "list", "--output", "json"},
         .api = {Reply(kList, R"({"applications":[)" + kWeb + R"(],"meta":{"pages":{"next":2}}})"),
                 Reply("GET /v1/applications?page=2", R"({"applications":[)" + kWeb + "]}")},
         .out = "[\n  " + indented(kWebJSON) + ",\n  " + indented(kWebJSON) + "\n]\n",
         .requests = {{kList, "GET /v1/applications?page=2"}}},
        {.name = "--project by name: the applications of that project",
         .args = {"apps", "list", "--project", "acme staging"},
         .api = {Reply("GET /v1/projects",
                       R"({"projects":[{"id":"1","uuid":"u-prod","name":"Acme Production"},)"
                       R"({"id":"2","uuid":"u-st","name":"Acme Staging"}]})"),
                 Reply(kList, R"({"applications":[)" + kApi + "]}")},
         .out = "+----+------+--------+-------+--------+\n"
                "| ID | NAME | STATUS | STATE | REGION |\n"
                "+----+------+--------+-------+--------+\n"
                "| a2 | api  | failed | -     | -      |\n"
                "+----+------+--------+-------+--------+\n",
         .requests = {{"GET /v1/projects", "GET /v1/projects", kList}},
         .after =
             [](const harness::Harness&) {
                 // The project travels in a header, which the method and path compared in
                 // .requests do not show, so the recorded requests are read back from the fake.
                 auto sent = testkit::HttpFake::Plain().requests();
                 // Must be an ASSERT: with fewer requests, sent[2] on the next line would read
                 // past the end.
                 ASSERT_EQ(sent.size(), 3u);
                 // The header carries the project's uuid, neither its numeric id "2" nor the name
                 // as typed.
                 EXPECT_EQ(sent[2].Header("X-Vantyx-Project"), "u-st");
             }},
        harness::NotLoggedIn({"apps", "list"}),
        harness::Refused({"apps", "list"}, kList, 401, "invalid token"),
        {.name = "unknown project",
         .args = {"apps", "list"},
         .api = {Reply(kList, R"({"errors":["project not found"]})", 404)},
         .err = "API 404: project not found\n",
         .code = 3},
    });
}

// A failed allocation has to come back as a message and exit code 1 in both output modes.
TEST(AppsTest, RunningOutOfMemoryIsAnErrorNotAnAbort) {
    // A few thousand records fit in a small body but not in an allocation of 1 MiB.
    std::string page = R"({"applications":[)";
    // The first record goes without a leading comma. With 10 bytes a record and 4999 commas the
    // body is about 55 KB, far below the limit, while 5000 records held in one block pass 1 MiB at
    // about 210 bytes each.
    for (int i = 0; i < 5000; ++i) page += i ? R"(,{"id":"a"})" : R"({"id":"a"})";
    page += "]}";
    for (const char* mode : {"table", "json"}) {
        // Both runs use the same case name, so the mode is added to failure messages to tell them
        // apart.
        SCOPED_TRACE(mode);
        // Made after the page is built, so building the body is not affected, and kept alive until
        // the count below has been read. The limit is 1,048,576 bytes.
        testkit::FailLargeAllocations fail(1 << 20);
        harness::RunCases({{.name = "out of memory",
                            .args = {"apps", "list", "--output", mode},
                            .api = {Reply(kList, page)},
                            .err = "out of memory\n",
                            .code = 1}});
        // Ties the message to a refused allocation, so that another path printing the same words
        // cannot satisfy the test.
        EXPECT_GT(testkit::FailLargeAllocations::Failed(), 0u);
    }
}

TEST(AppsTest, Get) {
    // Values start after ten characters, as in "Strategy: ". "Instances:" already fills those ten,
    // so its value stands one column further right. The gen field and the two timestamps are in
    // the record but are not printed here.
    const std::string lines =
        "ID:       a1\n"
        "Name:     web\n"
        "Slug:     web-1\n"
        "Status:   running\n"
        "State:    active\n"
        "Strategy: dockerfile\n"
        "Region:   Frankfurt\n"
        "Instances: 2\n";
    // A positional argument goes straight into the path, percent-encoded, so "web app" costs one
    // request and ends in the API's 404 with code 3. A name given to --app is first searched in
    // the listing, ignoring case, then fetched by ID; no match ends with code 1 and no second
    // request. An empty .requests vector demands that nothing was sent, which shows that the
    // argument count and the token are checked before any call.
    harness::RunCases({
        {.name = "eight lines",
         .args = {"apps", "get", "a1"},
         .api = {Reply("GET /v1/applications/a1", R"({"application":)" + kWeb + "}")},
         .out = lines,
         .requests = {{"GET /v1/applications/a1"}}},
        {.name = "empty values print as nothing after the label",
         .args = {"apps", "get", "a2"},
         .api = {Reply("GET /v1/applications/a2", R"({"application":)" + kApi + "}")},
         .out = "ID:       a2\nName:     api\nSlug:     \nStatus:   failed\nState:    \n"
                "Strategy: \nRegion:   \nInstances: 0\n"},
        {.name = "json",
         .args = {"apps", "get", "a1", "--output", "json"},
         .api = {Reply("GET /v1/applications/a1", R"({"application":)" + kWeb + "}")},
         .out = kWebJSON + "\n"},
        {.name = "the linked application",
         .args = {"apps", "get"},
         .api = {Reply("GET /v1/applications/a1", R"({"application":)" + kWeb + "}")},
         .link = LinkFile("proj-1", "Web", "a1", "web"),
         .out = lines,
         .requests = {{"GET /v1/applications/a1"}}},
        {.name = "the argument is an ID, never looked up",
         .args = {"apps", "get", "web app"},
         .err = "API 404: not found\n",
         .code = 3,
         .requests = {{"GET /v1/applications/web%20app"}}},
        {.name = "--app with a name is looked up",
         .args = {"apps", "get", "--app", "WEB"},
         .api = {Reply(kList, R"({"applications":[)" + kApi + "," + kWeb + "]}"),
                 Reply("GET /v1/applications/a1", R"({"application":)" + kWeb + "}")},
         .out = lines,
         .requests = {{kList, "GET /v1/applications/a1"}}},
        {.name = "--app matching nothing",
         .args = {"apps", "get", "--app", "worker"},
         .api = {Reply(kList, R"({"applications":[)" + kWeb + "]}")},
         .err = "no application matched \"worker\"\n",
         .code = 1},
        harness::NoApplication({"apps", "get"}),
        {.name = "two arguments",
         .args = {"apps", "get", "a", "b"},
         .err = "accepts at most 1 arg(s), received 2\n",
         .code = 1,
         .requests = std::vector<std::string>{}},
        harness::NotLoggedIn({"apps", "get", "a1"}),
        {.name = "neither a token nor an application: not logged in comes first",
         .args = {"apps", "get"},
         .config = "api_url: http://127.0.0.1:1\n",
         .err = harness::kNotLoggedIn,
         .code = 1,
         .requests = std::vector<std::string>{}},
        harness::Refused({"apps", "get", "a1"}, "GET /v1/applications/a1", 403, "forbidden"),
    });
}

TEST(AppsTest, Delete) {
    // A single DELETE with nothing before it: neither the prompt nor the linked application causes
    // a lookup.
    const std::vector<std::string> deleted = {"DELETE /v1/applications/a1"};
    // For the cases that must stop before the API is reached: a wrong confirmation, an empty ID
    // and too many arguments.
    const std::vector<std::string> none = {};
    // Derives every expectation from ok. The prompt is expected on standard error either way, so
    // standard output holds just "Deleted a1" or nothing. With ok false the mismatch message
    // follows the prompt, the code is 1 and no route is set up.
    auto confirm = [&](std::string name, std::string in, bool ok) {
        return Case{.name = std::move(name),
                    .args = {"apps", "delete", "a1"},
                    // Asked for only once the ID is confirmed.
                    .api = ok ? harness::Routes{Reply("DELETE /v1/applications/a1", "", 204)}
                              : harness::Routes{},
                    .in = std::move(in),
                    .out = ok ? "Deleted a1\n" : "",
                    .err = kPrompt + (ok ? "" : "confirmation mismatch, aborting\n"),
                    .code = ok ? 0 : 1,
                    .requests = ok ? deleted : none};
    };
    // White space around the answer is dropped, including U+3000 and U+2003, and the rest must
    // equal the ID exactly, so "A1" fails. Only the first line is read: "\na1\n" begins with an
    // empty line and does not confirm. A bare "." is sent as %2E because URL handling may remove a
    // dot segment, which would leave the path of the collection instead of one application.
    harness::RunCases({
        confirm("the ID confirms", "a1\n", true),
        confirm("surrounding spaces and a carriage return", "  a1 \r\n", true),
        confirm("end of input without a line feed", "a1", true),
        confirm("Unicode white space", "\u3000a1\u2003\n", true),
        confirm("another letter case", "A1\n", false),
        confirm("end of input", "", false),
        confirm("only the first line counts", "\na1\n", false),
        {.name = "--yes asks nothing, also in json mode",
         .args = {"apps", "delete", "a1", "--yes", "--output", "json"},
         .api = {Reply("DELETE /v1/applications/a1", "", 204)},
         .out = "Deleted a1\n",
         .requests = deleted},
        {.name = "the linked application",
         .args = {"apps", "delete", "--yes"},
         .api = {Reply("DELETE /v1/applications/a1", "", 204)},
         .link = LinkFile("proj-1", "Web", "a1"),
         .out = "Deleted a1\n",
         .requests = deleted},
        // A refused delete prints nothing on standard output.
        harness::Refused({"apps", "delete", "a1", "--yes"}, "DELETE /v1/applications/a1", 403,
                         "forbidden"),
        harness::Refused({"apps", "delete", "a1", "--yes"}, "DELETE /v1/applications/a1", 409,
                         "deployment running"),
        {.name = "an ID of one dot is sent escaped, never as a dot segment",
         .args = {"apps", "delete", "--yes", "."},
         .api = {Reply("DELETE /v1/applications/%2E", "", 204)},
         .out = "Deleted .\n",
         .requests = {{"DELETE /v1/applications/%2E"}}},
        {.name = "an empty ID",
         .args = {"apps", "delete", "", "--yes"},
         .err = "application ID must not be empty\n",
         .code = 1,
         .requests = none},
        {.name = "two arguments",
         .args = {"apps", "delete", "a", "b", "--yes"},
         .err = "accepts at most 1 arg(s), received 2\n",
         .code = 1,
         .requests = none},
        harness::NotLoggedIn({"apps", "delete", "a1", "--yes"}),
    });
}

}  // namespace
}  // namespace cmd

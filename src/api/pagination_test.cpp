/*
 * Runs ListAll over HTTP against one shared stub server and checks which pages are requested,
 * which records come back and the exact error texts. Pages or a handler of the test's own sets the
 * responses, Apps runs the listing, and Targets reads back the requests the stub recorded. Because
 * the stub is shared, a case must install its responses before it lists, and the checks on
 * requests count on Reset dropping those recorded earlier. One test compares the records decoded
 * during parsing with GeneralDecoding of the same body; the last ones call ParsePage, cloneValues
 * and ReadMeta directly.
 */
#include "api/pagination.h"

#include <gtest/gtest.h>

#include <map>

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

// Serves pages[n] for ?page=n (404 for pages not listed).
void Pages(std::map<int, std::string> pages) {
    // The map is captured by value because the handler runs after Pages has returned.
    HttpFake::Plain().Reset([pages](const httplib::Request& req, httplib::Response& res) {
        // stoi throws when the parameter is missing or not a number, so this handler suits only
        // requests that carry a page, as those of ListPages do from page 1 on.
        int n = std::stoi(req.get_param_value("page"));
        auto it = pages.find(n);
        if (it == pages.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second, "application/json");
    });
}

Client StubClient(sys::FakeClock& clock) {
    Client c = New(HttpFake::Plain().url(), "tok", "", "", PlainHttp(), clock);
    return c;
}

// Path and query in order of arrival, so comparing the list also checks the number and the order
// of the requests.
std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const auto& s : HttpFake::Plain().requests()) out.push_back(s.target);
    return out;
}

// An absent list and an empty one both give no ids; a test that needs the difference has to look
// at the result itself.
std::vector<std::string> Ids(const List<Application>& apps) {
    std::vector<std::string> out;
    if (apps) {
        for (const auto& a : *apps) out.push_back(a.ID);
    }
    return out;
}

// Goes through ListAll and so runs with the bound kMaxPages; the cut-off test calls ListPages
// itself to set a small one.
base::Result<List<Application>> Apps(const std::optional<Values>& q = std::nullopt) {
    static sys::FakeClock clock;
    return ListAll<Application>(kBg, StubClient(clock), "/v1/applications", "applications", q);
}

// A further page is fetched only if next is present, greater than the current page and, when
// total_pages is above 0, not beyond it. In "next smaller", page 1 names 3, so page 2 is skipped;
// page 3 then names 2, which is not greater than 3, and the listing ends with a and c. In "next
// beyond total", 4 is past the total of 3 and page 4 is not requested.
TEST(ListAll, StopRules) {
    using V = std::vector<std::string>;
    struct Case {
        std::string name;
        std::map<int, std::string> pages;
        V want_targets;
        V want_ids;
    } cases[] = {
        {"no meta",
         {{1, R"({"applications":[{"id":"a"},{"id":"b"}]})"}},
         {"/v1/applications?page=1"},
         {"a", "b"}},
        {"next then none",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"total_pages":2,"pages":{"next":2}}})"},
          {2, R"({"applications":[{"id":"b"}],"meta":{"total_pages":2,"pages":{"prev":1}}})"}},
         {"/v1/applications?page=1", "/v1/applications?page=2"},
         {"a", "b"}},
        {"next equal to current",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"pages":{"next":1}}})"}},
         {"/v1/applications?page=1"},
         {"a"}},
        {"next smaller",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"pages":{"next":3}}})"},
          {3, R"({"applications":[{"id":"c"}],"meta":{"pages":{"next":2}}})"}},
         {"/v1/applications?page=1", "/v1/applications?page=3"},
         {"a", "c"}},
        {"next beyond total",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"total_pages":3,"pages":{"next":4}}})"}},
         {"/v1/applications?page=1"},
         {"a"}},
        {"total zero or absent",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"total_pages":0,"pages":{"next":2}}})"},
          {2, R"({"applications":[{"id":"b"}],"meta":{"pages":{"next":3}}})"},
          {3, R"({"applications":[{"id":"c"}],"meta":{"pages":{"next":null}}})"}},
         {"/v1/applications?page=1", "/v1/applications?page=2", "/v1/applications?page=3"},
         {"a", "b", "c"}},
        {"nested pagination",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"pagination":{"pages":{"next":2}}}})"},
          {2, R"({"applications":[{"id":"b"}]})"}},
         {"/v1/applications?page=1", "/v1/applications?page=2"},
         {"a", "b"}},
        {"nested overrides direct",
         {{1,
           R"({"applications":[{"id":"a"}],"meta":{"pages":{"next":5},"pagination":{"pages":{"next":2}}}})"},
          {2, R"({"applications":[{"id":"b"}]})"}},
         {"/v1/applications?page=1", "/v1/applications?page=2"},
         {"a", "b"}},
        {"empty page moves on",
         {{1, R"({"applications":[],"meta":{"pages":{"next":2}}})"},
          {2, R"({"applications":[{"id":"b"}]})"}},
         {"/v1/applications?page=1", "/v1/applications?page=2"},
         {"b"}},
        {"bad meta ignored, usable next kept",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"total_pages":"many","pages":{"next":2}}})"},
          {2, R"({"applications":[{"id":"b"}],"meta":"nonsense"})"}},
         {"/v1/applications?page=1", "/v1/applications?page=2"},
         {"a", "b"}},
        {"next of the wrong type ends",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"pages":{"next":"2"}}})"}},
         {"/v1/applications?page=1"},
         {"a"}},
        {"members nobody reads, of any shape",
         {{1, R"({"applications":[{"id":"a","x":1e400}],"y":[-1e999999,{"z":)" +
                  std::string(9995, '[') + std::string(9995, ']') +
                  R"(}],"meta":{"pages":{"next":2}}})"},
          {2, R"({"applications":[{"id":"b","w":)" + std::string(400, '9') + "}]}"}},
         {"/v1/applications?page=1", "/v1/applications?page=2"},
         {"a", "b"}},
    };
    // Only the pages that should be requested are served, so one request too many gets a 404 and
    // fails the case instead of passing unnoticed. In the case of unread members, the 9995
    // brackets sit inside an object, a list and an object, which makes 9998 open levels that still
    // have to be accepted.
    for (const auto& c : cases) {
        Pages(c.pages);
        auto r = Apps();
        // Must be an ASSERT because *r is read below; it leaves the whole test, so the cases after
        // a failing one do not run.
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Text();
        EXPECT_EQ(Targets(), c.want_targets) << c.name;
        EXPECT_EQ(Ids(*r), c.want_ids) << c.name;
    }
}

// PageRecords::Error accepts null as well as [], and MoveTo creates the list only once a page has
// a record. Both pages therefore leave the result absent, which is written as null and not as [].
TEST(ListAll, NoRecordsAtAllIsAnAbsentList) {
    Pages({{1, R"({"applications":null,"meta":{"pages":{"next":2}}})"},
           {2, R"({"applications":[]})"}});
    auto r = Apps();
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(base::json::Compact(ToJSON(*r)), "null");
}

// The prefix shows which step failed: "decode response" comes from reading the body in FetchPage,
// "api: decode applications" from the records in ListPages, and a failed request keeps the
// client's own text. An empty or null body is no decoding error but ends as a missing root. When
// page 2 fails, the records of page 1 are not returned either.
TEST(ListAll, Failures) {
    struct Case {
        std::string name;
        std::map<int, std::string> pages;
        std::string err;
    } cases[] = {
        {"root missing on page 2",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"pages":{"next":2}}})"},
          {2, R"({"apps":[]})"}},
         "api: response missing \"applications\" root"},
        {"empty body", {{1, ""}}, "api: response missing \"applications\" root"},
        {"null body", {{1, "null"}}, "api: response missing \"applications\" root"},
        {"root is an object",
         {{1, R"({"applications":{"id":"a"}})"}},
         "api: decode applications: json: cannot unmarshal object into Go value of type "
         "[]api.Application"},
        {"record of the wrong shape",
         {{1, R"({"applications":[{"id":"a","gen":"x"}]})"}},
         "api: decode applications: json: cannot unmarshal string into Go struct field "
         "Application.gen of type "
         "int64"},
        {"body not an object",
         {{1, R"([{"id":"a"}])"}},
         "decode response: json: cannot unmarshal array into Go value of type "
         "map[string]json.RawMessage"},
        {"page 2 fails",
         {{1, R"({"applications":[{"id":"a"}],"meta":{"pages":{"next":2}}})"}},
         "API 404"},
    };
    for (const auto& c : cases) {
        Pages(c.pages);
        auto r = Apps();
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().Text(), c.err) << c.name;
    }
}

TEST(ListAll, QueryCopiedWithPageSet) {
    Pages(
        {{1, R"({"applications":[],"meta":{"pages":{"next":2}}})"}, {2, R"({"applications":[]})"}});
    // The caller's page 9 has to give way to 1 on the first request already. The other parameters
    // are repeated for each page, and the targets list them in key order, with the blank in "x y"
    // sent as a plus sign.
    Values q{{"page", {"9"}}, {"z", {"1"}}, {"a", {"x y"}}};
    const Values before = q;
    auto r = Apps(q);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/v1/applications?a=x+y&page=1&z=1",
                                                   "/v1/applications?a=x+y&page=2&z=1"}));
    // ListPages sets the page in a copy of its own, so the caller's map keeps its 9.
    EXPECT_EQ(q, before);
}

TEST(ListAll, ServerThatNeverStopsIsCutOff) {
    // Each page n names n + 1 and gives no total, so none of the ordinary stop rules applies and
    // only the page bound can end the listing.
    HttpFake::Plain().Reset([](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.get_param_value("page"));
        res.set_content(R"({"applications":[{"id":"x"}],"meta":{"pages":{"next":)" +
                            std::to_string(n + 1) + "}}}",
                        "application/json");
    });
    sys::FakeClock clock;
    auto r = ListPages<Application>(kBg, StubClient(clock), "/v1/applications", "applications",
                                    std::nullopt, 5);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "api: listing /v1/applications stopped after 5 pages");
    // The bound is compared before a fetch: after five pages the count equals 5 and the error is
    // returned without a sixth request.
    EXPECT_EQ(HttpFake::Plain().requests().size(), 5u);
}

// What one page gives when decoded the general way: the whole body as a tree, then its
// root member as a list of records.
std::string GeneralDecoding(const std::string& body) {
    // The prefixes below are written out by hand and have to match those of FetchPage and
    // ListPages, because the texts are compared whole.
    auto parsed = ParseJSON(body);
    if (!parsed) return "decode response: " + parsed.error().Text();
    RawObject page;
    // A body without a value leaves page empty, so it falls through to the missing root, as it
    // does in FetchPage.
    if (*parsed) {
        if (auto err = FromJSON(**parsed, page)) return "decode response: " + err.Text();
    }
    const base::json::Value* items = Member(page.value, "applications");
    if (items == nullptr) return R"(api: response missing "applications" root)";
    List<Application> apps;
    if (auto err = FromJSON(*items, apps)) return "api: decode applications: " + err.Text();
    // ListPages leaves the list absent when there are no records. Without this step a body with []
    // would give "[]" here and "null" there.
    if (apps && apps->empty()) apps.reset();
    return base::json::Compact(ToJSON(apps));
}

// Success and failure both become text, so a single comparison covers the records, the absent list
// and the error.
std::string Outcome(const base::Result<List<Application>>& r) {
    return r ? base::json::Compact(ToJSON(*r)) : r.error().Text();
}

TEST(ListAll, PagesDecodedAsTheyAreReadGiveWhatTheWholeTreeGives) {
    // As many levels as the parser allows in all. Inside the response object that is already one
    // too many, so the bodies that use it are to be refused, even where the nesting sits in a
    // member that would be skipped.
    const std::string deep = std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']');
    // GeneralDecoding supplies the expected results, so only bodies are listed. With two lists
    // under the root, PageRecords clears its records when the second begins: a followed by b has
    // to leave only b.
    const std::string cases[] = {
        R"({"applications":[{"id":"a","gen":1},{"ID":"b","Gen":2,"ſlug":"s"}]})",
        R"({"applications":[{"id":"a"}],"applications":[{"id":"b"}]})",
        R"({"applications":[{"id":"a"}],"applications":null})",
        R"({"applications":{"id":"a"},"applications":[{"id":"b"}]})",
        R"({"applications":[{"id":"a"}],"applications":{"x":[1,2]}})",
        R"({"applications":[{"gen":"x"}],"applications":[{"id":"b"}]})",
        R"({"applications":"x"})",
        R"({"applications":5.0})",
        R"({"applications":[]})",
        R"({"Applications":[{"id":"a"}]})",
        R"([{"applications":[{"id":"a"}]}])",
        R"("applications")",
        "null",
        "",
        " \n",
        R"({"applications":[{"id":"a"}]} trailing garbage)",
        // Members nobody reads, of every kind and depth, before and after the list.
        R"({"junk":{"deep":[[[[1]]]],"s":"x"},"applications":[{"id":"a","extra":{"x":[1,{"y":2}]},"gen":3}],"more":[1,2]})",
        // Numbers kept as text stay matched to their places when skipped ones come first.
        R"({"junk":[1e400,-0,2.5],"applications":[{"gen":-0},{"gen":1e2}]})",
        R"({"applications":[{"extra":1e999,"gen":-0.0}]})",
        R"({"applications":[{"gen":1e400,"id":"a"}]})",
        R"({"applications":[{"gen":9223372036854775808}]})",
        // A later time error wins over an earlier type error; the first time error stops.
        R"({"applications":[{"gen":"x"},{"created_at":"nope"}]})",
        R"({"applications":[{"created_at":5},{"created_at":"nope"}]})",
        R"({"applications":[{"NAME":5}]})",
        R"({"applications":[1,"a",null,[1],{"id":"z"}]})",
        R"({"applications":[null,{"id":"a"}]})",
        // Bad syntax anywhere wins over a decoding error.
        R"({"applications":[{"gen":"x"}],)",
        R"({"applications":[{"gen":"x"}]},)",
        R"({"junk":)" + deep + R"(,"applications":[]})",
        R"({"junk":[)" + deep + R"(],"applications":[]})",
        R"({"applications":[{"extra":[)" + deep + R"(]}]})",
        "{\"applications\":[{\"name\":\"\xff\\ud800\\ud83d\\ude00\"}]}",
    };
    for (const auto& body : cases) {
        SCOPED_TRACE(body.substr(0, 120));
        // The same body answers whatever page is asked for. That works because no case has a
        // "meta", so each listing ends after page 1; with a next page the records would be
        // repeated, while GeneralDecoding reads the body once.
        HttpFake::Plain().Reset([body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        EXPECT_EQ(Outcome(Apps()), GeneralDecoding(body));
    }
}

// The body has the root twice, members that are to be dropped on both levels, and an element that
// is not an object.
TEST(ParsePage, KeepsOnlyMetaAndTheListWhoseElementsItHandsOut) {
    std::vector<std::string> elements;
    int roots = 0;
    const codec::PageSink sink{
        .root = "applications",
        .keep_member = [](std::string_view k) { return codec::HasField<Application>(k); },
        .root_begins = [&] { ++roots; },
        .element = [&](base::json::Value&& v) { elements.push_back(base::json::Compact(v)); }};
    auto page =
        ParsePage(R"({"junk":{"a":[1,2,3]},"applications":[{"id":"a","extra":[1],"Name":"n"},7],)"
                  R"("meta":{"pages":{"next":2}},"applications":[{"id":"b"}],"tail":"x"})",
                  sink);
    ASSERT_TRUE(page.has_value()) << page.error().Text();
    // At the top level "junk" and "tail" are gone, while both lists stay in their places, emptied,
    // because their elements went to the sink.
    EXPECT_EQ(base::json::Compact(**page),
              R"({"applications":[],"meta":{"pages":{"next":2}},"applications":[]})");
    // Within an element keep_member decides: "extra" is dropped, and "Name" stays under its own
    // spelling because the field lookup ignores case. The 7 is handed out as it is, since judging
    // its type is left to whoever decodes the elements.
    EXPECT_EQ(elements,
              (std::vector<std::string>{R"({"id":"a","Name":"n"})", "7", R"({"id":"b"})"}));
    EXPECT_EQ(roots, 2);

    // Only the kind of a top-level list, or of an object under the root, is kept.
    elements.clear();
    // This "applications" lies inside a list and not at the top level, so it does not count as the
    // root and its element is not handed out.
    page = ParsePage(R"([{"applications":[{"id":"a"}]}])", sink);
    EXPECT_EQ(base::json::Compact(**page), "[]");
    // The empty object is enough for PageRecords::Error, which needs only the kind to say that an
    // object cannot be decoded as a list.
    page = ParsePage(R"({"applications":{"id":"a"}})", sink);
    EXPECT_EQ(base::json::Compact(**page), R"({"applications":{}})");
    EXPECT_TRUE(elements.empty());
}

TEST(CloneValues, IndependentCopy) {
    EXPECT_TRUE(cloneValues(std::nullopt).empty());
    Values v{{"a", {"1", "2"}}, {"empty", {}}};
    Values c = cloneValues(v);
    EXPECT_EQ(c, v);
    // Changes a value list and then removes a key, so a copy that shared either with the original
    // would show in the checks below.
    c["a"].push_back("3");
    c.erase("empty");
    EXPECT_EQ(v.at("a").size(), 2u);
    EXPECT_TRUE(v.at("empty").empty());
}

TEST(ReadMeta, DirectAndNestedForms) {
    auto page = ParseJSON(
        R"({"meta":{"per_page":25,"current_page":1,"total_pages":4,"total_objects":99,"pages":{"first":1,"last":4,"next":2}}})");
    ASSERT_TRUE(page.has_value());
    Meta m = ReadMeta(**page);
    EXPECT_EQ(m.Pagination.PerPage, 25);
    EXPECT_EQ(m.Pagination.TotalObjects, 99);
    EXPECT_EQ(m.Pagination.Pages.Last, 4);
    EXPECT_EQ(m.Pagination.Pages.Next, 2);
    // A member that is missing stays absent instead of becoming 0, which ListPages relies on to
    // recognise the last page.
    EXPECT_FALSE(m.Pagination.Pages.Prev.has_value());
    // Writing the record back has to give the text it was read from, which also shows that the
    // absent prev is left out and not written as null.
    EXPECT_EQ(
        base::json::Compact(ToJSON(m)),
        R"({"meta":{"per_page":25,"current_page":1,"total_pages":4,"total_objects":99,"pages":{"first":1,"last":4,"next":2}}})");

    page = ParseJSON(
        R"({"meta":{"total_pages":3,"pagination":{"total_pages":5,"pages":{"prev":1}}}})");
    m = ReadMeta(**page);
    // Both levels give a total; the nested 5 replaces the direct 3 because it is decoded last.
    EXPECT_EQ(m.Pagination.TotalPages, 5);
    EXPECT_EQ(m.Pagination.Pages.Prev, 1);
}

}  // namespace
}  // namespace api

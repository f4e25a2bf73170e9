/*
 * Pins the JSON behaviour of the API records and of the parser beneath them, byte for byte where
 * the output matters. Out, Read and ReadError carry most record tests: text goes through ParseJSON
 * into a value tree, FromJSON fills a record, and ToJSON with Compact turns it back into text. The
 * expected results follow Go's encoding/json, including its error wording, key matching and number
 * forms. Later tests push the parser to its limits: broken or very deep input, small stacks,
 * duplicate keys and failed allocations.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "api/pagination.h"
#include "api/records.h"
#include "base/json.h"
#include "testing/alloc_fault.h"

namespace api {
namespace {

std::string Out(const base::json::Value& v) {
    return base::json::Compact(v);
}

// Parses and decodes in one step, recording a test failure if either goes wrong. It still returns
// whatever was decoded, so a caller's checks run on a partly filled or default value after a
// failure.
template <typename T>
T Read(const std::string& json) {
    T out{};
    auto parsed = ParseJSON(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    // The outer test is for a parse error and the inner one for an empty result, so both have to
    // pass before the double dereference.
    if (parsed && *parsed) {
        auto err = FromJSON(**parsed, out);
        EXPECT_FALSE(err) << json << ": " << err.Text();
    }
    return out;
}

// Counterpart of Read for input that must fail: it returns the text of the parse error if there is
// one, and otherwise that of the decoding error.
template <typename T>
std::string ReadError(const std::string& json) {
    T out{};
    auto parsed = ParseJSON(json);
    if (!parsed) return parsed.error().Text();
    return FromJSON(**parsed, out).Text();
}

// A default-constructed record has nothing but empty values, so the keys that survive are exactly
// the ones its table keeps. Changing an entry between Keep and OmitEmpty shows up here.
TEST(Records, EmptyRecordsShowTheirKeepAndOmitRules) {
    // The zero Time is the first instant of year 1, and it is written out like any other time.
    const std::string zero = "\"0001-01-01T00:00:00Z\"";
    struct Case {
        std::string got, want;
    } cases[] = {
        {Out(ToJSON(Application{})),
         R"({"id":"","name":"","slug":"","status":"","state":"","gen":0,"deployment_strategy":"","instance_amount":0,"created_at":)" +
             zero + R"(,"updated_at":)" + zero + "}"},
        {Out(ToJSON(ApplicationCreateParams{})), R"({"name":""})"},
        {Out(ToJSON(Deployment{})),
         R"({"id":"","status":"","deploy_number":0,"created_at":)" + zero + "}"},
        {Out(ToJSON(DeploymentCreateParams{})), "{}"},
        {Out(ToJSON(DeploymentLogLine{})), R"({"body":"","created_at":""})"},
        {Out(ToJSON(Domain{})), R"({"id":"","name":"","verified":false})"},
        {Out(ToJSON(DomainParams{})), R"({"name":""})"},
        {Out(ToJSON(EnvVariable{})), R"({"id":"","env_key":"","env_val":""})"},
        {Out(ToJSON(EnvVariableParams{})), R"({"env_val":""})"},
        {Out(ToJSON(InstanceType{})), R"({"id":"","name":""})"},
        {Out(ToJSON(Integration{})), R"({"id":"","service_type":""})"},
        {Out(ToJSON(ContainerRegistry{})), R"({"id":"","name":"","registry_type":""})"},
        {Out(ToJSON(BuildpackBuilder{})), R"({"id":"","name":""})"},
        {Out(ToJSON(Project{})), R"({"id":"","name":""})"},
        {Out(ToJSON(Region{})), R"({"id":"","name":""})"},
        {Out(ToJSON(Repository{})), R"({"id":"","name":""})"},
        {Out(ToJSON(Branch{})), R"({"id":"","name":""})"},
        {Out(ToJSON(User{})), R"({"id":"","email":""})"},
        {Out(ToJSON(Meta{})),
         R"({"meta":{"per_page":0,"current_page":0,"total_pages":0,"total_objects":0,"pages":{"first":0,"last":0}}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Records, FullRecordsInTableOrder) {
    // Comparing the output with the input text checks reading, writing and key order at once. The
    // fraction .5 and the offset +01:00 must survive too, so a Time may not be normalised to UTC
    // or cut to whole seconds.
    const std::string app_json =
        R"({"id":"1","uuid":"u","name":"web","slug":"web-1","status":"running","state":"ok","gen":2,)"
        R"("deployment_strategy":"rolling","region_name":"eu","instance_amount":3,)"
        R"("created_at":"2024-01-02T03:04:05.5+01:00","updated_at":"2024-01-03T00:00:00Z"})";
    EXPECT_EQ(Out(ToJSON(Read<Application>(app_json))), app_json);

    const std::string repo_json =
        R"({"id":"r","service_id":"s","name":"n","full_name":"o/n","description":"d","default_branch":"main",)"
        R"("private":true,"fork":true,"archived":true,"disabled":true})";
    EXPECT_EQ(Out(ToJSON(Read<Repository>(repo_json))), repo_json);

    // Fields from the start, middle and end of the table are set, and the unset ones between them
    // must leave no trace.
    ApplicationCreateParams p;
    p.Name = "web";
    p.InstanceAmount = 2;
    p.ImageTag = "v1";
    EXPECT_EQ(Out(ToJSON(p)), R"({"name":"web","instance_amount":2,"image_tag":"v1"})");

    EnvVariableParams ev;
    ev.EnvKey = "K";
    EXPECT_EQ(Out(ToJSON(ev)), R"({"env_key":"K","env_val":""})");
    ev.Buildtime = true;
    EXPECT_EQ(Out(ToJSON(ev)), R"({"env_key":"K","env_val":"","buildtime":true})");

    DeploymentCreateParams dp;
    dp.LastDeployment = true;
    EXPECT_EQ(Out(ToJSON(dp)), R"({"last_deployment":true})");
}

TEST(Records, OptionalTimestampsAndRawLogTimes) {
    auto d = Read<Deployment>(R"({"id":"d","created_at":"2024-01-02T03:04:05Z"})");
    EXPECT_FALSE(d.UpdatedAt.has_value());
    EXPECT_EQ(Out(ToJSON(d)).find("updated_at"), std::string::npos);

    // An explicit null has the same effect as a missing key: the optional stays absent.
    d = Read<Deployment>(R"({"id":"d","updated_at":null})");
    EXPECT_FALSE(d.UpdatedAt.has_value());

    d = Read<Deployment>(R"({"id":"d","updated_at":"0001-01-01T00:00:00Z"})");
    ASSERT_TRUE(d.UpdatedAt.has_value());  // present, though the zero time
    EXPECT_NE(Out(ToJSON(d)).find(R"("updated_at":"0001-01-01T00:00:00Z")"), std::string::npos);

    // The contrast with Deployment: the same missing key in an Application gives a zero time,
    // which is then written out.
    auto a = Read<Application>(R"({"id":"a","created_at":"2024-01-02T03:04:05Z"})");
    EXPECT_TRUE(a.UpdatedAt.IsZero());
    EXPECT_NE(Out(ToJSON(a)).find(R"("updated_at":"0001-01-01T00:00:00Z")"), std::string::npos);

    // Text that no time parser would accept must come back unchanged, which holds only while this
    // field remains a string.
    auto line = Read<DeploymentLogLine>(R"({"body":"b","created_at":"not a time at all"})");
    EXPECT_EQ(line.CreatedAt, "not a time at all");
    EXPECT_EQ(Out(ToJSON(line)), R"({"body":"b","created_at":"not a time at all"})");
}

TEST(Records, ListsAbsentVersusEmpty) {
    // A default List holds no vector and is written as null, whereas one holding an empty vector
    // is written as []. Callers can therefore tell "no list" from "a list with nothing in it".
    List<Project> absent;
    List<Project> empty = std::vector<Project>{};
    EXPECT_EQ(Out(ToJSON(absent)), "null");
    EXPECT_EQ(Out(ToJSON(empty)), "[]");
    EXPECT_EQ(Out(ToJSON(std::vector<Project>{})), "[]");
    EXPECT_EQ(base::json::Indent(ToJSON(List<Branch>{{Branch{"b1", "main"}}})),
              "[\n  {\n    \"id\": \"b1\",\n    \"name\": \"main\"\n  }\n]");
}

TEST(Decode, GoMatchingRules) {
    // Unknown members ignored, nulls leave fields alone, keys match case-insensitively
    // with an exact match preferred, and the last of several wins.
    auto u =
        Read<User>(R"({"ID":"1","Email":"a@x","name":null,"nickname":"n","extra":{"deep":[1,2]}})");
    // The input spells these keys "ID" and "Email", so the values arrive only through
    // case-insensitive matching.
    EXPECT_EQ(u.ID, "1");
    EXPECT_EQ(u.Email, "a@x");
    EXPECT_EQ(u.Name, "");

    // With a single candidate field, position decides and not spelling: in the second line the
    // later "ENV_KEY" overwrites the value from the exact "env_key".
    EXPECT_EQ(Read<EnvVariable>(R"({"Env_Key":"x","env_key":"y"})").EnvKey, "y");
    EXPECT_EQ(Read<EnvVariable>(R"({"env_key":"x","ENV_KEY":"y"})").EnvKey, "y");
    EXPECT_EQ(Read<EnvVariable>(R"({"env_key":"x","env_key":"z"})").EnvKey, "z");
    // Unicode folding: the Kelvin sign is a k.
    EXPECT_EQ(Read<EnvVariable>("{\"env_\xE2\x84\xAA"
                                "ey\":\"kelvin\"}")
                  .EnvKey,
              "kelvin");
    // A later null does not undo an earlier value, so "last wins" applies only to members that are
    // not null.
    EXPECT_TRUE(Read<Domain>(R"({"verified":true,"VERIFIED":null})").Verified);
}

// A field error names the struct that directly holds the field, followed by the whole key path
// from the root, as in "Pages.meta.pages.next". Elements of a list add no index to the path. A
// fractional number for an integer field is quoted in the text, while a plain type mismatch names
// only the kind of JSON value.
TEST(Decode, WrongTypesFailWithGoTexts) {
    struct Case {
        std::string err;
        std::string want;
    } cases[] = {
        {ReadError<Application>(R"({"name":5})"),
         "json: cannot unmarshal number into Go struct field Application.name of type string"},
        {ReadError<Application>(R"({"gen":"5"})"),
         "json: cannot unmarshal string into Go struct field Application.gen of type int64"},
        {ReadError<Application>(R"({"gen":2.5})"),
         "json: cannot unmarshal number 2.5 into Go struct field Application.gen of type int64"},
        {ReadError<Domain>(R"({"verified":1})"),
         "json: cannot unmarshal number into Go struct field Domain.verified of type bool"},
        {ReadError<Domain>(R"({"id":[],"name":{}})"),
         "json: cannot unmarshal array into Go struct field Domain.id of type string"},
        {ReadError<Application>(R"({"created_at":5})"),
         "Time.UnmarshalJSON: input is not a JSON string"},
        {ReadError<Application>(R"({"created_at":"2024-13-01T00:00:00Z"})"),
         R"(parsing time "2024-13-01T00:00:00Z": month out of range)"},
        {ReadError<Meta>(R"({"meta":{"pages":{"next":"2"}}})"),
         "json: cannot unmarshal string into Go struct field Pages.meta.pages.next of type int64"},
        {ReadError<Meta>(R"({"meta":{"pages":7}})"),
         "json: cannot unmarshal number into Go struct field Pagination.meta.pages of type "
         "api.Pages"},
        {ReadError<std::vector<Project>>(R"({"a":1})"),
         "json: cannot unmarshal object into Go value of type []api.Project"},
        {ReadError<std::vector<Project>>(R"([{"id":1}])"),
         "json: cannot unmarshal number into Go struct field Project.id of type string"},
        {ReadError<Project>("[1]"),
         "json: cannot unmarshal array into Go value of type api.Project"},
        {ReadError<RawObject>("[1]"),
         "json: cannot unmarshal array into Go value of type map[string]json.RawMessage"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.err, c.want);

    // The other members are still read, as Go's decoder does.
    Application a;
    // Two members are wrong here, name and gen. The error reported is the first one, yet slug and
    // state, which come after the failures, must still be filled in.
    auto parsed = ParseJSON(R"({"name":5,"slug":"s","gen":"x","state":"ok"})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(FromJSON(**parsed, a).Text(),
              "json: cannot unmarshal number into Go struct field Application.name of type string");
    EXPECT_EQ(a.Slug, "s");
    EXPECT_EQ(a.State, "ok");
}

TEST(ParseJSON, BadInputIsAnErrorNeverACrash) {
    struct Case {
        std::string in;
        // Compared as a prefix, so an entry such as "invalid JSON: " leaves the detail after it
        // open.
        std::string err;  // "" when it parses
    } cases[] = {
        {"{\"a\":", "unexpected EOF"},
        {"{\"a\":\"unterminated", "unexpected EOF"},
        {"[1,2", "unexpected EOF"},
        {"nul", "unexpected EOF"},
        {"<!doctype html>", "invalid character '<' looking for beginning of value"},
        {"  ]", "invalid character ']' looking for beginning of value"},
        {std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']'), ""},
        {std::string(kMaxJSONDepth + 1, '[') + std::string(kMaxJSONDepth + 1, ']'),
         "invalid character '[' exceeded max depth"},
        {[] {
             std::string s;
             // The <= makes this one level more than the limit. Nothing is ever closed, so the
             // depth error has to be raised while reading, before the end of input could be
             // reported.
             for (size_t i = 0; i <= kMaxJSONDepth; ++i) s += "{\"a\":";
             return s;
         }(),
         "invalid character '{' exceeded max depth"},
        {"{{", "invalid JSON: "},
        {std::string(1000000, '['), "invalid character '[' exceeded max depth"},
        {"{\"a\":\"\xff\xc3\"}", ""},
        {"\"\xed\xa0\x80\"", ""},  // an encoded surrogate is invalid UTF-8 too
        {"{} trailing", ""},
        // Numbers beyond a double are kept as their text, for a field to refuse.
        {"[1e999]", ""},
        {R"({"a":-1e400,"b":"1e400","c":[)" + std::string(400, '9') + "]}", ""},
        {"[1e400", "unexpected EOF"},
        {"[1e400 x]", "invalid JSON: "},
    };
    for (const auto& c : cases) {
        auto r = ParseJSON(c.in);
        if (c.err.empty()) {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a successful result. Cutting the input to 40 characters keeps the
            // million-bracket case from flooding the log.
            EXPECT_TRUE(r.has_value()) << c.in.substr(0, 40) << ": " << r.error().Text();
        } else {
            ASSERT_FALSE(r.has_value()) << c.in.substr(0, 40);
            EXPECT_TRUE(r.error().Text().starts_with(c.err))
                << c.in.substr(0, 40) << ": " << r.error().Text();
        }
    }
    // Unpaired surrogate escapes read as U+FFFD, as Go reads them; a pair stays a pair and
    // an escaped backslash before "u" is no escape.
    struct Surrogate {
        std::string in, want;
    } surrogates[] = {
        {R"("\ud800")", "\xEF\xBF\xBD"},
        {R"("x\udc00y")",
         "x\xEF\xBF\xBD"
         "y"},
        {R"("\ud800\u0041")",
         "\xEF\xBF\xBD"
         "A"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\\ud800")", "\\ud800"},
    };
    for (const auto& c : surrogates) {
        auto r = ParseJSON(c.in);
        ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Text();
        EXPECT_EQ((*r)->get<std::string>(), c.want) << c.in;
    }
    // The literals are split because b is a hex digit: written together, "\xffb" would be read as
    // one escape. The stray byte is replaced by U+FFFD and its neighbours stay.
    auto fixed = ParseJSON(
        "\"a\xff"
        "b\"");
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ((*fixed)->get<std::string>(),
              "a\xEF\xBF\xBD"
              "b");
    // Trailing text is accepted by default, as "{} trailing" shows above, and refused only when
    // the caller asks for that.
    auto strict = ParseJSON("{} x", /*allow_trailing=*/false);
    EXPECT_FALSE(strict.has_value());
}

// Runs fn on a thread with a 1 MiB stack, the smallest a caller may give us.
void OnSmallStack(void (*fn)()) {
    pthread_attr_t attr;
    // ASSERT macros return from the enclosing function, which is why this helper has to return
    // void.
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 1 << 20 is 1048576 bytes. The size is set explicitly because a thread's default stack may be
    // much larger and would hide deep recursion.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
    pthread_t t;
    // The function travels through the void* argument as a plain pointer, so the lambda handed in
    // must not capture anything.
    ASSERT_EQ(pthread_create(
                  &t, &attr,
                  [](void* f) -> void* {
                      reinterpret_cast<void (*)()>(f)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(fn)),
              0);
    // Waiting here means fn has finished before the test goes on, so its failures are recorded
    // within the right test.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(ParseJSON, DeepestAcceptedDocumentFitsASmallStack) {
    // Parsing, copying into values, writing back and freeing all stay off the stack or
    // within it, for the deepest document accepted.
    OnSmallStack([] {
        std::string text;
        // Odd levels open an object and even ones an array, so both kinds of nesting are
        // exercised. With a limit of 4 the text would be {"a":[1,{"a":null}]}, three levels deep,
        // and the brackets added at the parse call make the fourth.
        for (size_t i = 1; i < kMaxJSONDepth; ++i) text += i % 2 ? "{\"a\":" : "[1,";
        text += "null";
        // Closes in reverse order, from the innermost level outwards. The unsigned counter stops
        // at 0 after level 1, so it does not wrap around.
        for (size_t i = kMaxJSONDepth - 1; i >= 1; --i) text += i % 2 ? "}" : "]";
        auto parsed = ParseJSON("[" + text + "]");
        ASSERT_TRUE(parsed && *parsed) << (parsed ? "empty" : parsed.error().Text());
        base::json::Value copy;
        ASSERT_FALSE(FromJSON(**parsed, copy));
        // RawObject takes only an object. Level 1 is odd and so opens one, which makes the first
        // element of the outer array suitable.
        RawObject raw;
        ASSERT_FALSE(FromJSON((**parsed)[0], raw));
        EXPECT_EQ(Out(ToJSON(copy)), "[" + text + "]");
        EXPECT_EQ(Out(ToJSON(raw)), text);
        // The indented text itself is not compared; the point is that writing it completes on the
        // small stack.
        EXPECT_FALSE(base::json::Indent(copy).empty());
    });
}

TEST(ParseJSON, CopiesKeepDuplicateMembersInOrder) {
    // Repeated keys occur both at the top and inside an array element. The tree must hold them all
    // in their order, since the rule that the last one wins is applied only when a record or
    // Member reads it.
    auto parsed = ParseJSON(R"({"b":1,"a":[{"x":1,"x":2}],"b":3})");
    ASSERT_TRUE(parsed && *parsed);
    base::json::Value copy;
    ASSERT_FALSE(FromJSON(**parsed, copy));
    EXPECT_EQ(Out(copy), R"({"b":1,"a":[{"x":1,"x":2}],"b":3})");
}

TEST(ParseJSON, NumbersReadBackAsGoWritesThemAndKeepTheirSign) {
    // Go reads every number of a generic value as a float64 and writes it back in its
    // shortest form; -0 stays negative however it was written, and reads back the same.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"-0", "-0"},
        {"[-0.0,-0,-0e0,0.0,0]", "[-0,-0,-0,0,0]"},
        {"[1e2,1E+2,0.5,1.50,-2.5e-7,1e21]", "[100,100,0.5,1.5,-2.5e-7,1e+21]"},
        {R"({"a":-0,"b":[1,-1]})", R"({"a":-0,"b":[1,-1]})"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        // The second round feeds the first round's output back in and expects the same text, so
        // the written form must be stable. For example 1E+2 becomes 100 and stays 100, and -0.0
        // becomes -0 and keeps its sign.
        for (int round = 0; round < 2; ++round) {
            auto parsed = ParseJSON(text);
            ASSERT_TRUE(parsed && *parsed) << text;
            base::json::Value copy;
            ASSERT_FALSE(FromJSON(**parsed, copy));
            text = base::json::Compact(copy);
            EXPECT_EQ(text, c.out) << c.in << ", round " << round;
        }
    }
}

TEST(ParseJSON, RunningOutOfMemoryIsAnError) {
    // The 200000-character string is well above the 64 << 10, or 65536, byte limit set below, so
    // holding it takes an allocation that is made to fail.
    const std::string big = R"({"name":")" + std::string(200000, 'x') + R"("})";
    {
        testkit::FailLargeAllocations fail(64 << 10);
        auto r = ParseJSON(big);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(base::Is(r.error(), base::ErrOutOfMemory())) << r.error().Text();
        // Confirms that an allocation was really refused, so the error above cannot have come
        // about without the fault being triggered.
        EXPECT_GT(testkit::FailLargeAllocations::Failed(), 0u);
    }
    // Here the exception comes from the caller's own element callback. ParsePage must turn
    // std::bad_alloc into an error result and not let it escape, and it must accept null for the
    // two callbacks left unset.
    const codec::PageSink sink{.root = "applications",
                               .keep_member = nullptr,
                               .root_begins = nullptr,
                               .element = [](base::json::Value&&) { throw std::bad_alloc(); }};
    auto r = ParsePage(R"({"applications":[{"id":"a"}]})", sink);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "out of memory");
}

TEST(Member, LastOfDuplicatesAndExactOnly) {
    auto v = ParseJSON(R"({"meta":1,"Meta":2,"meta":3})");
    ASSERT_TRUE(v.has_value());
    ASSERT_NE(Member(**v, "meta"), nullptr);
    // Unlike record decoding, Member compares keys exactly: "meta" finds the last of its two
    // values, "Meta" is a separate key, and "META" finds nothing.
    EXPECT_EQ(*Member(**v, "meta"), 3);
    EXPECT_EQ(*Member(**v, "Meta"), 2);
    EXPECT_EQ(Member(**v, "META"), nullptr);
    // A value that is not an object has no members, so the lookup returns null instead of failing.
    EXPECT_EQ(Member(base::json::Value::array(), "meta"), nullptr);
}

}  // namespace
}  // namespace api

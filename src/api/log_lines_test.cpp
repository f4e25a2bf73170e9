/*
 * Holds DecodeLogLines to the general decoder: both read the same bodies and have to agree on the
 * lines, the count and the error text. The helper fast collects what the callback is given, while
 * reference decodes the body into a RefEnvelope; each fills an Outcome and renders records through
 * show, so the two can be compared field by field. The later tests cover what a comparison of
 * results can't show, such as when the callback is called and what becomes of its error.
 */
#include "api/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/records.h"

namespace api {
namespace {

// The list can be absent, which is how reference tells a missing or null "logs" (no count) from []
// (a count of 0).
struct RefEnvelope {
    List<DeploymentLogLine> logs;
};
constexpr auto DescribeRecord(const RefEnvelope*) {
    return MakeRecord<RefEnvelope>("api", "response", Keep("logs", &RefEnvelope::logs));
}

struct Outcome {
    std::vector<std::string> lines;  // id|body|level|created
    // Also absent after a failure; error then tells that apart from a response without a list.
    std::optional<size_t> count;
    std::string error;
};

std::string show(const DeploymentLogLine& l) {
    return l.ID + "|" + l.Body + "|" + l.LogLevel + "|" + l.CreatedAt;
}

Outcome fast(std::string_view body) {
    Outcome o;
    auto r = DecodeLogLines(body, [&](size_t i, const DeploymentLogLine& l) {
        // The position has to equal the number of lines already received, so a gap, a repeat or a
        // start at 1 fails here.
        EXPECT_EQ(i, o.lines.size());
        o.lines.push_back(show(l));
        return base::Error();
    });
    if (r)
        o.count = *r;
    else
        o.error = r.error().Text();
    return o;
}

// What GetDeploymentLogs makes of the same body.
Outcome reference(std::string_view body) {
    Outcome o;
    RefEnvelope env;
    if (auto err = DecodeJSON(body, env)) {
        // The prefix is added by hand because DecodeLogLines returns its errors with it and the
        // texts are compared whole.
        o.error = base::Wrap("decode response", err).Text();
        return o;
    }
    if (env.logs) {
        for (const auto& l : *env.logs) o.lines.push_back(show(l));
        o.count = env.logs->size();
    }
    return o;
}

TEST(DecodeLogLines, AgreesWithTheGeneralDecoder) {
    // No expected values are listed, since reference supplies them: a new case needs only its
    // body. The first body, for example, should give the lines "1|a|info|t" and "|b||" on both
    // sides.
    const std::string bodies[] = {
        R"({"logs":[{"id":"1","body":"a","log_level":"info","created_at":"t"},{"body":"b"}]})",
        R"({"logs":[]})",
        R"({"logs":null})",
        R"({})",
        "null",
        "  \n ",
        "",
        R"({"meta":{"x":[1,{"logs":[{"body":"no"}]}]},"logs":[{"body":"yes","extra":{"a":[]}}],"z":1})",
        R"({"logs":[{"body":"first","body":"last","log_level":null}]})",
        R"({"logs":[{"Body":"case-folded","LOG_LEVEL":"warn"}]})",
        R"({"LOGS":[{"body":"upper"}]})",
        R"({"logs":[{"body":"a"}],"Logs":[{"body":"b"}]})",
        R"({"logs":[{"body":"a"}],"logs":[{"body":"b"}]})",
        R"({"logs":[{"body":"a"},null,{"body":"c"}]})",
        R"({"logs":[{"body":"a"},{"body":5}]})",
        R"({"logs":[{"body":["x"]}]})",
        R"({"logs":{"body":"x"}})",
        R"({"logs":"x"})",
        R"([{"body":"x"}])",
        R"("text")",
        R"({"logs":[{"body":"a"}]} trailing)",
        R"({"logs":[{"body":"a"})",
        "{\"logs\":[{\"body\":\"bad \xff byte\"}]}",
        R"({"logs":[{"body":"lone \ud800 surrogate"}]})",
        R"({"logs":[{"body":"esc \"q\" \u00e9 \n \u001b[1m"}]})",
        "{\"logs\":[{\"\xc5\xbf"
        "body\":\"long s\"}]}",
        R"({"logs":[{"ID":"k"}]})",
        R"({"x":1e400,"logs":[{"body":"a","n":-1e999}]})",
        R"({"logs":[{"body":1e400}]})",
        // Nesting up to the decoder's limit is read; beyond it, refused by both.
        R"({"x":)" + std::string(kMaxJSONDepth - 1, '[') + std::string(kMaxJSONDepth - 1, ']') +
            R"(,"logs":[{"body":"deep"}]})",
        R"({"x":)" + std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']') +
            R"(,"logs":[{"body":"deeper"}]})",
        R"({"logs":[{"body":"a","x":)" + std::string(kMaxJSONDepth - 3, '[') +
            std::string(kMaxJSONDepth - 3, ']') + "}]}",
        R"({"logs":[{"body":"a","x":)" + std::string(kMaxJSONDepth - 2, '[') +
            std::string(kMaxJSONDepth - 2, ']') + "}]}",
    };
    for (const auto& b : bodies) {
        Outcome got = fast(b), want = reference(b);
        const std::string shown = b.substr(0, 80);
        EXPECT_EQ(got.lines, want.lines) << shown;
        EXPECT_EQ(got.count, want.count) << shown;
        EXPECT_EQ(got.error, want.error) << shown;
    }
}

// The bad value is in the last of three lines, so a decoder that called back while still parsing
// would already have handed out "a" and "b".
TEST(DecodeLogLines, AnUndecodableBodyHandsOutNoLine) {
    auto o = fast(R"({"logs":[{"body":"a"},{"body":"b"},{"body":7}]})");
    EXPECT_TRUE(o.lines.empty());
    EXPECT_NE(o.error, "");
}

TEST(DecodeLogLines, TheCallersErrorStopsTheReadingAndComesBackAsItIs) {
    const auto stop = base::Error::New("disk full");
    int calls = 0;
    auto r = DecodeLogLines(R"({"logs":[{"body":"a"},{"body":"b"},{"body":"c"}]})",
                            [&](size_t i, const DeploymentLogLine&) {
                                ++calls;
                                // Index 1 is the second of three lines, so a third call would mean
                                // that the reading went on after the error.
                                return i == 1 ? stop : base::Error();
                            });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "disk full");
    EXPECT_EQ(calls, 2);
}

TEST(DecodeLogLines, DeepNestingInSkippedMembersIsLeftToTheGeneralDecoder) {
    std::string deep = R"({"x":)" + std::string(20000, '[') + std::string(20000, ']') +
                       R"(,"logs":[{"body":"a"}]})";
    Outcome got = fast(deep), want = reference(deep);
    EXPECT_EQ(got.error, want.error);
    // Two empty errors would also be equal, so the refusal itself is checked too.
    EXPECT_NE(got.error, "");
}

}  // namespace
}  // namespace api

// A deployment log response read both ways: the event reader that hands out lines
// as it goes must give what the general decoder gives (the same lines, the same count,
// the same error), whatever the body.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/log_lines.h"
#include "api/records.h"
#include "check.h"

namespace {

struct Envelope {
    api::List<api::DeploymentLogLine> logs;
};
constexpr auto DescribeRecord(const Envelope*) {
    return api::MakeRecord<Envelope>("api", "response", api::Keep("logs", &Envelope::logs));
}

struct Outcome {
    std::vector<std::string> lines;
    std::optional<size_t> count;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

std::string Show(const api::DeploymentLogLine& l) {
    // Lengths first, so that no two different lines show the same.
    std::string s;
    for (const std::string* f : {&l.ID, &l.Body, &l.LogLevel, &l.CreatedAt}) {
        s += std::to_string(f->size()) + ":" + *f;
    }
    return s;
}

Outcome Streamed(std::string_view body) {
    Outcome o;
    auto r = api::DecodeLogLines(body, [&](size_t i, const api::DeploymentLogLine& l) {
        FUZZ_CHECK(i == o.lines.size(), "lines handed out in order");
        o.lines.push_back(Show(l));
        return base::Error();
    });
    if (r) {
        o.count = *r;
        FUZZ_CHECK(o.lines.size() == o.count.value_or(0), "count is the lines handed out");
    } else {
        o.error = r.error().Text();
        FUZZ_CHECK(o.lines.empty(), "no line of an undecodable body");
    }
    return o;
}

Outcome General(std::string_view body) {
    Outcome o;
    Envelope env;
    if (auto err = api::DecodeJSON(body, env)) {
        o.error = base::Wrap("decode response", err).Text();
        return o;
    }
    if (env.logs) {
        for (const auto& l : *env.logs) o.lines.push_back(Show(l));
        o.count = env.logs->size();
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const Outcome streamed = Streamed(body);
    const Outcome general = General(body);
    FUZZ_CHECK(streamed == general, (streamed.error + " | " + general.error).c_str());
    return 0;
}

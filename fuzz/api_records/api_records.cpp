// API response bodies decoded into every record, list and envelope the client reads,
// then written back: what was decoded without error must write, read and write again
// to the same text.
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/pagination.h"
#include "api/records.h"
#include "base/json.h"
#include "check.h"

namespace {

// The shape of the client's single-record responses ({"application": {...}}).
template <typename T>
struct Envelope {
    T value{};
};

// The parameter is unnamed and never read: only its type selects this description, so the pointer
// need not point to anything.
template <typename T>
constexpr auto DescribeRecord(const Envelope<T>*) {
    return api::MakeRecord<Envelope<T>>("api", "response", api::Keep("value", &Envelope<T>::value));
}

// The reference is the first written text, not the input, so a body may hold fields or spellings
// that the record doesn't keep. Only text produced by the writer has to survive the second pass
// unchanged.
template <typename T>
void RoundTrip(const base::json::Value& body) {
    T first{};
    // A true result is an error, and the record may then be partly filled. It is still written
    // once, but nothing is compared.
    if (api::FromJSON(body, first)) {
        (void)base::json::Compact(api::ToJSON(first));  // partial records write too
        return;
    }
    const std::string written = base::json::Compact(api::ToJSON(first));
    // Starts from a fresh record, so a value lost in writing can't be hidden by one left over from
    // the first decode.
    T second{};
    base::Error err = api::DecodeJSON(written, second);
    FUZZ_CHECK(!err, written.c_str());
    FUZZ_CHECK(base::json::Compact(api::ToJSON(second)) == written, written.c_str());
    (void)base::json::Indent(api::ToJSON(second));
}

// The same body is tried in four shapes for each type. Most bodies fit few of them, and a shape
// that doesn't fit ends in RoundTrip's early return.
template <typename T>
void Every(const base::json::Value& body) {
    RoundTrip<T>(body);
    RoundTrip<api::List<T>>(body);
    RoundTrip<Envelope<T>>(body);
    RoundTrip<Envelope<api::List<T>>>(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = api::ParseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    // Skips both a parse error and a null result, which makes the double dereference below valid.
    // The body is a reference into parsed, which therefore has to outlive every check.
    if (!parsed || !*parsed) return 0;
    const base::json::Value& body = **parsed;
    Every<api::Application>(body);
    Every<api::ApplicationCreateParams>(body);
    Every<api::Deployment>(body);
    Every<api::DeploymentCreateParams>(body);
    Every<api::DeploymentLogLine>(body);
    Every<api::Domain>(body);
    Every<api::DomainParams>(body);
    Every<api::EnvVariable>(body);
    Every<api::EnvVariableParams>(body);
    Every<api::InstanceType>(body);
    Every<api::Integration>(body);
    Every<api::ContainerRegistry>(body);
    Every<api::BuildpackBuilder>(body);
    Every<api::Project>(body);
    Every<api::Region>(body);
    Every<api::Repository>(body);
    Every<api::Branch>(body);
    Every<api::User>(body);
    RoundTrip<api::Meta>(body);
    RoundTrip<api::RawObject>(body);
    RoundTrip<base::json::Value>(body);
    (void)api::ReadMeta(body);
    return 0;
}

#include "api/errors.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "api/records.h"
#include "base/sanitize.h"

namespace api {
namespace {

struct ErrorBody {
    std::optional<std::vector<std::string>> Errors;
    std::string Error;
};

constexpr auto DescribeRecord(const ErrorBody*) {
    using R = ErrorBody;
    return MakeRecord<R>("api", "errorBody", Keep("errors", &R::Errors), Keep("error", &R::Error));
}

}  // namespace

// The server's part of the text is escaped: it reaches the terminal. The raw body is cut
// before it is escaped, so that the cut counts the body's bytes, not their escapes.
std::string APIError::Error() const {
    if (!Messages.empty()) {
        std::string joined;
        for (size_t i = 0; i < Messages.size(); ++i) {
            if (i) joined += "; ";
            joined += Messages[i];
        }
        return fmt::format("API {}: {}", Status, base::Sanitize(joined));
    }
    if (Raw.empty()) return fmt::format("API {}", Status);
    return fmt::format("API {}: {}", Status, base::Sanitize(truncate(Raw, 200)));
}

base::Error parseAPIError(const net::HttpResponse& resp) {
    auto e = std::make_shared<APIError>();
    e->Status = resp.status;
    e->RequestID = resp.headers.Get("X-Request-Id");
    if (!resp.body.empty()) {
        // The whole body must be one JSON object of the expected shape.
        auto parsed = ParseJSON(resp.body, /*allow_trailing=*/false);
        ErrorBody body;
        // FromJSON returns an error, so the negation means success.
        if (parsed && *parsed && (*parsed)->is_object() && !FromJSON(**parsed, body)) {
            if (body.Errors) e->Messages = std::move(*body.Errors);
            // A body {"errors":["a"],"error":"b"} gives the messages a and b, shown as "a; b".
            if (!body.Error.empty()) e->Messages.push_back(std::move(body.Error));
        }
    }
    if (e->Messages.empty()) e->Raw = resp.body;
    return base::Error(std::move(e));
}

std::string truncate(std::string_view s, size_t n) {
    // With n = 3, "abc" comes back whole and "abcd" becomes "abc…".
    if (s.size() <= n) return std::string(s);
    return std::string(s.substr(0, n)) + "\u2026";
}

}  // namespace api

#pragma once
// APIError: a failed API response, carried up the error chain to the command layer,
// which maps it to an exit code (authentication failures apart from the others).

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/http.h"

namespace api {

class APIError final : public base::ErrorNode {
  public:
    int Status = 0;
    // The "errors" of the response body in order, then its "error" when not empty.
    std::vector<std::string> Messages{};
    // The response header "X-Request-Id"; not part of the message.
    std::string RequestID{};
    // The whole body, kept only when Messages is empty.
    std::string Raw{};

    // "API 422: a; b", "API 502", or "API 500: <first 200 bytes of the body>…".
    std::string Error() const;
    // 401 and 403.
    bool IsAuth() const { return Status == 401 || Status == 403; }

    std::string Text() const override { return Error(); }
};

// The error for a response with a status outside 2xx (its body read whole).
base::Error parseAPIError(const net::HttpResponse& resp);

// s cut to n bytes plus "…" when longer than n bytes (the cut may split a character).
std::string truncate(std::string_view s, size_t n);

}  // namespace api

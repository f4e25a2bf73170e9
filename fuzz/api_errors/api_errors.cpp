// A failed response as the server sends it: the first line of the input is the
// Retry-After header, the rest the error body.
#include <chrono>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/errors.h"
#include "check.h"

// Splits the input at its first newline, then checks that the retry wait is never negative and
// that each failing status yields an error whose text can be built. Without a newline the whole
// input is the header and the body is empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t nl = in.find('\n');
    std::string_view header = in.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? "" : in.substr(nl + 1);

    net::HttpResponse resp;
    resp.status = 429;
    resp.headers.Set("Retry-After", std::string(header));
    resp.headers.Set("X-Request-Id", "req-1");
    resp.body = std::string(body);
    // The two ends of the clock's range are there to expose overflow in arithmetic on now.
    for (auto now : {std::chrono::system_clock::time_point(std::chrono::seconds(1767323045)),
                     std::chrono::system_clock::time_point::min(),
                     std::chrono::system_clock::time_point::max()}) {
        base::Duration wait = api::retryAfter(resp, now);
        FUZZ_CHECK(wait >= base::Duration::zero(), std::string(header).c_str());
    }
    // Only the status changes; headers and body stay the same.
    for (int status : {400, 401, 404, 422, 500, 503}) {
        resp.status = status;
        base::Error err = api::parseAPIError(resp);
        FUZZ_CHECK(err, "an error response must be an error");
        (void)err.Text();
    }
    return 0;
}

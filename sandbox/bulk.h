#pragma once
// Big answers for fault rules that test a client's limits: a body repeated many times
// between an optional prefix and suffix (a page of a million records is
// `{"applications":[` + `{...},` × N + `{...}]}`), streamed without being held,
// optionally gzip-encoded (a small "bomb" that inflates to the full size).

#include <cstdint>
#include <string>

namespace httplib {
struct Response;
}  // namespace httplib

namespace sandbox {

struct BulkBody {
    std::string prefix;
    std::string piece;  // sent `repeat` times
    int64_t repeat = 1;
    std::string suffix;
};

void SetBulkContent(httplib::Response& res, const BulkBody& body, bool gzip,
                    const std::string& content_type);

}  // namespace sandbox

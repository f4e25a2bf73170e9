#pragma once
// Big answers for fault rules that test a client's limits: a body repeated many times,
// streamed without being held, optionally gzip-encoded (a small "bomb" that inflates to
// the full size).

#include <cstdint>
#include <string>

namespace httplib {
struct Response;
}  // namespace httplib

namespace sandbox {

void SetBulkContent(httplib::Response& res, const std::string& piece, int64_t repeat, bool gzip,
                    const std::string& content_type);

}  // namespace sandbox

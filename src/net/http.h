#pragma once
// The HTTP layer under every request vantyx makes (API client, login flow, update check,
// upgrade download): libcurl, loaded on first use so that commands which never touch the
// network do not pay for loading it.
//
// Behaves like the HTTP client Go programs use: overall time-out per request, redirects
// followed (at most 10), certificates verified, proxies chosen from HTTPS_PROXY /
// HTTP_PROXY / NO_PROXY the way Go does (never for loopback), SSL_CERT_FILE and
// SSL_CERT_DIR honoured, one connection pool per process. The Authorization header is
// never sent to another host after a redirect.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sys/sys.h"

namespace net {

// Header list; names compare case-insensitively in Get().
struct Headers {
    std::vector<std::pair<std::string, std::string>> items;
    // First value of the header, or "" when absent.
    std::string Get(std::string_view name) const;
    bool Has(std::string_view name) const;
    // Replaces every earlier value of the header.
    void Set(std::string name, std::string value);
};

// "Content-Length" of a response whose body arrives as sent; 0 when absent or not a
// plain number.
int64_t DeclaredLength(const Headers& h);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::optional<std::string> body;  // none: no request body at all
};

struct HttpResponse {
    int status = 0;
    Headers headers;
    std::string body;  // empty when the body was streamed to a sink
};

// The standard limit of a response body: 256 MiB.
inline constexpr int64_t kMaxBody = int64_t{256} << 20;

struct HttpOptions {
    // Whole exchange, redirects and body included; 0 or less means none.
    base::Duration timeout = std::chrono::seconds(30);
    int max_redirects = 10;  // 0 or less: a redirect response is returned as it is
    // Largest body accepted, counted after decompression (a small gzip body can inflate
    // to gigabytes); 0 or less means none. Applies to bodies handed to a sink as well.
    int64_t max_body = kMaxBody;
};

// The cause of an error when HttpOptions::timeout ran out (not the context's deadline).
// It wraps base::ErrDeadlineExceeded(): a time-out is a time-out, whoever set it.
const base::Error& ErrClientTimeout();
// In the chain of errors for a request that could not be formed at all (malformed URL,
// a scheme other than http/https, no host, a header with a line break): sending it again
// cannot help.
const base::Error& ErrInvalidRequest();
// A transport error that ended the exchange before any byte of the request was sent
// (connection refused, name not resolved, TLS handshake failed): the server cannot have
// acted on it. Its text and chain are those of the error it marks.
class NotSentError final : public base::ErrorNode {
  public:
    explicit NotSentError(base::Error cause) : cause_(std::move(cause)) {}
    std::string Text() const override { return cause_.Text(); }
    const base::ErrorNode* Cause() const override { return cause_.node(); }

  private:
    base::Error cause_;
};
// In the chain when a body went past HttpOptions::max_body.
const base::Error& ErrBodyTooLarge();

// Checks that url could form a request (http or https, a host, a valid port, no
// control characters), without sending anything. The error Is ErrInvalidRequest().
base::Error CheckURL(const std::string& url);

class HttpClient {
  public:
    // Proxy and CA variables are read from env, which must outlive the client.
    explicit HttpClient(const sys::Env& env, HttpOptions opts = {})
        : env_(&env), opts_(std::move(opts)) {}

    // Performs one exchange. Transport failures are errors; any HTTP status is a response.
    // A cancelled ctx ends the transfer promptly with an error that Is base::ErrCanceled();
    // a passed deadline with one that Is base::ErrDeadlineExceeded().
    // When on_body is given, the body is handed to it chunk by chunk instead of being
    // collected (return false from it to abort the transfer with an error).
    base::Result<HttpResponse> Do(const base::Context& ctx, const HttpRequest& req,
                                  const std::function<bool(std::string_view)>& on_body = {}) const;

    // Like Do, but shows the final response's status and headers to on_head before any of
    // its body is read. When on_head returns false the body is not read at all (the
    // connection is closed) and the response comes back without error and without body.
    base::Result<HttpResponse> Stream(const base::Context& ctx, const HttpRequest& req,
                                      const std::function<bool(const HttpResponse&)>& on_head,
                                      const std::function<bool(std::string_view)>& on_body) const;

    const HttpOptions& options() const { return opts_; }

  private:
    const sys::Env* env_;  // never null
    HttpOptions opts_;
};

}  // namespace net

#include "api/client.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <random>

#include <fmt/format.h>

#include "api/records.h"
#include "base/utf8.h"

namespace api {
namespace {

constexpr base::Duration kBackoffBase = std::chrono::milliseconds(500);
constexpr base::Duration kBackoffCap = std::chrono::seconds(5);

// The process-wide pseudo-random generator (jitter only; no cryptographic use).
int64_t RandomBelow(int64_t n) {
    static std::mutex mu;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mu);
    return std::uniform_int_distribution<int64_t>(0, n - 1)(rng);
}

// Error bodies are read only as far as a message needs.
constexpr int64_t kMaxErrorBody = int64_t{1} << 20;

// A random version 4 UUID.
std::string NewIdempotencyKey() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t hi = rng(), lo = rng();
    hi = (hi & ~uint64_t{0xF000}) | 0x4000;
    lo = (lo & ~(uint64_t{0x3} << 62)) | (uint64_t{0x2} << 62);
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF,
                       hi & 0xFFFF, lo >> 48, lo & 0xFFFFFFFFFFFF);
}

}  // namespace

Client New(std::string_view baseURL, std::string_view token, std::string_view projectID,
           std::string_view userAgent, std::shared_ptr<const net::HttpClient> http,
           sys::Clock& clock) {
    while (!baseURL.empty() && baseURL.back() == '/') baseURL.remove_suffix(1);
    Client c;
    c.BaseURL = std::string(baseURL);
    c.Token = std::string(token);
    c.ProjectID = std::string(projectID);
    c.UserAgent = std::string(userAgent);
    c.HTTP = std::move(http);
    c.Clock = &clock;
    c.RetryMax = 3;
    return c;
}

void Client::setHeaders(net::HttpRequest& req, bool has_body) const {
    if (!Token.empty()) req.headers.Set("Authorization", "Bearer " + Token);
    if (!ProjectID.empty()) req.headers.Set("X-Vantyx-Project", ProjectID);
    if (!UserAgent.empty()) req.headers.Set("User-Agent", UserAgent);
    req.headers.Set("Accept", "application/json");
    if (has_body) req.headers.Set("Content-Type", "application/json");
}

base::Result<net::HttpResponse> Client::DoRaw(const base::Context& ctx, std::string_view method,
                                              std::string_view path,
                                              const std::optional<Values>& query,
                                              const std::optional<base::json::Value>& body,
                                              const Decoder& out, const BodyReader& raw) const {
    if (!HTTP) return base::Fail("api: client has no HTTP client");
    if (!Clock) return base::Fail("api: client has no clock");
    sys::Clock& clock = *Clock;

    net::HttpRequest req;
    req.method = std::string(method);
    if (body) req.body = base::json::Compact(*body);
    req.url = BaseURL + std::string(path);
    if (query && !query->empty()) {
        req.url += req.url.find('?') == std::string::npos ? '?' : '&';
        req.url += EncodeQuery(*query);
    }
    setHeaders(req, req.body.has_value());

    // A POST or PATCH may have been acted on before its answer was lost; the key lets the
    // server recognise a repeated POST, and such requests are repeated only when they
    // certainly were not processed.
    const bool changes_data = req.method == "POST" || req.method == "PATCH";
    if (req.method == "POST") req.headers.Set("Idempotency-Key", NewIdempotencyKey());

    const int64_t retry_max = std::max<int64_t>(RetryMax, 0);
    for (int64_t attempt = 0;; ++attempt) {
        const bool may_retry = attempt < retry_max;
        bool retry = false;
        base::Duration wait_hint{0};
        net::HttpResponse head;  // status and headers of the final response, once they came
        bool error_body_full = false;
        std::string data;  // the one copy of the body
        auto success = [&] { return head.status >= 200 && head.status <= 299; };
        auto on_head = [&](const net::HttpResponse& h) {
            if (may_retry && shouldRetryStatus(h.status) &&
                (!changes_data || h.status == 429 || h.status == 503)) {
                // A response that will be retried is dropped unread.
                retry = true;
                wait_hint = retryAfter(h, clock.Now());
                return false;
            }
            head = h;
            const int64_t limit = success() ? net::kMaxBody : kMaxErrorBody;
            if (auto n = net::DeclaredLength(h.headers); n > 0) {
                data.reserve(static_cast<size_t>(std::min(n, limit)));
            }
            return true;
        };
        auto on_body = [&](std::string_view chunk) {
            // An error body is read only as far as its message can need. (Success bodies
            // are limited by the transport.)
            const auto room = static_cast<size_t>(kMaxErrorBody) -
                              std::min(data.size(), static_cast<size_t>(kMaxErrorBody));
            if (!success() && chunk.size() > room) {
                data.append(chunk.substr(0, room));
                error_body_full = true;
                return false;
            }
            data.append(chunk);
            return true;
        };
        auto r = HTTP->Stream(ctx, req, on_head, on_body);
        if (!r && head.status == 0) {
            if (may_retry && isRetryable(r.error()) &&
                (!changes_data || base::As<net::NotSentError>(r.error()) != nullptr)) {
                sleep(ctx, backoff(attempt, base::Duration::zero()), clock);
                continue;
            }
            return base::Fail(r.error());
        }
        if (retry) {
            sleep(ctx, backoff(attempt, wait_hint), clock);
            continue;
        }
        // A success whose body broke off: the server has acted; report it, never repeat.
        if (!r && success()) return base::Fail(base::Wrap("decode response", r.error()));
        if (!r && !error_body_full && ctx.Err()) return base::Fail(r.error());

        // An error body that broke off or was cut at the limit: its message is in what came.
        net::HttpResponse resp = std::move(head);
        if (!success()) {
            resp.body = std::move(data);
            return base::Fail(parseAPIError(resp));
        }
        // A body that decodes to more than memory holds is a decoding failure like any other.
        try {
            if (out) {
                auto parsed = ParseJSON(data);
                if (!parsed) return base::Fail(base::Wrap("decode response", parsed.error()));
                if (*parsed) {
                    if (auto err = out(**parsed))
                        return base::Fail(base::Wrap("decode response", err));
                }
            }
            if (raw) {
                if (auto err = raw(data)) return base::Fail(err);
            }
        } catch (const std::bad_alloc&) {
            return base::Fail(base::Wrap("decode response", base::ErrOutOfMemory()));
        }
        return resp;
    }
}

base::Error Client::Do(const base::Context& ctx, std::string_view method, std::string_view path,
                       const std::optional<Values>& query,
                       const std::optional<base::json::Value>& body, const Decoder& out) const {
    auto r = DoRaw(ctx, method, path, query, body, out);
    return r ? base::Error() : r.error();
}

bool shouldRetryStatus(int status) {
    return status == 429 || (status >= 500 && status <= 599);
}

bool isRetryable(const base::Error& err) {
    if (!err) return false;
    if (base::Is(err, base::ErrCanceled())) return false;
    // Sending the same request again would fail the same way.
    if (base::Is(err, net::ErrInvalidRequest()) || base::Is(err, net::ErrBodyTooLarge()))
        return false;
    return err.Text().find("context canceled") == std::string::npos;
}

base::Duration retryAfter(const net::HttpResponse& resp,
                          std::chrono::system_clock::time_point now) {
    const std::string header = resp.headers.Get("Retry-After");
    std::string_view v = base::TrimSpace(header);
    if (v.empty()) return base::Duration::zero();
    // A decimal integer (an optional sign, then digits), as strconv.Atoi reads it.
    std::string_view digits = v;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int64_t secs = 0;
        bool overflow = false;
        for (char c : digits) {
            if (secs > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) {
                overflow = true;
                break;
            }
            secs = secs * 10 + (c - '0');
        }
        if (!overflow && !negative && secs > 0) {
            constexpr int64_t kMaxSecs = std::numeric_limits<int64_t>::max() / 1000000000;
            return secs > kMaxSecs ? base::Duration::max()
                                   : base::Duration(std::chrono::seconds(secs));
        }
        // "0" and negative numbers ask for nothing; they are not dates either. A number too
        // large for any clock asks for the longest wait there is.
        return overflow && !negative ? base::Duration::max() : base::Duration::zero();
    }
    auto when = ParseHTTPDate(v);
    if (!when) return base::Duration::zero();
    auto at = when->TimePoint();
    if (at <= now) return base::Duration::zero();
    // at - now overflows when the two lie more than 292 years apart.
    const auto since = now.time_since_epoch();
    if (since < since.zero() && at.time_since_epoch() > since.max() + since) {
        return base::Duration::max();
    }
    return std::chrono::duration_cast<base::Duration>(at - now);
}

base::Duration backoff(int64_t attempt, base::Duration retry_after) {
    if (retry_after > base::Duration::zero()) return retry_after;
    base::Duration d = kBackoffCap;
    if (attempt >= 0 && attempt < 4)
        d = std::min(kBackoffBase * (int64_t{1} << attempt), kBackoffCap);
    const int64_t span = d.count() / 5;
    const int64_t j = span > 0 ? RandomBelow(span) : 0;
    return d + base::Duration(j - j / 2);
}

void sleep(const base::Context& ctx, base::Duration d, sys::Clock& clock) {
    if (d <= base::Duration::zero()) return;
    // However long a server asks for (Retry-After may name 292 years), the wait must not
    // overflow into no wait at all: a century is as long as asked.
    constexpr base::Duration kLongest = std::chrono::hours(24 * 365 * 100);
    d = std::min(d, kLongest);
    clock.Sleep(ctx, d);
}

}  // namespace api

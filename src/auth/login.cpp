/*
 * Runs the browser login: Run creates a token, opens the dashboard URL made from it, polls the
 * token's status and trades it for an API key. The three API calls go through postJSON or getJSON
 * into Send, which turns bad statuses into errors and hands the first JSON value to a decoder that
 * fills a record on the caller's stack. A failure to create or exchange the token ends the run, a
 * failed poll is repeated until the deadline or the end of the context, and a browser that does
 * not open is merely reported.
 */
#include "auth/login.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/codec.h"
#include "base/sanitize.h"
#include "base/utf8.h"
#include "net/url.h"

namespace auth {
namespace {

constexpr std::string_view kTokensPath = "/ui/v1/cli_tokens";

using base::json::Value;

// Wire records. Members absent or null stay empty.
struct TokenResponse {
    std::string token;
    // Looked at only when token is empty.
    std::vector<std::string> errors;
};

// The names given here appear in decoding errors: {"token":5} is reported against
// "tokenResponse.token", so renaming them changes what the user reads.
constexpr auto DescribeRecord(const TokenResponse*) {
    using R = TokenResponse;
    return base::MakeRecord<R>("auth", "tokenResponse", base::Keep("token", &R::token),
                               base::Keep("errors", &R::errors));
}

struct StatusResponse {
    std::string status;
    // True confirms the login even while status says "pending".
    bool auth = false;
};

constexpr auto DescribeRecord(const StatusResponse*) {
    using R = StatusResponse;
    return base::MakeRecord<R>("auth", "statusResponse", base::Keep("status", &R::status),
                               base::Keep("auth", &R::auth));
}

struct CheckResponse {
    std::string api_key;
    std::optional<bool> authenticated;  // read, but the key alone decides
};

constexpr auto DescribeRecord(const CheckResponse*) {
    using R = CheckResponse;
    return base::MakeRecord<R>("auth", "checkResponse", base::Keep("api_key", &R::api_key),
                               base::Keep("authenticated", &R::authenticated));
}

// The decoder holds a reference to r and must not outlive it.
template <base::Record T>
Decoder Into(T& r) {
    return [&r](const Value& v) { return base::FromJSON(v, r); };
}

std::string TrimTrailingSlashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Calling an empty std::function would throw, so a run without a callback is silent.
void Report(const Progress& progress, const std::string& text) {
    if (progress) progress(text);
}

// Sends req with the flow's common headers; the response is decoded into dest when given.
base::Error Send(const LoginFlow& f, const base::Context& ctx, net::HttpRequest req,
                 const Decoder& dest) {
    req.headers.Set("Accept", "application/json");
    if (!f.UserAgent.empty()) req.headers.Set("User-Agent", f.UserAgent);
    auto resp = f.HTTP.Do(ctx, req);
    if (!resp) return resp.error();
    // Checked before dest, so an error status is reported even when the caller wants no body. Any
    // status below 400 is decoded alike, 201 as well as 200.
    if (resp->status >= 400) return statusErr(*resp);
    if (!dest) return {};
    // The first JSON value of the body; whatever follows it is ignored.
    auto parsed = base::ParseJSON(resp->body);
    if (!parsed) return parsed.error();
    if (!*parsed) return base::Error::New("EOF");  // the end of input before any value
    return dest(**parsed);
}

}  // namespace

base::Error statusErr(const net::HttpResponse& resp) {
    std::string_view text = base::TrimSpace(resp.body);
    // A status without a known phrase leaves the text empty: 599 gives "HTTP 599: ".
    if (text.empty()) text = net::StatusText(resp.status);
    // The server's text reaches the terminal: escaped, as all its other texts.
    return base::Error::New(fmt::format("HTTP {}: {}", resp.status, base::Sanitize(text)));
}

base::Error LoginFlow::postJSON(const base::Context& ctx, std::string_view path,
                                const base::json::Value* body, const Decoder& dest) {
    net::HttpRequest req;
    req.method = "POST";
    req.url = APIURL + std::string(path);
    if (body) {
        req.body = base::json::Compact(*body);
        req.headers.Set("Content-Type", "application/json");
    }
    return Send(*this, ctx, std::move(req), dest);
}

base::Error LoginFlow::getJSON(const base::Context& ctx, std::string_view path,
                               const Decoder& dest) {
    net::HttpRequest req;
    req.method = "GET";
    req.url = APIURL + std::string(path);
    return Send(*this, ctx, std::move(req), dest);
}

base::Result<std::string> LoginFlow::createToken(const base::Context& ctx) {
    TokenResponse r;
    if (auto err = postJSON(ctx, kTokensPath, nullptr, Into(r))) return base::Fail(err);
    // A token wins over errors sent beside it.
    if (!r.token.empty()) return r.token;
    if (!r.errors.empty())
        return base::Fail(base::Sanitize(fmt::format("{}", fmt::join(r.errors, "; "))));
    return base::Fail("api did not return a cli_token");
}

base::Error LoginFlow::pollUntilAuth(const base::Context& ctx, const std::string& token) {
    const std::string path = fmt::format("{}/{}", kTokensPath, net::PathEscape(token));
    // On the monotonic clock: a step of the wall clock neither ends the wait early nor
    // draws it out.
    const auto deadline = base::SaturatingAdd(Clock.SteadyNow(), Timeout);
    // The deadline itself still allows a poll: a 5 s timeout with a 1 s interval and instant
    // replies polls at 0, 1, 2, 3, 4 and 5 s. A negative timeout allows none.
    while (Clock.SteadyNow() <= deadline) {
        // New for each poll, so no member of an earlier reply lingers.
        StatusResponse r;
        if (auto err = getJSON(ctx, path, Into(r)); !err) {
            // Tested before auth, so an invalid token fails even with "auth":true.
            if (r.status == "invalid") {
                return base::Error::New(
                    "cli token expired or invalid; please run 'vantyx login' again");
            }
            // Case-sensitive: "Authorized" alone counts as pending.
            if (r.status == "authorized" || r.auth) return {};
        } else if (auto done = ctx.Err()) {
            return done;
        }
        // Anything else (pending, an error status, a refused connection) is asked again.
        if (Clock.Sleep(ctx, PollInterval)) return ctx.Err();
    }
    return base::Error::New("login timed out waiting for browser confirmation");
}

base::Result<std::string> LoginFlow::exchange(const base::Context& ctx, const std::string& token) {
    CheckResponse r;
    auto path = fmt::format("{}/{}/check", kTokensPath, net::PathEscape(token));
    if (auto err = getJSON(ctx, path, Into(r))) return base::Fail(err);
    if (r.api_key.empty()) return base::Fail("api did not return an api_key");
    return r.api_key;
}

base::Result<Result> LoginFlow::Run(const base::Context& ctx, const Progress& progress) {
    // Only zero means the default; the values are written into the flow and stay there after the
    // run.
    if (PollInterval == base::Duration::zero()) PollInterval = kDefaultPollInterval;
    if (Timeout == base::Duration::zero()) Timeout = kDefaultTimeout;

    Report(progress, "Requesting CLI token…");
    auto token = createToken(ctx);
    if (!token) return base::Fail(base::Wrap("create cli_token", token.error()));

    Result res;
    res.Token = *token;
    res.BrowserURL = TrimTrailingSlashes(AppURL) + "/auth/cli/" + net::PathEscape(*token);
    Report(progress, "Opening browser: " + res.BrowserURL);
    // Kept in the result without ending the run: the user can still open the URL by hand.
    res.OpenedError =
        Browser.Open(res.BrowserURL, [&](const std::string& note) { Report(progress, note); });
    if (res.OpenedError) {
        Report(progress, std::string(kManualOpenText) + res.BrowserURL);
    }

    Report(progress, "Waiting for browser login…");
    // Passed on without a prefix, so a canceled run reads just "context canceled".
    if (auto err = pollUntilAuth(ctx, res.Token)) return base::Fail(err);

    Report(progress, "Exchanging for API key…");
    auto key = exchange(ctx, res.Token);
    if (!key) return base::Fail(base::Wrap("exchange cli_token", key.error()));
    res.APIKey = *key;
    return res;
}

}  // namespace auth

#pragma once
// Browser login: the API hands out a CLI token, the user confirms it on the dashboard in
// the browser, and the confirmed token is exchanged for an API key.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "net/http.h"
#include "sys/sys.h"

namespace auth {

inline constexpr base::Duration kDefaultPollInterval = std::chrono::seconds(1);
inline constexpr base::Duration kDefaultTimeout = std::chrono::seconds(300);
inline constexpr base::Duration kRequestTimeout = std::chrono::seconds(15);

// Reported (followed by the dashboard URL) when the browser could not be opened; the login
// command also prints it on lines of its own so the URL stays readable.
inline constexpr std::string_view kManualOpenText =
    "Could not open browser automatically. Open this URL manually:\n  ";

struct Result {
    std::string Token;        // the confirmed CLI token
    std::string APIKey;       // never empty
    std::string BrowserURL;   // the dashboard URL opened or offered
    base::Error OpenedError;  // why the browser could not be opened; empty when it was
};

// Receives each progress text of a run (on the caller's thread).
using Progress = std::function<void(const std::string&)>;

// Fills a wire record from one decoded JSON value; an error for a member of the wrong type.
using Decoder = std::function<base::Error(const base::json::Value&)>;

struct LoginFlow {
    // The seams: the requests, the poll pauses and polling deadline, and the browser that
    // opens the dashboard.
    LoginFlow(const net::HttpClient& http, sys::Clock& clock, sys::Browser& browser)
        : HTTP(http), Clock(clock), Browser(browser) {}

    const net::HttpClient& HTTP;
    sys::Clock& Clock;
    sys::Browser& Browser;

    std::string APIURL;  // request URLs are APIURL + path, trailing "/" kept
    std::string AppURL;  // dashboard base; trailing "/" removed
    std::string UserAgent;
    base::Duration PollInterval{};  // zero: kDefaultPollInterval
    base::Duration Timeout{};       // zero: kDefaultTimeout, counted from the first poll

    // Fills in the defaults, then requests a token, opens the browser, polls until the
    // login is confirmed and exchanges the token for an API key. Blocks until done.
    base::Result<Result> Run(const base::Context& ctx, const Progress& progress = {});

    // The steps of Run.
    base::Result<std::string> createToken(const base::Context& ctx);
    base::Error pollUntilAuth(const base::Context& ctx, const std::string& token);
    base::Result<std::string> exchange(const base::Context& ctx, const std::string& token);

    // POST to APIURL + path with body as JSON (none when null); the response is decoded
    // into dest when given. A status of 400 or above is statusErr's error.
    base::Error postJSON(const base::Context& ctx, std::string_view path,
                         const base::json::Value* body, const Decoder& dest);
    base::Error getJSON(const base::Context& ctx, std::string_view path, const Decoder& dest);
};

// "HTTP <code>: <trimmed body, or the status's reason phrase when the body is blank>".
base::Error statusErr(const net::HttpResponse& resp);

}  // namespace auth

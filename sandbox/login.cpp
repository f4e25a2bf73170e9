// The browser login: CLI tokens, the dashboard page that confirms one, and Authorize,
// which does what a visit to that page does.
#include <chrono>

#include "model.h"
#include "platform.h"
#include "wire.h"

namespace sandbox {

// Takes the lock and reads the clock itself, while the handlers below use the call's time and do
// no locking of their own.
std::expected<void, std::string> Platform::Authorize(const std::string& token) {
    std::lock_guard lock(mu_);
    auto it = state_->cli_tokens.find(token);
    if (it == state_->cli_tokens.end()) return std::unexpected("cli token not found");
    auto age = clock_() - it->second.created;
    // A token that has already been given its API key no longer expires.
    if (age >= std::chrono::milliseconds(settings_.token_ttl_ms) && it->second.api_key.empty())
        return std::unexpected("cli token expired");
    it->second.authorized = true;
    return {};
}

// The map makes the entry on first access; created is what the lifetime is counted from.
Reply Platform::CreateCliToken(Call& c) {
    std::string token = "clitok_" + RandomHex(32);
    state_->cli_tokens[token].created = c.now;
    return JsonReply(201, Json{{"token", token}});
}

// Reports without changing the token. Expiry is answered with 200 and "invalid" here, where
// CheckCliToken answers 410.
Reply Platform::PollCliToken(Call& c) {
    auto it = state_->cli_tokens.find(c.args[0]);
    if (it == state_->cli_tokens.end()) return ErrorReply(404, "cli token not found");
    const CliToken& t = it->second;
    // The limit itself counts as expired: with a lifetime of 600000 ms, a token is invalid at
    // exactly 600000.
    bool expired =
        t.api_key.empty() && c.now - t.created >= std::chrono::milliseconds(settings_.token_ttl_ms);
    if (expired) return JsonReply(200, Json{{"status", "invalid"}, {"auth", false}});
    if (t.authorized) return JsonReply(200, Json{{"status", "authorized"}, {"auth", true}});
    return JsonReply(200, Json{{"status", "pending"}, {"auth", false}});
}

// Trades an authorized token for an API key; until then it answers that the login is not
// authenticated.
Reply Platform::CheckCliToken(Call& c) {
    auto it = state_->cli_tokens.find(c.args[0]);
    if (it == state_->cli_tokens.end()) return ErrorReply(404, "cli token not found");
    CliToken& t = it->second;
    if (t.api_key.empty() && c.now - t.created >= std::chrono::milliseconds(settings_.token_ttl_ms))
        return ErrorReply(410, "cli token expired");
    if (!t.authorized) return JsonReply(200, Json{{"authenticated", false}});
    // The key is made on the first check after authorization and kept, so a client that repeats
    // the request gets the same key and api_tokens gains one entry.
    if (t.api_key.empty()) {
        t.api_key = "vxk_" + RandomHex(40);
        state_->api_tokens.push_back(t.api_key);
    }
    return JsonReply(200, Json{{"api_key", t.api_key}, {"authenticated", true}});
}

namespace {

Reply Page(int status, const std::string& title, const std::string& text) {
    return TextReply(status, "text/html; charset=utf-8",
                     "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                         "</title></head>\n<body><h1>" + title + "</h1>\n<p>" + text +
                         "</p></body></html>\n");
}

}  // namespace

// Opening the page is itself the confirmation; there is no further step. Opening it again has the
// same result, and after the key is made it works past the lifetime too.
Reply Platform::DashboardPage(Call& c) {
    auto it = state_->cli_tokens.find(c.args[0]);
    if (it == state_->cli_tokens.end())
        return Page(404, "Unknown login link",
                    "This login link is not known. Run vantyx login again.");
    CliToken& t = it->second;
    if (t.api_key.empty() && c.now - t.created >= std::chrono::milliseconds(settings_.token_ttl_ms))
        return Page(410, "Login link expired",
                    "This login link has expired. Run vantyx login again.");
    t.authorized = true;
    // Without an email in the user record, the " as ..." part is left out.
    std::string who = Str(state_->user, "email");
    return Page(200, "CLI login confirmed",
                "The vantyx CLI is now signed in" + (who.empty() ? "" : " as " + who) +
                    ". You can close this window and return to your terminal.");
}

}  // namespace sandbox

#include "auth/login.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "api/client.h"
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
    std::vector<std::string> errors;
};

struct StatusResponse {
    std::string status;
    bool auth = false;
};

struct CheckResponse {
    std::string api_key;
    std::optional<bool> authenticated;  // read, but the key alone decides
};

std::string_view KindOf(const Value& v) {
    if (v.is_string()) return "string";
    if (v.is_boolean()) return "bool";
    if (v.is_number()) return "number";
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    return "null";
}

base::Error TypeError(const Value& v, std::string_view into) {
    return base::Error::New(fmt::format("json: cannot unmarshal {} into {}", KindOf(v), into));
}

struct Field {
    std::string_view name;
    std::function<base::Error(const Value&, const std::string& where)> set;
};

Field Text(std::string_view name, std::string& out) {
    return {name, [&out](const Value& v, const std::string& where) {
                if (!v.is_string()) return TypeError(v, where + " of type string");
                out = v.get<std::string>();
                return base::Error();
            }};
}

Field Bool(std::string_view name, bool& out) {
    return {name, [&out](const Value& v, const std::string& where) {
                if (!v.is_boolean()) return TypeError(v, where + " of type bool");
                out = v.get<bool>();
                return base::Error();
            }};
}

Field OptBool(std::string_view name, std::optional<bool>& out) {
    return {name, [&out](const Value& v, const std::string& where) {
                if (!v.is_boolean()) return TypeError(v, where + " of type bool");
                out = v.get<bool>();
                return base::Error();
            }};
}

Field TextList(std::string_view name, std::vector<std::string>& out) {
    return {name, [&out](const Value& v, const std::string& where) {
                if (!v.is_array()) return TypeError(v, where + " of type []string");
                std::vector<std::string> items;
                for (const auto& item : v) {
                    if (item.is_null()) {
                        items.emplace_back();
                    } else if (item.is_string()) {
                        items.push_back(item.get<std::string>());
                    } else {
                        return TypeError(item, where + " of type string");
                    }
                }
                out = std::move(items);
                return base::Error();
            }};
}

// Members are matched by name, exactly or else ignoring letter case, in document order;
// unknown members are ignored and null ones leave their field as it was.
base::Error DecodeObject(const Value& v, std::string_view record, std::vector<Field> fields) {
    if (v.is_null()) return {};
    if (!v.is_object()) return TypeError(v, fmt::format("{} object", record));
    for (const auto& [key, member] : v.items()) {
        const Field* match = nullptr;
        for (const auto& f : fields) {
            if (f.name == key) {
                match = &f;
                break;
            }
            if (!match && base::EqualFold(f.name, key)) match = &f;
        }
        if (!match || member.is_null()) continue;
        if (auto err = match->set(member, fmt::format("field {}.{}", record, match->name))) {
            return err;
        }
    }
    return {};
}

Decoder Into(TokenResponse& r) {
    return [&r](const Value& v) {
        return DecodeObject(v, "tokenResponse",
                            {Text("token", r.token), TextList("errors", r.errors)});
    };
}

Decoder Into(StatusResponse& r) {
    return [&r](const Value& v) {
        return DecodeObject(v, "statusResponse", {Text("status", r.status), Bool("auth", r.auth)});
    };
}

Decoder Into(CheckResponse& r) {
    return [&r](const Value& v) {
        return DecodeObject(
            v, "checkResponse",
            {Text("api_key", r.api_key), OptBool("authenticated", r.authenticated)});
    };
}

// Reads the first JSON value of body; whatever follows it is ignored. The end of input
// before a complete value reads "EOF" (nothing at all) or "unexpected EOF" (a cut value).
base::Result<Value> ParseFirst(const std::string& body) {
    if (base::TrimSpace(body).empty()) return base::Fail("EOF");
    std::istringstream in(body);
    Value v;
    try {
        in >> v;
    } catch (const nlohmann::json::parse_error& e) {
        if (e.byte > body.size()) return base::Fail("unexpected EOF");
        std::string_view what = e.what();
        if (auto i = what.find("] "); i != std::string_view::npos) what.remove_prefix(i + 2);
        return base::Fail(std::string(what));
    } catch (const nlohmann::json::exception& e) {
        return base::Fail(e.what());
    }
    return v;
}

std::string TrimTrailingSlashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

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
    if (resp->status >= 400) return statusErr(*resp);
    if (!dest) return {};
    auto v = ParseFirst(resp->body);
    if (!v) return v.error();
    return dest(*v);
}

}  // namespace

base::Error statusErr(const net::HttpResponse& resp) {
    std::string_view text = base::TrimSpace(resp.body);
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
    if (!r.token.empty()) return r.token;
    if (!r.errors.empty())
        return base::Fail(base::Sanitize(fmt::format("{}", fmt::join(r.errors, "; "))));
    return base::Fail("api did not return a cli_token");
}

base::Error LoginFlow::pollUntilAuth(const base::Context& ctx, const std::string& token) {
    const std::string path = fmt::format("{}/{}", kTokensPath, net::PathEscape(token));
    const auto deadline = base::SaturatingAdd(Clock.Now(), Timeout);
    while (Clock.Now() <= deadline) {
        StatusResponse r;
        if (auto err = getJSON(ctx, path, Into(r)); !err) {
            if (r.status == "invalid") {
                return base::Error::New(
                    "cli token expired or invalid; please run 'vantyx login' again");
            }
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
    if (PollInterval == base::Duration::zero()) PollInterval = kDefaultPollInterval;
    if (Timeout == base::Duration::zero()) Timeout = kDefaultTimeout;

    Report(progress, "Requesting CLI token…");
    auto token = createToken(ctx);
    if (!token) return base::Fail(base::Wrap("create cli_token", token.error()));

    Result res;
    res.Token = *token;
    res.BrowserURL = TrimTrailingSlashes(AppURL) + "/auth/cli/" + net::PathEscape(*token);
    Report(progress, "Opening browser: " + res.BrowserURL);
    res.OpenedError =
        Browser.Open(res.BrowserURL, [&](const std::string& note) { Report(progress, note); });
    if (res.OpenedError) {
        Report(progress, std::string(kManualOpenText) + res.BrowserURL);
    }

    Report(progress, "Waiting for browser login…");
    if (auto err = pollUntilAuth(ctx, res.Token)) return base::Fail(err);

    Report(progress, "Exchanging for API key…");
    auto key = exchange(ctx, res.Token);
    if (!key) return base::Fail(base::Wrap("exchange cli_token", key.error()));
    res.APIKey = *key;
    return res;
}

}  // namespace auth

/*
 * Turns raw request text into decoded values and JSON records into replies, with free functions
 * that keep no state between calls. Paths and queries are split first and percent-decoded
 * afterwards, so an encoded separator stays part of its piece. ErrorReply and Invalid build on
 * JsonReply, and so on Dump, which also takes text that is not valid UTF-8. The readers of records
 * and bodies answer a bad input with a default value or a finished Reply instead of throwing.
 */
#include "wire.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "model.h"

namespace sandbox {

namespace {

std::string PercentDecode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the "%", so a "%4" at the end stays as it is, and so does
        // "%zz". "%2F" gives 2 * 16 + 15 = 47, the code of "/".
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexVal(s[i + 1]);
            int lo = HexVal(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && s[i] == '+' ? ' ' : s[i]);
    }
    return out;
}

std::string Dump(const Json& j) {
    // Compact output. The library's default handler throws on a broken UTF-8 sequence; with this
    // one the bad bytes become U+FFFD.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which a plain char holds for bytes above 127 where
    // char is signed.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

int HexVal(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

std::multimap<std::string, std::string> ParseQuery(std::string_view q) {
    std::multimap<std::string, std::string> out;
    size_t start = 0;
    while (start < q.size()) {
        size_t end = q.find('&', start);
        if (end == std::string_view::npos) end = q.size();
        std::string_view pair = q.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first "=" separates: "a=b=c" has the value "b=c". A name without "=" gets
            // an empty value.
            size_t eq = pair.find('=');
            std::string_view k = pair.substr(0, eq);
            std::string_view v = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
            out.emplace(PercentDecode(k, true), PercentDecode(v, true));
        }
        start = end + 1;
    }
    return out;
}

std::string FormatTime(Time t) {
    using namespace std::chrono;
    int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    // Rounds down before 1970 too: -1 ms gives secs = -1 and frac = 999. Plain division would give
    // 0 seconds and a negative fraction.
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    int frac = static_cast<int>(ms - secs * 1000);
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    return buf;
}

std::string Quote(const std::string& s) {
    return Dump(Json(s));
}

Json Public(const Json& rec) {
    Json out = Json::object();
    for (auto it = rec.begin(); it != rec.end(); ++it) {
        // Looks at the top level only: a "_" member inside a nested object is copied along with
        // it.
        if (!it.key().empty() && it.key()[0] == '_') continue;
        out[it.key()] = it.value();
    }
    return out;
}

Json PublicList(const std::vector<Json>& recs) {
    Json out = Json::array();
    for (const Json& r : recs) out.push_back(Public(r));
    return out;
}

Reply JsonReply(int status, const Json& body) {
    Reply r;
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.body = Dump(body);
    return r;
}

Reply ErrorReply(int status, const std::string& msg) {
    return JsonReply(status, Json{{"error", msg}});
}

Reply Invalid(const std::vector<std::string>& msgs) {
    return JsonReply(422, Json{{"errors", msgs}});
}

Reply NoContent() {
    Reply r;
    r.status = 204;
    return r;
}

Reply TextReply(int status, std::string content_type, std::string body) {
    Reply r;
    r.status = status;
    r.content_type = std::move(content_type);
    r.body = std::move(body);
    return r;
}

std::string Str(const Json& rec, const char* key) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Bool(const Json& rec, const char* key) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_boolean() && it->get<bool>();
}

int64_t Int(const Json& rec, const char* key, int64_t def) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_number_integer() ? it->get<int64_t>() : def;
}

std::optional<int64_t> ParsePositive(const std::string& s) {
    // Nine digits cannot overflow stoll. Leading zeros pass, so "007" is 7.
    if (s.empty() || s.size() > 9) return std::nullopt;
    for (char ch : s)
        if (ch < '0' || ch > '9') return std::nullopt;
    int64_t v = std::stoll(s);
    if (v < 1) return std::nullopt;
    return v;
}

std::string Slugify(std::string_view name) {
    std::string out;
    for (char ch : name) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (std::isalnum(u)) {
            out.push_back(static_cast<char>(std::tolower(u)));
        } else if (!out.empty() && out.back() != '-') {
            // In UTF-8, "Café 2" has three such bytes in a row, two for the accented letter and
            // the space; only the first adds a "-", giving "caf-2".
            out.push_back('-');
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "app" : out;
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // "/v1//a%2Fb/" gives "v1" and "a/b": empty pieces are dropped, and a "+" is kept because
        // it means a space only in queries.
        if (end > start) out.push_back(PercentDecode(path.substr(start, end - start), false));
        start = end + 1;
    }
    return out;
}

std::string Request::Header(std::string_view name) const {
    // Names are compared exactly, case included, and the first match wins.
    for (const auto& [k, v] : headers)
        if (k == name) return v;
    return "";
}

std::optional<Reply> ParseBody(Platform::Call& c, bool required) {
    const std::string& text = c.req.body;
    // all_of is true for an empty text, so a missing body and a blank one are treated alike.
    bool blank = std::all_of(text.begin(), text.end(),
                             [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
    if (blank) {
        if (required) return ErrorReply(400, "request body must be a JSON object");
        c.body = Json::object();
        return std::nullopt;
    }
    try {
        c.body = Json::parse(text);
    } catch (const Json::exception&) {
        return ErrorReply(400, "request body is not valid JSON");
    }
    // Arrays, strings and null are valid JSON but stop here, so after a success c.body is an
    // object whose members can be looked up directly.
    if (!c.body.is_object()) return ErrorReply(400, "request body must be a JSON object");
    return std::nullopt;
}

}  // namespace sandbox

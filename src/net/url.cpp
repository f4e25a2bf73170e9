#include "net/url.h"

#include <optional>
#include <utility>

namespace net {
namespace {

// Appends to out and leaves what is there, so EncodeQuery can build the whole query in one string.
// A multi-byte character gives one escape for each byte: "é" becomes %C3%A9.
void AppendEscaped(std::string& out, std::string_view s, bool query) {
    static const char* hex = "0123456789ABCDEF";
    for (char c : s) {
        // Where char is signed, bytes from 0x80 up would be negative, and the shift below would
        // index outside hex.
        auto b = static_cast<unsigned char>(c);
        bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '~';
        // These stay only in a path segment. In a query "&", "=" and "+" have a meaning of their
        // own, so there the whole group is escaped.
        if (!query && (c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@'))
            keep = true;
        if (keep) {
            out += c;
        } else if (query && c == ' ') {
            // A real plus sign in a query becomes %2B, so it cannot be confused with this one.
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
}

// Where the password of url lies, from just after the ":" to just before the "@".
std::optional<std::pair<size_t, size_t>> PasswordSpan(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    auto at = url.rfind('@', end);
    if (at == std::string::npos || at < start) return std::nullopt;
    auto colon = url.find(':', start);
    if (colon == std::string::npos || colon > at) return std::nullopt;
    return std::pair(colon + 1, at);
}

}  // namespace

std::string RedactURL(const std::string& url) {
    auto span = PasswordSpan(url);
    if (!span) return url;
    return url.substr(0, span->first) + "***" + url.substr(span->second);
}

std::string MaskProxyUserInfo(std::string text, const std::string& proxy) {
    auto span = PasswordSpan(proxy);
    if (!span) return text;
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    replace_all(proxy, RedactURL(proxy));
    const size_t start = proxy.find("://") + 3;  // "alice:secret@" alone
    replace_all(proxy.substr(start, span->second + 1 - start),
                proxy.substr(start, span->first - start) + "***@");
    return text;
}

std::string EncodeQuery(const Values& v) {
    std::string out;
    for (const auto& [key, values] : v) {  // std::map: keys in byte order
        // A key with an empty list writes nothing, while a key with one empty value writes "key=".
        // Repeated values keep their order.
        for (const auto& value : values) {
            // Each pair adds at least "=", so out is empty only before the first pair, even when
            // the key is empty.
            if (!out.empty()) out += '&';
            AppendEscaped(out, key, true);
            out += '=';
            AppendEscaped(out, value, true);
        }
    }
    return out;
}

std::string PathEscape(std::string_view s) {
    std::string out;
    // "." and ".." are path steps to every URL resolver on the way: as an identifier they
    // would name this level or the one above. Escaped, they are plain text. Longer runs
    // of dots are names like any other.
    if (s == "." || s == "..") {
        for (size_t i = 0; i < s.size(); ++i) out += "%2E";
        return out;
    }
    AppendEscaped(out, s, false);
    return out;
}

// The view points at a string literal, so it stays valid for the life of the program and the
// caller may keep it.
std::string_view StatusText(int code) {
    // clang-format off
    static constexpr std::pair<int, std::string_view> kReasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    // clang-format on
    for (const auto& [c, text] : kReasons) {
        if (c == code) return text;
    }
    // Gaps inside the table, such as 306, end here just like codes beyond it, so a caller that
    // prints the phrase must allow for an empty one.
    return "";
}

}  // namespace net

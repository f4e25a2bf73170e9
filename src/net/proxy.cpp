/*
 * Decides whether an outgoing request goes through a proxy and, if so, under which URL. FromEnv
 * takes the settings from the environment once, into a plain struct; ProxyFor then works from that
 * struct alone, so later changes to the environment have no effect on it. ProxyFor picks the value
 * by scheme, lets UseProxy test the target against the NO_PROXY entries, and has ProxyURL give the
 * value a scheme. An empty string means a direct connection throughout.
 */
#include "net/proxy.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "sys/inet.h"

namespace net {
namespace {

// The value of upper, else of lower; name becomes the one that held it.
std::string FirstSet(const sys::Env& env, std::string_view upper, std::string_view lower,
                     std::string* name = nullptr) {
    // An empty variable counts as unset, so the lower-case one is still consulted. When both are
    // empty, name stays at upper.
    std::string v = env.Get(upper);
    if (name) *name = upper;
    if (v.empty()) {
        v = env.Get(lower);
        if (name && !v.empty()) *name = lower;
    }
    return v;
}

struct IP {
    std::array<uint8_t, 16> b{};
    bool v4 = false;  // an IPv4 address (kept in its IPv4-mapped form)
};

std::optional<IP> ParseIP(std::string_view s) {
    std::string text(s);
    IP ip;
    if (auto a4 = sys::ParseIPv4(text)) {
        ip.b[10] = ip.b[11] = 0xff;
        std::memcpy(&ip.b[12], a4->data(), 4);
        ip.v4 = true;
        return ip;
    }
    if (auto a6 = sys::ParseIPv6(text)) {
        ip.b = *a6;
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        ip.v4 = std::memcmp(ip.b.data(), mapped, 12) == 0;
        return ip;
    }
    return std::nullopt;
}

bool IsLoopback(const IP& ip) {
    if (ip.v4) return ip.b[12] == 127;
    static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(ip.b.data(), one, 16) == 0;
}

struct Cidr {
    IP net;
    int bits = 0;  // prefix length within the 16-byte form
    bool Contains(const IP& ip) const {
        // Without this check an IPv6 entry such as ::/0, which compares no bits, would also take
        // in every IPv4 address.
        if (net.v4 != ip.v4) return false;
        for (int i = 0; i < bits; ++i) {
            // Bits count from the most significant end: i = 9 tests mask 0x40 of byte 1.
            uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
            if ((net.b[i / 8] & mask) != (ip.b[i / 8] & mask)) return false;
        }
        return true;
    }
};

std::optional<Cidr> ParseCidr(std::string_view s) {
    auto slash = s.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto ip = ParseIP(s.substr(0, slash));
    std::string_view len = s.substr(slash + 1);
    // At most three digits keeps n at 999 or less, so the sum below cannot overflow.
    if (!ip || len.empty() || len.size() > 3) return std::nullopt;
    int n = 0;
    for (char c : len) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    int max = ip->v4 ? 32 : 128;
    if (n > max) return std::nullopt;
    return Cidr{*ip, ip->v4 ? n + 96 : n};
}

// Splits "host:port" or "[v6]:port" like Go's net.SplitHostPort; false when there is
// no port part.
bool SplitHostPort(std::string_view s, std::string& host, std::string& port) {
    if (!s.empty() && s.front() == '[') {
        auto close = s.find(']');
        if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') {
            return false;
        }
        host = std::string(s.substr(1, close - 1));
        port = std::string(s.substr(close + 2));
        return true;
    }
    auto colon = s.rfind(':');
    if (colon == std::string_view::npos) return false;
    if (s.substr(0, colon).find(':') != std::string_view::npos) return false;  // bare IPv6
    host = std::string(s.substr(0, colon));
    port = std::string(s.substr(colon + 1));
    return true;
}

// Whether a request to host:port goes through the proxy under NO_PROXY.
bool UseProxy(std::string_view no_proxy, const std::string& host, const std::string& port) {
    std::string h = base::AsciiLower(base::TrimSpace(host));
    if (h == "localhost") return false;
    auto ip = ParseIP(h);
    if (ip && IsLoopback(*ip)) return false;

    size_t start = 0;
    while (start <= no_proxy.size()) {
        size_t comma = no_proxy.find(',', start);
        if (comma == std::string_view::npos) comma = no_proxy.size();
        std::string p = base::AsciiLower(base::TrimSpace(no_proxy.substr(start, comma - start)));
        // Advanced before any continue, so every entry moves the loop on; after the last one start
        // is size + 1 and the loop ends.
        start = comma + 1;
        if (p.empty()) continue;
        if (p == "*") return false;
        if (auto cidr = ParseCidr(p)) {
            if (ip && cidr->Contains(*ip)) return false;
            continue;
        }
        std::string phost, pport;
        if (SplitHostPort(p, phost, pport)) {
            if (phost.empty()) continue;
        } else {
            phost = p;
            if (phost.size() > 2 && phost.front() == '[' && phost.back() == ']') {
                phost = phost.substr(1, phost.size() - 2);
            }
        }
        // An entry that is an address is compared only by its bytes and never reaches the name
        // suffix match below.
        if (auto pip = ParseIP(phost)) {
            if (ip && pip->b == ip->b && (pport.empty() || pport == port)) return false;
            continue;
        }
        if (phost.empty()) continue;
        // "foo.com" matches foo.com and its subdomains; ".foo.com" and "*.foo.com" only
        // the subdomains.
        if (phost.starts_with("*.")) phost = phost.substr(1);
        bool match_host = false;
        if (phost.front() != '.') {
            match_host = true;
            phost = "." + phost;
        }
        // The leading dot keeps the match on label borders: foo.com becomes .foo.com, which hits
        // a.foo.com by suffix and foo.com by the second test, but not barfoo.com.
        bool hit = h.ends_with(phost) || (match_host && h == std::string_view(phost).substr(1));
        if (hit && (pport.empty() || pport == port)) return false;
    }
    return true;
}

// An environment value as a proxy URL: without a known scheme it means http://.
std::string ProxyURL(const std::string& v) {
    // Only the scheme test uses the lower-cased copy; the result is built from v, since a user
    // name or password in it may depend on case.
    std::string lower = base::AsciiLower(v);
    if (lower.starts_with("http://") || lower.starts_with("https://")) return v;
    // Go's SOCKS5 dialer lets the proxy resolve names.
    if (lower.starts_with("socks5://")) return "socks5h://" + v.substr(9);
    return "http://" + v;
}

}  // namespace

ProxyConfig ProxyConfig::FromEnv(const sys::Env& env) {
    ProxyConfig c;
    c.http_proxy = FirstSet(env, "HTTP_PROXY", "http_proxy", &c.http_proxy_var);
    c.https_proxy = FirstSet(env, "HTTPS_PROXY", "https_proxy", &c.https_proxy_var);
    c.no_proxy = FirstSet(env, "NO_PROXY", "no_proxy");
    c.cgi = !env.Get("REQUEST_METHOD").empty();
    return c;
}

// The result points into cfg, which must outlive it.
std::string_view ProxyVariable(const ProxyConfig& cfg, std::string_view scheme) {
    if (scheme == "https") return cfg.https_proxy_var;
    if (scheme == "http") return cfg.http_proxy_var;
    return {};
}

base::Result<std::string> ProxyFor(const ProxyConfig& cfg, std::string_view scheme,
                                   std::string_view host, std::string_view port) {
    std::string proxy;
    if (scheme == "https") {
        proxy = cfg.https_proxy;
    } else if (scheme == "http") {
        proxy = cfg.http_proxy;
        // Tested before NO_PROXY, so in a CGI environment even an http request to localhost fails
        // while a proxy is set.
        if (!proxy.empty() && cfg.cgi) {
            return base::Fail("refusing to use HTTP_PROXY value in CGI environment");
        }
    }
    if (proxy.empty()) return std::string();
    if (!UseProxy(cfg.no_proxy, std::string(host), std::string(port))) return std::string();
    return ProxyURL(proxy);
}

}  // namespace net

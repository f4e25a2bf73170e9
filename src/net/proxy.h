#pragma once
// Proxy choice with the rules of Go's net/http (ProxyFromEnvironment), which is what
// users of Go-built command-line tools expect: HTTPS_PROXY for https targets and
// HTTP_PROXY for http targets (upper case before lower case), NO_PROXY with host,
// domain, port and CIDR entries, never a proxy for localhost or loopback addresses,
// ALL_PROXY ignored.

#include <string>
#include <string_view>

#include "sys/sys.h"

namespace net {

struct ProxyConfig {
    std::string http_proxy;   // HTTP_PROXY or http_proxy
    std::string https_proxy;  // HTTPS_PROXY or https_proxy
    std::string no_proxy;     // NO_PROXY or no_proxy
    bool cgi = false;         // REQUEST_METHOD is set: HTTP_PROXY may come from a request header
    // The variables the two proxies came from, for messages: a value may hold a password
    // and is never shown whole.
    std::string http_proxy_var = "HTTP_PROXY";
    std::string https_proxy_var = "HTTPS_PROXY";

    static ProxyConfig FromEnv(const sys::Env& env);
};

// The variable whose proxy ProxyFor uses for scheme ("" for a scheme that has none).
std::string_view ProxyVariable(const ProxyConfig& cfg, std::string_view scheme);

// The proxy URL (as libcurl takes it) for a request to scheme://host:port, or "" for a
// direct connection. host is the bare host name or IP address (no brackets); port is
// the effective port. Fails only for an HTTP_PROXY in a CGI environment.
base::Result<std::string> ProxyFor(const ProxyConfig& cfg, std::string_view scheme,
                                   std::string_view host, std::string_view port);

}  // namespace net

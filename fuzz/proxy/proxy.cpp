// Proxy variables and request targets, one per line: HTTP_PROXY, HTTPS_PROXY, NO_PROXY,
// scheme, host, port; a first byte with its low bit set marks a CGI environment.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "net/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> f;
    for (size_t i = 0; f.size() < 5;) {
        size_t nl = in.find('\n', i);
        if (nl == std::string_view::npos) break;
        f.emplace_back(in.substr(i, nl - i));
        i = nl + 1;
        if (f.size() == 5) f.emplace_back(in.substr(i));
    }
    if (f.size() < 6) return 0;
    net::ProxyConfig cfg{f[0], f[1], f[2], (data[0] & 1) != 0};
    auto chosen = net::ProxyFor(cfg, f[3], f[4], f[5]);
    if (chosen && !chosen->empty()) {
        // Only the proxy configured for the target's scheme is ever chosen, as given or
        // with a scheme put in front: http:// when it has none, socks5h:// for socks5://
        // (the proxy resolves names, as Go's SOCKS5 dialer has it).
        FUZZ_CHECK(f[3] == "http" || f[3] == "https", chosen->c_str());
        const std::string& configured = f[3] == "https" ? f[1] : f[0];
        std::string lower = configured;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool socks = lower.starts_with("socks5://");
        FUZZ_CHECK(*chosen == configured || *chosen == "http://" + configured ||
                       (socks && *chosen == "socks5h://" + configured.substr(9)),
                   chosen->c_str());
    }
    return 0;
}

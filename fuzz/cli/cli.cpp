// The command line through the real command tree: arguments are the input split at NUL
// bytes. Each run gets a fresh configuration and an empty working directory; API calls
// go to a local port where nothing listens.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/command_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cmd::harness::Harness h;
    std::vector<std::string> args;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    for (size_t i = 0; i <= in.size() && args.size() < 32;) {
        size_t end = in.find('\0', i);
        if (end == std::string_view::npos) end = in.size();
        args.emplace_back(in.substr(i, end - i));
        i = end + 1;
    }
    for (const auto& a : args) {
        // Replaces the running program (and would need the network).
        if (a == "upgrade") return 0;
    }
    std::error_code ec;
    std::filesystem::remove_all(h.root() + "/config", ec);
    std::filesystem::remove_all(h.workdir(), ec);
    std::filesystem::create_directories(h.workdir(), ec);
    h.sys.env.Set("VANTYX_CONFIG", h.configPath());
    h.sys.env.Set("HOME", h.root() + "/home");
    h.sys.env.Set("VANTYX_API_URL", "http://127.0.0.1:9");
    h.sys.env.Set("VANTYX_API_TOKEN", "fuzz-token");
    h.sys.wd.Set(h.workdir());
    (void)h.Run(args);
    return 0;
}

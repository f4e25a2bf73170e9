#include "cmd/commands.h"
#include "cmd/run.h"
#include "updater/updater.h"

namespace cmd {
namespace {

struct UpgradeOptions {
    std::string baseURL;
    bool force = false;
};

std::string_view hostOf(std::string_view url) {
    if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
    return url.substr(0, url.find('/'));
}

}  // namespace

std::unique_ptr<cli::Command> newUpgradeCmd(Session&) {
    auto c = makeCmdWith<UpgradeOptions>("upgrade", "Download and install the latest CLI release");
    auto* o = &c->opts;
    c->long_help = "Checks " + std::string(hostOf(updater::defaultReleaseOrigin)) +
                   " for a newer release, downloads the matching\n"
                   "archive for this platform, and atomically replaces the running binary.\n"
                   "\n"
                   "Runs with no network side effects apart from one download; no shell,\n"
                   "no package manager.";
    c->Flags().String(
        &o->baseURL, "base-url", "",
        "Override release origin (default " + std::string(updater::defaultReleaseOrigin) + ")");
    c->Flags().Bool(&o->force, "force", false, "Reinstall even when already on the latest version");
    c->run = notAvailable();
    return c;
}

}  // namespace cmd

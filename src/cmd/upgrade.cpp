/*
 * Builds the `upgrade` command: the factory at the end ties the flags to an options struct, and
 * the body turns those options and the session's environment into an updater configuration. The
 * updater does the work and reports each step through a callback that writes notes, while the
 * final result goes to the run's output. An upgrade that finds nothing newer ends as a success
 * unless the user forced it.
 */
#include "base/path.h"
#include "cmd/commands.h"
#include "cmd/run.h"
#include "updater/updater.h"
#include "version/version.h"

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

base::Error runUpgrade(Session& s, UpgradeOptions& o, cli::Command& cmd, const cli::Args&) {
    Run r = startRun(s, cmd);
    updater::Config cfg{s.sys.env, s.sys.clock, s.sys.host, s.sys.files};
    // The flag wins over the environment.
    cfg.OriginURL = !o.baseURL.empty() ? o.baseURL : s.sys.env.Get("VANTYX_RELEASE_URL");
    cfg.CacheDir = base::DirName(s.opts.configPath);
    cfg.CurrentVersion = version::Version;
    cfg.Force = o.force;
    cfg.TrustedKeys = version::ReleaseKeys();
    // One deadline of 300 seconds covers the whole upgrade, download included.
    auto [ctx, cancel] = base::Context::WithTimeout(r.ctx, std::chrono::seconds(300));
    auto latest = cfg.Upgrade(ctx, [&](const std::string& step) { (void)r.io.Note(step + "\n"); });
    cancel();
    if (!latest && base::Is(latest.error(), updater::errAlreadyLatest()) && !o.force) {
        return r.out.Write("Already on the latest version (" + std::string(version::Version) +
                           ").\n");
    }
    if (!latest) return latest.error();
    return r.out.Write("Upgraded " + std::string(version::Version) + " → " + *latest + "\n");
}

}  // namespace

std::unique_ptr<cli::Command> newUpgradeCmd(Session& s) {
    auto c = leafCommand<UpgradeOptions>(s, "upgrade",
                                         "Download and install the latest CLI release", runUpgrade);
    // The flags below write through this pointer. Returning c moves only the ownership, so the
    // options stay where they are.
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
    return c;
}

}  // namespace cmd

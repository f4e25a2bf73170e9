// The background update check of a run and the notice printed after the command.
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "base/path.h"
#include "cmd/root.h"
#include "sys/files.h"
#include "updater/updater.h"
#include "version/version.h"

namespace cmd {

// Shared by the session and the check's task; the task keeps it alive.
struct UpdateCheckState {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::string notice;  // set at most once, before done

    void Finish(std::string text = "") {
        std::lock_guard lock(mu);
        notice = std::move(text);
        done = true;
        cv.notify_all();
    }
};

void StartDetached(std::function<void()> task) {
    std::thread(std::move(task)).detach();
}

void startBackgroundUpdateCheck(Session& s, const std::string& configPath, TaskStarter start) {
    if (s.updateCheck) return;  // at most one check per run
    if (!s.sys.env.Get("VANTYX_NO_UPDATE_CHECK").empty()) return;
    try {
        auto state = std::make_shared<UpdateCheckState>();
        if (configPath.empty()) {
            state->Finish();
            s.updateCheck = std::move(state);
            return;
        }
        updater::Config cfg{s.sys.env, s.sys.clock, s.sys.host, s.sys.files};
        cfg.OriginURL = s.sys.env.Get("VANTYX_RELEASE_URL");
        cfg.CacheDir = base::DirName(configPath);
        cfg.CurrentVersion = version::Version;
        // Even the cache is read in the task: whatever lies at its path (a directory, a
        // FIFO, a huge file) must not hold up or end the command.
        auto check = [state, cfg, configPath]() mutable {
            std::string notice;
            try {
                // Beside a configuration path that names no file of its own (/dev/null for
                // "no configuration"), the cache would land in a directory that is not the
                // user's.
                if (auto st = sys::Stat(configPath, configPath);
                    st ? st->type != sys::FileType::kRegular : sys::ErrnoOf(st.error()) != ENOENT)
                    cfg.CacheDir.clear();
                auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(),
                                                                std::chrono::seconds(2));
                auto st = cfg.LatestCached(ctx);
                cancel();
                if (st && st->Newer()) {
                    // An installation that a package manager owns is upgraded through it.
                    notice = "A newer vantyx CLI is available: " + st->CurrentVersion + " → " +
                             st->LatestVersion + ". " +
                             updater::howToUpdate(updater::managedInstall(cfg.Host, cfg.Env),
                                                  cfg.baseURL(), st->LatestVersion);
                }
            } catch (...) {
                // Every failure is silent: no notice. (An exception leaving a thread would
                // abort the process.)
                notice.clear();
            }
            state->Finish(std::move(notice));
        };
        start(std::move(check));
        s.updateCheck = std::move(state);
    } catch (...) {
        // No thread or no memory to be had: no check, no notice, and the command runs as it
        // would without one.
        s.updateCheck.reset();
    }
}

bool PrintUpdateNoticeIfAny(Session& s, base::Duration maxWait) {
    if (!s.updateCheck) return false;  // no check was started: nothing to wait for
    UpdateCheckState& st = *s.updateCheck;
    std::string notice;
    {
        std::unique_lock lock(st.mu);
        if (!st.cv.wait_for(lock, maxWait, [&] { return st.done; })) return true;
        notice = st.notice;
    }
    if (!notice.empty()) (void)s.io.Note(notice + "\n");
    return false;
}

}  // namespace cmd

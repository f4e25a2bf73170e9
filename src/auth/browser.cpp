#include "auth/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "sys/real.h"

namespace auth {
namespace {

using namespace std::chrono_literals;

// xdg-open and its kind hand the URL over and exit within a moment.
constexpr base::Duration kLauncherWait = 3s;

using Command = std::vector<std::string>;

std::vector<std::string_view> Split(std::string_view s, char sep, bool keep_empty) {
    std::vector<std::string_view> out;
    for (;;) {
        size_t i = s.find(sep);
        auto part = s.substr(0, i);
        if (keep_empty || !part.empty()) out.push_back(part);
        if (i == std::string_view::npos) return out;
        s.remove_prefix(i + 1);
    }
}

std::vector<Command> Commands(const sys::Env& env) {
    std::vector<Command> cmds;
    const std::string browser = env.Get("BROWSER");
    for (auto entry : Split(browser, ':', false)) {
        Command c;
        for (auto word : Split(entry, ' ', false)) c.emplace_back(word);
        if (!c.empty()) cmds.push_back(std::move(c));
    }
#if defined(__APPLE__)
    cmds.push_back({"open"});
#elif defined(_WIN32)
    cmds.push_back({"rundll32", "url.dll,FileProtocolHandler"});
#else
    cmds.push_back({"xdg-open"});
#endif
    return cmds;
}

base::Error ExecError(const std::string& name, std::string_view why) {
    return base::Error::New(fmt::format("exec: {}: {}", base::Quote(name), why));
}

// Empty when path is an executable file; otherwise why not.
std::string CheckExecutable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return sys::ErrnoError("stat", path, errno).Text();
    if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) return "permission denied";
    return "";
}

// Resolves name the way a shell would, but against env's PATH.
base::Result<std::string> LookPath(const sys::Env& env, const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (auto why = CheckExecutable(name); !why.empty()) return base::Fail(ExecError(name, why));
        return name;
    }
    const std::string dirs = env.Get("PATH");
    for (auto dir : Split(dirs, ':', true)) {
        std::string path = dir.empty() ? "./" + name : std::string(dir) + "/" + name;
        if (!CheckExecutable(path).empty()) continue;
        // A relative PATH entry would run whatever the current directory holds.
        if (path[0] != '/') {
            return base::Fail(
                ExecError(name, "cannot run executable found relative to current directory"));
        }
        return path;
    }
    return base::Fail(ExecError(name, "executable file not found in $PATH"));
}

struct ChildExit {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int status = 0;
};

// Starts the command with the URL as its last argument and standard streams on
// /dev/null, so the launcher cannot draw over the terminal.
base::Error Launch(const sys::Env& env, const Command& cmd, const std::string& url,
                   base::Duration wait) {
    auto path = LookPath(env, cmd[0]);
    if (!path) return path.error();

    std::vector<char*> argv;
    for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(url.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, path->c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return sys::ErrnoError("fork/exec", *path, rc);

    // The reaper outlives this call when the launcher keeps running (a browser started
    // directly), so that the child never lingers as a zombie.
    auto child = std::make_shared<ChildExit>();
    std::thread([pid, child] {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard<std::mutex> lock(child->mu);
            child->done = true;
            child->status = r == pid ? status : 0;
        }
        child->cv.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(child->mu);
    if (!child->cv.wait_for(lock, wait, [&] { return child->done; })) return {};
    int st = child->status;
    if (WIFEXITED(st) && WEXITSTATUS(st) != 0) {
        return base::Error::New(fmt::format("{}: exit status {}", cmd[0], WEXITSTATUS(st)));
    }
    if (WIFSIGNALED(st)) {
        return base::Error::New(fmt::format("{}: terminated by signal {}", cmd[0], WTERMSIG(st)));
    }
    return {};
}

}  // namespace

base::Error OpenURL(const sys::Env& env, const std::string& url, base::Duration wait) {
    base::Error first;
    for (const auto& cmd : Commands(env)) {
        auto err = Launch(env, cmd, url, wait);
        if (!err) return {};
        if (!first) first = err;
    }
    return first;
}

base::Error OpenURL(const sys::Env& env, const std::string& url) {
    return OpenURL(env, url, kLauncherWait);
}

base::Error SystemBrowser::Open(const std::string& url) {
    static const sys::RealEnv env;
    return OpenURL(env, url);
}

}  // namespace auth

/*
 * Starts a program through posix_spawn and reports how it ended if that happens within the given
 * time. StartAndWait hands the child's pid to a detached thread, which alone calls waitpid and
 * passes the status back through a ChildExit. The questions that concern Windows, a shell URL
 * handler and an Explorer parent, get fixed answers here.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sys/files.h"
#include "sys/process.h"

#if defined(__APPLE__)
#include <crt_externs.h>
#else
// <unistd.h> declares it only for _GNU_SOURCE, which not every C++ library defines.
extern "C" char** environ;
#endif

namespace sys {
namespace {

// The process's environment, handed to a child unchanged.
char** Environment() {
#if defined(__APPLE__)
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

// Shared by StartAndWait and its reaper thread; mu guards done and status, and status means
// something only once done is true.
struct ChildExit {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int status = 0;
};

}  // namespace

const char kListSeparator = ':';

bool HasDirSeparator(std::string_view name) {
    return name.find('/') != std::string_view::npos;
}

bool IsAbsolutePath(std::string_view path) {
    return !path.empty() && path[0] == '/';
}

std::vector<std::string> URLLauncher() {
#if defined(__APPLE__)
    return {"open"};
#else
    return {"xdg-open"};
#endif
}

base::Error OpenURLWithShell(const std::string&) {
    return base::Error::New("no shell URL handler on this system");
}

std::vector<std::string> ExecutableCandidates(const std::string& path, std::string_view) {
    return {path};
}

bool StartedByExplorer() {
    return false;
}

std::string WhyNotExecutable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ErrnoError("stat", path, errno).Text();
    // One execute bit is enough, whoever it belongs to: 0644 & 0111 is 0 and refused, 0700 & 0111
    // is 0100 and passes.
    if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) return "permission denied";
    return "";
}

base::Result<std::optional<ProcessEnd>> StartAndWait(const std::string& path,
                                                     const std::vector<std::string>& args,
                                                     base::Duration wait) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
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
    // The child would otherwise inherit the signals blocked in the calling thread and keep them
    // blocked across exec.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), Environment());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so rc is used and not errno.
    if (rc != 0) return base::Fail(ErrnoError("fork/exec", path, rc));

    // The reaper outlives this call when the program keeps running (a browser started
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
    // The predicate covers a child that ended before this wait began, as well as spurious
    // wake-ups. On a timeout the thread's own reference keeps the ChildExit alive.
    if (!child->cv.wait_for(lock, wait, [&] { return child->done; })) return std::nullopt;
    const int st = child->status;
    ProcessEnd end;
    // exit(3) gives exit_code 3 and signal 0; death by SIGTERM gives exit_code 0 and signal 15.
    if (WIFEXITED(st)) end.exit_code = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) end.signal = WTERMSIG(st);
    return end;
}

}  // namespace sys

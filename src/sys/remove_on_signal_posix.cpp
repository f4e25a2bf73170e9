#include "sys/remove_on_signal.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/path.h"
#include "sys/posix_fd.h"

namespace sys {
namespace {

// The handler may only use async-signal-safe calls, so the paths live in fixed buffers
// that are filled before the count announces them.
char g_paths[RemoveOnSignal::kMaxPaths][PATH_MAX];
std::atomic<int> g_count{0};

// A signal that comes while a file is being created (on any thread) must not end the
// process between the file's birth and its naming. The handler records the signal in
// g_dying and leaves the ending to the creator when one is at work; the creator looks at
// g_dying once it is done. Sequentially consistent order guarantees that one of the two
// sees the other.
std::atomic<bool> g_creating{false};
std::atomic<int> g_dying{0};

// Every signal whose default action ends the process and that comes from outside it
// (a user, the terminal, a timer, a limit); the faults of the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) are left to their own handling.
constexpr int kFixedSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
    SIGUSR1,   SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kMaxSignals = 64;
int g_signals[kMaxSignals];
int g_signalCount = 0;
struct sigaction g_previous[kMaxSignals];
bool g_installed[kMaxSignals] = {};

// The fixed signals, then the real-time ones (whose numbers the C library sets at run time).
void listSignals() {
    if (g_signalCount > 0) return;
    for (int s : kFixedSignals) g_signals[g_signalCount++] = s;
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX && g_signalCount < kMaxSignals; ++s)
        g_signals[g_signalCount++] = s;
#endif
}

[[noreturn]] void die(int sig) {
    const int n = g_count.load();
    for (int i = 0; i < n; ++i) ::unlink(g_paths[i]);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    // Unblocked and defaulted, the signal has ended the process by now.
    ::_exit(128 + sig);
}

void onSignal(int sig) {
    int none = 0;
    g_dying.compare_exchange_strong(none, sig);
    if (g_creating.load()) return;  // the creator ends the process when it is done
    // Blocked while its handler runs: the default action takes effect when
    // the handler returns, or at once in die() which unblocks it.
    die(g_dying.load());
}

}  // namespace

RemoveOnSignal::RemoveOnSignal() {
    g_count.store(0);
    g_dying.store(0);
    listSignals();
    for (int i = 0; i < g_signalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(g_signals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        for (int k = 0; k < g_signalCount; ++k) sigaddset(&sa.sa_mask, g_signals[k]);
        sa.sa_flags = SA_RESTART;
        g_installed[i] = ::sigaction(g_signals[i], &sa, &g_previous[i]) == 0;
    }
}

RemoveOnSignal::~RemoveOnSignal() {
    for (int i = 0; i < g_signalCount; ++i) {
        if (g_installed[i]) ::sigaction(g_signals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    g_count.store(0);
}

void RemoveOnSignal::Track(const std::string& path) {
    const int n = g_count.load();
    if (path.empty() || n >= kMaxPaths || path.size() >= PATH_MAX) return;
    std::memcpy(g_paths[n], path.c_str(), path.size() + 1);
    g_count.store(n + 1);
}

base::Result<TempFile> RemoveOnSignal::CreateTemp(const std::string& dir,
                                                  const std::string& prefix) {
    std::string path = base::JoinPath(dir, prefix + "XXXXXX");
    const int n = g_count.load();
    if (n >= kMaxPaths || path.size() >= PATH_MAX)
        return base::Fail(ErrnoError("open", path, ENAMETOOLONG));

    g_creating.store(true);
    if (int sig = g_dying.load()) die(sig);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);  // mode 0600, O_EXCL
    const int err = errno;
    if (fd >= 0) {
        std::memcpy(g_paths[n], path.c_str(), path.size() + 1);
        g_count.store(n + 1);
    }
    g_creating.store(false);
    if (int sig = g_dying.load()) die(sig);

    if (fd < 0) return base::Fail(ErrnoError("open", path, err));
    File file = FileAccess::Adopt(fd, path);
    return TempFile{std::move(path), std::move(file)};
}

}  // namespace sys

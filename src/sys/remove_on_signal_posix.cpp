#include "sys/remove_on_signal.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/path.h"
#include "sys/posix_fd.h"

namespace sys {

// The table of names. The handler may only use async-signal-safe calls, so the paths live
// in fixed buffers; a slot is claimed (kFilling), filled, and only then announced (kNamed).
struct TempNames {
    static constexpr int kSlots = 16;
    enum : int { kFree = 0, kFilling = 1, kNamed = 2 };
    static char paths[kSlots][PATH_MAX];
    static std::atomic<int> state[kSlots];

    static int Claim() {
        for (int i = 0; i < kSlots; ++i) {
            int free = kFree;
            if (state[i].compare_exchange_strong(free, kFilling)) return i;
        }
        return -1;
    }
    static void Name(TempName* name, int slot) {
        name->Forget();
        name->slot_ = slot;
    }
    static int SlotOf(const TempName& name) { return name.slot_; }
};

char TempNames::paths[kSlots][PATH_MAX];
std::atomic<int> TempNames::state[kSlots];

namespace {

// A file being created (on any thread) must not be left unnamed by the end of the
// process. An end that comes meanwhile is recorded in g_dying (a signal) or g_exiting and
// left to the creators, or waited for: each creator looks at both once it is done.
// Sequentially consistent order guarantees that one side sees the other.
std::atomic<int> g_creating{0};
std::atomic<int> g_dying{0};
std::atomic<bool> g_exiting{false};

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

// The fixed signals, then the real-time ones (whose numbers the C library sets at run
// time).
struct Signals {
    int list[kMaxSignals];
    int count = 0;
    Signals() {
        for (int s : kFixedSignals) list[count++] = s;
#ifdef SIGRTMIN
        for (int s = SIGRTMIN; s <= SIGRTMAX && count < kMaxSignals; ++s) list[count++] = s;
#endif
    }
};

const Signals& signals() {
    static const Signals s;
    return s;
}

void removeNamed() {
    for (int i = 0; i < TempNames::kSlots; ++i) {
        if (TempNames::state[i].load() == TempNames::kNamed) ::unlink(TempNames::paths[i]);
    }
}

[[noreturn]] void die(int sig) {
    removeNamed();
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
    if (g_creating.load() > 0) return;  // the last creator ends the process when it is done
    // Blocked while its handler runs: the default action takes effect when
    // the handler returns, or at once in die() which unblocks it.
    die(g_dying.load());
}

// From an ordinary thread: no file is created from now on, and one being created is
// waited for (briefly: creating a file in a local directory takes microseconds).
void stopCreating() {
    g_exiting.store(true);
    for (int i = 0; i < 2000 && g_creating.load() > 0; ++i) {
        struct timespec ms = {0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
}

void install(struct sigaction* previous, bool* installed) {
    const Signals& sigs = signals();
    for (int i = 0; i < sigs.count; ++i) {
        installed[i] = false;
        struct sigaction current {};
        if (::sigaction(sigs.list[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        for (int k = 0; k < sigs.count; ++k) sigaddset(&sa.sa_mask, sigs.list[k]);
        sa.sa_flags = SA_RESTART;
        installed[i] = ::sigaction(sigs.list[i], &sa, &previous[i]) == 0;
    }
}

struct sigaction g_previous[kMaxSignals];
bool g_installed[kMaxSignals] = {};

// Like Go's os.CreateTemp: a decimal random part, so names are not guessable in advance.
std::string randomPart() {
    thread_local std::mt19937 rng(std::random_device{}());
    return std::to_string(static_cast<uint32_t>(rng()));
}

}  // namespace

void TempName::Forget() {
    if (slot_ >= 0) TempNames::state[slot_].store(TempNames::kFree);
    slot_ = -1;
}

base::Result<TempFile> CreateTemp(const std::string& dir, std::string_view prefix,
                                  std::string_view suffix) {
    const std::string stem = base::JoinPath(dir, std::string(prefix));
    std::string path = stem + "0" + std::string(suffix);

    g_creating.fetch_add(1);
    // Ends the creation: the process dies here when a signal came meanwhile.
    auto done = [](int slot) {
        if (slot >= 0 && TempNames::state[slot].load() == TempNames::kFilling)
            TempNames::state[slot].store(TempNames::kFree);
        if (g_creating.fetch_sub(1) == 1) {
            if (int sig = g_dying.load()) die(sig);
        }
    };
    if (g_exiting.load() || g_dying.load()) {
        done(-1);
        return base::Fail(ErrnoError("open", path, EINTR));
    }
    const int slot = TempNames::Claim();
    if (slot < 0 || path.size() + 10 >= PATH_MAX) {
        done(slot);
        return base::Fail(ErrnoError("open", path, slot < 0 ? EMFILE : ENAMETOOLONG));
    }
    int fd = -1;
    int err = 0;
    for (int attempt = 0;; ++attempt) {
        path = stem + randomPart() + std::string(suffix);
        // 0600 from the start: nothing is ever readable by others, whatever the umask.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        err = errno;
        if (fd >= 0 || err != EEXIST || attempt >= 10000) break;
    }
    if (fd >= 0) {
        std::memcpy(TempNames::paths[slot], path.c_str(), path.size() + 1);
        TempNames::state[slot].store(TempNames::kNamed);
    }
    done(slot);
    if (fd < 0) return base::Fail(ErrnoError("open", path, err));
    TempFile t{path, FileAccess::Adopt(fd, path), TempName()};
    TempNames::Name(&t.name, slot);
    return t;
}

void RemoveTempsWhenKilled() {
    struct sigaction previous[kMaxSignals];
    bool installed[kMaxSignals];
    install(previous, installed);
}

void ExitRemovingTemps(int code) {
    stopCreating();
    removeNamed();
    std::_Exit(code);
}

void EndBySignalRemovingTemps(int sig) {
    stopCreating();
    die(sig);
}

RemoveOnSignal::RemoveOnSignal() {
    install(g_previous, g_installed);
}

RemoveOnSignal::~RemoveOnSignal() {
    for (auto& n : names_) n.Forget();
    const Signals& sigs = signals();
    for (int i = 0; i < sigs.count; ++i) {
        if (g_installed[i]) ::sigaction(sigs.list[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

void RemoveOnSignal::Track(const std::string& path) {
    if (path.empty() || count_ >= kMaxPaths || path.size() >= PATH_MAX) return;
    const int slot = TempNames::Claim();
    if (slot < 0) return;
    std::memcpy(TempNames::paths[slot], path.c_str(), path.size() + 1);
    TempNames::state[slot].store(TempNames::kNamed);
    TempNames::Name(&names_[count_++], slot);
}

}  // namespace sys

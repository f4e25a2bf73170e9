#include "sys/remove_on_signal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace sys {
namespace {

// The handler may only use async-signal-safe calls, so the paths live in fixed buffers
// that are filled before the count announces them.
char g_paths[RemoveOnSignal::kMaxPaths][PATH_MAX];
std::atomic<int> g_count{0};

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction g_previous[2];
bool g_installed[2] = {false, false};

void onSignal(int sig) {
    const int n = g_count.load();
    for (int i = 0; i < n; ++i) ::unlink(g_paths[i]);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    // Blocked while its handler runs: the raise takes effect when the handler returns.
    ::raise(sig);
}

}  // namespace

RemoveOnSignal::RemoveOnSignal() {
    g_count.store(0);
    for (int i = 0; i < 2; ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        for (int s : kSignals) sigaddset(&sa.sa_mask, s);
        sa.sa_flags = SA_RESTART;
        g_installed[i] = ::sigaction(kSignals[i], &sa, &g_previous[i]) == 0;
    }
}

RemoveOnSignal::~RemoveOnSignal() {
    for (int i = 0; i < 2; ++i) {
        if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    g_count.store(0);
}

void RemoveOnSignal::Add(const std::string& path) {
    const int n = g_count.load();
    if (n >= kMaxPaths || path.size() >= PATH_MAX) return;
    std::memcpy(g_paths[n], path.c_str(), path.size() + 1);
    g_count.store(n + 1);
}

}  // namespace sys

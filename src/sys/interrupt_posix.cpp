#include "sys/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace sys {
namespace {

// The handler may only do async-signal-safe things: it writes one byte into a pipe that
// a watching thread reads. The pipe lives as long as the process, so a handler running on
// another thread never writes into a descriptor that was closed and reused meanwhile.
int g_pipe[2] = {-1, -1};

constexpr char kInterrupt = 'i';
constexpr char kQuit = 'q';

bool openPipe() {
    static const bool ok = [] {
        if (::pipe(g_pipe) != 0) return false;
        for (int fd : g_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // A full pipe must never block the handler.
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
        return true;
    }();
    return ok;
}

void onSigint(int) {
    const int saved = errno;
    const char c = kInterrupt;
    ssize_t n = ::write(g_pipe[1], &c, 1);
    (void)n;
    errno = saved;
}

class SigintWatch final : public InterruptWatch {
  public:
    SigintWatch(std::atomic<bool>& interrupted, std::function<void()> on_interrupt) {
        struct sigaction current {};
        if (!openPipe() || ::sigaction(SIGINT, nullptr, &current) != 0) return;
        if (current.sa_handler == SIG_IGN) return;  // keep an inherited "ignore"
        drain();
        thread_ = std::thread([&interrupted, cb = std::move(on_interrupt)] {
            bool fired = false;
            for (;;) {
                char c = 0;
                ssize_t n = ::read(g_pipe[0], &c, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || c == kQuit) return;
                if (!fired) {
                    fired = true;
                    interrupted.store(true);
                    cb();
                }
            }
        });
        struct sigaction sa {};
        sa.sa_handler = onSigint;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        installed_ = ::sigaction(SIGINT, &sa, &previous_) == 0;
    }

    ~SigintWatch() override {
        if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
        if (thread_.joinable()) {
            const char c = kQuit;
            while (::write(g_pipe[1], &c, 1) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
    }

  private:
    // Bytes left from an earlier watch.
    static void drain() {
        pollfd p{g_pipe[0], POLLIN, 0};
        char buf[64];
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
            if (::read(g_pipe[0], buf, sizeof buf) <= 0) break;
        }
    }

    std::thread thread_;
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace

std::unique_ptr<InterruptWatch> SigintInterrupts::Watch(std::function<void()> on_interrupt) {
    return std::make_unique<SigintWatch>(interrupted_, std::move(on_interrupt));
}

}  // namespace sys

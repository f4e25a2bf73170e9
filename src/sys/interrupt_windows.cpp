#include <windows.h>

#include <thread>

#include "sys/interrupt.h"

// Ctrl-C and Ctrl-Break reach a console program as control events, each handled on a
// thread the system starts. The handler only sets an event; a watching thread of ours
// runs the callback.

namespace sys {
namespace {

HANDLE g_event = nullptr;  // lives as long as the process, like the POSIX pipe

BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    ::SetEvent(g_event);
    return TRUE;
}

class ConsoleWatch final : public InterruptWatch {
  public:
    ConsoleWatch(std::atomic<bool>& interrupted, std::function<void()> on_interrupt) {
        static const bool ok = [] {
            g_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
            return g_event != nullptr;
        }();
        quit_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!ok || quit_ == nullptr) return;
        ::ResetEvent(g_event);  // left from an earlier watch
        thread_ = std::thread([this, &interrupted, cb = std::move(on_interrupt)] {
            HANDLE events[2] = {quit_, g_event};
            if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
            interrupted.store(true);
            cb();
        });
        installed_ = ::SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    }

    ~ConsoleWatch() override {
        if (installed_) ::SetConsoleCtrlHandler(OnControl, FALSE);
        if (thread_.joinable()) {
            ::SetEvent(quit_);
            thread_.join();
        }
        if (quit_ != nullptr) ::CloseHandle(quit_);
    }

  private:
    HANDLE quit_ = nullptr;
    std::thread thread_;
    bool installed_ = false;
};

}  // namespace

std::unique_ptr<InterruptWatch> SigintInterrupts::Watch(std::function<void()> on_interrupt) {
    return std::make_unique<ConsoleWatch>(interrupted_, std::move(on_interrupt));
}

}  // namespace sys

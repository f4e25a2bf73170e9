#include "sys/real.h"

namespace sys {

std::string RealHost::AccountHome() const {
    return sys::AccountHome();
}

base::Result<std::string> RealHost::ExecutablePath() const {
    return sys::ExecutablePath();
}

std::chrono::system_clock::time_point RealClock::Now() const {
    return std::chrono::system_clock::now();
}

bool RealClock::Sleep(const base::Context& ctx, base::Duration d) {
    if (d <= base::Duration::zero()) return ctx.Done();
    return ctx.Wait(d);
}

}  // namespace sys

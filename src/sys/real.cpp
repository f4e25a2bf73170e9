/*
 * Connects the stream, clock and host interfaces to the real system. FdOut and FdIn work on a bare
 * descriptor number; their own loops retry a call interrupted by a signal and return other
 * failures as errors naming the stream. RealHost forwards to the free functions of sys.
 */
#include "sys/real.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "sys/posix_fd.h"
#include "sys/process.h"

namespace sys {

base::Error FdOut::Write(std::string_view data) {
    while (!data.empty()) {
        // Windows writes at most 4 GiB at once.
        ssize_t n = ::write(fd_, data.data(), std::min<size_t>(data.size(), 1u << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoError("write", fd_ == 1 ? "/dev/stdout" : "/dev/stderr",
                              DescriptorErrno(fd_));
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

bool FdOut::IsTerminal() const {
    return IsCharDevice(fd_);
}

Line FdIn::ReadLine() {
    if (std::optional<Line> typed = ReadConsoleLine(fd_)) return *std::move(typed);
    Line line;
    char c;
    for (;;) {
        // One byte at a time, so that nothing after the newline is taken from the descriptor and a
        // later ReadAll still gets it.
        ssize_t n = ::read(fd_, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            line.err = ErrnoError("read", "/dev/stdin", DescriptorErrno(fd_));
            return line;
        }
        if (n == 0) {
            // Text read before the end stays in the line: "abc" without a newline comes back with
            // eof set.
            line.eof = true;
            return line;
        }
        line.text += c;
        if (c == '\n') return line;
    }
}

Input FdIn::ReadAll(size_t max_bytes) {
    return ReadFdLimited(fd_, max_bytes, "/dev/stdin");
}

bool FdIn::IsTerminal() const {
    return IsCharDevice(fd_);
}

std::string RealHost::AccountHome() const {
    // Without the qualifier the name would find this method and recurse.
    return sys::AccountHome();
}

base::Result<std::string> RealHost::ExecutablePath() const {
    return sys::ExecutablePath();
}

bool RealHost::StartedByExplorer() const {
    return sys::StartedByExplorer();
}

std::string RealHost::SystemRoot() const {
    return sys::kSystemRoot;
}

std::chrono::system_clock::time_point RealClock::Now() const {
    return std::chrono::system_clock::now();
}

base::SteadyTime RealClock::SteadyNow() const {
    return base::SteadyClock::now();
}

bool RealClock::Sleep(const base::Context& ctx, base::Duration d) {
    // With nothing to wait for, only the context's state is reported.
    if (d <= base::Duration::zero()) return ctx.Done();
    return ctx.Wait(d);
}

}  // namespace sys

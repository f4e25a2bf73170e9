// The entry point: wires the real seams, runs the command line, prints the update
// notice and the error (if any), and exits with the mapped code.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "auth/browser.h"
#include "cmd/root.h"
#include "sys/interrupt.h"
#include "sys/real.h"

// In sanitizer builds: OpenSSL (loaded with libcurl) keeps global allocations that a
// request abandoned at exit (a completion past its budget) never frees; they are not ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\n";
}
// A suppressed leak is no finding: no "Suppressions used" table on stderr, whose bytes
// callers compare.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace {

// A standard descriptor that was closed at start would be taken by the next file or
// socket opened (libcurl opens a socket pair), and output meant for the terminal would
// go there. Hold each closed one with /dev/null opened the wrong way round, so that our
// own writes to 1 and 2 (and reads from 0) still fail with "bad file descriptor".
void occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) ::close(got);  // lower ones are open: cannot happen
    }
}

}  // namespace

int main(int argc, char** argv) {
    occupyClosedStandardDescriptors();
    sys::FdIn in(0);
    sys::FdOut out(1);
    sys::FdOut err(2);
    sys::RealEnv env;
    sys::RealClock clock;
    sys::RealWorkdir wd(&env);
    auth::SystemBrowser browser;
    sys::SigintInterrupts interrupts;
    cmd::Session session(sys::System{&in, &out, &err, &env, &clock, &wd, &browser});
    session.interrupts = &interrupts;

    std::vector<std::string> args(argv + 1, argv + argc);
    base::Error e = cmd::Execute(session, args);
    // A command stopped by Ctrl-C has tidied up; end as an interrupted program does.
    if (interrupts.Interrupted()) sys::SigintInterrupts::Reraise();
    const bool checkStillRunning =
        cmd::PrintUpdateNoticeIfAny(session, std::chrono::milliseconds(500));
    int code = 0;
    if (e) {
        (void)err.Write(e.Text() + "\n");
        code = cmd::ExitCode(e);
    }
    if (checkStillRunning) {
        // The abandoned check still uses the seams above: end without unwinding them.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}

// The entry point: wires the real seams, runs the command line, prints the update
// notice and the error (if any), and exits with the mapped code.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "auth/browser.h"
#include "cmd/root.h"
#include "sys/interrupt.h"
#include "sys/real.h"
#include "sys/remove_on_signal.h"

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

int main(int argc, char** argv) {
    // Before any thread: Ctrl-C or SIGTERM during a save leaves no temporary file.
    sys::RemoveTempsWhenKilled();
    sys::OccupyClosedStandardStreams();
    sys::FdIn in(0);
    sys::FdOut out(1);
    sys::FdOut err(2);
    sys::RealEnv env;
    sys::RealClock clock;
    sys::RealWorkdir wd(env);
    auth::SystemBrowser browser(env);
    sys::RealHost host;
    sys::RealAtomicWriter files;
    sys::SigintInterrupts interrupts;
    cmd::Session session(
        sys::System{in, out, err, env, clock, wd, browser, host, interrupts, files});

    if (cmd::RefuseExplorerStart(session)) return 1;
    base::Error e;
    bool checkStillRunning = false;
    int code = 0;
    try {
        std::vector<std::string> args = sys::ProgramArguments(argc, argv);
        e = cmd::Execute(session, args);
        // A command stopped by Ctrl-C has tidied up; end as an interrupted program does.
        if (interrupts.Interrupted()) sys::SigintInterrupts::Reraise();
        checkStillRunning = cmd::PrintUpdateNoticeIfAny(session, std::chrono::milliseconds(500));
        if (e) {
            code = cmd::ExitCode(e);
            (void)session.io.Error(e.Text() + "\n");
        }
    } catch (const std::bad_alloc&) {
        // The last resort (commands report it as an error themselves): a message that needs
        // no memory, and no abort, whose core dump would hold the token.
        (void)session.io.Error("out of memory\n");
        std::fflush(nullptr);
        sys::ExitRemovingTemps(1);
    }
    if (checkStillRunning) {
        // The abandoned check still uses the seams above: end without unwinding them, and
        // without the temporary file of a cache write it may be in the middle of.
        std::fflush(nullptr);
        sys::ExitRemovingTemps(code);
    }
    return code;
}

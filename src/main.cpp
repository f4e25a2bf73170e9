// The entry point: wires the real seams and hands them to cmd::Main, which runs the
// command line and says how the run ended.
#include <cstdio>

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

    const cmd::Ending end = cmd::Main(session, argc, argv);
    if (end.seamsInUse) {
        // A task (the abandoned update check) still uses the seams above: end without
        // unwinding them, and without the temporary file of a cache write it may be in the
        // middle of.
        std::fflush(nullptr);
        sys::ExitRemovingTemps(end.code);
    }
    return end.code;
}

// Preloaded into vantyx by the tests of interrupted saves: every fsync of a regular file
// first says "fsync held" on standard error, then waits VANTYX_E2E_FSYNC_HOLD_MS
// milliseconds. A save thus stops at a known point with its temporary file written,
// for as long as a test needs to send a signal or let the run end.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const char* hold = getenv("VANTYX_E2E_FSYNC_HOLD_MS");
    struct stat st;
    if (hold && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        static const char said[] = "fsync held\n";
        ssize_t n = write(2, said, sizeof said - 1);
        (void)n;
        long ms = atol(hold);
        struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    return real(fd);
}

/*
 * Reports the four features as present on POSIX systems.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "testing/special_files.h"

namespace testkit {

const bool kFileModes = true;
const bool kSymlinks = true;
const bool kFifos = true;
const bool kAnyByteNames = true;

unsigned CurrentUmask() {
    // umask(2) tells the old mask only by setting another, so the second call puts it back.
    mode_t old = ::umask(022);
    ::umask(old);
    return static_cast<unsigned>(old);
}

bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace testkit

/*
 * Turns the build-time macros into constants, joins them into one display line, and passes on the
 * target platform names from sys.
 */
#include "version/version.h"

#include "sys/platform.h"

namespace version {

const char* const Version = VANTYX_VERSION;
const char* const Commit = VANTYX_COMMIT;
const char* const Date = VANTYX_DATE;

std::string String() {
    return std::string("vantyx ") + Version + " (" + Commit + ", " + Date + ")";
}

const char* OS() {
    return sys::TargetOS();
}

const char* Arch() {
    return sys::TargetArch();
}

}  // namespace version

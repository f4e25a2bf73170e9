/*
 * Reports the four features as absent, so that MakeFifo fails without looking at its path.
 */
#include "testing/special_files.h"

namespace testkit {

const bool kFileModes = false;
const bool kSymlinks = false;
const bool kFifos = false;
const bool kAnyByteNames = false;

unsigned CurrentUmask() {
    return 0;
}

bool MakeFifo(const std::string&) {
    return false;
}

}  // namespace testkit

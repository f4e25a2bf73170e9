// The release keys, in an object of their own: a test executable can bring its own keys
// the way it brings its own build strings.
#include <sstream>

#include "version/version.h"

namespace version {

std::vector<std::string> ReleaseKeys() {
    std::vector<std::string> keys;
    std::istringstream in(VANTYX_RELEASE_KEYS);
    for (std::string k; in >> k;) keys.push_back(k);
    return keys;
}

}  // namespace version

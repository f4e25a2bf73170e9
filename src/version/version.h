#pragma once
// Build strings, set when the executable is built (CMake cache variables VANTYX_VERSION,
// VANTYX_COMMIT and VANTYX_DATE), and the release keys (VANTYX_RELEASE_KEYS).

#include <string>
#include <vector>

namespace version {

extern const char* const Version;  // "26.04.6", or "dev" for a development build
extern const char* const Commit;   // short source revision
extern const char* const Date;     // build time, RFC 3339 UTC

// "vantyx 26.04.6 (46295a9, 2026-04-18T14:41:48Z)"
std::string String();

// The minisign public keys (base64) that `upgrade` trusts to sign a release's
// checksums.txt; none in a build made without keys.
std::vector<std::string> ReleaseKeys();

// Short names fixed at build time, as in the release asset names: "linux", "amd64".
const char* OS();
const char* Arch();

}  // namespace version

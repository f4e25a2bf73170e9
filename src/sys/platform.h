#pragma once
// The system and processor this build runs on, in Go's names ("linux", "windows";
// "amd64", "arm64"), and where its shared libraries and CA bundles are.

#include <span>

namespace sys {

const char* TargetOS();
const char* TargetArch();

// A shared library that the development build opens at run time, and the package that
// installs it, which the messages name when it is missing or too old.
struct SharedLibrary {
    const char* file;
    const char* package;
};
extern const SharedLibrary kLibcurl;
extern const SharedLibrary kLibarchive;

// The CA bundle files of the system, in the order Go looks for them: those of the common
// Linux distributions; on macOS the one file the system keeps (its other roots are in the
// Keychain, which is not read).
extern const std::span<const char* const> kSystemCaBundles;

}  // namespace sys

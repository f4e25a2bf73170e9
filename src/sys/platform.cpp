/*
 * Settles at compile time, from the compiler's predefined macros, which system and processor
 * names, CA bundle paths and library names the program carries. Nothing is probed at run time, so
 * a listed file or library may be absent on the machine.
 */
#include "sys/platform.h"

namespace sys {

const char* TargetOS() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(__linux__)
    return "linux";
#elif defined(__FreeBSD__)
    return "freebsd";
#else
    return "unknown";
#endif
}

const char* TargetArch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    return "386";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

namespace {
#if defined(__APPLE__)
const char* const kBundles[] = {"/etc/ssl/cert.pem"};
#else
// Windows builds take this branch as well, since only macOS is told apart.
const char* const kBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                  // Alpine
};
#endif
}  // namespace

// The span only points at kBundles, which must therefore keep static storage. The extern
// declaration in the header gives this const external linkage.
const std::span<const char* const> kSystemCaBundles = kBundles;

#if defined(__APPLE__)
// Homebrew's.
const SharedLibrary kLibcurl = {"libcurl.4.dylib", "curl"};
const SharedLibrary kLibarchive = {"libarchive.13.dylib", "libarchive"};
#else
// Debian's and Ubuntu's.
const SharedLibrary kLibcurl = {"libcurl.so.4", "libcurl4"};
const SharedLibrary kLibarchive = {"libarchive.so.13", "libarchive13"};
#endif

}  // namespace sys

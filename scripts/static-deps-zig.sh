# shellcheck shell=sh disable=SC2154,SC2034 # variables set and read by build-static-deps.sh
# Sourced by build-static-deps.sh for its Zig modes, which build every library of the
# executable with the Zig toolchain (scripts/install-zig.sh: clang 16 and libc++ 16):
#
#   darwin-x86_64, darwin-arm64  one slice of the macOS executable (macOS 11.0 and newer)
#   zig-linux                    the same libraries for x86_64 Linux (glibc 2.36), so that
#                                the whole test suite runs on a build of the macOS toolchain
#
# <cache dir>/<mode>/prefix then holds libz, libssl and libcrypto, libcurl, libarchive and
# libyaml-cpp (static), their headers, nlohmann/json and fmt linked from the build machine,
# and LIBS. The toolchain itself is installed into <cache dir>/zig.
#
# Every library comes from the newest source package that Debian serves, as for Linux; zlib
# and OpenSSL are built by the functions of scripts/static-deps-common.sh that the Linux and
# Windows builds use.

zig_self=$(dirname "$self")/static-deps-zig.sh

zig_setup() {
    zig_bin=$("$(dirname "$self")/install-zig.sh" "$cache/zig")
    case $target in
        darwin-x86_64)
            zig_target=x86_64-macos.11.0 zig_host=x86_64-apple-darwin
            ossl_target=darwin64-x86_64-cc
            ;;
        darwin-arm64)
            zig_target=aarch64-macos.11.0 zig_host=aarch64-apple-darwin
            ossl_target=darwin64-arm64-cc
            ;;
        zig-linux)
            zig_target=x86_64-linux-gnu.2.36 zig_host=x86_64-pc-linux-gnu
            ossl_target=linux-x86_64
            ;;
    esac
    w=$zig_bin/$zig_target
    # yaml-cpp's CMake build reads these (cmake/zig.cmake).
    toolchain_file=$(dirname "$self")/../cmake/zig.cmake
    export VANTYX_ZIG_TARGET="$zig_target" VANTYX_ZIG_BIN="$zig_bin"
    zlib_src=$(newest_source zlib)
    ossl_src=$(newest_source openssl)
    script_sum=$(cat "$self" "$zig_self" "$common_self" | sha256sum | cut -d' ' -f1)
    # What each library's configure probes: the toolchain and the libraries built before it.
    deps_versions="zig=$(cat "$cache/zig/.stamp") $(sha256sum "$toolchain_file" | cut -d' ' -f1) \
$zlib_src $ossl_src"
    host_opts="--host=$zig_host CC=$w/cc CXX=$w/c++ AR=$w/ar RANLIB=$w/ranlib \
CPPFLAGS=-I$prefix/include LDFLAGS=-L$prefix/lib"
}

# ---- libcurl and libarchive: the Linux build's functions, adapted ----------------------------

adapt_curl() {
    case $target in darwin-*) ;; *) return 0 ;; esac
    # On macOS libcurl calls SCDynamicStoreCopyProxies before resolving an IPv4 literal, so
    # that the system synthesises its NAT64 address on IPv6-only networks, and configure
    # links the CoreFoundation and SystemConfiguration frameworks for it. Zig has neither
    # framework: the call is left out, so an IPv4 literal is not reachable through NAT64.
    sed -i '/define CURL_OSX_CALL_COPYPROXIES/d' "$1/lib/curl_setup.h"
    sed -i 's/ -framework CoreFoundation -framework SystemConfiguration//' \
        "$1/m4/curl-sysconfig.m4" "$1/configure"
}

adapt_libarchive() {
    case $target in darwin-*) ;; *) return 0 ;; esac
    # On macOS the AES and HMAC of encrypted zips come from CommonCrypto, whose headers Zig
    # does not have: libarchive's stubs are used, so encrypted zips are refused, as in the
    # Linux build (no crypto library there either). The digests probe for it in configure.
    sed -i '/define ARCHIVE_CRYPTOR_USE_Apple_CommonCrypto/d' \
        "$1/libarchive/archive_cryptor_private.h"
    sed -i '/define ARCHIVE_HMAC_USE_Apple_CommonCrypto/d' "$1/libarchive/archive_hmac_private.h"
}

# ---- all -----------------------------------------------------------------------------------

zig_build_all() {
    build zlib zlib
    build openssl "$ossl_src"

    # As for Linux, with the name resolution of the system's getaddrinfo on curl's resolver
    # thread (c-ares would not know macOS's per-domain resolvers).
    # shellcheck disable=SC2086 # options, one a word
    build curl curl \
        --with-openssl="$prefix" --with-zlib="$prefix" --disable-ares --enable-threaded-resolver \
        --enable-ipv6 --without-ca-bundle --without-ca-path --without-ca-fallback \
        --disable-openssl-auto-load-config \
        $curl_cuts

    # copyfile(3) would be used to archive macOS metadata, through paths.h, which Zig's
    # headers do not have; vantyx never archives files from disk.
    # shellcheck disable=SC2086 # options, one a word
    build libarchive libarchive $archive_cuts ac_cv_header_copyfile_h=no

    build yaml-cpp yaml-cpp

    for d in nlohmann fmt; do
        [ -d "/usr/include/$d" ] || die "/usr/include/$d not found; run scripts/install-deps.sh"
        ln -sfn "/usr/include/$d" "$prefix/include/$d"
    done

    libs="$prefix/lib/libssl.a
$prefix/lib/libcrypto.a
$prefix/lib/libz.a"
    if [ "$target" = zig-linux ]; then
        libs="$libs
-lpthread
-ldl"
    fi
}

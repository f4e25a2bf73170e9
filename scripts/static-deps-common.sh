# shellcheck shell=sh disable=SC2154,SC2034 # variables set and read by build-static-deps.sh
# Sourced by build-static-deps.sh in every mode: the builders of zlib, OpenSSL and c-ares,
# the libraries below libcurl and libarchive. They run the tools of the folder w (cc, c++,
# ar, ranlib: the Zig toolchain's wrappers, or links to GCC's or MinGW-w64's tools) for the
# host zig_host (an autoconf triplet) and OpenSSL's target ossl_target.

common_self=$(dirname "$self")/static-deps-common.sh

# ---- zlib ----------------------------------------------------------------------------------

prepare_zlib() { :; }

configure_zlib() {
    # zlib's own configure script, which takes none of autoconf's options.
    (cd "$1" && run "$log" env CHOST="$zig_host" CC="$w/cc" AR="$w/ar" RANLIB="$w/ranlib" \
        CFLAGS=-O2 ./configure --static --prefix="$prefix")
}

build_zlib() {
    # For a Darwin host the configure script sets AR to Apple's libtool (ARFLAGS -o), which
    # is not here: the archive is made by Zig's ar (and indexed by its ranlib: the build
    # machine's would rewrite it in a format Zig's Mach-O linker does not read).
    set -- "$1" AR="$w/ar" ARFLAGS=rc RANLIB="$w/ranlib"
    run "$log" make -C "$@" -j"$jobs" libz.a
    run "$log" make -C "$@" install
}

# ---- OpenSSL -------------------------------------------------------------------------------

prepare_openssl() { :; }

configure_openssl() {
    dir=$1
    # Only the libraries, with what libcurl and the certificate checks use: no engines or
    # loadable modules (a static process loads none), no legacy provider.
    extra=""
    # macOS's random source would be CommonCrypto's CCRandomGenerateBytes, whose header
    # Zig does not have; getentropy(2), which macOS 10.12 and newer have, is used instead.
    case $target in darwin-*) extra=-DOPENSSL_NO_APPLE_CRYPTO_RANDOM ;; esac
    # The configuration directory is compiled in but never read: libcurl is built not to
    # load the configuration file, and the client names its CA bundle itself.
    # shellcheck disable=SC2086 # one option a word
    (cd "$dir" && run "$log" ./Configure "$ossl_target" no-shared no-tests no-module \
        no-engine no-dso no-legacy no-comp no-ui-console \
        --prefix="$prefix" --libdir=lib --openssldir=/etc/ssl \
        CC="$w/cc" AR="$w/ar" RANLIB="$w/ranlib" -O2 $extra)
}

build_openssl() {
    run "$log" make -C "$1" -j"$jobs" build_libs
    run "$log" make -C "$1" install_dev
}

# ---- c-ares (Linux) --------------------------------------------------------------------------

prepare_c_ares() { :; }
configure_c_ares() { autoconf_configure "$@"; }

build_c_ares() {
    # Only the library: not the adig and ahost tools.
    run "$log" make -C "$1/src/lib" -j"$jobs"
    run "$log" make -C "$1/src/lib" install
    run "$log" make -C "$1/include" install
    run "$log" make -C "$1" install-pkgconfigDATA
}

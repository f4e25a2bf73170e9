#!/bin/sh
# build-static-deps.sh <cache dir> [linux|windows|darwin-x86_64|darwin-arm64|zig-linux]: builds
# every library that a release executable links, from Debian's source packages, each of the
# newest version that the machine's Debian sources serve (security and updates suites
# included), so that the release carries Debian's patches and every security fix Debian
# has published. No installed -dev package is linked; the development build links those.
#
# linux (the default): on success <cache dir>/prefix holds lib/libcurl.a, lib/libarchive.a,
# lib/libssl.a and lib/libcrypto.a (OpenSSL), lib/libcares.a, lib/libz.a, lib/libyaml-cpp.a
# and lib/libsodium.a, their headers under include/, lib/pkgconfig, and LIBS: one item a
# line, what the final link needs after libcurl.a and libarchive.a (OpenSSL, c-ares and
# zlib, then system libraries).
#
# windows: the same for vantyx.exe in <cache dir>/windows/prefix, cross-compiled with
# MinGW-w64: libcurl on Schannel (the Windows certificate store, no OpenSSL) and the
# system resolver, libarchive, and yaml-cpp, all on zlib built with MinGW-w64; include/ also
# links the header-only nlohmann/json and fmt of the build machine. LIBS then names that
# zlib and the Windows system libraries.
#
# Every prefix also holds VERSIONS: "<library> <source package> <version>" a line, what was
# linked (scripts/check-lib-versions.sh compares it with what Debian serves; make-sbom.py
# lists it).
#
# darwin-x86_64, darwin-arm64 and zig-linux: zlib, OpenSSL, libcurl, libarchive and yaml-cpp
# built by the Zig toolchain (clang and libc++) for one macOS slice, or for x86_64 Linux,
# into <cache dir>/<mode>/prefix; see scripts/static-deps-zig.sh.
#
# The sources are fetched by `apt-get source` through a private apt configuration under
# <cache dir>/apt, derived from the machine's own sources with deb-src in place of deb; the
# machine's apt configuration and package lists are never written. `dpkg-source -x` checks
# the .dsc checksums and applies Debian's patches.
#
# The source indexes are refreshed when they are more than an hour old (VANTYX_APT_MAX_AGE,
# in seconds), so that "newest" means newest now. A second run with the same versions and
# this same script does nothing. Progress goes to stderr, build output to <cache dir>/log.
set -eu

usage="usage: build-static-deps.sh <cache dir> [linux|windows|darwin-x86_64|darwin-arm64|zig-linux]"
cache=${1:?$usage}
target=${2:-linux}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
self=$(readlink -f "$0")
# Sources and the apt configuration are shared; each target has its own prefix, build
# trees and logs.
case $target in
    linux) work=$cache ;;
    windows) work=$cache/windows ;;
    darwin-x86_64 | darwin-arm64 | zig-linux) work=$cache/$target ;;
    *)
        echo "build-static-deps: unknown target $target; $usage" >&2
        exit 2
        ;;
esac
prefix=$work/prefix
jobs=$(nproc)

# Two builds sharing the cache would overwrite each other's trees: the second one waits.
exec 9>"$cache/.lock"
flock 9

say() { echo "build-static-deps: $*" >&2; }
die() {
    say "$*"
    exit 1
}

# run <log> <command...>: runs a build step with its output in <log>; shows the tail on failure.
run() {
    log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        say "failed: $*"
        tail -n 40 "$log" >&2
        die "full log: $log"
    fi
}

# newest_source <source package>: "<source package> <version>", the newest version of it that
# the private source indexes list.
newest_source() {
    prepare_apt
    newest=""
    for v in $(apt_with apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u); do
        if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
    done
    [ -n "$newest" ] || die "Debian's sources serve no $1 source package"
    echo "$1 $newest"
}

# tools_dir <dir> <compiler> <c++ compiler> <ar> <ranlib>: a folder of cc, c++, ar and ranlib
# links to the given tools, in the shape of the Zig toolchain's wrappers (w), so that the
# zlib and OpenSSL builders of scripts/static-deps-zig.sh serve every mode.
tools_dir() {
    mkdir -p "$1"
    for pair in "cc $2" "c++ $3" "ar $4" "ranlib $5"; do
        tool=$(command -v "${pair#* }") || die "${pair#* } not found; run scripts/install-deps.sh"
        ln -sfn "$tool" "$1/${pair% *}"
    done
}

mingw=x86_64-w64-mingw32
toolchain_file=$(dirname "$self")/../cmake/mingw-w64.cmake

# What a built library depends on besides its own source: this script (its configure options)
# and the versions of the libraries (and for Windows the compilers) its configure probes.
# The Zig modes add their own script and toolchain (zig_setup, below), so that changing
# them rebuilds none of the Linux and Windows libraries.
script_sum=$(sha256sum "$self" | cut -d' ' -f1)
# >>> own cache key: libsodium
# The lines between two such marks are no part of the key of the other libraries (the
# script's sum leaves them out); the library built there adds their own sum to its key. A
# library added this way rebuilds none of the others.
own_block_sum() {
    sed -n "/^# >>> own cache key: $1\$/,/^# <<< own cache key: $1\$/p" "$self" | sha256sum | cut -d' ' -f1
}
script_sum=$(sed '/^# >>> own cache key: /,/^# <<< own cache key: /d' "$self" | sha256sum | cut -d' ' -f1)
# <<< own cache key: libsodium
# The builders of zlib, OpenSSL and c-ares, shared by every mode.
# shellcheck source=scripts/static-deps-common.sh
. "$(dirname "$self")/static-deps-common.sh"
script_sum="$script_sum $(sha256sum "$common_self" | cut -d' ' -f1)"
versions=""
# The GCC modes, after the private apt configuration (below) is defined: the compilers,
# the sources of the libraries that the later ones probe (built first into the prefix) and
# the options that point the later ones at them.
gcc_setup() {
    w=$work/tools
    flags="CPPFLAGS=-I$prefix/include LDFLAGS=-L$prefix/lib"
    zlib_src=$(newest_source zlib)
    if [ "$target" = linux ]; then
        tools_dir "$w" gcc g++ ar ranlib
        zig_host=x86_64-linux-gnu ossl_target=linux-x86_64
        ossl_src=$(newest_source openssl)
        cares_src=$(newest_source c-ares)
        deps_versions="$(dpkg-query -W -f='${Package}=${Version} ' gcc-12 g++-12 libc6-dev) \
$zlib_src $ossl_src $cares_src"
        host_opts="CC=$w/cc $flags"
    else
        tools_dir "$w" $mingw-gcc-posix $mingw-g++-posix $mingw-ar $mingw-ranlib
        zig_host=$mingw
        deps_versions=$(dpkg-query -W -f='${Package}=${Version} ' \
            gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev) ||
            die "the MinGW-w64 toolchain is not installed; run scripts/install-deps.sh"
        deps_versions="$deps_versions $(sha256sum "$toolchain_file" | cut -d' ' -f1) $zlib_src"
        host_opts="--host=$mingw CC=$w/cc $flags"
    fi
}

# ---- private apt configuration ------------------------------------------------------------

aptdir=$cache/apt
apt_ready=""

# The machine's sources as deb-src: the same files apt reads, with the same URIs, suites,
# components and options.
write_sources() {
    sys_list=/etc/apt/sources.list
    sys_parts=/etc/apt/sources.list.d/
    eval "$(apt-config shell sys_list Dir::Etc::SourceList/f sys_parts Dir::Etc::SourceParts/d)"
    rm -rf "$aptdir/sources.list.d"
    mkdir -p "$aptdir/sources.list.d"
    : >"$aptdir/sources.list"
    if [ -f "$sys_list" ]; then
        one_line_to_src <"$sys_list" >"$aptdir/sources.list"
    fi
    for f in "$sys_parts"*.list "$sys_parts"*.sources; do
        [ -f "$f" ] || continue
        part=$(basename "$f")
        # apt skips part files whose names hold other characters.
        case $part in *[!A-Za-z0-9_.-]*) continue ;; esac
        case $part in
            *.list) one_line_to_src <"$f" >"$aptdir/sources.list.d/$part" ;;
            *.sources) deb822_to_src <"$f" >"$aptdir/sources.list.d/$part" ;;
        esac
    done
}

# One-line format: every "deb" line becomes "deb-src"; existing deb-src lines stay; an
# entry already given is not repeated.
one_line_to_src() {
    sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' | awk '!/^[[:space:]]*deb-src[[:space:]]/ || !seen[$0]++'
}

# deb822 format: each stanza's Types becomes deb-src; continuation lines (embedded keys) stay.
deb822_to_src() {
    sed -E 's/^([Tt][Yy][Pp][Ee][Ss]):.*$/\1: deb-src/'
}

apt_private() { apt_with apt-get "$@"; }

# apt_with <apt tool> <arguments...>: runs apt-get or apt-cache on the private configuration.
apt_with() {
    tool=$1
    shift
    "$tool" -q \
        -o Dir::Etc::SourceList="$aptdir/sources.list" \
        -o Dir::Etc::SourceParts="$aptdir/sources.list.d" \
        -o Dir::State::Lists="$aptdir/lists" \
        -o Dir::State::status="$aptdir/status" \
        -o Dir::Cache="$aptdir/cache" \
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        ${sandbox_opt:+-o "$sandbox_opt"} \
        "$@"
}

prepare_apt() {
    [ -z "$apt_ready" ] || return 0
    say "source indexes: private apt configuration in $aptdir"
    mkdir -p "$aptdir/lists/partial" "$aptdir/cache" "$cache/src" "$cache/log"
    : >"$aptdir/status"
    write_sources
    # As root, apt downloads as the unprivileged user _apt; it needs to reach our directories.
    sandbox_opt=""
    if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
        chmod 755 "$cache" "$aptdir" "$cache/src"
        if ! runuser -u _apt -- test -x "$aptdir/lists"; then
            say "user _apt cannot reach $cache; downloading as root"
            sandbox_opt="APT::Sandbox::User=root"
        fi
    fi
    age=${VANTYX_APT_MAX_AGE:-3600}
    now=$(date +%s)
    if [ ! -f "$aptdir/updated" ] || [ $((now - $(cat "$aptdir/updated"))) -ge "$age" ] ||
        [ "$(cat "$aptdir/sources.sum" 2>/dev/null)" != "$(cat "$aptdir/sources.list" "$aptdir/sources.list.d"/* 2>/dev/null | sha256sum)" ]; then
        run "$cache/log/apt.log" apt_private update
        cat "$aptdir/sources.list" "$aptdir/sources.list.d"/* 2>/dev/null | sha256sum >"$aptdir/sources.sum"
        echo "$now" >"$aptdir/updated"
    fi
    apt_ready=1
}

# fetch <source package> <version>: sets tree to the unpacked, patched source tree in $cache/src.
fetch() {
    dir=$cache/src/$1_$2
    if [ ! -f "$dir/.unpacked" ]; then
        prepare_apt
        say "fetching $1 $2"
        rm -rf "$dir"
        mkdir -p "$dir"
        if [ "$(id -u)" = 0 ] && [ -z "$sandbox_opt" ] && id _apt >/dev/null 2>&1; then
            chown _apt "$dir"
        fi
        (cd "$dir" && run "$cache/log/$1.fetch.log" apt_private source "$1=$2")
        touch "$dir/.unpacked"
        # Sources of other versions are not needed any more.
        for other in "$cache/src/$1_"*; do
            [ "$other" = "$dir" ] || rm -rf "$other"
        done
    fi
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$tree" ] || die "no source tree in $dir"
}

# regenerate <tree>: reruns autotools when Debian's patches change their inputs, which
# otherwise would make `make` try to regenerate them half-way, or be silently ignored. A
# patched ltmain.sh is kept, as Debian's own build does.
regenerate() {
    series=$1/debian/patches/series
    [ -f "$series" ] || return 0
    patches=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]].*//' "$series")
    for p in $skipped_patches; do
        patches=$(printf '%s\n' "$patches" | grep -vx "$p" || true)
    done
    [ -n "$patches" ] || return 0
    # shellcheck disable=SC2086 # one patch name a word
    touched=$(cd "$1/debian/patches" && cat $patches | sed -n 's/^+++ [^/]*\/\([^[:space:]]*\).*/\1/p' | sort -u)
    if ! printf '%s\n' "$touched" | grep -Eq '(^|/)(configure\.(ac|in)|Makefile\.(am|inc)|[^/]*\.m4)$'; then
        return 0
    fi
    say "$name: Debian's patches change the build system; running autoreconf"
    if printf '%s\n' "$touched" | grep -qx ltmain.sh; then
        cp "$1/ltmain.sh" "$1/ltmain.sh.debian"
    fi
    (cd "$1" && run "$log" autoreconf -fi)
    if [ -f "$1/ltmain.sh.debian" ]; then
        mv "$1/ltmain.sh.debian" "$1/ltmain.sh"
    fi
}

# build <name> <source package> <configure options...>: configures, builds and installs one
# library into $prefix, unless the stamp says this exact build is already there. The source
# is the newest served version of the package, or "<source package> <version>" when given so.
build() {
    name=$1
    package=$2
    shift 2
    set -- "$@" --prefix="$prefix" --disable-shared --enable-static --disable-dependency-tracking
    case $package in
        *" "*) src=$package ;;
        *) src=$(newest_source "$package") ;;
    esac
    key="$src $script_sum $deps_versions"
    versions="$versions
$name $src"
    stamp=$prefix/.$name.stamp
    case $name in
        zlib) lib=libz.a ;;
        openssl) lib=libssl.a ;;
        c-ares) lib=libcares.a ;;
        *) lib=lib${name#lib}.a ;;
    esac
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && [ -f "$prefix/lib/$lib" ]; then
        say "$name: up to date ($src)"
        return 0
    fi
    mkdir -p "$cache/log" "$work/log"
    # shellcheck disable=SC2086 # "<package> <version>"
    fetch $src
    log=$work/log/$name.log
    : >"$log"
    say "$name: building $src (log: $log)"
    rm -f "$stamp"
    # Built in a copy, so that the fetched tree stays as dpkg-source left it.
    bdir=$work/build/$name
    rm -rf "$bdir"
    mkdir -p "$work/build"
    cp -a "$tree" "$bdir"
    skipped_patches=""
    fn=$(echo "$name" | tr - _)
    "prepare_$fn" "$bdir"
    # A mode may adapt the tree further (scripts/static-deps-zig.sh).
    if command -v "adapt_$fn" >/dev/null; then "adapt_$fn" "$bdir"; fi
    regenerate "$bdir"
    # shellcheck disable=SC2086 # options, one a word
    "configure_$fn" "$bdir" $host_opts "$@"
    "build_$fn" "$bdir"
    rm -rf "$bdir"
    echo "$key" >"$stamp"
    say "$name: installed into $prefix"
}

# Debian builds its OpenSSL flavour without the last two patches of the series, which
# rename the library for its GnuTLS and NSS flavours.
prepare_curl() {
    for p in 99_nss.patch 90_gnutls.patch; do
        if grep -qx "$p" "$1/debian/patches/series"; then
            run "$log" patch -R -p1 -d "$1" -i "$1/debian/patches/$p"
            skipped_patches="$skipped_patches $p"
        fi
    done
}

configure_curl() { autoconf_configure "$@"; }
configure_libarchive() { autoconf_configure "$@"; }

# autoconf_configure <tree> <options...>
autoconf_configure() {
    dir=$1
    shift
    (cd "$dir" && run "$log" env CFLAGS=-O2 ./configure "$@")
}

build_curl() {
    # Only the library: the curl tool is not needed.
    run "$log" make -C "$1/lib" -j"$jobs"
    run "$log" make -C "$1/lib" install
    run "$log" make -C "$1/include" install
    run "$log" make -C "$1" install-pkgconfigDATA
}

prepare_libarchive() { :; }

build_libarchive() {
    run "$log" make -C "$1" -j"$jobs" libarchive.la
    run "$log" make -C "$1" install-libLTLIBRARIES install-includeHEADERS install-pkgconfigDATA
}

# Options shared by both systems: what vantyx does not use is left out.
curl_cuts="--disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smtp \
    --disable-gopher --disable-mqtt --disable-smb --disable-ntlm-wb --disable-netrc --disable-doh \
    --disable-manual --disable-libcurl-option \
    --without-brotli --without-zstd --without-nghttp2 --without-nghttp3 --without-ngtcp2 \
    --without-libidn2 --without-libpsl --without-librtmp --without-libssh --without-libssh2 \
    --without-gssapi --without-libgsasl \
    --without-zsh-functions-dir --without-fish-functions-dir"
archive_cuts="--with-zlib \
    --without-xml2 --without-expat --without-openssl --without-nettle --without-mbedtls \
    --without-lzma --without-zstd --without-bz2lib --without-lz4 --without-libb2 \
    --without-lzo2 --without-cng --without-iconv \
    --disable-acl --disable-xattr \
    --disable-bsdtar --disable-bsdcpio --disable-bsdcat"

# yaml-cpp builds with CMake: for Linux with the build machine's compiler.
prepare_yaml_cpp() { :; }

configure_yaml_cpp() {
    toolchain_opt=-DCMAKE_TOOLCHAIN_FILE="$toolchain_file"
    if [ "$target" = linux ]; then toolchain_opt=-DCMAKE_CXX_COMPILER="$w/c++"; fi
    run "$log" cmake -S "$1" -B "$1/out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "$toolchain_opt" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DYAML_BUILD_SHARED_LIBS=OFF -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
        -DYAML_CPP_BUILD_CONTRIB=OFF
}

build_yaml_cpp() {
    run "$log" cmake --build "$1/out" -j"$jobs"
    run "$log" cmake --install "$1/out"
}

mkdir -p "$prefix"
# Every version is chosen from these indexes.
prepare_apt

case $target in
    darwin-* | zig-linux)
        # shellcheck source=scripts/static-deps-zig.sh
        . "$(dirname "$self")/static-deps-zig.sh"
        zig_setup
        ;;
    *) gcc_setup ;;
esac

if [ "$target" = linux ]; then
    build zlib "$zlib_src"
    # The same options as for macOS (scripts/static-deps-common.sh).
    build openssl "$ossl_src"
    build c-ares "$cares_src"

    # HTTP and HTTPS through OpenSSL, gzip through zlib, names resolved by c-ares (the static C
    # library's own resolver would load NSS modules at run time). Proxies stay as in Debian's
    # build. The caller chooses the CA bundle at run time, so none is compiled in. OpenSSL's
    # configuration is not loaded: the static library would read it at Debian's compiled-in
    # path on any machine, where it may belong to another OpenSSL build and name modules to
    # load into a static process.
    # shellcheck disable=SC2086 # options, one a word
    build curl curl \
        --with-openssl="$prefix" --with-zlib="$prefix" --enable-ares="$prefix" \
        --without-ca-bundle --without-ca-path --without-ca-fallback \
        --disable-openssl-auto-load-config \
        $curl_cuts

    # Tar, gzip and zip only. No iconv: the static C library's iconv would load gconv modules.
    # shellcheck disable=SC2086 # options, one a word
    build libarchive libarchive $archive_cuts

    build yaml-cpp yaml-cpp

    libs="$prefix/lib/libssl.a
$prefix/lib/libcrypto.a
$prefix/lib/libcares.a
$prefix/lib/libz.a
-lpthread
-ldl"
elif [ "$target" = windows ]; then
    # HTTPS through Schannel, so that the certificates are those Windows trusts; names resolved
    # by the system (no NSS there), on curl's resolver thread.
    build zlib "$zlib_src"
    # shellcheck disable=SC2086 # options, one a word
    build curl curl \
        --with-schannel --without-openssl --with-zlib="$prefix" --disable-ares \
        --without-ca-bundle --without-ca-path --without-ca-fallback \
        $curl_cuts

    # shellcheck disable=SC2086 # options, one a word
    build libarchive libarchive $archive_cuts

    build yaml-cpp yaml-cpp

    # Header-only libraries: the build machine's, beside the others, since the cross compiler
    # does not look in /usr/include.
    for d in nlohmann fmt; do
        [ -d "/usr/include/$d" ] || die "/usr/include/$d not found; run scripts/install-deps.sh"
        ln -sfn "/usr/include/$d" "$prefix/include/$d"
    done

    libs="$prefix/lib/libz.a
-lws2_32
-lcrypt32
-lsecur32
-lbcrypt
-ladvapi32
-liphlpapi"
else
    zig_build_all
fi
# >>> own cache key: libsodium
# libsodium checks the signature of a release's checksums.txt, on both systems; CMake links
# lib/libsodium.a itself. No stack protector on Windows, where it would need MinGW's libssp
# in the final link. The source package has no configure script: Debian's build makes it
# with autoreconf, and so does this one.
prepare_libsodium() { (cd "$1" && run "$log" autoreconf -fi); }
configure_libsodium() { autoconf_configure "$@"; }
build_libsodium() {
    run "$log" make -C "$1/src/libsodium" -j"$jobs"
    run "$log" make -C "$1/src/libsodium" install
}
sodium_opts=""
if [ "$target" = windows ]; then sodium_opts="--disable-ssp"; fi
shared_sum=$script_sum
script_sum="$shared_sum $(own_block_sum libsodium)"
# shellcheck disable=SC2086 # options, one a word
build libsodium libsodium $sodium_opts
script_sum=$shared_sum
# <<< own cache key: libsodium

# Rewritten only when they change, so that a build reading them does not reconfigure for
# nothing.
update() {
    printf '%s\n' "$2" >"$prefix/$1.new"
    if cmp -s "$prefix/$1.new" "$prefix/$1"; then
        rm "$prefix/$1.new"
    else
        mv "$prefix/$1.new" "$prefix/$1"
    fi
}
update LIBS "$libs"
update VERSIONS "${versions#?}"
say "done: $prefix"

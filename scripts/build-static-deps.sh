#!/bin/sh
# build-static-deps.sh <cache dir> [linux|windows|darwin-x86_64|darwin-arm64|zig-linux]:
# builds the static libcurl and libarchive that the fully static release links, from
# Debian's source packages of the very versions the development build uses (so the release
# carries Debian's patches, security fixes included).
#
# linux (the default): on success <cache dir>/prefix holds lib/libcurl.a, lib/libarchive.a,
# their headers under include/, lib/pkgconfig, and LIBS: one item a line, what the final
# link needs after libcurl.a and libarchive.a (Debian's static OpenSSL, c-ares and zlib,
# then system libraries).
#
# windows: the same for vantyx.exe in <cache dir>/windows/prefix, cross-compiled with
# MinGW-w64: libcurl on Schannel (the Windows certificate store, no OpenSSL) and the
# system resolver, libarchive, and yaml-cpp, all on the MinGW zlib; include/ also links the
# header-only nlohmann/json and fmt of the build machine. LIBS then names the MinGW zlib
# and the Windows system libraries.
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
# A second run with the same versions, the same Debian static libraries and this same script
# does nothing. Progress goes to stderr, build output to <cache dir>/log.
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

# source_of <binary package>: "<source package> <source version>" of an installed package.
source_of() {
    dpkg-query -W -f='${source:Package} ${source:Version}' "$1" 2>/dev/null ||
        die "$1 is not installed; run scripts/install-deps.sh"
}

# static_lib <name>: full path of Debian's static library libNAME.a, as the compiler finds it.
static_lib() {
    path=$(cc -print-file-name="lib$1.a")
    case $path in
        /*) readlink -f "$path" ;;
        *) die "lib$1.a not found; run scripts/install-deps.sh" ;;
    esac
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
if [ "$target" = linux ]; then
    ssl_a=$(static_lib ssl)
    crypto_a=$(static_lib crypto)
    cares_a=$(static_lib cares)
    z_a=$(static_lib z)
    deps_versions=$(dpkg-query -W -f='${Package}=${Version} ' libssl-dev libc-ares-dev zlib1g-dev)
    host_opts=""
elif [ "$target" = windows ]; then
    command -v $mingw-gcc-posix >/dev/null || die "$mingw-gcc-posix not found; run scripts/install-deps.sh"
    z_a=/usr/$mingw/lib/libz.a
    [ -f "$z_a" ] || die "$z_a not found; run scripts/install-deps.sh"
    deps_versions=$(dpkg-query -W -f='${Package}=${Version} ' libz-mingw-w64-dev \
        gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev) ||
        die "the MinGW-w64 toolchain is not installed; run scripts/install-deps.sh"
    deps_versions="$deps_versions $(sha256sum "$toolchain_file" | cut -d' ' -f1)"
    host_opts="--host=$mingw CC=$mingw-gcc-posix"
fi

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
    say "reading the source indexes (private apt configuration in $aptdir)"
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
    run "$cache/log/apt.log" apt_private update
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

# build <name> <binary package> <configure options...>: configures, builds and installs one
# library into $prefix, unless the stamp says this exact build is already there. The source
# is that of the installed binary package, or "<source package> <version>" when given so.
build() {
    name=$1
    package=$2
    shift 2
    set -- "$@" --prefix="$prefix" --disable-shared --enable-static --disable-dependency-tracking
    case $package in
        *" "*) src=$package ;;
        *) src=$(source_of "$package") ;;
    esac
    key="$src $script_sum $deps_versions"
    stamp=$prefix/.$name.stamp
    case $name in
        zlib) lib=libz.a ;;
        openssl) lib=libssl.a ;;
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

# yaml-cpp builds with CMake, for Windows only (Linux links Debian's libyaml-cpp.a).
prepare_yaml_cpp() { :; }

configure_yaml_cpp() {
    run "$log" cmake -S "$1" -B "$1/out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DYAML_BUILD_SHARED_LIBS=OFF -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
        -DYAML_CPP_BUILD_CONTRIB=OFF
}

build_yaml_cpp() {
    run "$log" cmake --build "$1/out" -j"$jobs"
    run "$log" cmake --install "$1/out"
}

case $target in darwin-* | zig-linux)
    # shellcheck source=scripts/static-deps-zig.sh
    . "$(dirname "$self")/static-deps-zig.sh"
    zig_setup
    ;;
esac

mkdir -p "$prefix"

if [ "$target" = linux ]; then
    # HTTP and HTTPS through OpenSSL, gzip through zlib, names resolved by c-ares (the static C
    # library's own resolver would load NSS modules at run time). Proxies stay as in Debian's
    # build. The caller chooses the CA bundle at run time, so none is compiled in. OpenSSL's
    # configuration is not loaded: the static library would read it at Debian's compiled-in
    # path on any machine, where it may belong to another OpenSSL build and name modules to
    # load into a static process.
    # shellcheck disable=SC2086 # options, one a word
    build curl libcurl4-openssl-dev \
        --with-openssl --with-zlib --enable-ares \
        --without-ca-bundle --without-ca-path --without-ca-fallback \
        --disable-openssl-auto-load-config \
        $curl_cuts

    # Tar, gzip and zip only. No iconv: the static C library's iconv would load gconv modules.
    # shellcheck disable=SC2086 # options, one a word
    build libarchive libarchive-dev $archive_cuts

    libs="$ssl_a
$crypto_a
$cares_a
$z_a
-lpthread
-ldl"
elif [ "$target" = windows ]; then
    # HTTPS through Schannel, so that the certificates are those Windows trusts; names resolved
    # by the system (no NSS there), on curl's resolver thread.
    # shellcheck disable=SC2086 # options, one a word
    build curl libcurl4-openssl-dev \
        --with-schannel --without-openssl --with-zlib --disable-ares \
        --without-ca-bundle --without-ca-path --without-ca-fallback \
        $curl_cuts

    # shellcheck disable=SC2086 # options, one a word
    build libarchive libarchive-dev $archive_cuts

    build yaml-cpp libyaml-cpp-dev

    # Header-only libraries: the build machine's, beside the others, since the cross compiler
    # does not look in /usr/include.
    for d in nlohmann fmt; do
        [ -d "/usr/include/$d" ] || die "/usr/include/$d not found; run scripts/install-deps.sh"
        ln -sfn "/usr/include/$d" "$prefix/include/$d"
    done

    libs="$z_a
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
build libsodium libsodium-dev $sodium_opts
script_sum=$shared_sum
# <<< own cache key: libsodium

# Rewritten only when it changes, so that a build reading it does not reconfigure for nothing.
printf '%s\n' "$libs" >"$prefix/LIBS.new"
if cmp -s "$prefix/LIBS.new" "$prefix/LIBS"; then
    rm "$prefix/LIBS.new"
else
    mv "$prefix/LIBS.new" "$prefix/LIBS"
fi
say "done: $prefix"

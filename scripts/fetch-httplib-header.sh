#!/bin/sh
# fetch-httplib-header.sh <deps cache>: prints the path of cpp-httplib's header-only
# httplib.h, which only its source package has (Debian installs a split header whose code
# is in a shared library). It is fetched once, at the version of the installed
# libcpp-httplib-dev, into <deps cache>/src with the private apt configuration that
# build-static-deps.sh left in <deps cache>/apt. The builds whose tests cannot use
# Debian's library (Windows, the Zig build) include it.
set -eu

cache=${1:?usage: fetch-httplib-header.sh <deps cache>}
cache=$(cd "$cache" && pwd)
aptdir=$cache/apt

say() { echo "fetch-httplib-header: $*" >&2; }

version=$(dpkg-query -W -f '${source:Version}' libcpp-httplib-dev)
src=$cache/src/cpp-httplib_$version
if [ ! -f "$src/.unpacked" ]; then
    [ -f "$aptdir/sources.list" ] || { say "no apt configuration in $aptdir"; exit 1; }
    say "fetching cpp-httplib $version"
    rm -rf "$src"
    mkdir -p "$src"
    (cd "$src" && apt-get -q \
        -o Dir::Etc::SourceList="$aptdir/sources.list" \
        -o Dir::Etc::SourceParts="$aptdir/sources.list.d" \
        -o Dir::State::Lists="$aptdir/lists" \
        -o Dir::State::status="$aptdir/status" \
        -o Dir::Cache="$aptdir/cache" \
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        -o APT::Sandbox::User=root \
        source "cpp-httplib=$version" >"$src.log" 2>&1) || {
        tail -n 20 "$src.log" >&2
        exit 1
    }
    touch "$src/.unpacked"
fi
header=$(find "$src" -mindepth 2 -maxdepth 2 -name httplib.h | head -n 1)
[ -n "$header" ] || { say "no httplib.h in $src"; exit 1; }
echo "$header"

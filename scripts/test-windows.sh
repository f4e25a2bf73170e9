#!/bin/sh
# test-windows.sh <build dir> [<deps cache>]: builds the unit tests for Windows with MinGW-w64
# and runs them under Wine with ctest.
#
# <deps cache> is the cache of build-static-deps.sh (default build-deps), whose Windows
# prefix must exist (`make windows-deps`). The HTTP fake of the tests needs cpp-httplib in
# its header-only form, which only its source package has: it is fetched once, at the
# version of the installed libcpp-httplib-dev, into <deps cache>/src with the private apt
# configuration build-static-deps.sh left in <deps cache>/apt. Extra arguments for ctest
# can be given in CTEST_ARGS.
set -eu

build=${1:?usage: test-windows.sh <build dir> [<deps cache>]}
cache=${2:-build-deps}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build"
build=$(cd "$build" && pwd)
cache=$(cd "$cache" && pwd)
prefix=$cache/windows/prefix
aptdir=$cache/apt

say() { echo "test-windows: $*" >&2; }
[ -f "$prefix/LIBS" ] || { say "no Windows prefix in $prefix: run make windows-deps"; exit 1; }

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

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVANTYX_STATIC_DEPS="$prefix" -DVANTYX_TESTS=ON -DVANTYX_WERROR=ON \
    -DVANTYX_HTTPLIB_HEADER="$header"
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure ${CTEST_ARGS:-}

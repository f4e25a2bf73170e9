#!/bin/sh
# test-windows.sh <build dir> [<deps cache>]: builds the unit tests for Windows with MinGW-w64
# and runs them under Wine with ctest.
#
# <deps cache> is the cache of build-static-deps.sh (default build-deps), whose Windows
# prefix must exist (`make windows-deps`). The HTTP fake of the tests needs cpp-httplib in
# its header-only form (scripts/fetch-httplib-header.sh). Extra arguments for ctest can be
# given in CTEST_ARGS.
set -eu

build=${1:?usage: test-windows.sh <build dir> [<deps cache>]}
cache=${2:-build-deps}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build"
build=$(cd "$build" && pwd)
cache=$(cd "$cache" && pwd)
prefix=$cache/windows/prefix

say() { echo "test-windows: $*" >&2; }
[ -f "$prefix/LIBS" ] || { say "no Windows prefix in $prefix: run make windows-deps"; exit 1; }

header=$("$root/scripts/fetch-httplib-header.sh" "$cache")

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVANTYX_STATIC_DEPS="$prefix" -DVANTYX_TESTS=ON -DVANTYX_WERROR=ON \
    -DVANTYX_HTTPLIB_HEADER="$header"
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure ${CTEST_ARGS:-}

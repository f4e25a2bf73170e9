#!/bin/sh
# test-zig-linux.sh <build dir> [<deps cache>]: builds vantyx, its tests, the sandbox and
# the end-to-end suite for x86_64 Linux with the Zig toolchain that builds the macOS
# executable (clang 16, libc++ 16, the libraries of `build-static-deps.sh <cache>
# zig-linux`), and runs them all with ctest. No Mach-O file can run here; this catches
# what clang and libc++ see differently from GCC and libstdc++ on the same sources.
# Extra arguments for ctest can be given in CTEST_ARGS; VANTYX_JOBS sets how many compiles
# and tests run at once (all cores by default).
set -eu

build=${1:?usage: test-zig-linux.sh <build dir> [<deps cache>]}
cache=${2:-build-deps}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build"
build=$(cd "$build" && pwd)
cache=$(cd "$cache" && pwd)
prefix=$cache/zig-linux/prefix

say() { echo "test-zig-linux: $*" >&2; }
[ -f "$prefix/LIBS" ] || { say "no Zig prefix in $prefix: run build-static-deps.sh $cache zig-linux"; exit 1; }

header=$("$root/scripts/fetch-httplib-header.sh" "$cache")
zig_bin=$("$root/scripts/install-zig.sh" "$cache/zig")

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/zig.cmake" \
    -DVANTYX_ZIG_TARGET=x86_64-linux-gnu.2.36 -DVANTYX_ZIG_BIN="$zig_bin" \
    -DCMAKE_BUILD_TYPE=Release -DVANTYX_STATIC_DEPS="$prefix" -DVANTYX_TESTS=ON \
    -DVANTYX_HTTPLIB_HEADER="$header"
cmake --build "$build" -j"${VANTYX_JOBS:-$(nproc)}"
cd "$build" && ctest -j"${VANTYX_JOBS:-$(nproc)}" --output-on-failure ${CTEST_ARGS:-}

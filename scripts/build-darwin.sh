#!/bin/sh
# build-darwin.sh <build dir> <deps cache> [<cmake options>...]: builds the macOS executable
# with the Zig toolchain, without an Apple SDK: one thin vantyx per architecture in
# <build dir>/x86_64 and <build dir>/arm64 (macOS 11.0 and newer, from the prefixes of
# `build-static-deps.sh <deps cache> darwin-x86_64|darwin-arm64`), and the universal
# <build dir>/vantyx made of the two by llvm-lipo. The options (the build strings of a
# release) go to both configurations; VANTYX_JOBS sets how many compiles run at once. The linker signs the arm64 slice ad hoc after
# stripping it; nothing may change the files afterwards, or the signature breaks.
set -eu
build=${1:?usage: build-darwin.sh <build dir> <deps cache> [<cmake options>...]}
cache=${2:?usage: build-darwin.sh <build dir> <deps cache> [<cmake options>...]}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build"
build=$(cd "$build" && pwd)
cache=$(cd "$cache" && pwd)
zig_bin=$("$root/scripts/install-zig.sh" "$cache/zig")

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
for arch in x86_64 arm64; do
    case $arch in
        x86_64) target=x86_64-macos.11.0 ;;
        arm64) target=aarch64-macos.11.0 ;;
    esac
    prefix=$cache/darwin-$arch/prefix
    [ -f "$prefix/LIBS" ] || {
        echo "build-darwin: no $arch prefix in $prefix: run build-static-deps.sh $cache darwin-$arch" >&2
        exit 1
    }
    cmake -S "$root" -B "$build/$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/zig.cmake" \
        -DVANTYX_ZIG_TARGET=$target -DVANTYX_ZIG_BIN="$zig_bin" -DCMAKE_BUILD_TYPE=Release \
        -DVANTYX_TESTS=OFF -DVANTYX_STATIC_DEPS="$prefix" "$@"
    cmake --build "$build/$arch" --target vantyx -j"${VANTYX_JOBS:-$(nproc)}"
done
llvm-lipo-14 -create -output "$build/vantyx.new" "$build/x86_64/vantyx" "$build/arm64/vantyx"
mv "$build/vantyx.new" "$build/vantyx"
echo "build-darwin: $build/vantyx (x86_64 arm64)"

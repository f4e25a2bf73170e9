#!/bin/sh
# check-darwin.sh <build dir>: checks the macOS executable that scripts/build-darwin.sh
# made: <build dir>/vantyx, universal, from the thin builds <build dir>/x86_64/vantyx and
# <build dir>/arm64/vantyx. Fails unless
#   - its architectures are exactly x86_64 and arm64, and each slice is byte for byte its
#     thin build;
#   - each slice loads /usr/lib/libSystem.B.dylib and no other library (libc++, OpenSSL,
#     libcurl, libarchive, zlib and yaml-cpp are linked in);
#   - each slice asks for macOS 11.0 (minos);
#   - the arm64 slice carries an ad-hoc signature whose every page hash matches
#     (scripts/check-macho-signature.py recomputes them); arm64 macOS runs nothing unsigned;
#   - neither slice names /proc/self/exe (Linux's way to find the running executable).
# Nothing here runs a Mach-O file: docs/macos-smoke.md lists what to run on a Mac.
set -eu
dir=${1:?usage: check-darwin.sh <build dir>}
here=$(cd "$(dirname "$0")" && pwd)
lipo=llvm-lipo-14
objdump=llvm-objdump-14
universal=$dir/vantyx

say() { echo "check-darwin: $*"; }
fail() {
    echo "check-darwin: $*" >&2
    exit 1
}
for tool in $lipo $objdump python3; do
    command -v $tool >/dev/null || fail "$tool not found; run scripts/install-deps.sh"
done
[ -f "$universal" ] || fail "$universal not found"

archs=$($lipo -archs "$universal" | sed 's/[[:space:]]*$//') || fail "$universal is not a Mach-O file"
[ "$archs" = "x86_64 arm64" ] || fail "$universal holds '$archs', not 'x86_64 arm64'"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for arch in x86_64 arm64; do
    thin=$work/$arch
    $lipo -thin $arch -output "$thin" "$universal"
    cmp -s "$thin" "$dir/$arch/vantyx" || fail "the $arch slice differs from $dir/$arch/vantyx"

    libs=$($objdump --macho --dylibs-used "$thin" | tail -n +2 | sed 's/^[[:space:]]*//; s/ (.*//')
    [ "$libs" = /usr/lib/libSystem.B.dylib ] ||
        fail "the $arch slice loads other libraries than /usr/lib/libSystem.B.dylib: $(printf '%s\n' "$libs" | tr '\n' ' ')"

    # LC_BUILD_VERSION's minos (or, from older linkers, LC_VERSION_MIN_MACOSX's version).
    minos=$($objdump --macho --private-headers "$thin" | awk '
        /cmd LC_BUILD_VERSION/ { b = 1 } b && $1 == "minos" { print $2; exit }
        /cmd LC_VERSION_MIN_MACOSX/ { v = 1 } v && $1 == "version" { print $2; exit }')
    [ "$minos" = 11.0 ] || fail "the $arch slice asks for macOS '${minos:-?}', not 11.0"

    if grep -aq /proc/self/exe "$thin"; then fail "the $arch slice names /proc/self/exe"; fi

    if [ $arch = arm64 ]; then
        sig=$(python3 "$here/check-macho-signature.py" "$thin") || exit 1
    fi
    say "$arch: $(wc -c <"$thin" | tr -d ' ') bytes, libSystem only, macOS $minos or newer"
done
say "arm64: $sig"
say "$universal is universal (x86_64 arm64), $(wc -c <"$universal" | tr -d ' ') bytes"

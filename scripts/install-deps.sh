#!/bin/sh
# Installs, from Debian's archive, what the build and the tests need.
# Does nothing when everything is already present, so it is cheap to call
# from every `make test`. dpkg-dev, the autotools, zlib1g-dev and libc-ares-dev
# build the static libraries of the release (scripts/build-static-deps.sh); the MinGW-w64
# toolchain and its zlib cross-build them and vantyx.exe, which Wine runs in the tests.
# The packages and their tests: groff checks the manual pages, dpkg-dev's dpkg-deb and
# lintian build and check the .deb, debootstrap makes the Debian root it is installed into,
# dash, busybox, shellcheck and minisign run and check the install script, ruby checks the
# Homebrew formula.
# libsodium checks release signatures; minisign makes and checks them (releases, tests).
# llvm-14 gives llvm-lipo and llvm-objdump for the macOS executable, which the Zig toolchain
# builds (scripts/install-zig.sh, through npm).
set -eu

PACKAGES="
build-essential
cmake
ninja-build
pkg-config
git
libcurl4-openssl-dev
nlohmann-json3-dev
libyaml-cpp-dev
libarchive-dev
libcpp-httplib-dev
libssl-dev
libsodium-dev
minisign
libfmt-dev
libgtest-dev
libgmock-dev
openssl
ca-certificates
curl
time
python3
python3-yaml
tinyproxy
tmux
expect
bash-completion
zsh
fish
hyperfine
clang-format
ccache
dpkg-dev
autoconf
automake
libtool
zlib1g-dev
libc-ares-dev
g++-mingw-w64-x86-64-posix
mingw-w64-tools
libz-mingw-w64-dev
wine
wine64
osslsigncode
groff
lintian
debootstrap
dash
busybox
shellcheck
minisign
ruby
llvm-14
"
# Node.js and npm may come from elsewhere than Debian; Debian's npm only when there is none.
if ! command -v npm >/dev/null 2>&1; then
    PACKAGES="$PACKAGES npm"
fi
# `install-deps.sh fuzz` adds the fuzzing engine, which only `make fuzz` needs.
if [ "${1:-}" = fuzz ]; then
    PACKAGES="$PACKAGES afl++"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "install-deps: installing:$missing" >&2
SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing

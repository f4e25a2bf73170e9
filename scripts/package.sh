#!/bin/sh
# package.sh <build dir> <dist dir>: packs the built executable as the release archive
# of this platform (vantyx_<os>_<arch>.tar.gz holding "vantyx").
set -eu
build=$1
dist=$2
os=$(uname -s | tr '[:upper:]' '[:lower:]')
case $(uname -m) in
    x86_64) arch=amd64 ;;
    aarch64) arch=arm64 ;;
    *) arch=$(uname -m) ;;
esac
mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/vantyx" "$stage/vantyx"
strip "$stage/vantyx" 2>/dev/null || true
tar -C "$stage" -czf "$dist/vantyx_${os}_${arch}.tar.gz" vantyx
echo "$dist/vantyx_${os}_${arch}.tar.gz"

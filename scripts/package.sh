#!/bin/sh
# package.sh <build dir> <dist dir> <version>: packs the built executable as the release
# of this platform, so that <dist dir> can be served as a release origin as it is:
#   vantyx_<os>_<arch>.tar.gz   the archive named in the release-asset table, holding "vantyx"
#   version.txt                 the version, one line
#   checksums.txt               "<sha256>  <archive>" for every archive in <dist dir>
# `vantyx upgrade` refuses archives under 1 MiB (a cut download or an error page), so a
# smaller archive fails here. The executable keeps its symbols, which keeps it above that.
set -eu
build=$1
dist=$2
version=$3
min_size=1048576

os=$(uname -s | tr '[:upper:]' '[:lower:]')
case $(uname -m) in
    x86_64) arch=amd64 ;;
    aarch64) arch=arm64 ;;
    *) arch=$(uname -m) ;;
esac
case $os/$arch in
    linux/amd64) archive=vantyx_linux_amd64.tar.gz ;;
    darwin/*) archive=vantyx_darwin_all.tar.gz ;;
    *) echo "package.sh: no release archive is published for $os/$arch" >&2; exit 1 ;;
esac

mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/vantyx" "$stage/vantyx"
chmod 0755 "$stage/vantyx"
tar -C "$stage" -cf - vantyx | gzip -9 > "$stage/$archive"

size=$(wc -c < "$stage/$archive" | tr -d ' ')
if [ "$size" -lt "$min_size" ]; then
    echo "package.sh: $archive is $size bytes, under the $min_size that upgrade accepts" >&2
    exit 1
fi

mv "$stage/$archive" "$dist/$archive"
printf '%s\n' "$version" > "$dist/version.txt"
(cd "$dist" && sha256sum -- *.tar.gz *.zip 2>/dev/null > checksums.txt.tmp || true;
 mv checksums.txt.tmp checksums.txt)
if ! grep -q "  $archive\$" "$dist/checksums.txt"; then
    echo "package.sh: could not write checksums.txt" >&2
    exit 1
fi
echo "$dist/$archive ($size bytes), $dist/version.txt, $dist/checksums.txt"

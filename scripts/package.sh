#!/bin/sh
# package.sh <build dir> <dist dir> <version> [<vantyx.exe>]: packs the built executable as
# the release of this platform (and, when given, the Windows executable as the Windows
# release), so that <dist dir> can be served as a release origin as it is:
#   vantyx_<os>_<arch>.tar.gz   the archive named in the release-asset table, holding "vantyx"
#   vantyx_windows_amd64.zip    with <vantyx.exe>: a zip holding "vantyx.exe"
#   version.txt                 the version, one line
#   checksums.txt               "<sha256>  <archive>" for every archive in <dist dir>
# `vantyx upgrade` refuses archives under 1 MiB (a cut download or an error page), so a
# smaller archive fails here. The executable keeps its symbols, which keeps it above that.
set -eu
build=$1
dist=$2
version=$3
windows_exe=${4:-}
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
if [ -n "$windows_exe" ] && [ ! -f "$windows_exe" ]; then
    echo "package.sh: $windows_exe is not a file" >&2
    exit 1
fi

mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# check_size <archive>: fails when the staged archive is under what upgrade accepts.
check_size() {
    size=$(wc -c < "$stage/$1" | tr -d ' ')
    if [ "$size" -lt "$min_size" ]; then
        echo "package.sh: $1 is $size bytes, under the $min_size that upgrade accepts" >&2
        exit 1
    fi
}

cp "$build/vantyx" "$stage/vantyx"
chmod 0755 "$stage/vantyx"
tar -C "$stage" -cf - vantyx | gzip -9 > "$stage/$archive"
check_size "$archive"
archives=$archive
made="$dist/$archive ($size bytes)"

if [ -n "$windows_exe" ]; then
    # Deflated members without directory entries: what libarchive's zip reader (the
    # upgrade's extractZip) and Windows Explorer both open.
    winzip=vantyx_windows_amd64.zip
    cp "$windows_exe" "$stage/vantyx.exe"
    (cd "$stage" && python3 -m zipfile -c "$winzip" vantyx.exe)
    check_size "$winzip"
    archives="$archives $winzip"
    made="$made, $dist/$winzip ($size bytes)"
fi

for a in $archives; do mv "$stage/$a" "$dist/$a"; done
printf '%s\n' "$version" > "$dist/version.txt"
(cd "$dist" && sha256sum -- *.tar.gz *.zip 2>/dev/null > checksums.txt.tmp || true;
 mv checksums.txt.tmp checksums.txt)
for a in $archives; do
    if ! grep -q "  $a\$" "$dist/checksums.txt"; then
        echo "package.sh: could not write checksums.txt" >&2
        exit 1
    fi
done
echo "$made, $dist/version.txt, $dist/checksums.txt"

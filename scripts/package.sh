#!/bin/sh
# package.sh <build dir> <dist dir> <version> [<vantyx.exe> [<macOS vantyx>]]: packs the
# built executable as the release of this platform (and, when given, the Windows executable
# and the universal macOS one as theirs), so that <dist dir> can be served as a release
# origin as it is:
#   vantyx_<os>_<arch>.tar.gz   the archive named in the release-asset table, holding "vantyx"
#   vantyx_windows_amd64.zip    with <vantyx.exe>: a zip holding "vantyx.exe"
#   vantyx_darwin_all.tar.gz    with <macOS vantyx>: a gzip-compressed tar holding "vantyx"
#   version.txt                 the version, one line
#   checksums.txt               "<sha256>  <archive>" for every archive in <dist dir>
# `vantyx upgrade` refuses archives under 1 MiB (a cut download or an error page), so a
# smaller archive fails here. The executable keeps its symbols, which keeps it above that.
set -eu
build=$1
dist=$2
version=$3
windows_exe=${4:-}
darwin_exe=${5:-}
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
for f in "$windows_exe" "$darwin_exe"; do
    if [ -n "$f" ] && [ ! -f "$f" ]; then
        echo "package.sh: $f is not a file" >&2
        exit 1
    fi
done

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

# pack_tar <executable> <archive>: a gzip-compressed tar whose one member is "vantyx", 0755.
pack_tar() {
    mkdir "$stage/$2.d"
    cp "$1" "$stage/$2.d/vantyx"
    chmod 0755 "$stage/$2.d/vantyx"
    tar -C "$stage/$2.d" -cf - vantyx | gzip -9 > "$stage/$2"
    check_size "$2"
}

pack_tar "$build/vantyx" "$archive"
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

if [ -n "$darwin_exe" ]; then
    # The signed file as it is: any change to it would break the arm64 slice's signature.
    pack_tar "$darwin_exe" vantyx_darwin_all.tar.gz
    archives="$archives vantyx_darwin_all.tar.gz"
    made="$made, $dist/vantyx_darwin_all.tar.gz ($size bytes)"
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

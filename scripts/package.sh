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
#
# The same executables give the same archives, byte for byte, whoever packs them where and
# when: members carry the time SOURCE_DATE_EPOCH (default: the time of the checked-out
# commit), owner 0 and mode 0755, and gzip writes no name or time.
set -eu
build=$1
dist=$2
version=$3
windows_exe=${4:-}
darwin_exe=${5:-}
min_size=1048576
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH
export LC_ALL=C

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
    tar -C "$stage/$2.d" --format=ustar --owner=0 --group=0 --numeric-owner --mode=0755 \
        --mtime="@$SOURCE_DATE_EPOCH" -cf - vantyx | gzip -9 -n > "$stage/$2"
    check_size "$2"
}

pack_tar "$build/vantyx" "$archive"
archives=$archive
made="$dist/$archive ($size bytes)"

if [ -n "$windows_exe" ]; then
    # Deflated members without directory entries: what libarchive's zip reader (the
    # upgrade's extractZip) and Windows Explorer both open. No extra fields; the member's
    # time is SOURCE_DATE_EPOCH in UTC (zip times have no zone), from 1980 on.
    winzip=vantyx_windows_amd64.zip
    python3 - "$stage/$winzip" "$windows_exe" vantyx.exe <<'PY'
import os, sys, time, zipfile
out, src, name = sys.argv[1:]
t = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))
info = zipfile.ZipInfo(name, date_time=t[:6])
info.create_system = 3
info.external_attr = 0o100755 << 16
info.compress_type = zipfile.ZIP_DEFLATED
with open(src, "rb") as f:
    data = f.read()
with zipfile.ZipFile(out, "w") as z:
    z.writestr(info, data, compresslevel=9)
PY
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
# A signature of an earlier checksums.txt would no longer match: sign-release.sh writes it anew.
rm -f "$dist/checksums.txt.minisig"
(cd "$dist" && sha256sum -- *.tar.gz *.zip 2>/dev/null > checksums.txt.tmp || true;
 mv checksums.txt.tmp checksums.txt)
for a in $archives; do
    if ! grep -q "  $a\$" "$dist/checksums.txt"; then
        echo "package.sh: could not write checksums.txt" >&2
        exit 1
    fi
done
echo "$made, $dist/version.txt, $dist/checksums.txt"

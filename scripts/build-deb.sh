#!/bin/sh
# build-deb.sh <vantyx> <man dir> <version> <out dir>: packs the static release executable
# as <out dir>/vantyx_<version>_amd64.deb with dpkg-deb:
#   /usr/bin/vantyx                                   the executable
#   /usr/share/man/man1/*.1.gz                        the pages of <man dir> (make man)
#   /usr/share/bash-completion/completions/vantyx     completions written by the
#   /usr/share/zsh/vendor-completions/_vantyx         executable itself, where each
#   /usr/share/fish/vendor_completions.d/vantyx.fish  shell loads them unasked
#   /usr/share/doc/vantyx/copyright                   the licences of everything linked in
#   /usr/share/doc/vantyx/changelog.gz                (changelog.Debian.gz for a version
#                                                     with a Debian revision)
# Every file's time is the build date the executable reports, so the same executable and
# pages give the same package.
set -eu

usage="usage: build-deb.sh <vantyx> <man dir> <version> <out dir>"
exe=${1:?$usage}
mandir=${2:?$usage}
version=${3:?$usage}
out=${4:?$usage}
here=$(cd "$(dirname "$0")" && pwd)

die() {
    echo "build-deb: $*" >&2
    exit 1
}
command -v dpkg-deb >/dev/null || die "dpkg-deb is missing; run scripts/install-deps.sh"
# What dpkg accepts as a version (no epoch): a digit first, then letters, digits and .+~-.
case $version in
    [0-9]*) ;;
    *) die "version $version does not start with a digit, as a Debian version must" ;;
esac
case $version in
    *[!A-Za-z0-9.+~-]*) die "version $version holds characters a Debian version cannot" ;;
esac
[ -x "$exe" ] || die "$exe is not an executable"
ls "$mandir"/*.1 >/dev/null 2>&1 || die "no manual pages in $mandir (make man)"

# The build date of the executable ("vantyx version vantyx 26.04.6 (abc1234, 2026-04-18T14:41:48Z)").
line=$(env -i HOME=/nonexistent VANTYX_NO_UPDATE_CHECK=1 "$exe" --version)
case $line in
    "vantyx version vantyx $version "*) ;;
    *) die "$exe reports \"$line\", not version $version" ;;
esac
built=$(printf '%s\n' "$line" | sed -n 's/.*, \([0-9-]*T[0-9:]*Z\))$/\1/p')
if [ -n "$built" ]; then
    epoch=$(date -u -d "$built" +%s)
else
    epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}
fi
export SOURCE_DATE_EPOCH="$epoch"

stage=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-deb.XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/root
umask 022
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" \
    "$root/usr/share/bash-completion/completions" "$root/usr/share/zsh/vendor-completions" \
    "$root/usr/share/fish/vendor_completions.d" "$root/usr/share/doc/vantyx" \
    "$root/usr/share/lintian/overrides"

cp "$exe" "$root/usr/bin/vantyx"
chmod 0755 "$root/usr/bin/vantyx"
for page in "$mandir"/*.1; do
    name=$(basename "$page")
    gzip -9n <"$page" >"$root/usr/share/man/man1/$name.gz"
done

# The completion scripts, as `vantyx completion <shell>` writes them, run with nothing of
# the builder's configuration.
completion() {
    env -i HOME="$stage/home" VANTYX_CONFIG="$stage/home/config.yml" VANTYX_NO_UPDATE_CHECK=1 \
        "$exe" completion "$1" >"$2" || die "vantyx completion $1 failed"
    [ -s "$2" ] || die "vantyx completion $1 wrote nothing"
}
mkdir -p "$stage/home"
completion bash "$root/usr/share/bash-completion/completions/vantyx"
completion zsh "$root/usr/share/zsh/vendor-completions/_vantyx"
completion fish "$root/usr/share/fish/vendor_completions.d/vantyx.fish"

# The copyright file names the Debian source packages of what is linked in.
versions=""
for pkg in curl libarchive openssl c-ares zlib yaml-cpp nlohmann-json3 fmtlib glibc gcc-12; do
    v=$(dpkg-query -W -f='${source:Package} ${source:Version}\n' 2>/dev/null |
        awk -v p="$pkg" '$1 == p { print $2; exit }')
    versions="${versions:+$versions, }$pkg ${v:-unknown}"
done
sed "s|@VERSIONS@|$versions|" "$here/deb-copyright" >"$root/usr/share/doc/vantyx/copyright"

# A version with a Debian revision ("1.2-rc1") is no native package.
case $version in
    *-*) changelog=changelog.Debian.gz ;;
    *) changelog=changelog.gz ;;
esac
{
    printf 'vantyx (%s) stable; urgency=medium\n\n' "$version"
    printf '  * Release %s.\n\n' "$version"
    printf ' -- Vantyx <support@vantyx.dev>  %s\n' "$(date -u -R -d "@$epoch")"
} | gzip -9n >"$root/usr/share/doc/vantyx/$changelog"

# Why lintian's tags about the executable do not apply: it is the release executable as
# the archives carry it, byte for byte.
cat >"$root/usr/share/lintian/overrides/vantyx" <<'EOF'
# One fully static executable by design: it runs on any x86_64 Linux without shared
# libraries; the embedded libraries are Debian's own, listed in the copyright file.
vantyx: statically-linked-binary [usr/bin/vantyx]
vantyx: embedded-library * [usr/bin/vantyx]
# The release executable keeps its symbols and line tables (-g1), as in the release
# archives, so that crash reports can be read.
vantyx: unstripped-binary-or-object [usr/bin/vantyx]
EOF

size=$(du -k -s "$root" | cut -f 1)
cat >"$root/DEBIAN/control" <<EOF
Package: vantyx
Version: $version
Architecture: amd64
Maintainer: Vantyx <support@vantyx.dev>
Installed-Size: $size
Recommends: ca-certificates
Section: utils
Priority: optional
Homepage: https://vantyx.dev
Description: command-line client of the Vantyx application hosting platform
 vantyx logs in through the browser, picks a project, links a directory to an
 application, creates apps, deploys and follows deployment logs, and manages
 env variables and custom domains through the platform's API.
 .
 This package holds one static executable, its manual pages and the shell
 completions for bash, zsh and fish. Upgrades come through this package:
 vantyx upgrade leaves a packaged installation alone.
EOF
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$epoch" {} +

mkdir -p "$out"
deb=$out/vantyx_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb.tmp" >/dev/null
mv "$deb.tmp" "$deb"
echo "$deb ($(wc -c <"$deb" | tr -d ' ') bytes)"

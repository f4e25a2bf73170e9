#!/bin/sh
# debian-root.sh <cache dir> <dest>: makes <dest> a minimal Debian 12 root (debootstrap's
# minbase with man-db and bash-completion), for installing the .deb into it for real.
#
# Two levels of cache under <cache dir>, both kept across runs and clones like the static
# libraries:
#   bookworm-<key>.debs.tgz   the packages debootstrap fetched (--make-tarball): a run
#                             without it downloads them from the machine's Debian mirror
#   bookworm-<key>.root.tar   the finished root: a warm run only unpacks it
# <key> changes with the package list and debootstrap's version, so either is made again
# when they change. Needs root (debootstrap creates device nodes and chroots). Progress and
# the times taken go to stderr.
set -eu

cache=${1:?usage: debian-root.sh <cache dir> <dest>}
dest=${2:?usage: debian-root.sh <cache dir> <dest>}
suite=bookworm
include=man-db,bash-completion
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

say() { echo "debian-root: $*" >&2; }
die() {
    say "$*"
    exit 1
}
command -v debootstrap >/dev/null || die "debootstrap is missing; run scripts/install-deps.sh"
[ "$(id -u)" = 0 ] || die "debootstrap needs root"

# The mirror the machine's own apt sources name for Debian (the first deb.debian.org-like
# URI with the suite), else Debian's default.
mirror=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/* *$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
if [ -z "$mirror" ]; then
    mirror=$(sed -n 's/^deb  *\(http[^ ]*\/debian\)\/*  *'"$suite"' .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -1)
fi
mirror=${mirror:-http://deb.debian.org/debian}

version=$(dpkg-query -W -f='${Version}' debootstrap 2>/dev/null || echo unknown)
key=$(printf '%s %s %s minbase\n' "$suite" "$include" "$version" | sha256sum | cut -c1-12)
debs=$cache/$suite-$key.debs.tgz
roottar=$cache/$suite-$key.root.tar

# Two runs sharing the cache would write the same tarballs: the second one waits.
exec 9>"$cache/.lock"
flock 9

now() { date +%s; }
start=$(now)
[ ! -e "$dest" ] || [ -z "$(ls -A "$dest")" ] || die "$dest is not empty"
mkdir -p "$dest"

if [ -f "$roottar" ]; then
    tar -C "$dest" --numeric-owner -xpf "$roottar"
    say "unpacked the cached root in $(($(now) - start)) s"
    exit 0
fi

if [ ! -f "$debs" ]; then
    say "fetching the packages of $suite from $mirror (once; kept in $debs)"
    tmp=$cache/.debs.$$.tgz
    work=$(mktemp -d "$cache/.fetch.XXXXXX")
    if ! debootstrap --variant=minbase --include="$include" --make-tarball="$tmp" \
        "$suite" "$work" "$mirror" >"$cache/debootstrap-fetch.log" 2>&1; then
        rm -rf "$tmp" "$work"
        tail -n 20 "$cache/debootstrap-fetch.log" >&2
        die "debootstrap could not fetch the packages (log: $cache/debootstrap-fetch.log)"
    fi
    rm -rf "$work"
    mv "$tmp" "$debs"
    say "fetched in $(($(now) - start)) s"
fi

step=$(now)
if ! debootstrap --variant=minbase --include="$include" --unpack-tarball="$debs" \
    "$suite" "$dest" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    die "debootstrap failed (log: $cache/debootstrap.log)"
fi
# What debootstrap leaves mounted or cached inside is not part of the root.
rm -rf "$dest/var/cache/apt/archives/"*.deb
say "installed the root in $(($(now) - step)) s"

step=$(now)
tar -C "$dest" --numeric-owner -cf "$roottar.tmp" .
mv "$roottar.tmp" "$roottar"
say "cached the root in $(($(now) - step)) s ($roottar)"

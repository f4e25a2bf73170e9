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

# The mirror is the one the machine's own apt sources name for the suite (deb822 stanzas
# first, then one-line entries); no address is written here.
mirror=$(awk -v suite="$suite" '
    function take() { if (uri != "" && has) { print uri; exit } uri = ""; has = 0 }
    /^[[:space:]]*$/ { take(); next }
    $1 == "URIs:" { uri = $2 }
    $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == suite) has = 1 }
    END { take() }' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
if [ -z "$mirror" ]; then
    mirror=$(awk -v suite="$suite" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++
        if ($i ~ /^\[/ || $i ~ /\]$/) i++
        if ($(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list 2>/dev/null)
fi
[ -n "$mirror" ] || die "no apt source of this machine names Debian's $suite; debootstrap needs one"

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

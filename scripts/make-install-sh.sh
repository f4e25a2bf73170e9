#!/bin/sh
# make-install-sh.sh <out> <release origin URL> [<minisign public key file>]: writes the
# install script (scripts/install.sh.in) with the release origin built in, and the public
# key that checksums.txt of the release is signed with, when it is signed (the file
# `minisign -G` writes; its second line is the key).
set -eu
out=${1:?usage: make-install-sh.sh <out> <origin URL> [<minisign public key file>]}
origin=${2:?usage: make-install-sh.sh <out> <origin URL> [<minisign public key file>]}
keyfile=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

die() {
    echo "make-install-sh: $*" >&2
    exit 1
}
# Both go into single-quoted shell text and into sed: only characters a URL and a key are
# made of, none that either would read.
while [ "${origin%/}" != "$origin" ]; do origin=${origin%/}; done
case $origin in
    http://?* | https://?*) ;;
    *) die "the origin must be an http:// or https:// URL: $origin" ;;
esac
case $origin in
    *[!A-Za-z0-9._~:/?#@+,\;=%-]*) die "unexpected characters in the origin URL: $origin" ;;
esac
key=''
if [ -n "$keyfile" ]; then
    key=$(sed -n 2p "$keyfile")
    case $key in
        '' | *[!A-Za-z0-9+/=]*) die "$keyfile holds no minisign public key on its second line" ;;
    esac
fi
tmp="$out.tmp.$$"
trap 'rm -f "$tmp"' EXIT
sed -e "s|@RELEASE_URL@|$origin|g" -e "s|@MINISIGN_PUBKEY@|$key|g" "$here/install.sh.in" >"$tmp"
chmod 0755 "$tmp"
mv "$tmp" "$out"

#!/bin/sh
# package-extras.sh <build dir> <dist dir> <version> <origin URL> [<minisign public key>]:
# adds to a release origin that package.sh wrote (the archives, version.txt,
# checksums.txt) the ways people install it, and lists them in checksums.txt:
#   vantyx_<version>_amd64.deb   <build dir>/vantyx and <build dir>/man (build-deb.sh)
#   install.sh                   the install script for <origin URL> (make-install-sh.sh),
#                                checking signatures made with the key when one is given
#   vantyx.rb, vantyx.json       the Homebrew formula and the Scoop manifest
#                                (make-manifests.sh)
# checksums.txt then covers every archive and each of these. It is rewritten here, so a
# signature of it is made afterwards.
set -eu
usage="usage: package-extras.sh <build dir> <dist dir> <version> <origin URL> [<minisign public key>]"
build=${1:?$usage}
dist=${2:?$usage}
version=${3:?$usage}
origin=${4:?$usage}
pubkey=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

"$here/check-man.sh" "$build/man" >/dev/null
deb=vantyx_${version}_amd64.deb
"$here/build-deb.sh" "$build/vantyx" "$build/man" "$version" "$dist" >/dev/null
"$here/make-install-sh.sh" "$dist/install.sh" "$origin" ${pubkey:+"$pubkey"}
"$here/make-manifests.sh" "$dist" "$version" "$origin" >/dev/null

# Every archive package.sh made (whatever platforms it had), then these.
files=$(cd "$dist" && awk '$2 ~ /\.(tar\.gz|zip)$/ { print $2 }' checksums.txt)
# shellcheck disable=SC2086 # one name a word
(cd "$dist" && sha256sum -- $files "$deb" install.sh vantyx.rb vantyx.json >checksums.txt.tmp &&
    mv checksums.txt.tmp checksums.txt)
echo "$dist/$deb, $dist/install.sh, $dist/vantyx.rb, $dist/vantyx.json; $dist/checksums.txt lists them"

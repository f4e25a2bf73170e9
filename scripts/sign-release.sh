#!/bin/sh
# sign-release.sh <dist dir> <version> <minisign secret key> [<release keys> [<password file>]]:
# writes <dist dir>/checksums.txt.minisig, the minisign signature of checksums.txt whose
# trusted comment is "vantyx <version>" (the version `upgrade` checks it against, so that a
# signed list of an older release cannot pass for a newer one). A key with a password reads
# it from <password file>, else from the terminal. With <release keys> (the keys built into
# the release's executables, one a line) minisign itself then verifies the signature with
# them, as the next `upgrade` of this release will; signing with a key the release does not
# carry is allowed (a key given up at once) but said.
set -eu
dist=${1:?usage: sign-release.sh <dist dir> <version> <secret key> [<release keys> [<password file>]]}
version=${2:?missing version}
key=${3:?missing secret key}
keys=${4:-}
password=${5:-}
say() { echo "sign-release: $*" >&2; }
command -v minisign >/dev/null || { say "minisign not found; run scripts/install-deps.sh"; exit 1; }
[ -f "$dist/checksums.txt" ] || { say "$dist/checksums.txt not found"; exit 1; }
[ -f "$key" ] || { say "$key not found"; exit 1; }

sums=$dist/checksums.txt
sig=$dist/checksums.txt.minisig
rm -f "$sig"
# The untrusted comment is fixed too: the whole file comes out the same from the same key.
set -- minisign -S -s "$key" -m "$sums" -x "$sig" -t "vantyx $version" -c "vantyx $version checksums"
if [ -n "$password" ]; then
    "$@" <"$password" >/dev/null
else
    "$@" >/dev/null
fi

if [ -n "$keys" ]; then
    n=0
    verified=""
    # One key a line; comments and the comment lines of .pub files are skipped.
    for k in $(sed -e 's/#.*//' -e '/^[[:space:]]*untrusted comment:/d' "$keys"); do
        n=$((n + 1))
        if minisign -V -q -P "$k" -m "$sums" -x "$sig" >/dev/null 2>&1; then
            verified=$n
            break
        fi
    done
    if [ -n "$verified" ]; then
        echo "$sig (verified by minisign with release key $verified of $keys)"
    else
        say "warning: the signing key is none of the $n key(s) of $keys; this release's"
        say "executables will refuse a release signed with it"
        echo "$sig"
    fi
else
    echo "$sig"
fi

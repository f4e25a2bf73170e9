#!/bin/sh
# test-release-keys.sh <dir>: makes, once, the release keys of the tests in <dir>: two
# minisign key pairs without a password, release.{pub,key} and next.{pub,key} (the key in
# use and the one that replaces it), and keys, the two public keys as a VANTYX_RELEASE_KEYS
# file. FOR TESTS ONLY: the secret keys lie unencrypted in a build directory.
set -eu
dir=${1:?usage: test-release-keys.sh <dir>}
command -v minisign >/dev/null || {
    echo "test-release-keys: minisign not found; run scripts/install-deps.sh" >&2
    exit 1
}
mkdir -p "$dir"
for k in release next; do
    if [ ! -f "$dir/$k.key" ] || [ ! -f "$dir/$k.pub" ]; then
        rm -f "$dir/$k.key" "$dir/$k.pub"
        minisign -G -W -p "$dir/$k.pub" -s "$dir/$k.key" >/dev/null
    fi
done
# The .pub files as they are: their comment lines are skipped.
cat "$dir/release.pub" "$dir/next.pub" >"$dir/keys.new"
if cmp -s "$dir/keys.new" "$dir/keys"; then rm "$dir/keys.new"; else mv "$dir/keys.new" "$dir/keys"; fi

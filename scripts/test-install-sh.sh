#!/bin/bash
# test-install-sh.sh <vantyx> <vantyx-sandbox>: the install script (scripts/install.sh.in,
# written by make-install-sh.sh) against the sandbox's release origin, run by dash and by
# busybox sh: an install into VANTYX_INSTALL_DIR and into ~/.local/bin, the PATH advice,
# VANTYX_RELEASE_URL, a tampered archive and other refusals (nothing installed, nothing
# left behind), sha256sum or shasum, curl or busybox's wget alone, and the minisign
# signature of a signed release. The generated script must be shellcheck-clean.
set -euo pipefail

vantyx=${1:?usage: test-install-sh.sh <vantyx> <vantyx-sandbox>}
sandbox=${2:?usage: test-install-sh.sh <vantyx> <vantyx-sandbox>}
here=$(cd "$(dirname "$0")" && pwd)
asset=vantyx_linux_amd64.tar.gz

if [ "$(uname -s)/$(uname -m)" != Linux/x86_64 ]; then
    echo "test-install-sh: SKIPPED: releases are published for linux/amd64 here"
    exit 0
fi
for tool in dash busybox shellcheck minisign; do
    command -v "$tool" >/dev/null || { echo "test-install-sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

test_name=test-install-sh
# shellcheck source=scripts/test-lib.sh
. "$here/test-lib.sh"

# The release origins: the executable packed as the release archive is, with its
# checksums.txt; one with the archive changed after its checksum was taken; one whose
# checksums.txt names only other files; one signed with minisign.
mkdir -p "$work/stage" "$work/origin"
cp "$vantyx" "$work/stage/vantyx"
chmod 0755 "$work/stage/vantyx"
tar -C "$work/stage" -cf - vantyx | gzip -1 >"$work/origin/$asset"
(cd "$work/origin" && sha256sum "$asset" >checksums.txt)
echo 26.04.6 >"$work/origin/version.txt"

cp -r "$work/origin" "$work/tampered"
printf 'x' >>"$work/tampered/$asset"
cp -r "$work/origin" "$work/unlisted"
sed -i "s/  $asset\$/  vantyx_darwin_all.tar.gz/" "$work/unlisted/checksums.txt"

minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null
cp -r "$work/origin" "$work/signed"
minisign -S -s "$work/release.key" -m "$work/signed/checksums.txt" >/dev/null
cp -r "$work/origin" "$work/forged"
minisign -S -s "$work/other.key" -m "$work/forged/checksums.txt" >/dev/null
# A signed release whose signature went missing, and one whose checksums.txt (and archive)
# were changed after signing.
cp -r "$work/origin" "$work/nosig"
cp -r "$work/tampered" "$work/resigned"
(cd "$work/resigned" && sha256sum "$asset" >checksums.txt)
cp "$work/signed/checksums.txt.minisig" "$work/resigned/"

for o in origin tampered unlisted signed forged nosig resigned; do serve_releases "$sandbox" "$o" "$work/$o"; done
url() { cat "$work/$1.url"; }

"$here/make-install-sh.sh" "$work/install.sh" "$(url origin)"
"$here/make-install-sh.sh" "$work/install-signed.sh" http://127.0.0.1:9 "$work/release.pub"
"$here/make-install-sh.sh" "$work/install-elsewhere.sh" http://127.0.0.1:9
if shellcheck -s sh "$work/install.sh" "$work/install-signed.sh"; then
    pass "shellcheck"
else
    fail "shellcheck"
fi

# Tool folders: the system's tools without some, and busybox's applets alone.
# tools <name> <command...>: $work/tools-<name> with links to those commands.
tools() {
    local dir=$work/tools-$1
    shift
    mkdir -p "$dir"
    for c in "$@"; do ln -sf "$(command -v "$c")" "$dir/$c"; done
}
base_tools=(uname mktemp rm mkdir curl awk tr cut tar gzip cp chmod mv sed grep id cat)
tools no-minisign "${base_tools[@]}" sha256sum
tools shasum-only "${base_tools[@]}" shasum perl
tools no-sha "${base_tools[@]}"
mkdir -p "$work/tools-busybox"
for applet in $(busybox --list); do ln -sf "$(command -v busybox)" "$work/tools-busybox/$applet"; done
# A system that is not one releases are published for.
mkdir -p "$work/tools-freebsd"
cat >"$work/tools-freebsd/uname" <<'EOF'
#!/bin/sh
case $1 in -s) echo FreeBSD ;; *) echo amd64 ;; esac
EOF
# A user who is not root.
mkdir -p "$work/tools-user"
printf '#!/bin/sh\necho 1000\n' >"$work/tools-user/id"
chmod 0755 "$work/tools-freebsd/uname" "$work/tools-user/id"

# run <shell> <script> <env...>: runs the script read from standard input, as
# `curl ... | sh` does, with a scratch HOME, TMPDIR and install folder (kept from the
# last run when $keep is set) and the variables given; output in $out, exit code in $rc.
keep=''
run() {
    local shell=$1 script=$2
    shift 2
    rm -rf "${work:?}/home" "${work:?}/tmp"
    [ -n "$keep" ] || rm -rf "${work:?}/bin"
    mkdir -p "$work/home" "$work/tmp"
    rc=0
    # shellcheck disable=SC2086 # "busybox sh" is two words
    out=$(env -i HOME="$work/home" TMPDIR="$work/tmp" PATH=/usr/bin:/bin \
        VANTYX_INSTALL_DIR="$work/bin" "$@" $shell <"$script" 2>&1) || rc=$?
}
# installed <what> [<dir>]: the run installed the executable into <dir> (default
# $work/bin) and left no temporary file.
installed() {
    local what=$1 dir=${2:-$work/bin}
    if [ "$rc" = 0 ] && cmp -s "$dir/vantyx" "$vantyx" && [ "$(stat -c %a "$dir/vantyx")" = 755 ] &&
        [ -z "$(ls -A "$work/tmp")" ] && [ "$(ls -A "$dir")" = vantyx ]; then
        pass "$what"
    else
        fail "$what: exit $rc: $out"
    fi
}
# refused <what> <message>: the run failed with the message, installed nothing and left
# nothing behind.
refused() {
    local what=$1 message=$2
    if [ "$rc" != 0 ] && [[ "$out" == *"$message"* ]] && [ ! -e "$work/bin/vantyx" ] &&
        [ -z "$(ls -A "$work/tmp")" ] && [ -z "$(ls -A "$work/bin" 2>/dev/null)" ]; then
        pass "$what"
    else
        fail "$what: exit $rc, want the message \"$message\": $out"
    fi
}
has() {
    if [[ "$out" == *"$2"* ]]; then pass "$1"; else fail "$1: no \"$2\" in: $out"; fi
}
lacks() {
    if [[ "$out" != *"$2"* ]]; then pass "$1"; else fail "$1: \"$2\" in: $out"; fi
}

for shell in "$(command -v dash)" "$(command -v busybox) sh"; do
    s="[${shell##*/}]"
    run "$shell" "$work/install.sh"
    installed "$s installs into VANTYX_INSTALL_DIR"
    has "$s names what it installed" "Installed $work/bin/vantyx (vantyx "
    has "$s says how to put the folder on PATH" "export PATH=\"$work/bin:\$PATH\""

    run "$shell" "$work/install.sh" PATH="$work/bin:/usr/bin:/bin"
    installed "$s over nothing, with the folder on PATH"
    lacks "$s gives no PATH advice when it is on PATH" "is not on your PATH"

    run "$shell" "$work/install.sh" PATH="$work/tools-user:/usr/bin:/bin" VANTYX_INSTALL_DIR=
    installed "$s installs into ~/.local/bin for a user" "$work/home/.local/bin"
    has "$s says how to put ~/.local/bin on PATH" "export PATH=\"$work/home/.local/bin:\$PATH\""

    # Over an older copy, which is replaced whole.
    mkdir -p "$work/bin"
    printf 'old' >"$work/bin/vantyx"
    keep=1
    run "$shell" "$work/install-elsewhere.sh" VANTYX_RELEASE_URL="$(url origin)///"
    keep=''
    installed "$s replaces an older copy, from the origin in VANTYX_RELEASE_URL"

    run "$shell" "$work/install.sh" VANTYX_RELEASE_URL="$(url tampered)"
    refused "$s refuses a tampered archive" "checksum mismatch for $asset; nothing installed"
    run "$shell" "$work/install.sh" VANTYX_RELEASE_URL="$(url unlisted)"
    refused "$s refuses an archive checksums.txt does not list" "checksums.txt has no line for $asset"
    run "$shell" "$work/install.sh" VANTYX_RELEASE_URL=http://127.0.0.1:9
    refused "$s refuses an origin that does not answer" "could not download http://127.0.0.1:9/checksums.txt"
    run "$shell" "$work/install.sh" PATH="$work/tools-freebsd:/usr/bin:/bin"
    refused "$s refuses a system without a release" "no pre-built vantyx for FreeBSD/amd64"

    run "$shell" "$work/install.sh" PATH="$work/tools-shasum-only"
    installed "$s verifies with shasum when sha256sum is missing"
    run "$shell" "$work/install.sh" PATH="$work/tools-no-sha"
    refused "$s refuses without a way to verify" "neither sha256sum nor shasum is installed"
    run "$shell" "$work/install.sh" PATH="$work/tools-busybox"
    installed "$s with busybox's tools alone (wget, sha256sum, tar)"

    run "$shell" "$work/install-signed.sh" VANTYX_RELEASE_URL="$(url signed)"
    installed "$s installs a signed release"
    has "$s says it checked the signature" "Signature of checksums.txt verified."
    run "$shell" "$work/install-signed.sh" VANTYX_RELEASE_URL="$(url forged)"
    refused "$s refuses a signature by another key" "the signature of checksums.txt does not verify"
    run "$shell" "$work/install-signed.sh" VANTYX_RELEASE_URL="$(url resigned)"
    refused "$s refuses a checksums.txt changed after signing" "the signature of checksums.txt does not verify"
    run "$shell" "$work/install-signed.sh" VANTYX_RELEASE_URL="$(url nosig)"
    refused "$s refuses a signed release without its signature" "could not download $(url nosig)/checksums.txt.minisig"
    run "$shell" "$work/install-signed.sh" VANTYX_RELEASE_URL="$(url signed)" PATH="$work/tools-no-minisign"
    installed "$s installs a signed release without minisign"
    has "$s says the signature was not checked" "minisign is not installed: the signature of checksums.txt is not checked."
done

finish

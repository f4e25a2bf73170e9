#!/bin/bash
# test-deb.sh <vantyx_<version>_amd64.deb> <vantyx-sandbox> <cache dir>: installs the
# package for real in a Debian 12 root made by debootstrap (scripts/debian-root.sh, cached
# in <cache dir>) and checks what a user of it sees: dpkg -i, `vantyx --version`, `man -w
# vantyx-deploy` and the page itself, bash completing `vantyx de<TAB>` in a login shell
# with nothing added to any profile, `vantyx upgrade` leaving the file to dpkg (and the
# update notice saying how to upgrade instead), and dpkg -r removing every file. lintian
# runs first: an error fails, its warnings are listed.
#
# Needs root (debootstrap, chroot); elsewhere it says so and is skipped, never passed.
set -euo pipefail

usage="usage: test-deb.sh <deb> <vantyx-sandbox> <cache dir>"
deb=${1:?$usage}
sandbox=${2:?$usage}
cache=${3:?$usage}
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" != 0 ]; then
    echo "test-deb: SKIPPED: installing into a debootstrap root needs root"
    exit 0
fi
for tool in lintian tmux dpkg-deb debootstrap unshare; do
    command -v "$tool" >/dev/null || { echo "test-deb: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

test_name=test-deb
tmux_socket=vantyx-deb-$$
on_exit() { tmux -L "$tmux_socket" kill-server 2>/dev/null || true; }
# shellcheck source=scripts/test-lib.sh
. "$here/test-lib.sh"

# lintian: no error; the warnings (and whatever else it says) are shown.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
if printf '%s\n' "$lintian_out" | grep -q '^E: '; then
    fail "lintian reports errors:"
    printf '%s\n' "$lintian_out" >&2
else
    pass "lintian reports no error${lintian_out:+; it says:}"
    if [ -n "$lintian_out" ]; then printf '%s\n' "$lintian_out"; fi
fi

start=$(date +%s%N)
"$here/debian-root.sh" "$cache" "$work/root"
ms=$((($(date +%s%N) - start) / 1000000))
echo "test-deb: the Debian root took $((ms / 1000)).$((ms % 1000 / 100)) s"
root=$work/root

dpkg-deb -x "$deb" "$work/contents"
version=$(dpkg-deb -f "$deb" Version)
want_version=$("$work/contents/usr/bin/vantyx" --version)

# inroot <command...>: runs in the root with /proc mounted (the running executable is
# found through it) in mount and process namespaces of its own, so nothing stays mounted.
inroot() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb "${envs[@]}" \
        unshare --mount --pid --fork --kill-child \
        sh -c 'root=$1; shift; mount -t proc proc "$root/proc" && exec chroot "$root" "$@"' \
        sh "$root" "$@"
}
envs=()

cp "$deb" "$root/tmp/"
if out=$(inroot dpkg -i "/tmp/$(basename "$deb")" 2>&1); then
    pass "dpkg -i"
else
    fail "dpkg -i: $out"
fi

got=$(inroot vantyx --version 2>&1) || true
if [ "$got" = "$want_version" ]; then pass "vantyx --version: $got"; else fail "vantyx --version: $got"; fi

got=$(inroot man -w vantyx-deploy 2>&1) || true
if [ "$got" = /usr/share/man/man1/vantyx-deploy.1.gz ]; then pass "man -w vantyx-deploy"; else fail "man -w vantyx-deploy: $got"; fi
got=$(envs=(MANWIDTH=80) inroot man vantyx-deploy 2>&1) || true
if [[ "$got" == *"vantyx-deploy - "* && "$got" == *"--wait-timeout"* && "$got" == *"EXIT STATUS"* ]]; then
    pass "man vantyx-deploy renders the page"
else
    fail "man vantyx-deploy: $(printf '%s' "$got" | head -20)"
fi

# bash completion as a user meets it: a login shell on a terminal (tmux), the command
# typed, TAB pressed. The completion file is found by bash-completion itself; no profile
# was changed.
screen() { tmux -L "$tmux_socket" capture-pane -p -t deb 2>/dev/null; }
# wait_for <text>: until the screen shows it (5 s at most).
wait_for() {
    for _ in $(seq 50); do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.1
    done
    return 1
}
cat >"$work/login.sh" <<'EOF'
#!/bin/sh
exec env -i HOME=/root TERM=xterm LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    unshare --mount --pid --fork --kill-child \
    sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" bash --login' "$1"
EOF
chmod 0755 "$work/login.sh"
tmux -L "$tmux_socket" new-session -d -s deb -x 120 -y 30 "$work/login.sh $root"
tmux -L "$tmux_socket" send-keys -t deb 'PS1="ready> "' Enter
if wait_for "ready>"; then
    tmux -L "$tmux_socket" send-keys -t deb 'vantyx de' Tab
    if wait_for "ready> vantyx deploy"; then
        tmux -L "$tmux_socket" send-keys -t deb Tab Tab
        if wait_for "deployments"; then
            pass "bash completes vantyx de<TAB> to deploy, and lists deploy and deployments"
        else
            fail "bash listed no candidates for vantyx deploy<TAB><TAB>: $(screen)"
        fi
    else
        fail "bash did not complete vantyx de<TAB>: $(screen)"
    fi
else
    fail "no shell prompt in the root: $(screen)"
fi
tmux -L "$tmux_socket" kill-server 2>/dev/null || true

# A newer release on the origin: `upgrade` refuses, says how, and leaves the file alone;
# the notice after another command names the package manager's way.
mkdir -p "$work/origin"
printf '26.99.0\n' >"$work/origin/version.txt"
serve_releases "$sandbox" origin "$work/origin"
origin=$(cat "$work/origin.url")
envs=(VANTYX_RELEASE_URL="$origin")
advice="Download $origin/vantyx_26.99.0_amd64.deb and run \`sudo apt install ./vantyx_26.99.0_amd64.deb\` to update."
rc=0
out=$(envs+=(VANTYX_NO_UPDATE_CHECK=1) && inroot vantyx upgrade 2>&1) || rc=$?
want="Checking latest release…
/usr/bin/vantyx belongs to the Debian package vantyx (listed in /var/lib/dpkg/info/vantyx.list); replacing it here would break the package manager's records, so \`vantyx upgrade\` installs nothing. $advice"
if [ "$rc" = 1 ] && [ "$out" = "$want" ] && cmp -s "$root/usr/bin/vantyx" "$work/contents/usr/bin/vantyx" &&
    [ ! -e "$root/usr/bin/vantyx.old" ] && [ -z "$(find "$root/usr/bin" -name 'vantyx?*')" ]; then
    pass "vantyx upgrade leaves the packaged file to dpkg (exit 1)"
else
    fail "vantyx upgrade: exit $rc: $out"
fi
out=$(inroot vantyx status 2>&1 >/dev/null) || true
if [ "$out" = "A newer vantyx CLI is available: $version → 26.99.0. $advice" ]; then
    pass "the update notice names apt"
else
    fail "the update notice: $out"
fi
envs=()
if out=$(inroot dpkg --verify vantyx 2>&1) && [ -z "$out" ]; then
    pass "dpkg --verify: the package's files are as installed"
else
    fail "dpkg --verify: $out"
fi

if out=$(inroot dpkg -r vantyx 2>&1); then pass "dpkg -r"; else fail "dpkg -r: $out"; fi
left=""
while IFS= read -r path; do
    path=${path#.}
    if [ -z "$path" ] || [ "$path" = / ]; then continue; fi
    # Directories that other packages share (/usr, /usr/share/man/man1) stay.
    if [ -e "$root$path" ] && { [ ! -d "$root$path" ] || [ -z "$(ls -A "$root$path")" ]; }; then
        case $path in
            /usr | /usr/bin | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man1 | \
                /usr/share/lintian | /usr/share/lintian/overrides | /usr/share/bash-completion | \
                /usr/share/bash-completion/completions) ;;
            *) left="$left $path" ;;
        esac
    fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
[ -e "$root/var/lib/dpkg/info/vantyx.list" ] && left="$left /var/lib/dpkg/info/vantyx.list"
if [ -z "$left" ]; then pass "dpkg -r leaves none of the package's files"; else fail "dpkg -r left:$left"; fi

finish

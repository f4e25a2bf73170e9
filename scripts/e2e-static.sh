#!/bin/bash
# e2e-static.sh <static vantyx> <vantyx-sandbox> <reference vantyx> [<minisign key>]: runs the release
# executable inside an empty root file system, as a `FROM scratch` container would: the
# root holds only the executable, a CA bundle, /etc/hosts, /etc/resolv.conf and /tmp. No
# C library, no name-service modules, no OpenSSL configuration. Against local sandboxes
# (plain HTTP and TLS, reached as `localhost`, so the name is resolved through /etc/hosts)
# it checks --version, whoami, apps list, env export (the output byte for byte equal to
# the reference build's) and a real upgrade from the sandbox's release origin. With the
# secret key of a release key that the executable carries, the release is signed with it as
# `make release` signs, and an unsigned one must be refused; without, the executable must
# say that it checks the checksums alone.
#
# Entering the root needs chroot (root) or an unprivileged user namespace; where neither
# is possible the check says so and is skipped, never passed.
set -euo pipefail

static=${1:?usage: e2e-static.sh <static vantyx> <vantyx-sandbox> <reference vantyx>}
sandbox=${2:?usage: e2e-static.sh <static vantyx> <vantyx-sandbox> <reference vantyx>}
reference=${3:?usage: e2e-static.sh <static vantyx> <vantyx-sandbox> <reference vantyx>}
signing_key=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
token=vxs_demo_0123456789abcdef0123456789abcdef
project=5b0e6c1a-3f2d-4c8e-9a71-0d4e2b6f8a13 # Acme Production in the sandbox's demo data

work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-static-e2e.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "e2e-static: FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "e2e-static: ok: $*"; }

root=$work/root
mkdir -p "$root/etc/ssl/certs" "$root/tmp/home" "$root/proc"
chmod 1777 "$root/tmp"
cp "$static" "$root/vantyx"
# libcurl answers `localhost` itself; sandbox.vantyx.test exists only in this file, so
# reaching it proves that names are resolved through /etc/hosts without the C library.
printf '127.0.0.1 localhost sandbox.vantyx.test\n::1 localhost\n' >"$root/etc/hosts"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || printf 'nameserver 127.0.0.1\n' >"$root/etc/resolv.conf"

# How to enter the root: chroot as root, else chroot inside a user namespace.
chroot=$(command -v chroot || echo /usr/sbin/chroot)
userns=()
if [ "$(id -u)" != 0 ]; then userns=(--user --map-root-user); fi
# A program missing from the root proves the way in works (chroot then fails with 127)
# without depending on the executable under test.
rc=0
unshare "${userns[@]}" "$chroot" "$root" /no-such-program >/dev/null 2>"$work/enter.err" || rc=$?
if [ "$rc" != 127 ]; then
    echo "e2e-static: SKIPPED: cannot enter an empty root on this machine (chroot needs root" \
        "or an unprivileged user namespace): $(head -c 300 "$work/enter.err")"
    exit 0
fi

# inroot <args...>: runs the static executable in the root with a scratch environment
# and the variables of the array `envs`.
envs=()
scratch=(HOME=/tmp/home VANTYX_CONFIG=/tmp/home/config.yml VANTYX_NO_UPDATE_CHECK=1)
inroot() {
    env -i "${scratch[@]}" "${envs[@]}" unshare "${userns[@]}" "$chroot" "$root" /vantyx "$@"
}
# inroot_proc <args...>: the same with /proc mounted, as every container has it (the
# running executable is found through it), in a mount namespace of its own.
inroot_proc() {
    env -i "${scratch[@]}" "${envs[@]}" unshare "${userns[@]}" --mount --pid --fork \
        sh -c 'chroot=$1 root=$2; shift 2; mount -t proc proc "$root/proc" && exec "$chroot" "$root" /vantyx "$@"' \
        sh "$chroot" "$root" "$@"
}
# outside <args...>: the reference build with the same settings (and those of the array
# `ref_envs`), on the host.
ref_envs=()
outside() {
    mkdir -p "$work/ref-home"
    env -i HOME="$work/ref-home" VANTYX_CONFIG="$work/ref-home/config.yml" \
        VANTYX_NO_UPDATE_CHECK=1 PATH=/usr/bin:/bin "${envs[@]}" "${ref_envs[@]}" "$reference" "$@"
}

# start_sandbox <name> [options]: its base URL in $work/<name>.url (host as localhost).
start_sandbox() {
    local name=$1
    shift
    "$sandbox" --port 0 --step-ms 0 "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pids+=($!)
    for _ in $(seq 100); do
        if grep -q '^http' "$work/$name.out" 2>/dev/null; then
            head -1 "$work/$name.out" | sed 's#//127\.0\.0\.1:#//localhost:#' >"$work/$name.url"
            return 0
        fi
        sleep 0.1
    done
    cat "$work/$name.err" >&2
    echo "e2e-static: the sandbox did not start" >&2
    exit 1
}

# The release origin: the static executable packed as a release, as `make release` does.
version=$("$static" --version | sed -n 's/^vantyx version vantyx \([^ ]*\) .*/\1/p')
"$here/package.sh" "$(dirname "$static")" "$work/releases" "$version" >/dev/null
if [ -n "$signing_key" ]; then
    "$here/sign-release.sh" "$work/releases" "$version" "$signing_key" >/dev/null
fi

start_sandbox plain --releases "$work/releases"
start_sandbox tls --tls
plain=$(cat "$work/plain.url")
tls=$(cat "$work/tls.url")
# The TLS sandbox's CA becomes the root's system bundle, found where Debian keeps it.
cp "$(sed -n 's/^CA file: //p' "$work/tls.out")" "$root/etc/ssl/certs/ca-certificates.crt"
cp "$root/etc/ssl/certs/ca-certificates.crt" "$work/ca.pem"

# same <what> <args...>: the command's stdout and exit code in the root equal the
# reference build's on the host.
same() {
    local what=$1
    shift
    local got want rc_got=0 rc_want=0
    got=$(inroot "$@" 2>"$work/err") || rc_got=$?
    want=$(outside "$@" 2>/dev/null) || rc_want=$?
    if [ "$rc_got" != 0 ] || [ "$rc_got" != "$rc_want" ] || [ "$got" != "$want" ] || [ -z "$got" ]; then
        fail "$what: exit $rc_got (want $rc_want)"
        diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | head -20 >&2 || true
        head -c 2000 "$work/err" >&2
    else
        pass "$what"
    fi
}

got=$(inroot --version 2>&1) || true
if [ "$got" = "$("$static" --version)" ]; then pass "--version"; else fail "--version: $got"; fi

envs=(VANTYX_API_TOKEN=$token)
same "whoami over HTTP" whoami --api-url "$plain" --output json
got=$(inroot whoami --api-url "${plain/localhost/sandbox.vantyx.test}" --output json 2>"$work/err") || true
if [ -n "$got" ] && [ "$got" = "$(outside whoami --api-url "$plain" --output json 2>/dev/null)" ]; then
    pass "whoami over HTTP, the host name from /etc/hosts"
else
    fail "whoami with a name from /etc/hosts: $(head -c 500 "$work/err")"
fi
# The reference is given the CA file; the root finds it as its system bundle.
ref_envs=(SSL_CERT_FILE=$work/ca.pem)
same "whoami over TLS, the system bundle" whoami --api-url "$tls" --output json
# Certificates that vantyx reads itself reach the linked OpenSSL through its certificate
# store.
envs=(VANTYX_API_TOKEN=$token SSL_CERT_DIR=/etc/ssl/certs)
same "whoami over TLS, SSL_CERT_DIR" whoami --api-url "$tls" --output json
ref_envs=()

envs=(VANTYX_API_TOKEN=$token VANTYX_API_URL=$plain VANTYX_PROJECT_ID=$project)
same "apps list --output json" apps list --output json
same "apps list" apps list
same "env export" env export --app web

envs=()
upgrade_out=$(inroot_proc upgrade --force --base-url "$plain" 2>"$work/err") || true
if [ "$upgrade_out" = "Upgraded $version → $version" ] && [ -f "$root/vantyx.old" ] &&
    cmp -s "$root/vantyx" "$static"; then
    pass "upgrade from the release origin"
else
    fail "upgrade: $upgrade_out $(head -c 500 "$work/err")"
fi
unsigned_notice="This build has no release keys: checksums.txt is used without checking its signature."
if [ -n "$signing_key" ]; then
    if grep -qF "$unsigned_notice" "$work/err"; then fail "upgrade: a build with keys says it has none"; fi
else
    if grep -qxF "$unsigned_notice" "$work/err"; then pass "upgrade without release keys says so"; else fail "upgrade: no word of the missing keys"; fi
fi
inroot_proc status >/dev/null 2>&1 || true
if [ ! -e "$root/vantyx.old" ]; then pass "the next run removes vantyx.old"; else fail "vantyx.old left behind"; fi

if [ -n "$signing_key" ]; then
    # libsodium, linked in, checks the signature: without one nothing is installed.
    rm "$work/releases/checksums.txt.minisig"
    rc=0
    inroot_proc upgrade --force --base-url "$plain" >/dev/null 2>"$work/err" || rc=$?
    want="fetch the signature of checksums.txt: download $plain/checksums.txt.minisig: status 404; nothing was installed, the executable is unchanged"
    if [ "$rc" = 1 ] && [ "$(tail -n 1 "$work/err")" = "$want" ] && [ ! -e "$root/vantyx.old" ] &&
        cmp -s "$root/vantyx" "$static"; then
        pass "upgrade refuses an unsigned release"
    else
        fail "unsigned release: exit $rc, $(head -c 500 "$work/err")"
    fi
fi

if [ "$failures" != 0 ]; then
    echo "e2e-static: $failures check(s) failed" >&2
    exit 1
fi
echo "e2e-static: all checks passed in an empty root ($(du -k "$static" | cut -f1) KiB executable)"

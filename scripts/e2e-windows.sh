#!/bin/bash
# e2e-windows.sh <vantyx.exe> <vantyx-sandbox> <linux vantyx> [<minisign key>]: runs the Windows executable
# under Wine against the Linux sandbox on 127.0.0.1, as a Windows user would: login,
# whoami, projects use (the configuration in %AppData%\vantyx), link/status/unlink in a
# directory with a non-ASCII name, apps, apps create without a console, deploy --wait
# (exit codes 0, 1 and 4, and Ctrl-C), env with a CRLF dotenv file, domains, the update
# notice and a real upgrade from the sandbox's release origin, with its refusals; a start
# from the file explorer, BROWSER (paths with blanks, PATHEXT, batch files refused),
# arguments under another ANSI code page, and the version resource.
#
# Where the Linux build answers the same request, the Windows output must equal it byte
# for byte (both run the same commands against the same sandbox state, reset in between).
# One line per case; a failure shows the difference. WINEPREFIX defaults to a prefix in the
# executable's folder, made once; a persistent wineserver serves the whole run. A numbered
# build (VANTYX_VERSION) is checked for the update notice, a development build for its absence.
# With the secret key of a release key that vantyx.exe carries, the releases it upgrades to
# (itself, a little changed) are signed with it as `make release` signs, and unsigned or
# misdated ones are refused; without, the executable must say that it checks the checksums
# alone.
set -euo pipefail

usage="usage: e2e-windows.sh <vantyx.exe> <vantyx-sandbox> <linux vantyx> [<minisign key>]"
exe=$(realpath "${1:?$usage}")
sandbox=$(realpath "${2:?$usage}")
linux=$(realpath "${3:?$usage}")
signing_key=${4:+$(realpath "$4")}
here=$(cd "$(dirname "$0")" && pwd)
token=vxs_demo_0123456789abcdef0123456789abcdef
prod_uuid=5b0e6c1a-3f2d-4c8e-9a71-0d4e2b6f8a13 # Acme Production in the sandbox's demo data
release=99.0.0

export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export LANG=C.UTF-8 # Wine names unix files in the locale's encoding
unset DISPLAY WAYLAND_DISPLAY

work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-win-e2e.XXXXXX")
pids=()
wineserver_started=""
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ -n "$wineserver_started" ]; then wineserver -k 2>/dev/null || true; fi
    if [ -n "${appdata:-}" ]; then rm -rf "$appdata/vantyx"; fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "e2e-windows: FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "e2e-windows: ok: $*"; }
skip() { echo "e2e-windows: SKIPPED: $*"; }

# --- Wine --------------------------------------------------------------------------------
if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "e2e-windows: creating the Wine prefix $WINEPREFIX (once)"
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
# One wineserver for the whole run (unless one already serves this prefix: it is left be).
if wineserver -p 2>/dev/null; then wineserver_started=1; fi
# The user's %AppData% as a unix path; the configuration lands below it.
appdata=$(winepath -u "$(wine cmd /c 'echo %AppData%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
if [ ! -d "$appdata" ]; then
    echo "e2e-windows: cannot find %AppData% in $WINEPREFIX (got \"$appdata\")" >&2
    exit 1
fi
rm -rf "$appdata/vantyx"
win_config=$appdata/vantyx/config.yml

# --- the sandbox and the release origin --------------------------------------------------
mkdir -p "$work/bin" "$work/lin-home" "$work/releases"
# The release is the executable under test with a few bytes appended (Windows ignores data
# after the image), so that an upgrade visibly replaces the file.
cp "$exe" "$work/bin/vantyx.exe"
cp "$exe" "$work/release.exe"
printf 'release %s\n' "$release" >>"$work/release.exe"
"$here/package.sh" "$(dirname "$linux")" "$work/releases" "$release" "$work/release.exe" >/dev/null
if [ -n "$signing_key" ]; then
    "$here/sign-release.sh" "$work/releases" "$release" "$signing_key" >/dev/null
fi

"$sandbox" --port 0 --step-ms 0 --releases "$work/releases" >"$work/sandbox.out" 2>"$work/sandbox.err" &
pids+=($!)
for _ in $(seq 100); do
    grep -q '^http' "$work/sandbox.out" 2>/dev/null && break
    sleep 0.1
done
url=$(head -1 "$work/sandbox.out")
if [ -z "$url" ]; then
    cat "$work/sandbox.err" >&2
    echo "e2e-windows: the sandbox did not start" >&2
    exit 1
fi
admin() { curl -fsS -X "$1" "$url/_sandbox/$2" ${3:+--data-binary "$3"} >/dev/null; }
# put_sums <text> [<trusted comment>]: serves checksums.txt with that text, signed (with a
# signing key) for the release or for the comment given.
put_sums() {
    admin PUT releases/checksums.txt "$1"
    [ -n "$signing_key" ] || return 0
    printf '%s' "$1" >"$work/sums"
    minisign -S -s "$signing_key" -m "$work/sums" -x "$work/sums.minisig" \
        -t "${2:-vantyx $release}" >/dev/null
    curl -fsS -X PUT "$url/_sandbox/releases/checksums.txt.minisig" \
        --data-binary "@$work/sums.minisig" >/dev/null
}
# The release's own checksums.txt and signature (of the releases directory) again.
drop_sums() {
    admin DELETE releases/checksums.txt
    admin DELETE releases/checksums.txt.minisig
}

# --- runners -----------------------------------------------------------------------------
# Both take the array `envs` (NAME=value) on top of a scratch environment that keeps the
# update check and any real browser away. The Linux build keeps its configuration in
# $work/lin-home; the Windows one in %AppData%\vantyx of the prefix.
envs=()
base_env=(PATH=/usr/bin:/bin LANG=C.UTF-8 VANTYX_NO_UPDATE_CHECK=1
    HTTPS_PROXY=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 NO_PROXY=127.0.0.1,localhost)
lin() {
    env -i "${base_env[@]}" HOME="$work/lin-home" VANTYX_CONFIG="$work/lin-home/config.yml" \
        BROWSER=/nonexistent "${envs[@]}" "$linux" "$@"
}
win_exe=$work/bin/vantyx.exe
win() {
    env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
        BROWSER='Z:\nonexistent.exe' "${envs[@]}" wine "$win_exe" "$@"
}

# transcript <runner> <fn>: runs the case function with `V` set to the runner and writes
# each command's stdout, stderr and exit code in order; `V` calls are recorded by `run`.
run() {
    local rc=0
    "$V" "$@" >"$work/o" 2>"$work/e" || rc=$?
    printf '$ vantyx %s\n' "$*"
    sed 's/^/out: /' "$work/o"
    sed 's/^/err: /' "$work/e"
    printf 'exit %s\n' "$rc"
}
# same <name> <fn> [filter]: the sandbox back to its seed before each side (unless `reset`
# is empty: the keys of the logins live until the next reset); the Windows
# transcript must equal the Linux one (after the optional sed filter over both).
same() {
    local name=$1 fn=$2 filter=${3:-}
    if [ -n "$reset" ]; then admin POST reset; fi
    V=lin "$fn" >"$work/want" 2>&1
    if [ -n "$reset" ]; then admin POST reset; fi
    V=win "$fn" >"$work/got" 2>&1
    # Wine shows the unix file system as drive Z:, with Windows separators.
    perl -pi -e 's{Z:(\\\S*)}{(my $p = $1) =~ tr|\\\\|/|; $p}ge' "$work/got"
    if [ -n "$filter" ]; then
        sed -i -E "$filter" "$work/want" "$work/got"
    fi
    if [ -n "${VANTYX_E2E_SHOW:-}" ]; then cat "$work/got"; fi
    if cmp -s "$work/want" "$work/got"; then
        pass "$name"
    else
        fail "$name (- Linux, + Windows)"
        diff -u "$work/want" "$work/got" | tail -n +3 | head -40 >&2 || true
    fi
}
# check <name> <condition...>: passes when the command succeeds, else shows $detail.
detail=""
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name: $detail"; fi
    detail=""
}

# --- cases -------------------------------------------------------------------------------
# At start the loader maps only these; crypt32, shell32 and ole32 are loaded when first used.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
detail="imports: $imports"
check "the DLLs imported at start" test "$imports" = "advapi32.dll bcrypt.dll kernel32.dll msvcrt.dll ws2_32.dll "
got=$(wine "$exe" --version 2>&1 | tr -d '\r') || true
version=$(printf '%s' "$got" | sed -n 's/^vantyx version vantyx \([^ ]*\) .*/\1/p')
detail=$got
check "--version" test -n "$version"

# pending_token <pid>: the CLI token the login of process pid asked for, once the sandbox
# has it (empty if the process ended first).
pending_token() {
    local cli=""
    for _ in $(seq 300); do
        cli=$(curl -fsS "$url/_sandbox/state" | python3 -c '
import json, sys
tokens = json.load(sys.stdin).get("cli_tokens", {})
print("\n".join(k for k, v in tokens.items() if not v.get("api_key")))' | head -1)
        [ -n "$cli" ] && break
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    printf '%s' "$cli"
}

# login: no browser is at hand (Wine's URL handler finds none either), so "the user" opens
# the dashboard page of the token the CLI asked for, once the sandbox has it.
login_by_hand() {
    local runner=$1 rc=0
    envs=()
    admin DELETE requests
    "$runner" login --api-url "$url" --app-url "$url" --timeout 60s >"$work/login.out" 2>"$work/login.err" &
    local pid=$! cli
    cli=$(pending_token "$pid")
    [ -n "$cli" ] && curl -fsS -o /dev/null "$url/auth/cli/$cli"
    wait "$pid" || rc=$?
    printf 'exit %s\n' "$rc" >>"$work/login.out"
}
login_by_hand lin
cp "$work/login.out" "$work/login.want"
login_by_hand win
detail="$(diff "$work/login.want" "$work/login.out"; head -c 600 "$work/login.err")"
check "login through the dashboard page" cmp -s "$work/login.want" "$work/login.out"
detail="no api_token in $win_config"
check "login stores the key in %AppData%\\vantyx\\config.yml" grep -q '^api_token: vxk_' "$win_config"

reset=""
who() { run whoami; run whoami --output json; }
same "whoami with the stored key" who
who_token() { run whoami --token "$token" --api-url "$url" --output json; }
same "whoami --token" who_token

# The configuration files must be the same but for the key each login was given.
use_project() {
    run projects use "Acme Staging"
    run projects list
    run projects use "$prod_uuid"
}
same "projects use" use_project
sed '/^api_token:/d' "$work/lin-home/config.yml" >"$work/config.want" || true
sed '/^api_token:/d' "$win_config" >"$work/config.got" || true
detail=$(diff "$work/config.want" "$work/config.got" || true)
check "projects use writes %AppData%\\vantyx\\config.yml as Linux writes its file" \
    cmp -s "$work/config.want" "$work/config.got"

# VANTYX_CONFIG as a Windows user writes it: backslashes, a folder yet to be made.
cfg_dir=$work/cfgé
envs=("VANTYX_CONFIG=Z:${cfg_dir//\//\\}\\sub\\config.yml")
win projects use "Acme Staging" --token "$token" --api-url "$url" >"$work/o" 2>&1 || true
detail=$(cat "$work/o")
check "projects use with VANTYX_CONFIG=Z:\\...\\sub\\config.yml" grep -q '^active_project_id:' "$cfg_dir/sub/config.yml"

# From here on both use the seeded token, which survives a sandbox reset.
reset=1
envs=(VANTYX_API_TOKEN=$token)

# link, status and unlink in a directory with a non-ASCII name; Windows shows the path
# on drive Z:, with backslashes.
named=$work/projét-ü
mkdir -p "$named"
linking() {
    (
        cd "$named"
        run link --project "Acme Production" --app web
        run status
        run unlink
        run unlink --yes
        run status
    )
}
same "link, status, unlink in $(basename "$named")" linking

apps() {
    run apps list --output json
    run apps list
    run apps get web --output json
}
same "apps list --output json" apps

# apps create without a console: every setting by flag; a missing one is an error, not a
# prompt. IDs of new records are random.
region=0a3f8e21-6c4b-4d19-8e07-5f2b9c1d7a40
small=5f82d376-b19a-4c6e-9d5c-ae7a4b6c2f95
vgit=b5e8d9dc-17f0-4c24-b3d2-04d0abc28f5b
create_dir=$work/create
mkdir -p "$create_dir"
creating() {
    (
        cd "$create_dir"
        rm -f vantyx.yml
        run apps create --name shop --strategy dockerfile --region "$region"
        run apps create --name shop --strategy dockerfile --region "$region" \
            --instance-type "$small" --integration "$vgit"
        run status
    )
}
uuid='[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}'
same "apps create without a console" creating "s#$uuid#<id>#g"

# deploy --wait: available (0), failed (1: the seeded legacy-batch always fails), time-out
# (4, while the deployment takes seconds per stage).
deploying() {
    run --project "Acme Production" --app web deploy --wait
    run --project "Acme Production" --app legacy-batch deploy --wait
    admin POST config '{"step_ms": 5000}'
    run --project "Acme Production" --app web deploy --wait --wait-timeout 1s
    admin POST config '{"step_ms": 0}'
}
# The sandbox makes up a commit for every build.
same "deploy --wait: exit codes 0, 1 and 4" deploying "s#$uuid#<id>#g; s#\\b[0-9a-f]{7}(e41b9c)?\\b#<commit>#g"
grep -q '^exit 4$' "$work/got" && grep -q '^exit 1$' "$work/got" && grep -q '^exit 0$' "$work/got" ||
    fail "deploy --wait did not give exit codes 0, 1 and 4 (see above)"

# env with a CRLF dotenv file, a non-ASCII value and a quoted one.
printf 'GREETING="hello, wörld"\r\nDATABASE_URL=postgres://db/app\r\n# a comment\r\nEMPTY=\r\n' >"$work/crlf.env"
envvars() {
    run --project "Acme Production" --app web env set NODE_ENV=production "API_SECRET=s3cr3t value"
    run --project "Acme Production" --app web env list
    run --project "Acme Production" --app web env import "$work/crlf.env"
    run --project "Acme Production" --app web env list --output json
    run --project "Acme Production" --app web env export
    run --project "Acme Production" --app web env unset API_SECRET
}
same "env set, list, import (CRLF), export" envvars "s#$uuid#<id>#g"

domaining() {
    run --project "Acme Production" --app web domains add shop.acme.example
    run --project "Acme Production" --app web domains list
    run --project "Acme Production" --app web domains list --output json
    run --project "Acme Production" --app web domains add bad..name
}
same "domains" domaining "s#$uuid#<id>#g"

# Reading files by relative non-ASCII names (and failing to), help, completion, logs.
printf 'WELCOME=grüß dich\r\n' >"$named/.env.ü"
misc() {
    (
        cd "$named"
        run --project "Acme Production" --app web env import .env.ü
        run --project "Acme Production" --app web env import nicht-da.env
        run --project "Acme Production" --app web env import .
        run --project "Acme Production" --app web deployments list
        run --project "Acme Production" --app web deployments logs
        run completion powershell
        run --help
    )
}
same "env import by a relative non-ASCII name, help, completion, logs" misc

# --- a console ---------------------------------------------------------------------------
# Under a terminal Wine gives the program a console: the question of unlink is answered
# by typing, read through the console's wide-character API.
console_dir=$work/console-ü
mkdir -p "$console_dir"
(cd "$console_dir" && win link --project "Acme Production" --app web >/dev/null 2>&1) || true
console_out=$(cd "$console_dir" && env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" \
    WINEDEBUG=-all python3 - "$win_exe" <<'PY' 2>&1
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execvp("wine", ["wine", sys.argv[1], "unlink"])
out = b""
def pump(until, limit=60):
    global out
    end = time.time() + limit
    while until not in out and time.time() < end:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                data = os.read(fd, 4096)
            except OSError:
                return
            if not data:
                return
            out += data
pump(b"[y/N]:")
time.sleep(1)  # answered once the question waits, as a person would
os.write(fd, b"y\r")
pump(b"Removed.")
for _ in range(100):
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    time.sleep(0.1)
else:
    os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
print(out.decode("utf-8", "replace"))
print("exit", os.waitstatus_to_exitcode(status))
PY
) || true
detail=$console_out
check "unlink at a console, answered by typing y" \
    eval '[[ $console_out == *"Removed."*"exit 0"* && ! -e $console_dir/vantyx.yml ]]'

# --- Ctrl-C while following -------------------------------------------------------------
# A terminal's Ctrl-C reaches a Wine process as SIGINT, which Wine turns into the console
# control event CTRL_C_EVENT. A small Windows parent reports the full exit code (Wine's
# own exit status keeps only its low byte).
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null; then
    cat >"$work/exitcode.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
int wmain(int argc, wchar_t **argv) {
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    DWORD code = 0;
    if (argc != 2 || !CreateProcessW(NULL, argv[1], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi))
        return 2;
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    fprintf(stdout, "exit code 0x%08lX\n", code);
    return 0;
}
EOF
    x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$work/exitcode.exe" "$work/exitcode.c"
    mkdir -p "$work/ctrlc"
    cp "$exe" "$work/ctrlc/vantyx.exe"
    ctrlc_exe=$(winepath -w "$work/ctrlc/vantyx.exe" 2>/dev/null)
    admin POST reset
    admin POST config '{"step_ms": 4000}'
    envs=(VANTYX_API_TOKEN=$token)
    env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
        "${envs[@]}" wine "$work/exitcode.exe" \
        "\"$ctrlc_exe\" --project \"Acme Production\" --app web deploy --wait" \
        >"$work/ctrlc.out" 2>"$work/ctrlc.err" &
    parent=$!
    # The Windows process of vantyx.exe: its command line starts with its own path, which
    # only this run uses. Signalled once it follows the log.
    child=""
    for _ in $(seq 300); do
        if [ -z "$child" ]; then
            for d in /proc/[0-9]*; do
                first=""
                { IFS= read -r -d '' first <"$d/cmdline"; } 2>/dev/null || true
                if [ "$first" = "$ctrlc_exe" ]; then child=${d#/proc/}; fi
            done
        fi
        if [ -n "$child" ] && grep -q 'status: queued' "$work/ctrlc.err"; then break; fi
        kill -0 "$parent" 2>/dev/null || break
        sleep 0.1
    done
    if [ -n "$child" ]; then kill -INT "$child"; fi
    wait "$parent" || true
    admin POST config '{"step_ms": 0}'
    code=$(tr -d '\r' <"$work/ctrlc.out" | sed -n 's/^exit code //p')
    resume=$(tr -d '\r' <"$work/ctrlc.err" | grep -c '; it goes on. Resume with: vantyx deployments logs --deployment ' || true)
    # Stopped while building: the deployment had seconds to go.
    ended=$(grep -c 'status: available' "$work/ctrlc.err" || true)
    detail="process ${child:-not found}, $code, stderr: $(head -c 800 "$work/ctrlc.err")"
    check "Ctrl-C while following: the resume line and exit code 0xC000013A" \
        test "$code" = 0xC000013A -a "$resume" = 1 -a "$ended" = 0
else
    skip "Ctrl-C while following: no x86_64-w64-mingw32-gcc-posix to build the exit-code helper"
fi

# --- started from the file explorer, BROWSER, arguments, the version resource ----------
# Small Windows programs stand in for the explorer (a parent named explorer.exe), for a
# browser (rec.exe writes the arguments it was given, one a line) and for the tools that
# read the version resource.
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null; then
    mkdir -p "$work/explorer" "$work/Rec Tool" "$work/recpath"
    cp "$work/exitcode.exe" "$work/explorer/explorer.exe"
    cp "$exe" "$work/explorer/vantyx.exe"
    explorer_exe=$(winepath -w "$work/explorer/vantyx.exe" 2>/dev/null)
    start=$(date +%s)
    envs=(VANTYX_API_TOKEN=$token)
    win_config_before=$(cat "$win_config" 2>/dev/null || true)
    env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
        "${envs[@]}" wine "$work/explorer/explorer.exe" "\"$explorer_exe\" logout" \
        >"$work/explorer.out" 2>"$work/explorer.err" || true
    waited=$(($(date +%s) - start))
    code=$(tr -d '\r' <"$work/explorer.out" | sed -n 's/^exit code //p')
    detail="$code after ${waited}s, stderr: $(head -c 400 "$work/explorer.err")"
    check "started from the explorer: the message, five seconds, exit code 1, nothing run" \
        test "$code" = 0x00000001 -a "$(cat "$work/explorer.err")" = \
        "$(printf 'This is a command line tool.\n\nYou need to open cmd.exe and run it from there.')" \
        -a "$waited" -ge 5 -a "$(cat "$win_config" 2>/dev/null || true)" = "$win_config_before"

    cat >"$work/rec.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
int wmain(int argc, wchar_t **argv) {
    FILE *f = _wfopen(_wgetenv(L"REC_LOG"), L"wb");
    static char buf[65536];
    for (int i = 1; i < argc; i++) {
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buf, sizeof buf, NULL, NULL);
        fprintf(f, "%s\n", buf);
    }
    fclose(f);
    return 0;
}
EOF
    x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$work/Rec Tool/rec.exe" "$work/rec.c"
    cp "$work/Rec Tool/rec.exe" "$work/recpath/rec.exe"
    rec_win=$(winepath -w "$work/Rec Tool/rec.exe" 2>/dev/null)
    rec_log=$work/rec.log
    # A batch file as BROWSER would run through cmd.exe, which reads & and % in the URL.
    printf '@echo off\r\necho ran> "%%REC_LOG%%.batch"\r\n"%s" %%*\r\n' "$rec_win" >"$work/open-url.cmd"
    batch_win=$(winepath -w "$work/open-url.cmd" 2>/dev/null)
    # The dashboard URL carries what cmd.exe would act on.
    app_url="$url/x&rec^y|z<a>b%PATH%c%41d\"e"
    # browser_login <BROWSER> [NAME=value ...]: a login whose browser is BROWSER; the user
    # confirms once the token exists. Leaves the URL that was opened in $opened_url.
    browser_login() {
        local browser=$1 cli=""
        shift
        admin DELETE requests
        rm -f "$rec_log" "$rec_log.batch"
        env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
            REC_LOG="$(winepath -w "$rec_log" 2>/dev/null)" "$@" BROWSER="$browser" \
            wine "$win_exe" login --force --api-url "$url" --app-url "$app_url" --timeout 60s \
            >"$work/blogin.out" 2>"$work/blogin.err" &
        local pid=$!
        cli=$(pending_token "$pid")
        opened_url="$app_url/auth/cli/$cli"
        for _ in $(seq 100); do
            [ -e "$rec_log" ] || grep -q 'Could not open browser' "$work/blogin.err" && break
            sleep 0.1
        done
        [ -n "$cli" ] && curl -fsS -o /dev/null "$url/auth/cli/$cli"
        wait "$pid" || true
    }
    for browser in "$rec_win" "\"$rec_win\"" "\"$rec_win\" --new-window"; do
        browser_login "$browser"
        want=$opened_url
        if [[ $browser == *--new-window ]]; then want=$(printf -- '--new-window\n%s' "$opened_url"); fi
        detail="rec got: $(cat "$rec_log" 2>/dev/null | tr -d '\r'), stderr: $(head -c 400 "$work/blogin.err")"
        check "BROWSER=$browser gets the URL as it is" test "$(tr -d '\r' <"$rec_log" 2>/dev/null)" = "$want"
    done
    browser_login rec WINEPATH="$(winepath -w "$work/recpath" 2>/dev/null)"
    detail="rec got: $(cat "$rec_log" 2>/dev/null), stderr: $(head -c 400 "$work/blogin.err")"
    check "BROWSER=rec is found through PATH and PATHEXT" test "$(cat "$rec_log" 2>/dev/null)" = "$opened_url"
    browser_login "$batch_win"
    detail="stderr: $(head -c 600 "$work/blogin.err")"
    check "a batch file as BROWSER is refused, and said so" \
        eval '[ ! -e "$rec_log.batch" ] && [ ! -e "$rec_log" ] &&
            grep -qF "open-url.cmd\": a batch file, which cmd.exe would run with the URL parsed as commands" "$work/blogin.err"'

    # Arguments whatever the ANSI code page: a copy whose manifest asks for the code page of
    # en-US (1252) instead of UTF-8, as on the Windows versions that ignore UTF-8 there.
    python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
a = b">UTF-8</activeCodePage>"
assert d.count(a) == 1
open(sys.argv[2], "wb").write(d.replace(a, b">en-US</activeCodePage>"))' "$exe" "$work/explorer/vantyx-1252.exe"
    got=$(env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
        wine "$work/explorer/vantyx-1252.exe" grüß 2>&1 | tr -d '\r') || true
    detail="got: $got"
    check "arguments arrive as UTF-8 under another ANSI code page" \
        test "$got" = 'unknown command "grüß" for "vantyx"'

    cat >"$work/verinfo.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
int wmain(int argc, wchar_t **argv) {
    DWORD h = 0, n = GetFileVersionInfoSizeW(argv[1], &h);
    if (argc != 2 || n == 0) return 2;
    void *data = malloc(n);
    VS_FIXEDFILEINFO *fixed;
    UINT len;
    if (!GetFileVersionInfoW(argv[1], 0, n, data) || !VerQueryValueW(data, L"\\", (void **)&fixed, &len))
        return 3;
    printf("%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    const wchar_t *names[] = {L"ProductName", L"FileDescription", L"FileVersion", L"OriginalFilename"};
    for (int i = 0; i < 4; i++) {
        wchar_t key[128], *value;
        swprintf(key, 128, L"\\StringFileInfo\\040904B0\\%ls", names[i]);
        if (!VerQueryValueW(data, key, (void **)&value, &len)) return 4;
        printf("|%ls", value);
    }
    printf("\n");
    return 0;
}
EOF
    x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$work/verinfo.exe" "$work/verinfo.c" -lversion
    got=$(wine "$work/verinfo.exe" "$(winepath -w "$exe")" 2>&1 | tr -d '\r') || true
    numbers=$(printf '%s' "$version" | sed -E 's/-.*//; s/[^0-9]+/ /g' | awk '{ printf "%d.%d.%d.%d", $1, $2, $3, $4 }')
    detail="got: $got"
    check "the version resource names the build" \
        test "$got" = "$numbers|vantyx|Vantyx command-line client|$version|vantyx.exe"
else
    skip "explorer, BROWSER and version resource checks: no x86_64-w64-mingw32-gcc-posix"
fi

# --- TLS ---------------------------------------------------------------------------------
# A sandbox serving HTTPS with a certificate made at start (for localhost and 127.0.0.1):
# reached by its host name with its CA in SSL_CERT_FILE; by the IP address, Schannel cannot
# match the certificate and the error says what to do.
"$sandbox" --port 0 --tls >"$work/tls.out" 2>"$work/tls.err" &
pids+=($!)
for _ in $(seq 100); do
    grep -q '^CA file: ' "$work/tls.out" 2>/dev/null && break
    sleep 0.1
done
tls_url=$(head -1 "$work/tls.out")
tls_ca=$(winepath -w "$(sed -n 's/^CA file: //p' "$work/tls.out")" 2>/dev/null)
envs=(VANTYX_API_TOKEN=$token SSL_CERT_FILE=$tls_ca)
rc=0
out=$(win whoami --api-url "${tls_url/127.0.0.1/localhost}" --output json 2>&1) || rc=$?
detail="exit $rc: $out"
check "HTTPS by host name with SSL_CERT_FILE" test "$rc" = 0
rc=0
out=$(win whoami --api-url "$tls_url" 2>&1 | tr -d '\r') || rc=$?
detail="exit $rc: $out"
check "HTTPS by IP address says to use the host name" \
    eval '[ "$rc" = 1 ] && [[ $out == *"connect by the host name the certificate names"* ]]'

# --- devices -------------------------------------------------------------------------------
# NUL reads as an empty configuration and is never replaced; a serial port or the console is
# never opened to be read (COM1 would wait for a peer).
envs=(VANTYX_CONFIG=NUL VANTYX_API_TOKEN=$token)
rc=0
out=$(win whoami --api-url "$url" --output json 2>&1) || rc=$?
detail="exit $rc: $out"
check "VANTYX_CONFIG=NUL reads as no configuration" test "$rc" = 0
envs=(VANTYX_CONFIG=NUL)
rc=0
err=$(timeout 60 env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    VANTYX_CONFIG=NUL wine "$win_exe" projects use "Acme Staging" --token "$token" --api-url "$url" 2>&1 >/dev/null | tr -d '\r') || rc=$?
detail="exit $rc: $err"
check "VANTYX_CONFIG=NUL is never written" eval '[ "$rc" = 1 ] && [[ $err == *"NUL is not a regular file; not written"* ]]'
rc=0
err=$(timeout 60 env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    VANTYX_CONFIG='C:\COM1' wine "$win_exe" status 2>&1 >/dev/null | tr -d '\r') || rc=$?
detail="exit $rc: $err"
check "VANTYX_CONFIG=COM1 is refused at once" eval '[ "$rc" = 1 ] && [[ $err == *"is a device, not a file"* ]]'
envs=(VANTYX_API_TOKEN=$token)
rc=0
err=$(timeout 60 env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    VANTYX_API_TOKEN=$token wine "$win_exe" env import CON --project "Acme Production" --app web --api-url "$url" 2>&1 >/dev/null | tr -d '\r') || rc=$?
detail="exit $rc: $err"
check "env import CON is refused as a device" eval '[ "$rc" = 1 ] && [[ $err == *"\\CON is a device, not a file" ]]'

# --- update notice and upgrade -----------------------------------------------------------
envs=(VANTYX_API_TOKEN=$token VANTYX_NO_UPDATE_CHECK= VANTYX_RELEASE_URL=$url)
rm -f "$appdata/vantyx/last-version-check.json"
notice_err=$(win whoami 2>&1 >/dev/null | tr -d '\r') || true
if [ "$version" = dev ]; then
    # A development build never announces a release.
    detail="stderr: $notice_err"
    check "no update notice from a development build" test -z "$notice_err"
else
    want="A newer vantyx CLI is available: $version → $release. Run \`vantyx upgrade\` to update."
    detail="stderr: $notice_err"
    check "update notice" test "$notice_err" = "$want"
    detail="no answer cached beside the configuration"
    check "the update check's cache in %AppData%\\vantyx" \
        grep -q "\"latest\":\"$release\"" "$appdata/vantyx/last-version-check.json"
fi

envs=(VANTYX_API_TOKEN=$token)
upgrade_out=$(win upgrade --base-url "$url" 2>"$work/upgrade.err" | tr -d '\r') || true
detail="$upgrade_out $(head -c 800 "$work/upgrade.err")"
check "upgrade from the release origin" test "$upgrade_out" = "Upgraded $version → $release"
unsigned_notice="This build has no release keys: checksums.txt is used without checking its signature."
if [ -n "$signing_key" ]; then
    detail="stderr: $(head -c 800 "$work/upgrade.err")"
    check "upgrade: a signed release, nothing said of keys" eval '! grep -qF "$unsigned_notice" "$work/upgrade.err"'
else
    detail="stderr: $(head -c 800 "$work/upgrade.err")"
    check "upgrade without release keys says so" eval 'tr -d "\r" <"$work/upgrade.err" | grep -qxF "$unsigned_notice"'
fi
detail="vantyx.exe is not the release's executable"
check "upgrade: the release's executable in place" cmp -s "$win_exe" "$work/release.exe"
detail="vantyx.exe.old is missing or not the former executable"
check "upgrade: the former executable kept as vantyx.exe.old" cmp -s "$win_exe.old" "$exe"
win whoami >/dev/null 2>&1 || true
detail="vantyx.exe.old is still there"
check "the next run removes vantyx.exe.old" test ! -e "$win_exe.old"

# A read-only executable (attrib +r) upgrades, and its .old (read-only too) goes.
env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    wine cmd /c attrib +r "$(winepath -w "$win_exe")" >/dev/null 2>&1 || true
rc=0
win upgrade --force --base-url "$url" >"$work/ro.out" 2>"$work/ro.err" || rc=$?
detail="exit $rc, stderr: $(head -c 600 "$work/ro.err")"
check "upgrade of a read-only vantyx.exe" test "$rc" = 0
win whoami >/dev/null 2>&1 || true
detail="vantyx.exe.old is still there"
check "the next run removes a read-only vantyx.exe.old" test ! -e "$win_exe.old"

# Refusals: the executable is left as it is, and no .old appears.
refused() {
    local name=$1 want=$2 rc=0
    cp "$win_exe" "$work/before.exe"
    win upgrade --force --base-url "$url" >"$work/refused.out" 2>"$work/refused.err" || rc=$?
    local err
    err=$(tr -d '\r' <"$work/refused.err")
    detail="exit $rc, stderr: $(head -c 600 "$work/refused.err")"
    check "upgrade refuses $name" test "$rc" = 1 -a ! -s "$work/refused.out" -a \
        "${err##*$'\n'}" = "$want" -a ! -e "$win_exe.old"
    cmp -s "$win_exe" "$work/before.exe" || fail "upgrade refusing $name changed vantyx.exe"
    # Nothing of the attempt stays: no vantyx.exe.new-*, no download in %TEMP%.
    local left
    left=$(cd "$(dirname "$win_exe")" && ls -A | grep -c '^vantyx\.exe\.new-' || true)
    detail="$left vantyx.exe.new-* file(s) beside the executable"
    check "upgrade refusing $name leaves no new file behind" test "$left" = 0
    left=$(ls -A "$win_temp" 2>/dev/null | grep -c '^vantyx-dl-' || true)
    detail="$left vantyx-dl-* file(s) in %TEMP%"
    check "upgrade refusing $name leaves no download behind" test "$left" = 0
}
win_temp=$(winepath -u "$(env -i "${base_env[@]}" HOME="$work/win-home" WINEPREFIX="$WINEPREFIX" \
    WINEDEBUG=-all wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
put_sums "$(printf '%064d  vantyx_windows_amd64.zip\n' 0)"
refused "a checksum mismatch" "checksum mismatch for vantyx_windows_amd64.zip; refusing to install"
drop_sums
if [ -n "$signing_key" ]; then
    unchanged="; nothing was installed, the executable is unchanged"
    mv "$work/releases/checksums.txt.minisig" "$work/checksums.txt.minisig"
    refused "an unsigned release" \
        "fetch the signature of checksums.txt: download $url/checksums.txt.minisig: status 404$unchanged"
    mv "$work/checksums.txt.minisig" "$work/releases/checksums.txt.minisig"
    put_sums "$(cat "$work/releases/checksums.txt")" "vantyx 26.04.1"
    refused "a release signed for another version" \
        "checksums.txt is signed for \"vantyx 26.04.1\", not for vantyx $release$unchanged"
    drop_sums
fi
(cd "$work" && head -c 1000 release.exe >vantyx.exe && python3 -m zipfile -c small.zip vantyx.exe)
small_size=$(wc -c <"$work/small.zip" | tr -d ' ')
curl -fsS -X PUT "$url/_sandbox/releases/vantyx_windows_amd64.zip" --data-binary "@$work/small.zip" >/dev/null
put_sums "$(sha256sum "$work/small.zip" | cut -c1-64)  vantyx_windows_amd64.zip"
refused "an archive under 1 MiB" \
    "downloaded archive is suspiciously small ($small_size bytes); refusing to install"
# A refused extraction: the archive holds no vantyx.exe.
(cd "$work" && head -c 1200000 /dev/urandom >other.exe && rm -f noexe.zip && python3 -m zipfile -c noexe.zip other.exe)
curl -fsS -X PUT "$url/_sandbox/releases/vantyx_windows_amd64.zip" --data-binary "@$work/noexe.zip" >/dev/null
put_sums "$(sha256sum "$work/noexe.zip" | cut -c1-64)  vantyx_windows_amd64.zip"
rc=0
win upgrade --force --base-url "$url" >/dev/null 2>"$work/refused.err" || rc=$?
err=$(tr -d '\r' <"$work/refused.err")
left=$(cd "$(dirname "$win_exe")" && ls -A | grep -c '^vantyx\.exe\.new-' || true)
detail="exit $rc, $left new file(s) left, stderr: $(head -c 600 "$work/refused.err")"
check "a refused extraction leaves no vantyx.exe.new-* behind" \
    eval '[ "$rc" = 1 ] && [[ ${err##*$'"'"'\n'"'"'} == "extract: "* ]] && [ "$left" = 0 ]'

if [ "$failures" != 0 ]; then
    echo "e2e-windows: $failures check(s) failed" >&2
    exit 1
fi
echo "e2e-windows: all checks passed (vantyx.exe $version under $(wine --version))"

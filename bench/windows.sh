#!/usr/bin/env bash
# windows.sh <dir holding vantyx.exe> <linux release build dir>: measures the Windows
# executable under Wine (see bench/README.md), in the manner of run.sh.
#
#   start-up  `wine vantyx.exe --version` against `wine empty.exe` (an empty C++ program
#             linked as vantyx.exe is: MinGW, -static) in one hyperfine run, with the
#             same empty program importing vantyx.exe's system DLLs beside them
#   requests  `whoami --output json` under Wine and from the Linux release build against
#             the same local vantyx-sandbox, over HTTP and over TLS, in one hyperfine run
#
# Wine's Schannel is given the sandbox's CA through SSL_CERT_FILE. libcurl on Schannel
# cannot match a certificate to an IP address, so TLS goes to https://localhost (both
# builds, the same URL). WINEPREFIX defaults to a prefix beside vantyx.exe, made once; one
# wineserver, started before the measurements, serves the whole run so that no command
# pays for starting it. RUNS (default 100) sets the count. Goals are judged on minimum
# wall times; exits non-zero only when a measurement could not be made.
set -euo pipefail

usage="usage: windows.sh <dir holding vantyx.exe> <linux release build dir>"
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "${1:?$usage}")/vantyx.exe
build=$(realpath "${2:?$usage}")
vantyx=$build/vantyx
sandbox=$build/sandbox/vantyx-sandbox
runs=${RUNS:-100}
for bin in "$exe" "$vantyx" "$sandbox"; do
    [ -x "$bin" ] || { echo "bench: $bin is missing; build it first" >&2; exit 1; }
done
for tool in wine wineserver hyperfine x86_64-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done

export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-bench-windows.XXXXXX")
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
wineserver_started=""
cleanup() {
    if [ -n "$wineserver_started" ]; then wineserver -k 2>/dev/null || true; fi
    bench_cleanup
}
trap cleanup EXIT

printf '#include <iostream>\nint main() { std::cout << ""; return 0; }\n' >"$work/empty.cpp"
# The same program importing the system DLLs that vantyx.exe imports (one function of
# each): it shows what loading them costs under Wine, apart from vantyx's own start-up.
cat >"$work/imports.cpp" <<'CPP'
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <iostream>
static void* volatile used[] = {(void*)&RegCloseKey, (void*)&BCryptGenRandom, (void*)&CertOpenStore,
                                (void*)&CoInitializeEx, (void*)&ShellExecuteW, (void*)&WSAStartup};
int main() { std::cout << ""; return used[0] == nullptr; }
CPP
for prog in empty imports; do
    x86_64-w64-mingw32-g++-posix -O2 -static -static-libgcc -static-libstdc++ -o "$work/$prog.exe" \
        "$work/$prog.cpp" -ladvapi32 -lbcrypt -lcrypt32 -lole32 -lshell32 -lws2_32
done
dlls() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' '; }
if [ "$(dlls "$exe")" != "$(dlls "$work/imports.exe")" ]; then
    echo "bench: note: vantyx.exe imports $(dlls "$exe"); imports.exe $(dlls "$work/imports.exe")"
fi

if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "bench: creating the Wine prefix $WINEPREFIX (once)"
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
# One wineserver for the whole run (unless one already serves this prefix: it is left be).
if wineserver -p 2>/dev/null; then wineserver_started=1; fi

# The token and the CA file are given later through the environment, which Wine passes on.
bench_env

# The first start in a prefix loads Wine's own DLLs and services; it is not measured.
for prog in empty imports; do
    wine "$work/$prog.exe" || { echo "bench: wine cannot run $prog.exe" >&2; exit 1; }
done
wine "$exe" --version | grep -q '^vantyx' || { echo "bench: wine vantyx.exe --version failed" >&2; exit 1; }

echo
echo "start-up under Wine: one hyperfine run, $runs runs each"
hyperfine_csv "$work/start.csv" \
    "wine empty.exe" "wine $work/empty.exe" \
    "wine imports.exe" "wine $work/imports.exe" \
    "vantyx.exe --version" "wine $exe --version"
time_ratio "$work/start.csv" "wine empty.exe"
time_ratio "$work/start.csv" "wine imports.exe" "wine empty.exe"
time_ratio "$work/start.csv" "vantyx.exe --version" "wine empty.exe" 1.2

start_sandbox plain
start_sandbox tls --tls
plain=$(head -1 "$work/plain.out")
tls=$(head -1 "$work/tls.out" | sed 's|//127\.0\.0\.1:|//localhost:|')
ca=$(sed -n 's/^CA file: //p' "$work/tls.out")
export VANTYX_API_TOKEN=$token SSL_CERT_FILE=$ca

win_http=(wine "$exe" whoami --api-url "$plain" --output json)
win_tls=(wine "$exe" whoami --api-url "$tls" --output json)
lin_http=("$vantyx" whoami --api-url "$plain" --output json)
lin_tls=("$vantyx" whoami --api-url "$tls" --output json)
for check in win_http lin_http lin_tls; do
    declare -n cmd=$check
    "${cmd[@]}" 2>"$work/check.err" | grep -q '"email"' || {
        echo "bench: ${cmd[*]} failed:" >&2
        cat "$work/check.err" >&2
        exit 1
    }
done
# TLS under Wine rests on Wine's Schannel taking the CA file; without it, say why and
# measure the rest.
tls_cmds=()
if "${win_tls[@]}" 2>"$work/win-tls.err" | grep -q '"email"'; then
    tls_cmds=("linux whoami tls" "${lin_tls[*]}" "wine whoami tls" "${win_tls[*]}")
else
    tls_why=$(tr -d '\r' <"$work/win-tls.err")
fi

echo
echo "requests: one hyperfine run, $runs runs each (the same one request)"
hyperfine_csv "$work/req.csv" \
    "linux whoami http" "${lin_http[*]}" \
    "wine whoami http" "${win_http[*]}" \
    "${tls_cmds[@]}"
time_ratio "$work/req.csv" "linux whoami http"
time_ratio "$work/req.csv" "wine whoami http" "linux whoami http"
if [ ${#tls_cmds[@]} -gt 0 ]; then
    time_ratio "$work/req.csv" "linux whoami tls"
    time_ratio "$work/req.csv" "wine whoami tls" "linux whoami tls"
else
    echo "  wine whoami tls: not measured: Wine's Schannel did not take the sandbox's CA:"
    echo "    $tls_why"
fi

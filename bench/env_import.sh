#!/bin/bash
# env_import.sh <build dir>: `vantyx env import` reading a dotenv file of 1,000,000 lines
# (half double-quoted values, half bare; just under the 16 MiB limit) from a path and
# from standard input ("-"). Goal: at most 1 s per 10 MB for each.
#
# What is timed is reading and checking the file: without a token the command stops
# with "not logged in" right after the whole file has been read and parsed, before any
# request would be made (every line is checked before the first request). Also counts the
# read(2) calls on standard input, which come in 64 KiB blocks.
set -eu
build=${1:-build-release}
case $build in /*) ;; *) build=$(cd "$(dirname "$0")/.." && pwd)/$build ;; esac
vantyx=$build/vantyx
[ -x "$vantyx" ] || { echo "bench: $vantyx is missing; build it first" >&2; exit 1; }
lines=${LINES_COUNT:-1000000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home VANTYX_CONFIG=$work/home/config.yml VANTYX_NO_UPDATE_CHECK=1
unset VANTYX_API_TOKEN VANTYX_APP_ID VANTYX_PROJECT_ID
mkdir -p "$HOME"
cd "$work"

awk -v n="$lines" 'BEGIN {
    for (i = 0; i < n; i++)
        if (i % 2) printf "K%d=v%d\n", i, i % 1000
        else printf "K%d=\"a b\"\n", i
}' >big.env
bytes=$(wc -c <big.env)
echo "file: $lines lines, $bytes bytes"

# The whole file must have been read and accepted: the only error is the missing token.
for how in "env import big.env" "env import - <big.env"; do
    err=$(sh -c "exec \"$vantyx\" $how" 2>&1 >/dev/null || true)
    case $err in
        "not logged in"*) ;;
        *) echo "bench: vantyx $how: $err" >&2; exit 1 ;;
    esac
done

hyperfine -i -N --style basic --warmup 1 --runs "${RUNS:-5}" --export-json times.json \
    -n "from a path" "$vantyx env import big.env" \
    -n "from standard input" "sh -c 'exec \"$vantyx\" env import - <big.env'" 2>&1 | sed 's/^/  /'

# Mean seconds per 10 MB, against the goal of 1 s.
python3 - "$bytes" <<'PY'
import json, sys
size = int(sys.argv[1])
for r in json.load(open("times.json"))["results"]:
    per = r["mean"] * 10e6 / size
    print(f"{r['command']}: {r['mean']:.3f} s mean ({r['min']:.3f} min), "
          f"{per:.3f} s per 10 MB (goal <= 1 s) {'ok' if per <= 1 else 'MISSED'}")
PY

if command -v strace >/dev/null; then
    reads=$(strace -f -e trace=read -o strace.log sh -c "exec \"$vantyx\" env import - <big.env" \
        >/dev/null 2>&1 || true; grep -c '^[0-9]* *read(0,' strace.log || true)
    echo "read(2) calls on standard input: $reads"
fi

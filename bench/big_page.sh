#!/usr/bin/env bash
# big_page.sh <build dir>: peak memory of `vantyx apps list` (JSON and table output) over
# one page of applications of BODY_MB megabytes (default 250, under the 256 MiB limit of
# a response body), served by the sandbox as a bulk fault: `{"applications":[`, one
# application record repeated, `]}`. Goal: peak resident memory at most 3x the body.
# Measured with /usr/bin/time (maximum resident set), median of MEM_RUNS runs (default 3).
# Exits non-zero only when a measurement could not be made, never for a missed goal.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
bench_binaries "${1:-build-release}"
body_mb=${BODY_MB:-250}
mem_runs=${MEM_RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-bench.XXXXXX")
trap bench_cleanup EXIT
bench_env
start_sandbox plain
url=$(head -1 "$work/plain.out")
export VANTYX_API_URL=$url VANTYX_API_TOKEN=$token \
    VANTYX_PROJECT_ID=5b0e6c1a-3f2d-4c8e-9a71-0d4e2b6f8a13

# A realistic record: every member of an application, a UUID-shaped ID, millisecond times.
app='{"id":"0f1e2d3c-4b5a-4697-8877-66554433a201","uuid":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"checkout-service","slug":"checkout-service","status":"running","state":"active","gen":3,"deployment_strategy":"dockerfile","region_name":"Frankfurt","instance_amount":2,"created_at":"2026-04-02T10:58:09.114Z","updated_at":"2026-04-17T09:15:02.771Z"}'
prefix='{"applications":['
suffix="$app],\"meta\":{\"per_page\":1,\"current_page\":1,\"total_pages\":1}}"
repeat=$(((body_mb * 1000000 - ${#prefix} - ${#suffix}) / (${#app} + 1)))
python3 - "$url" "$prefix" "$app," "$repeat" "$suffix" <<'EOF'
import json, sys, urllib.request
url, prefix, piece, repeat, suffix = sys.argv[1:]
rule = {"method": "GET", "path": "/v1/applications", "status": 200, "times": 0,
        "prefix": prefix, "body": piece, "repeat": int(repeat), "suffix": suffix}
req = urllib.request.Request(url + "/_sandbox/faults", json.dumps(rule).encode(),
                             {"Content-Type": "application/json"})
urllib.request.urlopen(req).read()
EOF
body_bytes=$(curl -fsS -H "Authorization: Bearer $token" "$url/v1/applications?page=1" | wc -c)
apps=$((repeat + 1))

# peak <cmd>...: median maximum resident set in KiB; the command must succeed.
peak() {
    for _ in $(seq "$mem_runs"); do
        /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/out" 2>"$work/err" || {
            echo "bench: $* failed:" >&2
            cat "$work/err" >&2
            exit 1
        }
        tail -1 "$work/rss"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "one page of $apps applications: $body_bytes bytes of JSON"
for mode in json table; do
    kb=$(peak "$vantyx" apps list --output "$mode")
    lines=$(wc -l <"$work/out")
    awk -v mode="$mode" -v kb="$kb" -v body="$body_bytes" -v lines="$lines" 'BEGIN {
        r = kb * 1024 / body
        printf "  apps list --output %-5s peak %8d KiB  %.2fx the body (goal <= 3x) %s  (%d lines out)\n",
            mode, kb, r, (r <= 3 ? "met" : "MISSED"), lines
    }'
done

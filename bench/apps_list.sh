#!/bin/bash
# apps_list.sh <build dir>: `vantyx apps list --output json` over a sandbox project of
# 10,000 applications in 100 pages, side by side with a plain curl loop fetching the same
# 100 pages (one curl process a page, as a shell script would).
# Goals: vantyx within 0.7x of the curl loop's time; vantyx's memory growth above its
# baseline (the same command on a project without applications) within 3x of the JSON
# received.
set -eu
build=${1:-build-release}
case $build in /*) ;; *) build=$(cd "$(dirname "$0")/.." && pwd)/$build ;; esac
vantyx=$build/vantyx
sandbox_bin=$build/sandbox/vantyx-sandbox
token=vxs_bench_0123456789abcdef
big=00000000-0000-4000-8000-000000000001
empty=00000000-0000-4000-8000-000000000002

work=$(mktemp -d)
sandbox_pid=""
cleanup() {
    [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# One project of 10,000 applications, one without any.
awk -v token="$token" -v big="$big" -v empty="$empty" 'BEGIN {
    printf "{\"user\": {\"id\": \"u1\", \"email\": \"bench@example.com\", \"name\": \"Bench\"},\n"
    printf " \"api_tokens\": [\"%s\"],\n \"projects\": [\n", token
    printf "  {\"id\": \"1\", \"uuid\": \"%s\", \"name\": \"Big\", \"status\": \"active\", \"applications\": [\n", big
    for (i = 1; i <= 10000; i++) {
        printf "   {\"id\": \"app-%05d-4b5a-4697-8877-66554433a201\", \"name\": \"application-%05d\", \"slug\": \"application-%05d\", \"status\": \"running\", \"state\": \"active\", \"gen\": %d, \"deployment_strategy\": \"dockerfile\", \"region_name\": \"Frankfurt\", \"instance_amount\": 2, \"created_at\": \"2026-04-02T10:58:09.114Z\", \"updated_at\": \"2026-04-17T09:15:02.771Z\"}%s\n", i, i, i, i, (i < 10000 ? "," : "")
    }
    printf "  ]},\n"
    printf "  {\"id\": \"2\", \"uuid\": \"%s\", \"name\": \"Empty\", \"status\": \"active\", \"applications\": []}\n ]}\n", empty
}' >"$work/fixture.json"

"$sandbox_bin" --port 0 --step-ms 0 --page-size 100 --fixture "$work/fixture.json" \
    >"$work/sandbox.out" 2>"$work/sandbox.err" &
sandbox_pid=$!
url=""
for _ in $(seq 100); do
    url=$(head -n 1 "$work/sandbox.out" 2>/dev/null || true)
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { cat "$work/sandbox.err" >&2; exit 1; }

export HOME=$work/home VANTYX_CONFIG=$work/home/config.yml VANTYX_API_URL=$url \
    VANTYX_API_TOKEN=$token VANTYX_PROJECT_ID=$big
mkdir -p "$HOME"
cd "$work"

# The pages vantyx asks for, taken from the sandbox's request log, for curl to fetch.
curl -fsS -X DELETE "$url/_sandbox/requests" >/dev/null
"$vantyx" apps list --output json >"$work/vantyx.json"
curl -fsS "$url/_sandbox/requests" | python3 -c '
import json, sys
for r in json.load(sys.stdin)["requests"]:
    if r["path"] == "/v1/applications":
        print(r["query"])' >"$work/queries"
pages=$(wc -l <"$work/queries")
apps=$(grep -c '"id": "app-' "$work/vantyx.json")
cat >"$work/curl-loop.sh" <<EOF
#!/bin/sh
while read -r q; do
    curl -fsS -H 'Authorization: Bearer $token' -H 'X-Vantyx-Project: $big' \\
        -H 'Accept: application/json' "$url/v1/applications?\$q"
done <"$work/queries"
EOF
chmod +x "$work/curl-loop.sh"
"$work/curl-loop.sh" >"$work/pages.json"
json_bytes=$(wc -c <"$work/pages.json")
echo "vantyx listed $apps applications in $pages requests; the pages hold $json_bytes bytes of JSON"

hyperfine --warmup 2 --runs "${RUNS:-10}" --export-json "$work/times.json" \
    -n "vantyx apps list --output json" "$vantyx apps list --output json" \
    -n "curl loop, $pages pages" "$work/curl-loop.sh" 2>&1 | sed 's/^/  /'
mean() { grep -A3 "\"command\": \"$1" "$work/times.json" | sed -n 's/.*"mean": \([0-9.e-]*\).*/\1/p'; }
t_vantyx=$(mean "vantyx")
t_curl=$(mean "curl loop")

# Peak resident memory in KiB, median of 5 runs.
peak() {
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
    done | sort -n | sed -n 3p
}
rss_big=$(peak "$vantyx" apps list --output json)
rss_base=$(VANTYX_PROJECT_ID=$empty peak "$vantyx" apps list --output json)

awk -v tv="$t_vantyx" -v tc="$t_curl" -v big="$rss_big" -v base="$rss_base" -v json="$json_bytes" 'BEGIN {
    ratio = tv / tc
    growth = big - base
    mem = growth * 1024 / json
    printf "time:   vantyx %.0f ms, curl loop %.0f ms: %.2fx (goal <= 0.7x) %s\n", tv * 1000, tc * 1000, ratio, (ratio <= 0.7 ? "ok" : "MISSED")
    printf "memory: peak %d KiB, baseline %d KiB, growth %d KiB for %d KiB of JSON: %.2fx (goal <= 3x) %s\n", big, base, growth, json / 1024, mem, (mem <= 3 ? "ok" : "MISSED")
}'

#!/usr/bin/env bash
# run.sh <build dir>: measures vantyx against its limits and prints each ratio beside its
# goal (see bench/README.md). `make bench` builds a release and calls this.
#
#   start-up  `--version`, `--help` and `status` (no configuration, no link file) against
#             an empty C++ program, static and dynamically linked, in one hyperfine run
#   requests  `whoami --output json` against curl making the same request to a local
#             vantyx-sandbox, over HTTP and over TLS (curl given the same CA file)
#   memory    maximum resident set (/usr/bin/time), median of several runs
#
# Goals are judged on minimum wall times (least disturbed by other load on a shared
# machine); mean wall and CPU (user + system) times are shown beside them, with the ratio
# of CPU times, which heavy load on the machine disturbs less than wall times. RUNS (default 300) and MEM_RUNS (default 7) set the counts.
# Exits non-zero only when a measurement could not be made, never for a missed goal.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
bench_binaries "${1:-build-release}"
runs=${RUNS:-300}
mem_runs=${MEM_RUNS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-bench.XXXXXX")
trap bench_cleanup EXIT

printf '#include <iostream>\nint main() { std::cout << ""; return 0; }\n' >"$work/empty.cpp"
g++ -O2 -o "$work/empty-cxx" "$work/empty.cpp"
g++ -O2 -static -o "$work/empty-static" "$work/empty.cpp"

# The same certificate settings for vantyx and curl come later.
bench_env

# rss_kb <cmd>...: the median maximum resident set of mem_runs runs, in KiB.
rss_kb() {
    for _ in $(seq "$mem_runs"); do
        /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 || true
        tail -1 "$work/rss"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

mem_ratio() {
    awk -v name="$1" -v kb="$2" -v base="$3" -v bkb="$4" -v goal="$5" 'BEGIN {
        r = kb / bkb
        printf "  %-20s %6d KiB  %5.2fx %-20s (%d KiB)  goal <= %.2fx  %s\n", name, kb, r,
            base, bkb, goal, (r <= goal ? "met" : "MISSED")
    }'
}

"$here/../scripts/check-portable.sh" "$vantyx"

echo
echo "start-up: one hyperfine run, $runs runs each"
hyperfine_csv "$work/start.csv" \
    "empty C++ program" "$work/empty-cxx" \
    "empty static C++" "$work/empty-static" \
    "vantyx --version" "$vantyx --version" \
    "vantyx --help" "$vantyx --help" \
    "vantyx status" "$vantyx status"
time_ratio "$work/start.csv" "empty C++ program"
time_ratio "$work/start.csv" "empty static C++"
time_ratio "$work/start.csv" "vantyx --version" "empty static C++" 1.1
time_ratio "$work/start.csv" "vantyx --version" "empty C++ program" 0.8
time_ratio "$work/start.csv" "vantyx --help" "empty C++ program" 1.0
time_ratio "$work/start.csv" "vantyx status" "empty C++ program" 1.1

start_sandbox plain
start_sandbox tls --tls
plain=$(head -1 "$work/plain.out")
tls=$(head -1 "$work/tls.out")
ca=$(sed -n 's/^CA file: //p' "$work/tls.out")

# The same settings for both programs: the token and the CA file come from the
# environment (curl is given the CA file too; it ignores these variables).
export VANTYX_API_TOKEN=$token SSL_CERT_FILE=$ca
vantyx_http=("$vantyx" whoami --api-url "$plain" --output json)
vantyx_tls=("$vantyx" whoami --api-url "$tls" --output json)
curl_http=(curl -s -H "Authorization: Bearer $token" "$plain/v1/user")
curl_tls=(curl -s --cacert "$ca" -H "Authorization: Bearer $token" "$tls/v1/user")
for check in vantyx_http vantyx_tls curl_http curl_tls; do
    declare -n cmd=$check
    "${cmd[@]}" | grep -q '"email"' || { echo "bench: ${cmd[*]} failed" >&2; exit 1; }
done

echo
echo "requests: one hyperfine run, $runs runs each (the same one request)"
hyperfine_csv "$work/req.csv" \
    "curl http" "${curl_http[*]}" \
    "vantyx whoami http" "${vantyx_http[*]}" \
    "curl tls" "${curl_tls[*]}" \
    "vantyx whoami tls" "${vantyx_tls[*]}"
time_ratio "$work/req.csv" "curl http"
time_ratio "$work/req.csv" "curl tls"
time_ratio "$work/req.csv" "vantyx whoami http" "curl http" 1.1
time_ratio "$work/req.csv" "vantyx whoami tls" "curl tls" 1.1

echo
echo "peak memory: maximum resident set, median of $mem_runs runs"
empty_kb=$(rss_kb "$work/empty-cxx")
mem_ratio "vantyx --version" "$(rss_kb "$vantyx" --version)" "empty C++ program" "$empty_kb" 1.0
curl_kb=$(rss_kb "${curl_http[@]}")
mem_ratio "vantyx whoami http" "$(rss_kb "${vantyx_http[@]}")" "curl http" "$curl_kb" 1.1
curl_kb=$(rss_kb "${curl_tls[@]}")
mem_ratio "vantyx whoami tls" "$(rss_kb "${vantyx_tls[@]}")" "curl tls" "$curl_kb" 1.1

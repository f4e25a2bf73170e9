# shellcheck shell=bash
# lib.sh: helpers shared by run.sh and windows.sh, sourced after `set -euo pipefail`.
# The caller sets `work` (a scratch directory, removed on exit), `runs` (hyperfine runs a
# command) and `sandbox` (the vantyx-sandbox executable). `token` is the sandbox's demo
# account's.

pids=()

# bench_binaries <build dir>: sets `vantyx` and `sandbox` to the executables of that build
# (a relative path counts from the working directory) and fails unless both are there.
bench_binaries() {
    local build=$1
    case $build in /*) ;; *) build=$(pwd)/$build ;; esac
    vantyx=$build/vantyx
    sandbox=$build/sandbox/vantyx-sandbox
    for bin in "$vantyx" "$sandbox"; do
        [ -x "$bin" ] || { echo "bench: $bin is missing; build it first" >&2; exit 1; }
    done
}
# bench_cleanup: stops the sandboxes started and removes the scratch directory.
bench_cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}

token=vxs_demo_0123456789abcdef0123456789abcdef

# bench_env: no configuration, no link file above the working directory ($work/cwd
# becomes it), no update check, no proxy and no certificate or API settings.
bench_env() {
    export HOME=$work/home VANTYX_CONFIG=$work/home/config.yml VANTYX_NO_UPDATE_CHECK=1
    unset SSL_CERT_DIR SSL_CERT_FILE CURL_CA_BUNDLE VANTYX_API_URL VANTYX_API_TOKEN \
        VANTYX_PROJECT_ID VANTYX_APP_ID HTTP_PROXY HTTPS_PROXY http_proxy https_proxy ALL_PROXY all_proxy
    mkdir -p "$HOME" "$work/cwd"
    cd "$work/cwd" || exit 1
}

# start_sandbox <name> [options]: starts a sandbox; its base URL (and with --tls the CA
# file) land in $work/<name>.out.
start_sandbox() {
    local name=$1
    shift
    "$sandbox" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pids+=($!)
    local want=1
    [[ " $* " == *" --tls "* ]] && want=2
    for _ in $(seq 100); do
        [ "$(wc -l <"$work/$name.out")" -ge "$want" ] && return 0
        sleep 0.1
    done
    echo "bench: the sandbox did not start:" >&2
    cat "$work/$name.err" >&2
    exit 1
}

# hyperfine_csv <csv> <name cmd>...: one hyperfine run of every command.
hyperfine_csv() {
    local csv=$1
    shift
    local args=()
    while [ $# -gt 0 ]; do
        args+=(-n "$1" "$2")
        shift 2
    done
    hyperfine -N --style none --warmup 20 --runs "$runs" --export-csv "$csv" "${args[@]}" \
        >"$work/hyperfine.log" 2>&1 && return 0
    # hyperfine does not say which command failed: run each once more (split as hyperfine
    # splits it) and show the failures.
    cat "$work/hyperfine.log" >&2
    local i rc failed=""
    for ((i = 1; i < ${#args[@]}; i += 3)); do
        rc=0
        eval "${args[i + 1]}" >/dev/null 2>"$work/failed.err" || rc=$?
        if [ "$rc" -ne 0 ]; then
            echo "bench: ${args[i]} exited $rc:" >&2
            cat "$work/failed.err" >&2
            failed=1
        fi
    done
    [ -n "$failed" ] || echo "bench: every command succeeded when run again: the failure comes and goes" >&2
    exit 1
}

# time_ratio <csv> <name> [<baseline name> [<goal>]]: one line of the report; without a
# goal the ratio is shown and not judged.
time_ratio() {
    awk -F, -v name="$2" -v base="${3:-}" -v goal="${4:-}" '
        NR > 1 { mean[$1] = $2; cpu[$1] = $5 + $6; min[$1] = $7 }
        END {
            printf "  %-20s min %6.2f ms (mean %6.2f, cpu %5.2f)", name, min[name] * 1000,
                mean[name] * 1000, cpu[name] * 1000
            if (base == "") {
                printf "\n"
                exit
            }
            r = min[name] / min[base]
            printf "  %5.2fx %-20s", r, base
            if (goal != "")
                printf " goal <= %.2fx  %-6s", goal, (r <= goal ? "met" : "MISSED")
            printf " (cpu %.2fx)\n", cpu[name] / cpu[base]
        }' "$1"
}

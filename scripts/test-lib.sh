# shellcheck shell=bash
# What the package tests (test-deb.sh, test-install-sh.sh) share; sourced after setting
# `test_name`. Gives $work (a scratch folder removed at exit, with every process started
# by serve_releases stopped first), pass/fail/finish, and serve_releases. A script may
# define on_exit for more cleaning.

work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-${test_name:?}.XXXXXX")
pids=()
failures=0
passes=0
cleanup() {
    if declare -F on_exit >/dev/null; then on_exit; fi
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "$test_name: FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "$test_name: ok: $*"
    passes=$((passes + 1))
}
# The closing line; fails the script when anything failed.
finish() {
    echo "$test_name: $passes passed, $failures failed"
    [ "$failures" = 0 ]
}

# serve_releases <sandbox> <name> <dir>: a sandbox serving <dir> as a release origin; its
# URL in $work/<name>.url.
serve_releases() {
    "$1" --port 0 --releases "$3" >"$work/$2.out" 2>"$work/$2.err" &
    pids+=($!)
    for _ in $(seq 100); do
        if grep -q '^http' "$work/$2.out" 2>/dev/null; then
            head -1 "$work/$2.out" >"$work/$2.url"
            return 0
        fi
        sleep 0.1
    done
    cat "$work/$2.err" >&2
    echo "$test_name: the sandbox did not start" >&2
    exit 1
}

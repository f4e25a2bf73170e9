#!/bin/sh
# Runs each fuzz target under AFL++ for FUZZ_TIME seconds, starting from its seeds and
# regressions. Every crash found is copied into fuzz/<target>/regressions, named by its
# content, so that the replay tests of `make test` keep it fixed; the run then fails.
# Usage: scripts/fuzz.sh <build dir> [targets...]
set -eu
build=$1
shift
time=${FUZZ_TIME:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=${*:-$(ls "$root/fuzz" | while read -r t; do [ -d "$root/fuzz/$t/seeds" ] && echo "$t"; done)}

# Tell afl-fuzz what a machine it does not own looks like.
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_NO_AFFINITY=1 AFL_SKIP_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

found=0
for t in $targets; do
    bin=$build/fuzz/fuzz_$t
    [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 2; }
    work=$build/fuzz-runs/$t
    rm -rf "$work"
    mkdir -p "$work/in"
    for f in "$root/fuzz/$t/seeds"/* "$root/fuzz/$t/regressions"/*; do
        [ -f "$f" ] && cp "$f" "$work/in/"
    done
    echo "fuzz: $t for ${time}s"
    afl-fuzz -V "$time" -t 2000 -i "$work/in" -o "$work/out" -- "$bin" >"$work/afl.log" 2>&1 || {
        tail -20 "$work/afl.log" >&2
        exit 1
    }
    grep -E '^(execs_done|execs_per_sec|corpus_count|saved_crashes)' "$work/out/default/fuzzer_stats" |
        tr -s ' ' | sed 's/^/  /'
    for c in "$work/out/default/crashes"/id:*; do
        [ -f "$c" ] || continue
        name=crash-$(sha1sum "$c" | cut -c1-16)
        cp "$c" "$root/fuzz/$t/regressions/$name"
        echo "fuzz: $t crashed; input kept as fuzz/$t/regressions/$name" >&2
        found=1
    done
done
exit $found

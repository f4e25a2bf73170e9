#!/bin/sh
# Runs each fuzz target under AFL++ for FUZZ_TIME seconds and reports what it found.
#
# The corpus a target has grown is kept in <build>/fuzz-runs/<target>/corpus (until
# `make clean`), and the next run starts from it together with the seeds and regressions.
# fuzz/<target>/dict, when there is one, is the target's AFL++ dictionary. Findings:
# - a crash is copied into fuzz/<target>/regressions, named by its content, so that the
#   replay tests of `make test` keep it fixed;
# - a hang (an input that runs longer than the time-out) is kept in
#   <build>/fuzz-runs/<target>/hangs, out of the replay tests, which must not hang;
# - a leak: in AFL++'s persistent mode the harness never exits, so no leak is reported;
#   afterwards the corpus is replayed with leak detection on, and each input that leaks
#   is copied into regressions (the sanitizer build replays them with leak detection).
# The run fails when anything was found.
#
# FUZZ_EXECS, when set, ends a run after about that many executions instead (FUZZ_TIME
# still caps it). FUZZ_REPLAY names a second build of the targets (the sanitized one) to
# replay the corpus with, when the fuzzing build is not sanitized for speed: an input
# that fails there is kept in regressions like any crash.
# Usage: scripts/fuzz.sh <build dir> [targets...]
set -eu
build=$1
shift
time=${FUZZ_TIME:-60}
execs=${FUZZ_EXECS:-}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=${*:-$(ls "$root/fuzz" | while read -r t; do [ -d "$root/fuzz/$t/seeds" ] && echo "$t"; done)}

# Harnesses write and sync files under TMPDIR: on a memory file system that costs
# nothing, on a disk it can be most of an execution.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

# Tell afl-fuzz what a machine it does not own looks like.
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_NO_AFFINITY=1 AFL_SKIP_CRASHES=1 AFL_NO_CRASH_README=1
sanitizers=abort_on_error=1:symbolize=0:allocator_may_return_null=1
export ASAN_OPTIONS=$sanitizers:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

# keep <file> <folder> <prefix>: copies a finding under a name made of its content and
# prints that name.
keep() {
    name=$3-$(sha1sum "$1" | cut -c1-16)
    mkdir -p "$2"
    cp "$1" "$2/$name"
    echo "$2/$name"
}

found=0
for t in $targets; do
    bin=$build/fuzz/fuzz_$t
    [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 2; }
    replay=${FUZZ_REPLAY:+$FUZZ_REPLAY/fuzz/fuzz_$t}
    replay=${replay:-$bin}
    [ -x "$replay" ] || { echo "fuzz: no target $t in $FUZZ_REPLAY" >&2; exit 2; }
    work=$build/fuzz-runs/$t
    regressions=$root/fuzz/$t/regressions
    # Only the corpus and the hangs outlive a run; afl-fuzz wants a fresh output folder.
    rm -rf "$work/in" "$work/out"
    mkdir -p "$work/in" "$work/corpus"
    for f in "$root/fuzz/$t/seeds"/* "$regressions"/* "$work/corpus"/*; do
        [ -f "$f" ] && cp "$f" "$work/in/"
    done
    dict=
    [ -e "$root/fuzz/$t/dict" ] && dict="-x $root/fuzz/$t/dict"
    echo "fuzz: $t for ${time}s${execs:+ or $execs executions} from $(find "$work/in" -type f | wc -l) inputs${dict:+, with its dictionary}"
    # shellcheck disable=SC2086 # $dict is empty or two words
    afl-fuzz -V "$time" ${execs:+-E "$execs"} -t 2000 $dict -i "$work/in" -o "$work/out" -- "$bin" >"$work/afl.log" 2>&1 || {
        tail -20 "$work/afl.log" >&2
        exit 1
    }
    out=$work/out/default
    grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|edges_found|total_edges|saved_crashes|saved_hangs)' "$out/fuzzer_stats" |
        tr -s ' ' | sed 's/^/  /'
    # The queue holds every input the run started from that still runs, and what it added.
    rm -rf "$work/corpus"
    mkdir -p "$work/corpus"
    for f in "$out/queue"/id:*; do
        [ -f "$f" ] && cp "$f" "$work/corpus/$(sha1sum "$f" | cut -c1-16)"
    done
    for c in "$out/crashes"/id:*; do
        [ -f "$c" ] || continue
        echo "fuzz: $t crashed; input kept as $(keep "$c" "$regressions" crash)" >&2
        found=1
    done
    for h in "$out/hangs"/id:*; do
        [ -f "$h" ] || continue
        echo "fuzz: $t hung; input kept as $(keep "$h" "$work/hangs" hang) (replay: $bin <file>)" >&2
        found=1
    done
    # The harness run on its own reads each file given; one process for the whole corpus
    # first, and one per input only when that one failed: with leak detection on, and on
    # the sanitized build when the fuzzing one is not.
    if ! find "$work/corpus" -type f -print0 |
        ASAN_OPTIONS=$sanitizers:detect_leaks=1 xargs -0 -r "$replay" >"$work/leaks.log" 2>&1; then
        echo "  the corpus replayed with $replay failed (see $work/leaks.log)" >&2
        for f in "$work/corpus"/*; do
            ASAN_OPTIONS=$sanitizers:detect_leaks=1 "$replay" "$f" >"$work/leak.log" 2>&1 && continue
            if grep -q LeakSanitizer "$work/leak.log"; then
                echo "fuzz: $t leaked; input kept as $(keep "$f" "$regressions" leak)" >&2
            else
                echo "fuzz: $t crashed on replay; input kept as $(keep "$f" "$regressions" crash)" >&2
            fi
            found=1
        done
    fi
done
exit $found

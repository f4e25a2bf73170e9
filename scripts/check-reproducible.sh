#!/bin/bash
# check-reproducible.sh [<version>]: builds the release of the checked-out commit twice and
# checks that both builds give the same files, byte for byte: every file of dist/ (the
# archives, version.txt, checksums.txt and its signature) and the two executables.
#
# The builds differ in all that must not matter: two fresh clones at paths of different
# lengths, one after the other (so at different times), in different time zones, locales
# and umasks. ccache is off, so that each object is compiled anew. Both sign with the same
# test key (Ed25519 signatures are deterministic) and carry the same test release keys. The
# static libraries come from the shared cache of build-static-deps.sh, as in every release.
#
# Where files differ it names them and the byte range, and the section of an executable
# where the first difference lies; with diffoscope installed it writes its report beside
# the builds, which are then kept. Uncommitted changes are not in the clones.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here/.." rev-parse --show-toplevel)
version=${1:-0.0.0}
commit=$(git -C "$repo" rev-parse HEAD)
say() { echo "check-reproducible: $*" >&2; }

if ! git -C "$repo" diff --quiet HEAD 2>/dev/null; then
    say "note: uncommitted changes are not checked; the clones hold $(git -C "$repo" rev-parse --short HEAD)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-repro.XXXXXX")
keep=""
cleanup() { if [ -z "$keep" ]; then rm -rf "$work"; fi; }
trap cleanup EXIT

"$here/test-release-keys.sh" "$work/keys"

# build <name> <clone dir> <TZ> <LC_ALL> <umask>: a fresh clone of the commit, released.
build() {
    local name=$1 dir=$2 tz=$3 locale=$4 mask=$5 start
    start=$(date +%s)
    mkdir -p "$(dirname "$dir")"
    git clone -q --no-hardlinks "$repo" "$dir"
    git -C "$dir" checkout -q --detach "$commit"
    say "build $name: $dir (TZ=$tz LC_ALL=$locale umask $mask)"
    if ! (cd "$dir" && umask "$mask" && env TZ="$tz" LC_ALL="$locale" CCACHE_DISABLE=1 \
        make release VERSION="$version" RELEASE_KEYS="$work/keys/keys" \
        RELEASE_SIGNING_KEY="$work/keys/release.key") >"$work/$name.log" 2>&1; then
        tail -n 40 "$work/$name.log" >&2
        keep=1
        say "build $name failed; its log: $work/$name.log"
        exit 1
    fi
    say "build $name: $(($(date +%s) - start)) s"
}

started=$(date +%s)
a=$work/a/vantyx
b=$work/second/clone/at/another/depth/vantyx-b
build A "$a" UTC C.UTF-8 022
build B "$b" Pacific/Kiritimati C 077

# section_at <file> <offset>: the section of an executable (ELF or PE) whose bytes in the
# file hold the offset, by objdump's table of sections: a line "Idx Name Size VMA LMA
# File-off Algn", then one of flags (sections without CONTENTS, like .bss, have no bytes).
section_at() {
    local idx name size vma lma off rest flags
    while read -r idx name size vma lma off rest; do
        case $idx in *[!0-9]* | "") continue ;; esac
        read -r flags || break
        case $flags in *CONTENTS*) ;; *) continue ;; esac
        if [ "$2" -ge $((16#$off)) ] && [ "$2" -lt $((16#$off + 16#$size)) ]; then
            echo "$name"
            return
        fi
    done < <(objdump -h "$1" 2>/dev/null)
}

files=()
while IFS= read -r f; do files+=("$f"); done < <(cd "$a" && find dist -type f | LC_ALL=C sort)
files+=(build-dist/vantyx build-dist-windows/vantyx.exe)
differ=0
for f in "${files[@]}"; do
    if [ ! -f "$b/$f" ]; then
        say "DIFFERS: $f: only build A has it"
        differ=$((differ + 1))
        continue
    fi
    if cmp -s "$a/$f" "$b/$f"; then continue; fi
    differ=$((differ + 1))
    size_a=$(stat -c %s "$a/$f")
    size_b=$(stat -c %s "$b/$f")
    # Offsets from 0; cmp -l counts from 1.
    read -r first last count < <(cmp -l "$a/$f" "$b/$f" 2>/dev/null |
        awk 'NR == 1 { first = $1 } { last = $1; n++ } END { print first - 1, last - 1, n }')
    where="bytes $first to $last ($count bytes differ)"
    if [ "$size_a" != "$size_b" ]; then
        where="$where; sizes $size_a and $size_b"
    fi
    case $f in
        *vantyx | *.exe)
            section=$(section_at "$a/$f" "$first")
            where="$where; the first in ${section:-no section (a header)}"
            ;;
        *.tar.gz)
            if cmp -s <(gzip -dc "$a/$f") <(gzip -dc "$b/$f"); then
                where="$where; the tar inside is the same (the gzip stream differs)"
            else
                where="$where; the tar inside differs too"
            fi
            ;;
    esac
    say "DIFFERS: $f: $where"
    if command -v diffoscope >/dev/null; then
        report=$work/diffoscope-$(basename "$f").txt
        diffoscope --text "$report" "$a/$f" "$b/$f" >/dev/null 2>&1 || true
        say "  diffoscope's report: $report"
        keep=1
    fi
done

took=$(($(date +%s) - started))
if [ "$differ" != 0 ]; then
    keep=1
    say "$differ of ${#files[@]} files differ between the builds (kept in $work); $took s"
    exit 1
fi
say "all ${#files[@]} files are the same in both builds: ${files[*]}"
say "took $((took / 60)) min $((took % 60)) s"

#!/bin/sh
# check-lib-versions.sh <cache dir> <mode>...: prints, for each release executable, the
# libraries linked into it with their Debian source versions (the VERSIONS file of each
# mode's prefix, written by build-static-deps.sh), and fails when one of them is older than
# the newest version that Debian's sources serve, as the private indexes of <cache dir>/apt
# list them (build-static-deps.sh refreshes those when it runs).
#
# The header-only nlohmann/json and fmt come from the installed packages (as the build links
# them into every prefix): they are checked the same way. The C and C++ runtimes come with
# the toolchain (GCC's libstdc++ and glibc, MinGW-w64's): they are listed, and one behind
# Debian gives a warning, not a failure, since no library script builds them.
#
# Modes: linux, windows, darwin-x86_64, darwin-arm64.
set -eu
usage="usage: check-lib-versions.sh <cache dir> <mode>..."
cache=${1:?$usage}
shift
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
aptdir=$cache/apt
[ -d "$aptdir/lists" ] || { echo "check-lib-versions: no source indexes in $aptdir; run build-static-deps.sh" >&2; exit 1; }

served_newest() {
    newest=""
    for v in $(apt-cache -q -o Dir::Etc::SourceList="$aptdir/sources.list" \
        -o Dir::Etc::SourceParts="$aptdir/sources.list.d" -o Dir::State::Lists="$aptdir/lists" \
        -o Dir::State::status="$aptdir/status" -o Dir::Cache="$aptdir/cache" \
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u); do
        if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
    done
    echo "$newest"
}

installed_source() {
    dpkg-query -W -f='${source:Package} ${source:Version}' "$1" 2>/dev/null ||
        { echo "check-lib-versions: $1 is not installed; run scripts/install-deps.sh" >&2; exit 1; }
}

failed=0
# check <executable> <library> <source package> <version> <kind: library|runtime>
check() {
    newest=$(served_newest "$3")
    if [ -z "$newest" ]; then
        state="not served"
    elif dpkg --compare-versions "$4" lt "$newest"; then
        state="OLDER than $newest"
    else
        state=newest
    fi
    printf '  %-15s %-15s %-28s %s\n' "$1" "$2" "$4" "$state"
    [ "$state" = newest ] && return 0
    if [ "$5" = runtime ]; then
        echo "check-lib-versions: warning: $2 of $1 comes from the installed toolchain ($3 $4; $state)" >&2
    else
        failed=1
    fi
}

echo "linked libraries (Debian source versions):"
for mode in "$@"; do
    case $mode in
        linux) prefix=$cache/prefix exe=linux_amd64 ;;
        windows) prefix=$cache/windows/prefix exe=windows_amd64 ;;
        darwin-x86_64 | darwin-arm64) prefix=$cache/$mode/prefix exe=darwin_${mode#darwin-} ;;
        *)
            echo "check-lib-versions: unknown mode $mode; $usage" >&2
            exit 2
            ;;
    esac
    [ -f "$prefix/VERSIONS" ] || { echo "check-lib-versions: $prefix/VERSIONS not found; run build-static-deps.sh $mode" >&2; exit 1; }
    while read -r name src version; do
        check "$exe" "$name" "$src" "$version" library
    done <"$prefix/VERSIONS"
    for pkg in nlohmann-json3-dev libfmt-dev; do
        src=$(installed_source "$pkg")
        check "$exe" "${src% *}" "${src% *}" "${src#* }" library
    done
    case $mode in
        linux) runtimes="libc6-dev libstdc++-12-dev" ;;
        windows) runtimes="mingw-w64-x86-64-dev" ;;
        *) runtimes="" ;;
    esac
    for pkg in $runtimes; do
        src=$(installed_source "$pkg")
        check "$exe" "${src% *}" "${src% *}" "${src#* }" runtime
    done
done
if [ "$failed" != 0 ]; then
    echo "check-lib-versions: a linked library is older than the newest Debian serves; rebuild with build-static-deps.sh" >&2
    exit 1
fi

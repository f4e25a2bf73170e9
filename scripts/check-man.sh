#!/bin/sh
# check-man.sh <dir> [<vantyx-gen-man>]: checks the manual pages in <dir> (written there
# first by <vantyx-gen-man> when it is given): each one renders under `groff -man -ww -z`
# (every warning on, nothing printed) without a single warning, and names its own page.
set -eu
dir=${1:?usage: check-man.sh <dir> [<vantyx-gen-man>]}
gen=${2:-}
command -v groff >/dev/null || { echo "check-man: groff is missing; run scripts/install-deps.sh" >&2; exit 1; }
if [ -n "$gen" ]; then
    rm -rf "$dir"
    "$gen" "$dir" 2>/dev/null
fi
failed=0
n=0
for page in "$dir"/*.1; do
    [ -f "$page" ] || { echo "check-man: no pages in $dir" >&2; exit 1; }
    n=$((n + 1))
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1) || true
    if [ -n "$warnings" ]; then
        echo "check-man: $page:" >&2
        printf '%s\n' "$warnings" >&2
        failed=1
    fi
    name=$(basename "$page" .1)
    if ! grep -q "^\.TH \"$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')\" 1 " "$page"; then
        echo "check-man: $page does not name itself on its .TH line" >&2
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
echo "check-man: $n pages render without a warning"

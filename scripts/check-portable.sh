#!/bin/sh
# check-portable.sh <executable>: checks that a release executable is fully static: no
# program interpreter (PT_INTERP) and no shared library it needs (NEEDED), so that it
# runs on any Linux of its architecture, whatever its C library (glibc of any version,
# musl) or the lack of one.
set -eu
bin=${1:?usage: check-portable.sh <executable>}

headers=$(readelf -lW "$bin")
if printf '%s\n' "$headers" | grep -q 'INTERP'; then
    echo "check-portable: $bin has a program interpreter:" >&2
    printf '%s\n' "$headers" | grep -A1 'INTERP' >&2
    exit 1
fi
needed=$(readelf -dW "$bin" | grep '(NEEDED)' || true)
if [ -n "$needed" ]; then
    echo "check-portable: $bin needs shared libraries:" >&2
    printf '%s\n' "$needed" >&2
    exit 1
fi
echo "check-portable: $bin is fully static ($(wc -c <"$bin" | tr -d ' ') bytes)"

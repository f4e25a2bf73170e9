#!/bin/sh
# check-portable.sh <executable> [oldest glibc]: checks that a release executable needs
# nothing at start beyond the C library (libc, libm, the dynamic loader and the vdso) and
# no glibc newer than the oldest one the README promises (default 2.36), so that it runs
# on any Linux distribution of its architecture with that glibc or a newer one.
set -eu
bin=${1:?usage: check-portable.sh <executable> [oldest glibc]}
promised=${2:-2.36}

deps=$(ldd "$bin")
extra=$(printf '%s\n' "$deps" | awk '{print $1}' |
    grep -Ev '^(linux-vdso\.so\.1|linux-gate\.so\.1|libc\.so\.6|libm\.so\.6|/.*/ld-linux[^/]*\.so\.[0-9]+|ld-linux[^/]*\.so\.[0-9]+)$' || true)
if [ -n "$extra" ]; then
    echo "check-portable: $bin needs more than glibc at start:" >&2
    printf '%s\n' "$deps" >&2
    exit 1
fi

needed=$(objdump -T "$bin" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
newest=$(printf '%s\n%s\n' "$needed" "$promised" | sort -V | tail -1)
if [ "$newest" != "$promised" ]; then
    echo "check-portable: $bin needs glibc $needed, newer than the promised $promised" >&2
    exit 1
fi
echo "check-portable: $bin needs only glibc $needed or newer ($(printf '%s\n' "$deps" | awk '{print $1}' | tr '\n' ' '))"

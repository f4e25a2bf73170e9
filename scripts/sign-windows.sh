#!/bin/sh
# sign-windows.sh <vantyx.exe> <certificate.p12> [password file]: signs the executable in
# place with Authenticode (SHA-256), as `make release WINDOWS_SIGN_P12=...` does. The
# signature carries no time stamp (that needs the certificate authority's time-stamping
# server): it is valid while the certificate is. Its signing time is SOURCE_DATE_EPOCH when
# set, so that a release signs the same way each time it is built.
set -eu
usage="usage: sign-windows.sh <vantyx.exe> <certificate.p12> [password file]"
exe=${1:?$usage}
p12=${2:?$usage}
pass=${3:-}
tmp="$exe.signing"
trap 'rm -f "$tmp"' EXIT
set -- -pkcs12 "$p12" -h sha256 -n vantyx
if [ -n "$pass" ]; then set -- "$@" -readpass "$pass"; fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then set -- "$@" -time "$SOURCE_DATE_EPOCH"; fi
osslsigncode sign "$@" -in "$exe" -out "$tmp" >/dev/null
mv "$tmp" "$exe"
echo "sign-windows: signed $exe"

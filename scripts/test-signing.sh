#!/bin/sh
# test-signing.sh <vantyx.exe>: signs a copy of the executable with a throwaway self-signed
# certificate through sign-windows.sh, then checks that osslsigncode finds and verifies the
# signature and that the signed copy still runs under Wine.
set -eu
exe=$(realpath "${1:?usage: test-signing.sh <vantyx.exe>}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=vantyx test signing" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf 'not-a-secret\n' >"$work/pass"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
    -passout "file:$work/pass"
cp "$exe" "$work/vantyx.exe"
"$here/sign-windows.sh" "$work/vantyx.exe" "$work/cert.p12" "$work/pass" >/dev/null
if ! osslsigncode verify -CAfile "$work/cert.pem" -in "$work/vantyx.exe" >"$work/verify.out" 2>&1; then
    cat "$work/verify.out" >&2
    echo "test-signing: the signature does not verify" >&2
    exit 1
fi
grep -q 'Subject: /CN=vantyx test signing' "$work/verify.out" || {
    cat "$work/verify.out" >&2
    echo "test-signing: the signer is not the test certificate" >&2
    exit 1
}
# The unsigned file has no signature to find.
if osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" >/dev/null 2>&1; then
    echo "test-signing: the unsigned executable verifies" >&2
    exit 1
fi
# The Wine prefix of the end-to-end suite, made once beside the executable.
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
if [ ! -d "$WINEPREFIX/drive_c" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
got=$(wine "$work/vantyx.exe" --version 2>/dev/null | tr -d '\r')
case $got in
"vantyx version vantyx "*) ;;
*)
    echo "test-signing: the signed executable does not run: $got" >&2
    exit 1
    ;;
esac
echo "test-signing: ok (signed, verified against the test certificate, runs)"

#!/bin/bash
# test-sbom-fixture.sh <work dir>: make-sbom.py and test-sbom.sh on a small release origin
# (stand-in executables carrying the version strings of the libraries, a stand-in cache of
# build-static-deps.sh): the document passes the CycloneDX validator and names the versions
# of the cache; a library version that the executable does not carry, a file of
# checksums.txt missing from the document, a stale hash and slices of different versions
# are each caught. The validator is installed under <work dir>.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=${1:?usage: test-sbom-fixture.sh <work dir>}
mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
ok() { echo "test-sbom-fixture: ok: $1"; }
bad() { echo "test-sbom-fixture: FAIL: $1" >&2; failures=$((failures + 1)); }

# fixture <dir> <openssl version in the executables>: a dist and a cache under <dir>.
fixture() {
    local d=$1 ossl=$2
    rm -rf "$d"
    mkdir -p "$d/dist" "$d/cache/prefix" "$d/cache/windows/prefix" "$d/cache/darwin-x86_64/prefix" \
        "$d/cache/darwin-arm64/prefix" "$d/exe"
    printf 'x\0libcurl/7.88.1\0OpenSSL %s 1 Jul 2025\0 inflate 1.2.13 Copyright 1995-2022 Mark Adler \0libarchive 3.6.2\0' \
        "$ossl" >"$d/exe/vantyx"
    printf 'x\0libcurl/7.88.1\0 inflate 1.2.13 Copyright 1995-2022 Mark Adler \0libarchive 3.6.2\0' >"$d/exe/vantyx.exe"
    local libs="zlib zlib 1:1.2.13.dfsg-1+deb12u1
openssl openssl 3.0.22-1~deb12u2
curl curl 7.88.1-10+deb12u15
libarchive libarchive 3.6.2-1+deb12u5"
    printf '%s\n' "$libs" >"$d/cache/prefix/VERSIONS"
    printf '%s\n' "$libs" >"$d/cache/darwin-x86_64/prefix/VERSIONS"
    printf '%s\n' "$libs" >"$d/cache/darwin-arm64/prefix/VERSIONS"
    printf '%s\n' "$libs" | grep -v openssl >"$d/cache/windows/prefix/VERSIONS"
    mkdir -p "$d/cache/src/openssl_3.0.22-1~deb12u2"
    echo "Format: 3.0" >"$d/cache/src/openssl_3.0.22-1~deb12u2/openssl_3.0.22-1~deb12u2.dsc"
    tar -C "$d/exe" --owner=0 --group=0 -czf "$d/dist/vantyx_linux_amd64.tar.gz" vantyx
    tar -C "$d/exe" --owner=0 --group=0 -czf "$d/dist/vantyx_darwin_all.tar.gz" vantyx
    (cd "$d/exe" && python3 -c 'import zipfile; zipfile.ZipFile("../dist/vantyx_windows_amd64.zip", "w").write("vantyx.exe")')
    echo '#!/bin/sh' >"$d/dist/install.sh"
    (cd "$d/dist" && sha256sum vantyx_linux_amd64.tar.gz vantyx_windows_amd64.zip vantyx_darwin_all.tar.gz \
        install.sh >checksums.txt)
}

sbom() { SOURCE_DATE_EPOCH=1767225600 "$here/make-sbom.py" "$1/dist" 26.04.6 "$1/cache"; }
check() { "$here/test-sbom.sh" "$1/dist" "$work/validator"; }

f=$work/good
fixture "$f" 3.0.22
if sbom "$f" >/dev/null && out=$(check "$f" 2>&1); then ok "a matching release passes"; else bad "a matching release: $out"; fi
if python3 - "$f/dist/sbom.cdx.json" <<'PY'; then ok "package URLs, hashes and serial number"; else bad "package URLs, hashes and serial number"; fi
import json, sys
bom = json.load(open(sys.argv[1]))
exe = {c["bom-ref"]: c for c in bom["components"]}["vantyx-linux"]
libs = {c["name"]: c for c in exe["components"]}
assert libs["zlib"]["purl"] == "pkg:deb/debian/zlib@1:1.2.13.dfsg-1%2Bdeb12u1?arch=source", libs["zlib"]["purl"]
assert libs["openssl"]["purl"] == "pkg:deb/debian/openssl@3.0.22-1~deb12u2?arch=source", libs["openssl"]["purl"]
assert libs["openssl"]["licenses"] == [{"license": {"id": "Apache-2.0"}}]
assert len(libs["openssl"]["hashes"][0]["content"]) == 64
assert "hashes" not in libs["curl"]  # no source fetched: no hash claimed
assert bom["metadata"]["timestamp"] == "2026-01-01T00:00:00Z"
assert "glibc" in libs and "nlohmann-json3" in libs
PY
first=$(cat "$f/dist/sbom.cdx.json")
sbom "$f" >/dev/null
if [ "$first" = "$(cat "$f/dist/sbom.cdx.json")" ]; then ok "a second run writes the same document"; else bad "a second run differs"; fi

# expect_fail <what> <pattern> <command...>
expect_fail() {
    local what=$1 pattern=$2 out
    shift 2
    if out=$("$@" 2>&1); then
        bad "$what: accepted"
    elif grep -q -- "$pattern" <<<"$out"; then
        ok "$what"
    else
        bad "$what: refused without naming $pattern: $out"
    fi
}

f=$work/invalid
fixture "$f" 3.0.22
sbom "$f" >/dev/null
sed -i 's/"id": "Apache-2.0"/"id": "Apache-2"/' "$f/dist/sbom.cdx.json"
(cd "$f/dist" && sed -i '/sbom.cdx.json$/d' checksums.txt && sha256sum sbom.cdx.json >>checksums.txt)
expect_fail "a licence that is no SPDX identifier" "is not valid CycloneDX 1.5" check "$f"

f=$work/older
fixture "$f" 3.0.21
sbom "$f" >/dev/null
expect_fail "an executable of another OpenSSL than the SBOM's" "carries \[.3.0.21.\]" check "$f"

f=$work/stale
fixture "$f" 3.0.22
sbom "$f" >/dev/null
echo '# changed' >>"$f/dist/install.sh"
(cd "$f/dist" && sed -i '/install.sh$/d' checksums.txt && sha256sum install.sh >>checksums.txt)
expect_fail "a file changed after the SBOM was written" "install.sh: the SBOM's hash" check "$f"

f=$work/unlisted
fixture "$f" 3.0.22
sbom "$f" >/dev/null
echo x >"$f/dist/vantyx.rb"
(cd "$f/dist" && sha256sum vantyx.rb >>checksums.txt)
expect_fail "a file of checksums.txt left out" "vantyx.rb of checksums.txt is not in the SBOM" check "$f"

f=$work/slices
fixture "$f" 3.0.22
sed -i 's/^curl .*/curl curl 7.88.1-10+deb12u5/' "$f/cache/darwin-arm64/prefix/VERSIONS"
expect_fail "macOS slices of different versions" "link different libraries" sbom "$f"

f=$work/tampered
fixture "$f" 3.0.22
echo >>"$f/dist/vantyx_windows_amd64.zip"
expect_fail "an archive that does not match checksums.txt" "does not match checksums.txt" sbom "$f"

[ "$failures" = 0 ] || { echo "test-sbom-fixture: $failures failed" >&2; exit 1; }

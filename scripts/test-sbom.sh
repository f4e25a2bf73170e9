#!/bin/sh
# test-sbom.sh <dist dir> [<cache dir>]: checks the bill of materials of a release:
#   - sbom.cdx.json is valid CycloneDX 1.5, by the CycloneDX project's validator (the npm
#     package @cyclonedx/cyclonedx-library, installed at the versions and integrity hashes
#     of scripts/sbom/package-lock.json into <cache dir>/sbom-validator, never into the
#     source tree);
#   - it lists every file of checksums.txt with its hash, and checksums.txt lists it;
#   - the versions it gives are those linked: each executable (read from its archive)
#     carries the version strings of the libcurl and the OpenSSL it names (no OpenSSL on
#     Windows, which uses Schannel), and those of zlib and libarchive it keeps are of the versions it names.
set -eu
usage="usage: test-sbom.sh <dist dir> [<cache dir>]"
dist=${1:?$usage}
cache=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/vantyx}
here=$(cd "$(dirname "$0")" && pwd)
say() { echo "test-sbom: $*" >&2; }
sbom=$dist/sbom.cdx.json
[ -f "$sbom" ] || { say "$sbom not found"; exit 1; }

dir=$cache/sbom-validator
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
key=$(cat "$here/sbom/package.json" "$here/sbom/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ ! -f "$dir/.stamp" ] || [ "$(cat "$dir/.stamp")" != "$key" ]; then
    command -v npm >/dev/null || { say "npm not found; run scripts/install-deps.sh"; exit 1; }
    say "installing the CycloneDX validator into $dir"
    rm -f "$dir/.stamp"
    rm -rf "${dir:?}/node_modules"
    cp "$here/sbom/package.json" "$here/sbom/package-lock.json" "$dir/"
    # npm ci installs exactly the lockfile and checks each package's integrity hash.
    # npm's own cache beside it, so that nothing is written to the home folder.
    if ! npm_config_cache=$dir/npm-cache npm ci --prefix "$dir" --ignore-scripts --no-audit --no-fund >"$dir/npm.log" 2>&1; then
        tail -n 20 "$dir/npm.log" >&2
        exit 1
    fi
    echo "$key" >"$dir/.stamp"
fi
NODE_PATH=$dir/node_modules node "$here/sbom/validate.js" "$sbom" || { say "$sbom is not valid CycloneDX 1.5"; exit 1; }
say "valid CycloneDX 1.5"

HERE=$here python3 - "$dist" <<'PY'
import hashlib, json, os, re, runpy, sys, types
dist = sys.argv[1]
sbom_mod = types.SimpleNamespace(**runpy.run_path(os.path.join(os.environ["HERE"], "make-sbom.py")))
bom = json.load(open(os.path.join(dist, "sbom.cdx.json")))
sums = dict(reversed(l.split()) for l in open(os.path.join(dist, "checksums.txt")).read().splitlines())
errors = []
def err(m): errors.append(m)
data = open(os.path.join(dist, "sbom.cdx.json"), "rb").read()
if sums.get("sbom.cdx.json") != hashlib.sha256(data).hexdigest():
    err("checksums.txt does not list sbom.cdx.json with its hash")
files = {c["name"]: c for c in bom["components"] if c["type"] == "file"}
for name, digest in sums.items():
    if name == "sbom.cdx.json":
        continue
    if name not in files:
        err(f"{name} of checksums.txt is not in the SBOM")
    elif files[name]["hashes"][0]["content"] != digest:
        err(f"{name}: the SBOM's hash is not that of checksums.txt")
exes = {c["bom-ref"]: c for c in bom["components"] if c["type"] == "application"}
deps = {d["ref"]: d["dependsOn"] for d in bom["dependencies"]}

def upstream(v):
    # 1:1.2.13.dfsg-1+deb12u1 -> 1.2.13; 3.0.22-1~deb12u2 -> 3.0.22
    v = v.split(":", 1)[-1].rsplit("-", 1)[0]
    return re.split(r"[.+~](?:dfsg|ds)", v)[0]

# The version strings each library compiles into its code, and whether every executable
# that links it keeps one (the linkers drop unreferenced ones: zlib's on macOS, libarchive's
# on Linux). Each one found must be of the version the SBOM names.
marks = {
    "openssl": (rb"OpenSSL (3\.[0-9]+\.[0-9]+) ", True),
    "curl": (rb"libcurl/([0-9]+\.[0-9]+\.[0-9]+)\0", True),
    "zlib": (rb" (?:in|de)flate ([0-9]+\.[0-9]+\.[0-9]+) Copyright", False),
    "libarchive": (rb"libarchive ([0-9]+\.[0-9]+\.[0-9]+)\0", False),
}
for archive, member_platform in sbom_mod.ARCHIVES.items():
    if archive not in sums:
        continue
    member, platform = member_platform
    ref = f"vantyx-{platform}"
    if deps.get(archive) != [ref] or ref not in exes:
        err(f"{archive}: the SBOM does not name its executable {ref}")
        continue
    exe = sbom_mod.member_of(os.path.join(dist, archive), member)
    if exes[ref]["hashes"][0]["content"] != hashlib.sha256(exe).hexdigest():
        err(f"{ref}: the SBOM's hash is not that of the executable in {archive}")
    libs = {c["name"]: c for c in exes[ref]["components"]}
    for name, (pattern, required) in marks.items():
        if name not in libs:
            if not (name == "openssl" and platform == "windows"):
                err(f"{ref}: the SBOM lists no {name}")
            continue
        want = upstream(libs[name]["version"])
        found = sorted(set(v.decode() for v in re.findall(pattern, exe)))
        if found and found != [want] or not found and required:
            err(f"{ref}: the SBOM says {name} {libs[name]['version']}, but the executable carries {found or 'no version string of it'}")
        elif found:
            print(f"test-sbom: {ref}: {name} {libs[name]['version']} ({name} {want} in the executable)")
        else:
            print(f"test-sbom: {ref}: {name} {libs[name]['version']} (no version string of it kept in the executable)")
    for c in exes[ref]["components"]:
        if not c.get("purl", "").startswith(("pkg:deb/debian/", "pkg:npm/")) or not c.get("licenses"):
            err(f"{ref}: {c['name']} has no Debian package URL or no licence")
if errors:
    sys.exit("test-sbom: " + "\ntest-sbom: ".join(errors))
PY
say "ok: $sbom"

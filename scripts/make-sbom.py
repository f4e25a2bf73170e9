#!/usr/bin/env python3
"""make-sbom.py <dist dir> <version> <cache dir>: writes <dist dir>/sbom.cdx.json, the
CycloneDX 1.5 bill of materials of a release, and adds it to <dist dir>/checksums.txt (so
that the signature of checksums.txt covers it too).

It lists every file of checksums.txt (archives, .deb, install script, manifests) with its
SHA-256; each executable they hold (read from the archive itself, so the hash is that of
what is shipped), and in it every component linked in: the libraries built by
build-static-deps.sh (their VERSIONS files in <cache dir>), the header-only libraries and
the C and C++ runtimes, each with its Debian source version, SPDX licence, package URL and,
for the source packages built here, the SHA-256 of their .dsc. The toolchains are the tools
of the metadata. Everything is read from files, and the time is SOURCE_DATE_EPOCH: the same
release gives the same document.
"""

import base64
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import urllib.parse
import uuid
import zipfile
from datetime import datetime, timezone

LICENCES = {
    "zlib": "Zlib",
    "openssl": "Apache-2.0",
    "c-ares": "MIT",
    "curl": "curl",
    "libarchive": "BSD-2-Clause",
    "yaml-cpp": "MIT",
    "libsodium": "ISC",
    "nlohmann-json3": "MIT",
    "fmtlib": "MIT",
    "glibc": "LGPL-2.1-or-later",
    "gcc-12": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "gcc-mingw-w64": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "mingw-w64": "ZPL-2.1 AND MIT",
}

# Archive name: (executable member, platform key). The platform names the prefixes whose
# VERSIONS list the libraries, and the runtimes.
ARCHIVES = {
    "vantyx_linux_amd64.tar.gz": ("vantyx", "linux"),
    "vantyx_windows_amd64.zip": ("vantyx.exe", "windows"),
    "vantyx_darwin_all.tar.gz": ("vantyx", "darwin"),
}
PREFIXES = {
    "linux": ["prefix"],
    "windows": ["windows/prefix"],
    "darwin": ["darwin-x86_64/prefix", "darwin-arm64/prefix"],
}


def fail(msg):
    sys.exit(f"make-sbom: {msg}")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def purl_deb(package, version, arch):
    # A package URL's version is percent-encoded, except for the characters it allows.
    return f"pkg:deb/debian/{package}@{urllib.parse.quote(version, safe=':~')}?arch={arch}"


def installed(package, field="${source:Package} ${source:Version}"):
    out = subprocess.run(["dpkg-query", "-W", "-f=" + field, package], capture_output=True, text=True)
    if out.returncode != 0:
        fail(f"{package} is not installed; run scripts/install-deps.sh")
    return out.stdout.split()


def licence(name):
    spdx = LICENCES[name]
    if " " in spdx:
        return [{"expression": spdx}]
    return [{"license": {"id": spdx}}]


def member_of(path, member):
    """The bytes of <member> in a .tar.gz, .zip or .deb."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            return z.read(member)
    if path.endswith(".deb"):
        data = open(path, "rb").read()
        if not data.startswith(b"!<arch>\n"):
            fail(f"{path} is not an ar archive")
        pos = 8
        while pos < len(data):
            name = data[pos : pos + 16].decode().strip().rstrip("/")
            size = int(data[pos + 48 : pos + 58].decode().strip())
            body = data[pos + 60 : pos + 60 + size]
            if name.startswith("data.tar"):
                with tarfile.open(fileobj=io.BytesIO(body)) as t:
                    return t.extractfile(member).read()
            pos += 60 + size + (size & 1)
        fail(f"{path} has no data member")
    with tarfile.open(path) as t:
        return t.extractfile(member).read()


def source_dsc_hash(cache, src, version):
    d = os.path.join(cache, "src", f"{src}_{version}")
    if not os.path.isdir(d):
        return None
    dscs = sorted(f for f in os.listdir(d) if f.endswith(".dsc"))
    if len(dscs) != 1:
        return None
    return sha256(open(os.path.join(d, dscs[0]), "rb").read())


def component(ref, name, src, version, description, dsc=None):
    c = {
        "type": "library",
        "bom-ref": ref,
        "name": name,
        "version": version,
        "description": description,
        "licenses": licence(src),
        "purl": purl_deb(src, version, "source"),
    }
    if dsc:
        c["hashes"] = [{"alg": "SHA-256", "content": dsc}]
        c["properties"] = [{"name": "vantyx:hash-of", "value": "Debian source package .dsc"}]
    return c


def linked_components(cache, platform, exe_ref):
    """The libraries and runtimes linked into the executable of <platform>."""
    lists = []
    for p in PREFIXES[platform]:
        path = os.path.join(cache, p, "VERSIONS")
        if not os.path.isfile(path):
            fail(f"{path} not found; run build-static-deps.sh")
        lists.append([line.split() for line in open(path).read().splitlines() if line.strip()])
    if any(lst != lists[0] for lst in lists):
        fail(f"the slices of {platform} link different libraries: {PREFIXES[platform]}")
    comps = []
    for name, src, version in lists[0]:
        dsc = source_dsc_hash(cache, src, version)
        comps.append(
            component(f"{exe_ref}/{name}", name, src, version, "built from Debian's source package", dsc)
        )
    for pkg in ("nlohmann-json3-dev", "libfmt-dev"):
        src, version = installed(pkg)
        comps.append(component(f"{exe_ref}/{src}", src, src, version, f"header-only, from {pkg}"))
    runtimes = {
        "linux": [("glibc", "libc6-dev", "the C library"), ("libstdc++", "libstdc++-12-dev", "the C++ library")],
        "windows": [
            ("mingw-w64", "mingw-w64-x86-64-dev", "the MinGW-w64 C runtime and winpthreads"),
            ("libstdc++", "g++-mingw-w64-x86-64-posix", "the C++ library of MinGW-w64's GCC"),
        ],
        "darwin": [],
    }[platform]
    for name, pkg, what in runtimes:
        src, version = installed(pkg)
        comps.append(component(f"{exe_ref}/{name}", name, src, version, f"{what}, from {pkg}"))
    if platform == "darwin":
        zig = zig_tool()
        comps.append(
            {
                "type": "library",
                "bom-ref": f"{exe_ref}/libc++",
                "name": "libc++",
                "version": zig["version"],
                "description": "the C++ library of the Zig toolchain (LLVM's libc++)",
                "licenses": [{"expression": "Apache-2.0 WITH LLVM-exception"}],
                "purl": zig["purl"],
            }
        )
    return comps


def zig_tool():
    here = os.path.dirname(os.path.abspath(__file__))
    lock = json.load(open(os.path.join(here, "zig", "package-lock.json")))
    for path, pkg in lock["packages"].items():
        if path.endswith("/zig-linux-x64"):
            name = path.split("node_modules/", 1)[1]
            b64 = pkg["integrity"].split("-", 1)[1]
            return {
                "type": "application",
                "name": "zig",
                "version": pkg["version"],
                "description": "the toolchain of the macOS executable (clang, libc++, macOS libc stubs)",
                "licenses": [{"license": {"id": "MIT"}}],
                "purl": f"pkg:npm/{urllib.parse.quote(name, safe='/')}@{pkg['version']}",
                "hashes": [{"alg": "SHA-512", "content": base64.b64decode(b64).hex()}],
            }
    fail("scripts/zig/package-lock.json names no Zig package")


def deb_tool(package, description, spdx):
    version = installed(package, "${Version}")[0]
    return {
        "type": "application",
        "name": package,
        "version": version,
        "description": description,
        "licenses": [{"expression": spdx}] if " " in spdx else [{"license": {"id": spdx}}],
        "purl": purl_deb(package, version, "amd64"),
    }


def main():
    if len(sys.argv) != 4:
        fail("usage: make-sbom.py <dist dir> <version> <cache dir>")
    dist, version, cache = sys.argv[1:]
    sums_path = os.path.join(dist, "checksums.txt")
    lines = [line.split() for line in open(sums_path).read().splitlines() if line.strip()]
    files = [(name, digest) for digest, name in lines if name != "sbom.cdx.json"]

    components, dependencies, executables = [], [], {}
    for name, digest in files:
        data = open(os.path.join(dist, name), "rb").read()
        if sha256(data) != digest:
            fail(f"{name} does not match checksums.txt")
        comp = {
            "type": "file",
            "bom-ref": name,
            "name": name,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": digest}],
        }
        exe = None
        if name in ARCHIVES:
            exe = (ARCHIVES[name][0], ARCHIVES[name][1])
        elif name.endswith(".deb"):
            exe = ("./usr/bin/vantyx", "linux")
        if exe:
            member, platform = exe
            exe_data = member_of(os.path.join(dist, name), member)
            ref = f"vantyx-{platform}"
            if ref in executables and executables[ref]["hashes"][0]["content"] != sha256(exe_data):
                fail(f"the {platform} executable of {name} differs from that of the archive")
            if ref not in executables:
                executables[ref] = {
                    "type": "application",
                    "bom-ref": ref,
                    "name": os.path.basename(member),
                    "version": version,
                    "description": f"the {platform} executable",
                    "hashes": [{"alg": "SHA-256", "content": sha256(exe_data)}],
                    "components": linked_components(cache, platform, ref),
                }
            dependencies.append({"ref": name, "dependsOn": [ref]})
        components.append(comp)
    for ref, exe in sorted(executables.items()):
        components.append(exe)
        dependencies.append({"ref": ref, "dependsOn": [c["bom-ref"] for c in exe["components"]]})

    tools = [
        deb_tool("gcc-12", "the compiler of the Linux executable", "GPL-3.0-or-later"),
        deb_tool("g++-12", "the C++ compiler of the Linux executable", "GPL-3.0-or-later"),
    ]
    if "vantyx-windows" in executables:
        tools.append(
            deb_tool("g++-mingw-w64-x86-64-posix", "MinGW-w64: the compiler of the Windows executable", "GPL-3.0-or-later")
        )
    if "vantyx-darwin" in executables:
        tools.append(zig_tool())

    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": datetime.fromtimestamp(epoch, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": tools},
            "component": {"type": "application", "bom-ref": "vantyx", "name": "vantyx", "version": version},
        },
        "components": components,
        "dependencies": [{"ref": "vantyx", "dependsOn": [n for n, _ in files]}] + dependencies,
    }
    # The serial number is derived from the contents, so that it is the same for the same release.
    body = json.dumps(bom, sort_keys=True).encode()
    bom = {"bomFormat": "CycloneDX", "specVersion": "1.5", "serialNumber": f"urn:uuid:{uuid.UUID(sha256(body)[:32], version=5)}", **bom}
    out = json.dumps(bom, indent=2) + "\n"
    with open(os.path.join(dist, "sbom.cdx.json"), "w") as f:
        f.write(out)
    kept = [f"{d}  {n}" for n, d in files]
    with open(sums_path + ".tmp", "w") as f:
        f.write("\n".join(kept + [f"{sha256(out.encode())}  sbom.cdx.json"]) + "\n")
    os.replace(sums_path + ".tmp", sums_path)
    print(f"make-sbom: {dist}/sbom.cdx.json: {len(files)} files, {len(executables)} executables")


if __name__ == "__main__":
    main()

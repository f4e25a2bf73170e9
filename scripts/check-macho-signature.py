#!/usr/bin/env python3
"""check-macho-signature.py <thin Mach-O file>: checks that the file carries an ad-hoc code
signature that macOS accepts, recomputing it rather than trusting the linker: the
LC_CODE_SIGNATURE blob is a SuperBlob whose CodeDirectory is ad hoc (no certificate), uses
SHA-256 over 16 KiB pages, covers the file up to the signature itself, and whose every page
hash (and every special-slot hash that is set) matches the bytes it covers. An arm64
executable that fails this is killed by the kernel at its first page fault.

Prints one line describing the signature; exits 1 with the reason otherwise.
"""
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
LC_CODE_SIGNATURE = 0x1D
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_ADHOC = 0x2
CS_HASHTYPE_SHA256 = 2
PAGE_SHIFT = 14  # 16 KiB, the page size of arm64 macOS


def fail(msg):
    print(f"check-macho-signature: {msg}", file=sys.stderr)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    if len(data) < 32 or struct.unpack_from("<I", data, 0)[0] != MH_MAGIC_64:
        fail(f"{path} is not a thin 64-bit little-endian Mach-O file")
    ncmds, sizeofcmds = struct.unpack_from("<II", data, 16)
    off, sig = 32, None
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", data, off)
        if cmdsize < 8 or off + cmdsize > 32 + sizeofcmds:
            fail(f"{path}: malformed load command at {off}")
        if cmd == LC_CODE_SIGNATURE:
            sig = struct.unpack_from("<II", data, off + 8)
        off += cmdsize
    if sig is None:
        fail(f"{path} has no code signature (LC_CODE_SIGNATURE)")
    dataoff, datasize = sig
    if dataoff + datasize > len(data):
        fail(f"{path}: the signature runs past the end of the file")
    blob = data[dataoff : dataoff + datasize]

    magic, length, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE or length > datasize:
        fail(f"{path}: the signature is not an embedded-signature SuperBlob")
    blobs = {}
    for i in range(count):
        btype, boff = struct.unpack_from(">II", blob, 12 + 8 * i)
        bmagic, blen = struct.unpack_from(">II", blob, boff)
        blobs[btype] = (bmagic, blob[boff : boff + blen])
    if CSSLOT_CODEDIRECTORY not in blobs or blobs[CSSLOT_CODEDIRECTORY][0] != CSMAGIC_CODEDIRECTORY:
        fail(f"{path}: the signature has no CodeDirectory")
    cd = blobs[CSSLOT_CODEDIRECTORY][1]
    (_, _, version, flags, hash_off, ident_off, n_special, n_code, code_limit, hash_size,
     hash_type, _, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", cd, 0)
    ident = cd[ident_off : cd.index(b"\0", ident_off)].decode("utf-8", "replace")
    if not flags & CS_ADHOC:
        fail(f"{path}: the CodeDirectory is not ad hoc (flags {flags:#x})")
    if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
        fail(f"{path}: the page hashes are not SHA-256 (type {hash_type}, size {hash_size})")
    if page_shift != PAGE_SHIFT:
        fail(f"{path}: the pages hashed are {1 << page_shift} bytes, not {1 << PAGE_SHIFT}")
    if code_limit != dataoff:
        fail(f"{path}: the signature covers {code_limit} bytes, not the {dataoff} before it")
    page = 1 << page_shift
    if n_code != (code_limit + page - 1) // page:
        fail(f"{path}: {n_code} page hashes for {code_limit} bytes")
    for i in range(n_code):
        want = cd[hash_off + i * hash_size : hash_off + (i + 1) * hash_size]
        got = hashlib.sha256(data[i * page : min((i + 1) * page, code_limit)]).digest()
        if got != want:
            fail(f"{path}: page {i} (offset {i * page}) does not match its hash")
    # Special slots -1, -2, ... hold the hashes of the other blobs (requirements, ...).
    for k in range(1, n_special + 1):
        want = cd[hash_off - k * hash_size : hash_off - (k - 1) * hash_size]
        if want == bytes(hash_size):
            continue
        if k not in blobs:
            fail(f"{path}: special slot {k} is set but its blob is missing")
        if hashlib.sha256(blobs[k][1]).digest() != want:
            fail(f"{path}: the blob of special slot {k} does not match its hash")
    print(f"ad-hoc signature, identifier {ident}, CodeDirectory version {version:#x}, "
          f"flags {flags:#x}, {n_code} pages of {page} bytes verified")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail("usage: check-macho-signature.py <thin Mach-O file>")
    main(sys.argv[1])

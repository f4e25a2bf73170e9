#!/usr/bin/env python3
"""Writes cmake/startup-order.ld: the code and data that `vantyx --version` touches, grouped.

Usage: scripts/gen-startup-order.py BUILD_DIR [OUTPUT]
BUILD_DIR is a static release build (VANTYX_STATIC_DEPS set; it writes vantyx.map beside
vantyx); OUTPUT defaults to cmake/startup-order.ld beside this script. Needs valgrind. The
result is committed; run this again when the start-up path or a static library changes
(a stale list costs page faults, never correctness: a line that matches nothing is ignored).

Why: in a static executable of 9 MB the C library's, libstdc++'s, OpenSSL's and our own
start-up code lie spread over the whole file, so the few hundred functions run before the
answer touch about 30 of its 64 KiB windows (the kernel maps a window per read fault), and
the data they read and write spread as far over .rodata, .data and .bss. The script puts each
of those input sections, in the order the run first touched it, in an output section of its
own in front of the rest (.text.hot before .text, and so on), so they fill a handful of pages.

How: the program runs twice, `--version` with no configuration and no update check:
- single-stepped under ptrace, on this CPU with the kernel's vDSO: every instruction run;
- under valgrind's lackey: every load and store, and the instructions on valgrind's CPU,
  which picks other variants of the string functions (AVX2 rather than EVEX), so that both
  kinds of machine find theirs grouped.
Each address is mapped to its input section through the link map. String and constant
sections (.rodata.str*, .rodata.cst*) are merged per output section, so a touched string
sits wherever the linker kept its one copy, not necessarily in the object that uses it:
those of every object touched go with them instead (of a function's own, with
-fdata-sections, only those of the functions that ran).
"""

import bisect
import ctypes
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = [".text", ".rodata", ".data.rel.ro", ".data", ".bss"]
# Where each group goes: in front of its own kind, except read-only data: in front of
# .rodata it would land at the end of the executable segment (the read-only one starts
# with .rodata); after it, it lies next to .eh_frame, whose start is read at start-up too.
PLACE = {".rodata": "AFTER .rodata"}


# Sections whose strings or constants the linker merges: .rodata.str1.1, .rodata.cst16 and,
# with -fdata-sections, .rodata.<function>.str1.1.
MERGED = re.compile(r"\.(str|cst)\d+(\.\d+)?$")
# A function's own section: .text.<name>, .text.unlikely.<name>, .text.startup.<name>.
FUNCTION = re.compile(r"\.text(?:\.unlikely|\.startup|\.hot)?\.(_Z.*|main)$")


def kind_of(section):
    if section == "COMMON":
        return ".bss"
    for k in sorted(KINDS, key=len, reverse=True):
        if section == k or section.startswith(k + "."):
            return k
    return None


def read_map(path):
    """(start, size, input section, file) of every input section, by address."""
    entries = []
    started = False
    pending = None
    with open(path) as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                started = True
                continue
            if not started:
                continue
            m = re.match(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m:
                entries.append((int(m[2], 16), int(m[3], 16), m[1], m[4].strip()))
                pending = None
                continue
            m = re.match(r"^ (\S+)\s*$", line)
            if m:
                pending = m[1]
                continue
            m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m and pending:
                entries.append((int(m[1], 16), int(m[2], 16), pending, m[3].strip()))
            pending = None
    return sorted(entries)


def single_step(argv, env):
    """Instruction addresses that argv runs, in first-run order (ptrace, one step at a time)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    traceme, peekuser, singlestep = 0, 3, 9
    rip = ctypes.c_void_p(16 * 8)  # offset of rip in struct user_regs_struct
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        libc.ptrace(traceme, 0, None, None)
        os.execve(argv[0], argv, env)
    seen = {}
    _, status = os.waitpid(pid, 0)
    while os.WIFSTOPPED(status):
        seen.setdefault(libc.ptrace(peekuser, pid, rip, None) & (2**64 - 1), None)
        libc.ptrace(singlestep, pid, None, None)
        _, status = os.waitpid(pid, 0)
    return list(seen)


def lackey(argv, env):
    """(kind, address) of every instruction, load and store under valgrind, in order."""
    with tempfile.NamedTemporaryFile("r", suffix=".log") as log:
        subprocess.run(
            ["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={log.name}"] + argv,
            env=env,
            stdout=subprocess.DEVNULL,
            check=True,
        )
        out = []
        for line in log:
            parts = line.split()
            if len(parts) == 2 and parts[0] in ("I", "L", "S", "M"):
                out.append((parts[0], int(parts[1].split(",")[0], 16)))
        return out


def pattern(file, section):
    """The input section as a linker script names it: *libc.a:libc-start.o(.text), or
    *(.text._ZN3cmd7ExecuteE...) for a C++ function's or object's own section, which names
    it wherever the linker took it from (an inline function is kept from one object of many)."""
    if "._Z" in section or section.endswith(".main"):
        return f"*({section})"
    m = re.match(r"(?:.*/)?([^/(]+)\((.+)\)$", file)
    name = f"*{m[1]}:{m[2]}" if m else "*" + os.path.basename(file)
    return f"{name}({section})"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    default = os.path.join(HERE, "..", "cmake", "startup-order.ld")
    output = sys.argv[2] if len(sys.argv) > 2 else default
    exe = os.path.abspath(os.path.join(build, "vantyx"))
    every = read_map(os.path.join(build, "vantyx.map"))
    entries = [e for e in every if e[0] and e[1]]
    starts = [e[0] for e in entries]

    def section_at(addr):
        i = bisect.bisect_right(starts, addr) - 1
        if i >= 0 and addr < entries[i][0] + entries[i][1]:
            return entries[i]
        return None

    with tempfile.TemporaryDirectory() as home:
        # The caller's environment (its size decides which string functions getenv runs),
        # without configuration or update check.
        env = dict(os.environ, HOME=home, VANTYX_CONFIG=home + "/config.yml",
                   VANTYX_NO_UPDATE_CHECK="1")
        argv = [exe, "--version"]
        touches = [("I", a) for a in single_step(argv, env)] + lackey(argv, env)

    groups = {k: [] for k in KINDS}
    seen = set()
    files = []  # files whose code or data was touched, in order
    ran = set()  # (file, function) of the functions run, with -ffunction-sections
    for _, addr in touches:
        e = section_at(addr)
        if e is None:
            continue
        _, _, section, file = e
        kind = kind_of(section)
        if kind is None:
            continue
        if file not in files:
            files.append(file)
        if (file, section) in seen or MERGED.search(section):
            continue
        seen.add((file, section))
        groups[kind].append(pattern(file, section))
        m = FUNCTION.match(section)
        if m:
            ran.add((file, m[1]))
    # The merged sections of those files; of a function's own, only if it ran.
    merged = {}
    for _, _, section, file in every:
        m = MERGED.search(section)
        if not m:
            continue
        owner = section[len(".rodata.") : m.start()]
        if not owner or (file, owner) in ran:
            merged.setdefault(file, set()).add(section)
    for file in files:
        groups[".rodata"] += [pattern(file, s) for s in sorted(merged.get(file, ()))]

    with open(output, "w") as out:
        out.write("/* Written by scripts/gen-startup-order.py: what `vantyx --version` touches,\n"
                  "   grouped in front of the rest (see the script). Do not edit. */\n")
        for kind in KINDS:
            out.write(f"\nSECTIONS\n{{\n  {kind}.hot :\n  {{\n")
            out.writelines(f"    {p}\n" for p in groups[kind])
            out.write(f"  }}\n}}\nINSERT {PLACE.get(kind, 'BEFORE ' + kind)};\n")
    print(f"{output}: " + ", ".join(f"{k} {len(v)}" for k, v in groups.items()))


if __name__ == "__main__":
    main()

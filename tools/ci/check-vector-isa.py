#!/usr/bin/env python3
"""check-vector-isa.py --objects LIST [--library FILE] [--root DIR]

The PowerPC library runs on boards without AltiVec (PowerPC 440 and 460,
e500, e5500): its code may use vector instructions only in the AltiVec
paths, which run only when the capability word has AltiVec.  The cross
toolchain compiles everything with -mno-altivec, and a component gives
-maltivec to its vector-path sources alone (the files of its
`ISA ppc "-maltivec" ...` groups in vnr_component, cmake/VnrHelpers.cmake).
A flag that leaks back (the toolchain's, a component's, a property on the
wrong file) lets the compiler auto-vectorise portable loops, which would
then die with an illegal instruction on those boards.  This check
disassembles the built code with the cross objdump and fails when

  - an object (named in LIST, as the build writes <build>/vnr_objs.list)
    whose source is not a vector-path source holds an AltiVec
    instruction (the finding names the function and the instruction);
  - with --library, a function of the linked library holds an AltiVec
    instruction and is not defined by a vector-path object alone (code the
    link brought in from elsewhere, or an inline function a vector-path
    file shares with portable code: the link keeps one of its copies for
    every caller, and it may be the vector file's).

Exits 0 when all holds, 1 with one line per finding otherwise.  OBJDUMP and
NM may name the tools to use (default powerpc-linux-gnu-objdump and -nm).
"""

import argparse
import glob
import os
import re
import shlex
import subprocess
import sys

# AltiVec's instructions: every mnemonic beginning with "v" (no other
# 32-bit PowerPC instruction does; SPE's begin with "ev"), the vector loads
# and stores, the data-stream hints and the VSCR and VRSAVE moves.
ALTIVEC = re.compile(
    r"^(v[a-z0-9_.]*|lve[bhw]x|lvs[lr]|lvxl?|stve[bhw]x|stvxl?|dss(all)?|dstt?|dststt?|mfvscr|mtvscr|mfvrsave|mtvrsave)$"
)
FUNC = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSN = re.compile(r"^\s+[0-9a-f]+:\s+([a-z][a-z0-9_.+-]*)")

KEYWORD = re.compile(r"^[A-Z][A-Z_]+$")


def vector_sources(root):
    """The sources of the ISA ppc groups whose flags give -maltivec, as
    paths relative to root."""
    found = set()
    lists = glob.glob(os.path.join(root, "crypto", "**", "CMakeLists.txt"), recursive=True)
    lists += glob.glob(os.path.join(root, "providers", "**", "CMakeLists.txt"), recursive=True)
    for path in sorted(lists):
        text = open(path, encoding="utf-8").read()
        text = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
        for call in re.finditer(r"vnr_component\s*\((.*?)\)\s*$", text, re.S | re.M):
            tokens = shlex.split(call.group(1))
            i = 0
            while i < len(tokens):
                if tokens[i] == "ISA" and i + 2 < len(tokens):
                    leg, flags = tokens[i + 1], tokens[i + 2]
                    i += 3
                    while i < len(tokens) and not KEYWORD.match(tokens[i]):
                        if leg == "ppc" and "-maltivec" in flags.split():
                            src = os.path.join(os.path.dirname(path), tokens[i])
                            found.add(os.path.relpath(src, root))
                        i += 1
                    continue
                i += 1
    return found


def source_of(obj):
    """The source path an object of vnr_objs was compiled from, relative
    to the tree (objects of src/../crypto/x.cpp lie under __/crypto/)."""
    rel = os.path.normpath(obj.split(".dir/", 1)[-1])  # the build may write .dir/./__/
    if rel.endswith(".o"):
        rel = rel[:-2]
    if rel.startswith("__/"):
        return rel[3:].replace("__/", "../")
    return os.path.join("src", rel)


def disassemble(objdump, path):
    """{function: [AltiVec mnemonics]} and the set of functions defined."""
    out = subprocess.run(
        [objdump, "-d", "-C", "-M", "7450", "--no-show-raw-insn", path],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    hits, funcs, current = {}, set(), None
    for line in out.splitlines():
        m = FUNC.match(line)
        if m:
            current = m.group(1)
            funcs.add(current)
            continue
        m = INSN.match(line)
        if m and current and ALTIVEC.match(m.group(1)):
            hits.setdefault(current, []).append(m.group(1))
    return hits, funcs


def weak_symbols(nm, path):
    """The weak (inline, template) functions an object defines, demangled
    as objdump names them."""
    out = subprocess.run([nm, "-C", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("W", "V"):
            found.add(parts[2])
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objects", required=True, help="list of the library's objects (vnr_objs.list)")
    ap.add_argument("--library", help="the linked library")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    objdump = os.environ.get("OBJDUMP", "powerpc-linux-gnu-objdump")
    nm = os.environ.get("NM", "powerpc-linux-gnu-nm")

    vec = vector_sources(root)
    if not vec:
        print("check-vector-isa: no ISA ppc \"-maltivec\" sources found under " + root)
        return 1
    objects = [l.strip() for l in open(args.objects, encoding="utf-8") if l.strip()]
    findings, allowed, seen, shared = [], set(), set(), set()
    for obj in objects:
        src = source_of(obj)
        hits, funcs = disassemble(objdump, obj)
        if src in vec:
            seen.add(src)
            allowed |= funcs
            continue
        shared |= weak_symbols(nm, obj)
        for fn, ins in sorted(hits.items()):
            findings.append("%s: %s: %d AltiVec instruction(s), first %s (the file is no vector path)"
                            % (src, fn, len(ins), ins[0]))
    for src in sorted(vec - seen):
        findings.append("%s: a vector-path source with no object in %s" % (src, args.objects))
    if args.library:
        hits, _ = disassemble(objdump, args.library)
        for fn, ins in sorted(hits.items()):
            if fn in shared:
                findings.append("%s: %s: %d AltiVec instruction(s), first %s (an inline function portable code "
                                "shares, kept from a vector-path object)" % (args.library, fn, len(ins), ins[0]))
            elif fn not in allowed:
                findings.append("%s: %s: %d AltiVec instruction(s), first %s (not from a vector-path object)"
                                % (args.library, fn, len(ins), ins[0]))
    for f in findings:
        print(f)
    if not findings:
        print("check-vector-isa: AltiVec instructions only in %s" % ", ".join(sorted(vec)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""check-standins.py [--root DIR] [--objects DIR|LIST]...

Stand-ins for owners that are not built yet follow one convention (see
crypto/standin/CMakeLists.txt): a stand-in is crypto/standin/<owner>.cpp,
and its declarations lie at the header path its owner will have (e.g.
include/dravik/dh.h, include/internal/evp_pkey.h), so that the owner
replaces the header in place and no user changes an include line.  A
stand-in header says so on its first line,

    // Stand-in header: crypto/standin/<owner>.cpp[, crypto/standin/<other>.cpp]

and this check finds the stand-in headers by that line.  It fails when

  - a stand-in crypto/standin/<owner>.cpp has no "Owner:" line, or remains
    while its owner's code exists (an owner directory "crypto/x/" with
    sources, or an owner file);
  - a stand-in header names a stand-in that does not exist (its owner has
    landed: the header is the owner's now and loses the line), carries the
    line elsewhere than on its first line, or defines a record outside a
    <name>_records.h without saying "public layout";
  - a stand-in's <name>_records.h is included outside crypto/standin/, the
    stand-in headers and tests/;
  - a weak definition, or a file named like a stand-in (*seam*, pending.*),
    lies outside crypto/standin/;
  - with --objects, in the compiled objects (below DIR, or named in LIST, as
    the build writes it to <build>/vnr_objs.list): a name that a
    stand-in defines is defined by another object too, or a name is defined
    weak in one object and strong in another (the strong one wins silently
    at link time, so the stand-in would outlive its owner).

Exits 0 when all holds, 1 with one line per finding otherwise.  READELF may
name the readelf to use.
"""

import argparse
import os
import re
import subprocess
import sys

CODE_DIRS = ["crypto", "src", "providers", "ssl", "include"]
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp")
WEAK = re.compile(r"__attribute__\s*\(\(\s*weak\s*\)\)|\[\[\s*gnu::weak\s*\]\]|#\s*pragma\s+weak\b")
STRUCT_BODY = re.compile(r"^\s*(typedef\s+)?struct\s+\w+\s*\{")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
MARKER = re.compile(r"^//\s*Stand-in header:\s*(.*?)\s*$")
MARKER_TEXT = "Stand-in header:"
STANDIN_SOURCE = re.compile(r"^crypto/standin/\w+\.cpp$")
OWNER = re.compile(r"^//\s*Owner:\s*(.+?)\s*$", re.M)


def sources(root, top):
    base = os.path.join(root, top)
    for d, _, files in os.walk(base):
        for f in files:
            if f.endswith(SOURCE_EXT):
                yield os.path.join(d, f)


def rel(root, path):
    return os.path.relpath(path, root)


def owner_exists(root, owner):
    path = os.path.join(root, owner)
    if owner.endswith("/"):
        if not os.path.isdir(path):
            return False
        return any(f.endswith((".c", ".cpp")) or f == "CMakeLists.txt" for f in os.listdir(path))
    return os.path.exists(path)


def standin_headers(root):
    """(path, named stand-ins, problems) of every header whose first line
    marks it as a stand-in header."""
    found, problems = [], []
    for top in CODE_DIRS:
        for path in sources(root, top):
            if not path.endswith((".h", ".hpp")):
                continue
            with open(path, errors="replace") as fh:
                lines = fh.read().splitlines()
            m = MARKER.match(lines[0]) if lines else None
            for n, line in enumerate(lines[1:], 2):
                if MARKER_TEXT in line:
                    problems.append("%s:%d: a stand-in header says so on its first line" % (rel(root, path), n))
            if m:
                found.append((path, [x.strip() for x in m.group(1).split(",") if x.strip()]))
    return found, problems


def check_tree(root):
    problems = []
    standin_dir = os.path.join(root, "crypto", "standin")
    owners = set()
    if os.path.isdir(standin_dir):
        for f in sorted(os.listdir(standin_dir)):
            if not f.endswith(".cpp"):
                continue
            path = os.path.join(standin_dir, f)
            owners.add("crypto/standin/" + f)
            with open(path, errors="replace") as fh:
                m = OWNER.search(fh.read())
            if not m:
                problems.append("%s: a stand-in names its owner in an \"// Owner: <path>\" line" % rel(root, path))
                continue
            for owner in [o.strip() for o in m.group(1).split(",") if o.strip()]:
                if owner_exists(root, owner):
                    problems.append("%s: stand-in remains while its owner %s exists: delete it and use the owner's code"
                                    % (rel(root, path), owner))
    headers, marker_problems = standin_headers(root)
    problems += marker_problems
    marked, records = set(), {}
    for path, named in headers:
        r = rel(root, path)
        marked.add(r)
        if not named:
            problems.append("%s:1: a stand-in header names its stand-ins (crypto/standin/<owner>.cpp)" % r)
        for n in named:
            if not STANDIN_SOURCE.match(n):
                problems.append("%s:1: %s is not a stand-in (crypto/standin/<owner>.cpp)" % (r, n))
            elif n not in owners:
                problems.append("%s:1: its stand-in %s is gone: the owner's header replaces this one "
                                "(without the stand-in line)" % (r, n))
        if os.path.basename(path).endswith("_records.h"):
            # Included as "internal/x_records.h" below include/, or by its
            # path from the top elsewhere.
            top = os.path.join("include", "")
            records[r[len(top):] if r.startswith(top) else r] = r
            continue
        with open(path, errors="replace") as fh:
            for n, line in enumerate(fh, 1):
                if STRUCT_BODY.search(line) and "public layout" not in line:
                    problems.append("%s:%d: a stand-in header keeps its records opaque (a public record says "
                                    "\"public layout\"; other layouts go in a <name>_records.h stand-in header)"
                                    % (r, n))
    for top in CODE_DIRS:
        for path in sources(root, top):
            r = rel(root, path)
            in_standin = r.startswith(os.path.join("crypto", "standin") + os.sep)
            base = os.path.basename(path)
            if not in_standin and ("seam" in base or base.startswith("pending.")):
                problems.append("%s: stand-ins live in crypto/standin/<owner>.cpp" % r)
            with open(path, errors="replace") as fh:
                text = fh.read()
            for n, line in enumerate(text.splitlines(), 1):
                if not in_standin and WEAK.search(line) and not line.lstrip().startswith("//"):
                    problems.append("%s:%d: a weak definition outside crypto/standin/" % (r, n))
                m = INCLUDE.match(line)
                if m and m.group(1) in records and not in_standin and r not in marked:
                    problems.append("%s:%d: %s is for the stand-in and its tests only" % (r, n, m.group(1)))
    return problems


def readelf_symbols(readelf, obj):
    """Yields (name, binding) of the symbols an object defines."""
    out = subprocess.run([readelf, "-sW", obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        cols = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(cols) < 8 or not cols[0].endswith(":"):
            continue
        typ, bind, ndx, name = cols[3], cols[4], cols[6], cols[7]
        if ndx == "UND" or bind not in ("GLOBAL", "WEAK") or typ in ("SECTION", "FILE"):
            continue
        yield name.split("@")[0], bind


IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def object_files(spec):
    """The objects of a directory, or those a list file names (one a line)."""
    if os.path.isdir(spec):
        for d, _, files in os.walk(spec):
            for f in files:
                if f.endswith((".o", ".obj")):
                    yield os.path.join(d, f)
    else:
        with open(spec) as fh:
            for line in fh:
                if line.strip():
                    yield line.strip()


def check_objects(root, spec, readelf):
    problems = []
    defs = {}  # name -> [(object, binding)]
    for obj in object_files(spec):
        for name, bind in readelf_symbols(readelf, obj):
            if IDENTIFIER.match(name):  # not the compiler's own (DW.ref.*, ...)
                defs.setdefault(name, []).append((obj, bind))
    standin_mark = os.sep + "standin" + os.sep
    for name in sorted(defs):
        where = defs[name]
        if len(where) < 2:
            continue
        # A stand-in's own definitions: its C names, and its strong C++ ones
        # (weak C++ definitions are the inline functions of shared headers).
        standins = [o for o, b in where if standin_mark in o and (b == "GLOBAL" or not name.startswith("_Z"))]
        binds = {b for _, b in where}
        objs = ", ".join("%s (%s)" % (rel(root, o) if o.startswith(root) else o, b.lower()) for o, b in where)
        if standins and any(standin_mark not in o for o, _ in where):
            problems.append("%s: defined by a stand-in and by its owner's code: %s" % (name, objs))
        elif not name.startswith("_Z") and binds == {"GLOBAL", "WEAK"}:
            problems.append("%s: a weak and a strong definition are linked together: %s" % (name, objs))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--objects", action="append", default=[],
                    help="the compiled library objects: a directory, or a file that lists them")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    readelf = os.environ.get("READELF", "readelf")
    problems = check_tree(root)
    for d in a.objects:
        if not os.path.exists(d):
            problems.append("%s: no such directory or list of objects" % d)
            continue
        problems += check_objects(root, os.path.abspath(d), readelf)
    for p in problems:
        print("check-standins: " + p)
    if problems:
        return 1
    print("check-standins: every stand-in follows the convention")
    return 0


if __name__ == "__main__":
    sys.exit(main())

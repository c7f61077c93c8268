#!/usr/bin/env python3
"""check-layers.py [--root DIR] [--map FILE] [--graph]

The library is built in layers, listed from the ground up in LAYERS.md at
the top of the tree: each layer a heading "## N. name" followed by a block
```files of the paths it holds (a file, a folder as "dir/", or a pattern
such as include/internal/bn*.h; the most precise entry places a file).  A
file may include a file of its own layer or of a lower one.  This check
fails when

  - a source or header of the library (below crypto/, providers/, src/,
    platform/ and include/) is on no layer, or a path of the map names
    nothing;
  - a file includes a file of a higher layer, unless the block ```hooks
    declares that pair ("FROM -> TO  what the hook is"; FROM and TO are
    paths or patterns as above): the points where a lower layer calls into
    a higher one through what the higher one registers (callbacks, method
    tables, init hooks, the opener's area blocks);
  - a hook names a pair that no include uses any more (it would otherwise
    let a new include up through unnoticed).

Calls between the library's own files go through its headers, so the
includes show them.  --graph prints the includes between layers instead,
one line "from layer -> to layer: count", upward ones marked.

Exits 0 when all holds, 1 with one line per finding otherwise.
"""

import argparse
import fnmatch
import os
import re
import sys

CODE_DIRS = ["crypto", "providers", "src", "platform", "include"]
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
# Where "#include" looks besides the including file's folder (the build's
# include paths; generated headers live in the build tree and are skipped).
INCLUDE_DIRS = ["include", "platform/include", "providers/common/include", "providers"]

HEADING = re.compile(r"^##\s+(\d+)\.\s+(.+?)\s*$")
FENCE = re.compile(r"^```\s*(\w*)\s*$")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
HOOK = re.compile(r"^(\S+)\s+->\s+(\S+)\s+(.+)$")


class Map:
    def __init__(self, path):
        self.layers = []  # (number, name)
        self.entries = []  # (pattern, layer index, line)
        self.hooks = []  # (from, to, what, line)
        self.errors = []
        self.parse(path)

    def parse(self, path):
        layer = None
        block = None
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for n, line in enumerate(lines, 1):
            m = FENCE.match(line)
            if m:
                if block is None:
                    block = m.group(1) or "text"
                    if block == "files" and layer is None:
                        self.errors.append(f"{path}:{n}: a files block before any layer heading")
                else:
                    block = None
                continue
            if block is None:
                h = HEADING.match(line)
                if h:
                    num = int(h.group(1))
                    if self.layers and num != self.layers[-1][0] + 1:
                        self.errors.append(f"{path}:{n}: layer {num} follows layer {self.layers[-1][0]}")
                    self.layers.append((num, h.group(2)))
                    layer = len(self.layers) - 1
                continue
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            if block == "files" and layer is not None:
                for word in text.split():
                    self.entries.append((word, layer, n))
            elif block == "hooks":
                m = HOOK.match(text)
                if not m:
                    self.errors.append(f"{path}:{n}: a hook reads FROM -> TO what: {text!r}")
                else:
                    self.hooks.append((m.group(1), m.group(2), m.group(3), n))

    def name(self, i):
        return f"{self.layers[i][0]}. {self.layers[i][1]}"


def matches(pattern, path):
    if pattern.endswith("/"):
        return path.startswith(pattern)
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatchcase(path, pattern)
    return path == pattern


def precision(pattern):
    if pattern.endswith("/"):
        return (0, len(pattern))
    if any(c in pattern for c in "*?["):
        return (1, len(pattern))
    return (2, len(pattern))


def library_files(root):
    out = []
    for top in CODE_DIRS:
        base = os.path.join(root, top)
        for d, dirs, files in os.walk(base):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    out.append(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/"))
    return out


def resolve(root, src, inc, known):
    here = os.path.dirname(src)
    for base in [here] + INCLUDE_DIRS:
        cand = os.path.normpath(os.path.join(base, inc)).replace(os.sep, "/")
        if cand in known:
            return cand
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--map", help="the layer file (default ROOT/LAYERS.md)")
    ap.add_argument("--graph", action="store_true", help="print the includes between layers")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    lmap = Map(args.map or os.path.join(root, "LAYERS.md"))
    findings = list(lmap.errors)

    files = library_files(root)
    known = set(files)
    layer_of = {}
    used_entries = set()
    for path in files:
        best = None
        for i, (pattern, layer, _) in enumerate(lmap.entries):
            if matches(pattern, path) and (best is None or precision(pattern) > precision(lmap.entries[best][0])):
                best = i
        if best is None:
            findings.append(f"{path}: on no layer (place it in LAYERS.md)")
        else:
            layer_of[path] = lmap.entries[best][1]
            used_entries.add(best)
    for i, (pattern, _, n) in enumerate(lmap.entries):
        if i not in used_entries and not any(matches(pattern, p) for p in files):
            findings.append(f"LAYERS.md:{n}: {pattern} names no file of the library")

    used_hooks = set()
    graph = {}
    for path in files:
        if path not in layer_of:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            target = resolve(root, path, m.group(1), known)
            if target is None or target not in layer_of:
                continue
            a, b = layer_of[path], layer_of[target]
            graph[(a, b)] = graph.get((a, b), 0) + 1
            if b <= a:
                continue
            hook = next((k for k, (f_, t_, _, _) in enumerate(lmap.hooks)
                         if matches(f_, path) and matches(t_, target)), None)
            if hook is not None:
                used_hooks.add(hook)
                continue
            line = text.count("\n", 0, m.start()) + 1
            findings.append(f"{path}:{line}: includes {target}: layer {lmap.name(a)} reaches up to {lmap.name(b)}")
    for k, (f_, t_, _, n) in enumerate(lmap.hooks):
        if k not in used_hooks:
            findings.append(f"LAYERS.md:{n}: the hook {f_} -> {t_} is used by no include")

    if args.graph:
        for (a, b), count in sorted(graph.items()):
            if a != b:
                print(f"{lmap.name(a)} -> {lmap.name(b)}: {count}{'  (up)' if b > a else ''}")
        return 0
    for line in findings:
        print(line)
    if findings:
        print(f"check-layers: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    print(f"check-layers: {len(files)} files on {len(lmap.layers)} layers, {len(lmap.hooks)} hooks: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

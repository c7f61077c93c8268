#!/usr/bin/env python3
"""Lists the provider code that looks a parameter up by a literal name.

A provider's walkers read their records through the context's parameter
descriptor (include/internal/param_desc.h), whose names are checked when the
code compiles.  A call of VNR_PARAM_find* or VNR_PARAM_locate* whose name is
a string literal, a macro that expands to one, or a variable of the same file
that holds one, escapes that check: a misspelt name compiles and the lists
drift from the walkers.  This script prints each such call as file:line, the
count per folder and the total, and exits 1 when there is any.

    python3 tools/ci/check-param-literals.py [--root DIR] [paths under it]

With no paths it scans providers/.  --self-test runs it on planted trees.
"""

import argparse
import os
import re
import sys
import tempfile

SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc")
CALL = re.compile(r"\bVNR_PARAM_(?:find|locate)\w*\s*\(")
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)[ \t]+(.+?)[ \t]*$", re.M)
# A name that always holds a text: const char *x = "...", char x[] = "...",
# std::string_view x = "...", constexpr/static variants.
TEXT_VAR = re.compile(
    r"\b(?:const\s+)?(?:char|std::string_view|string_view)\s*(?:const\s*)?\*?\s*(?:const\s+)?"
    r"([A-Za-z_]\w*)\s*(?:\[\s*\])?\s*=\s*\"")
IDENT = re.compile(r"^[A-Za-z_]\w*$")


def strip_comments(text):
    """Blanks comments (keeping newlines, so lines still count) and leaves
    string and character literals as they are."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_args(text, start):
    """The arguments of the call whose '(' ends just before start, as
    (text, offset) pairs, or None when the parentheses do not close."""
    depth, i, args, begin = 0, start, [], start
    n = len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append((text[begin:i], begin))
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append((text[begin:i], begin))
            begin = i + 1
        i += 1
    return None


def collect_macros(files):
    macros = {}
    for text in files.values():
        for m in DEFINE.finditer(text):
            macros.setdefault(m.group(1), m.group(2).strip())
    return macros


def is_literal(arg, macros, text_vars, seen=None):
    arg = arg.strip()
    while arg.startswith("(") and arg.endswith(")"):
        arg = arg[1:-1].strip()
    if arg.startswith('"') or re.match(r'^(?:u8|u|U|L)"', arg):
        return True
    if not IDENT.match(arg):
        return False
    if arg in text_vars:
        return True
    seen = seen or set()
    if arg in macros and arg not in seen:
        seen.add(arg)
        return is_literal(macros[arg], macros, text_vars, seen)
    return False


def read_tree(root, paths):
    files = {}
    for top in paths:
        base = os.path.join(root, top)
        if os.path.isfile(base):
            walk = [(os.path.dirname(base), [], [os.path.basename(base)])]
        else:
            walk = os.walk(base)
        for d, dirs, names in walk:
            dirs.sort()
            for name in sorted(names):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(d, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    files[os.path.relpath(path, root)] = strip_comments(f.read())
    return files


def macro_sources(root):
    """Headers whose macros the provider code may use."""
    out = {}
    inc = os.path.join(root, "include")
    if os.path.isdir(inc):
        out.update(read_tree(root, ["include"]))
    return out


def find_literals(root, paths):
    files = read_tree(root, paths)
    macros = collect_macros({**macro_sources(root), **files})
    hits = []
    for rel, text in files.items():
        text_vars = set(TEXT_VAR.findall(text))
        for m in CALL.finditer(text):
            args = split_args(text, m.end())
            if not args or len(args) < 2:
                continue
            if is_literal(args[1][0], macros, text_vars):
                line = text.count("\n", 0, m.start()) + 1
                hits.append((rel, line, " ".join(text[m.start():args[1][1] + len(args[1][0]) + 1].split())))
    return hits


def report(hits, out=sys.stdout):
    for rel, line, call in hits:
        print(f"{rel}:{line}: {call}", file=out)
    per = {}
    for rel, _, _ in hits:
        per[os.path.dirname(rel)] = per.get(os.path.dirname(rel), 0) + 1
    for folder in sorted(per):
        print(f"{per[folder]:5d} {folder}/", file=out)
    print(f"check-param-literals: {len(hits)} lookup(s) by a literal name", file=out)


def self_test():
    cases = [
        ('p = VNR_PARAM_find(params, "size");', 1),
        ('p = VNR_PARAM_find_const(\n    params,\n    "size");', 1),
        ('#define NAME_M "size"\n#define NAME_N NAME_M\np = VNR_PARAM_locate(ps, NAME_N);', 1),
        ('static const char *k = "key";\np = VNR_PARAM_find_const(params, k);', 1),
        ('p = VNR_PARAM_find_const(params, names[i]);', 0),
        ('p = VNR_PARAM_find_const(params, key);', 0),
        ('// VNR_PARAM_find(params, "size")\n/* VNR_PARAM_locate(params, "x") */', 0),
        ('const char *s = "VNR_PARAM_find(params, \\"size\\")";', 0),
        ('const auto f = vnr::pick(params, kTable);', 0),
    ]
    bad = 0
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "providers", "a"))
        for i, (src, want) in enumerate(cases):
            path = os.path.join(root, "providers", "a", f"t{i}.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(src + "\n")
            got = len(find_literals(root, [os.path.relpath(path, root)]))
            if got != want:
                print(f"self-test case {i}: {got} hit(s), want {want}: {src!r}", file=sys.stderr)
                bad += 1
    print(f"check-param-literals self-test: {len(cases) - bad}/{len(cases)} cases pass")
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("paths", nargs="*", default=["providers"])
    a = ap.parse_args()
    if a.self_test:
        return self_test()
    root = os.path.normpath(a.root)
    hits = find_literals(root, a.paths)
    report(hits)
    return 1 if hits else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""check-central-lists.py [--root DIR]

The files every component would otherwise touch find the components
(a glob) or are generated from what the components declare in their own
folders (vnr_component in cmake/VnrHelpers.cmake).  This check fails when
one of them names a component's own file or folder by hand again:

  - crypto/CMakeLists.txt, providers/CMakeLists.txt and the test tree's
    CMakeLists.txt files include or add no component folder by name (they
    glob */CMakeLists.txt);
  - a central CMake file names no source, test, benchmark or fuzz file that
    lies in another component's folder, its mirror under tests/ or bench/
    (bench/CMakeLists.txt keeps only the framework, the peers and the
    frame's own ground_bench.cpp);
  - tests/CMakeLists.txt and tests/crypto/CMakeLists.txt set up no
    component's test by hand (its declaration says what it needs);
  - crypto/standin/CMakeLists.txt names no stand-in (it globs *.cpp);
  - tests/fuzz/CMakeLists.txt names no fuzz target or corpus, and
    tools/fuzz/ keeps no list of targets (ci-runs.txt);
  - include/internal/area.h includes no block and declares no member (the
    blocks come from AREA declarations), include/internal/context.h
    declares no part index and crypto/context.cpp sets no part row by hand
    (they come from PART declarations).
"""

import argparse
import os
import re
import sys

CENTRAL_CMAKE = [
    "crypto/CMakeLists.txt",
    "providers/CMakeLists.txt",
    "src/CMakeLists.txt",
    "bench/CMakeLists.txt",
    "tests/CMakeLists.txt",
    "tests/crypto/CMakeLists.txt",
    "tests/providers/CMakeLists.txt",
    "tests/fuzz/CMakeLists.txt",
    "crypto/standin/CMakeLists.txt",
]
# The roots of the component trees, which the frame and the test tree add.
ROOTS = {"crypto", "providers", "tests/crypto", "tests/providers"}
# Files of the frame (src/, not a component) that bench/ keeps.
BENCH_OWN = {"ground_bench.cpp"}
COMPONENT = re.compile(r"\bvnr_component\(\s*([A-Za-z0-9_]+)")
INCLUDE = re.compile(r"\b(include|add_subdirectory)\(\s*([^)\s]+)")
FILE_TOKEN = re.compile(r"[A-Za-z0-9_./${}-]+\.(?:cpp|c|cmake|txt)\b|[A-Za-z0-9_]+_corpus\b")


def strip_comments(text):
    out = []
    for line in text.splitlines():
        i = line.find("#")
        out.append(line if i < 0 else line[:i])
    return "\n".join(out)


def component_dirs(root):
    """Folders (relative to root) whose CMakeLists.txt declares a component."""
    dirs = {}
    for top in ("crypto", "providers"):
        for d, _, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" in files:
                with open(os.path.join(d, "CMakeLists.txt"), encoding="utf-8") as f:
                    names = COMPONENT.findall(strip_comments(f.read()))
                if names:
                    dirs[os.path.relpath(d, root)] = names
    return dirs


def check(root):
    problems = []
    comps = component_dirs(root)
    # Each component's folder and its mirror under tests/.
    homes = set(comps) | {os.path.join("tests", c) for c in comps}
    for rel in CENTRAL_CMAKE:
        path = os.path.join(root, rel)
        if not os.path.exists(path):
            continue
        here = os.path.dirname(rel)
        with open(path, encoding="utf-8") as f:
            text = strip_comments(f.read())
        for n, line in enumerate(text.splitlines(), 1):
            for _, arg in INCLUDE.findall(line):
                if "${list}" in arg or "${dir}" in arg or arg in ("GoogleTest", "CheckIncludeFileCXX"):
                    continue
                if arg.startswith(("${CMAKE_CURRENT_LIST_DIR}", "${CMAKE_CURRENT_SOURCE_DIR}")):
                    target = here + arg[arg.index("}") + 1:]
                elif arg.startswith("${CMAKE_SOURCE_DIR}/"):
                    target = arg[len("${CMAKE_SOURCE_DIR}/"):]
                else:
                    target = os.path.join(here, arg)
                target = os.path.normpath(target)
                target = re.sub(r"/CMakeLists\.txt$", "", target)
                mirrored = target[len("tests/"):] if target.startswith("tests/") else target
                if (target in comps or mirrored in comps) and target != here and target not in ROOTS:
                    problems.append(f"{rel}:{n}: names the component folder {target} by hand (glob it)")
            m = re.search(r"\btarget_\w+\(\s*(\w+_test)\b", line)
            if m and rel in ("tests/CMakeLists.txt", "tests/crypto/CMakeLists.txt"):
                problems.append(f"{rel}:{n}: sets up the component's test {m.group(1)} by hand "
                                "(TEST_LIBS_FOR, TEST_DEFS_FOR, TEST_LINK_FOR, ...)")
            for tok in FILE_TOKEN.findall(line):
                name = os.path.basename(tok)
                if rel == "bench/CMakeLists.txt" and name.endswith(".cpp") and name not in BENCH_OWN:
                    problems.append(f"{rel}:{n}: names the benchmark {name} (its component declares it: BENCH)")
                elif rel == "crypto/standin/CMakeLists.txt" and name.endswith(".cpp"):
                    problems.append(f"{rel}:{n}: names the stand-in {name} (the list is a glob)")
                elif rel == "tests/fuzz/CMakeLists.txt" and (name.endswith("_fuzz.cpp") or name.endswith("_corpus")):
                    problems.append(f"{rel}:{n}: names the fuzz target's {name} (its component declares it: FUZZ)")
                elif name.endswith((".cpp", ".c")) and "$" not in tok:
                    # A file of another component's folder (or its mirror).
                    home = os.path.dirname(os.path.normpath(os.path.join(here, tok)))
                    mine = {here, here[len("tests/"):] if here.startswith("tests/") else os.path.join("tests", here)}
                    if home in homes and home not in mine and os.path.exists(os.path.join(root, home, name)):
                        problems.append(f"{rel}:{n}: names {tok} of {home} by hand")
    if os.path.exists(os.path.join(root, "tools/fuzz/ci-runs.txt")):
        problems.append("tools/fuzz/ci-runs.txt: the runs of a fuzz target are declared by its component (FUZZ)")
    checks = [
        ("include/internal/area.h", re.compile(r'#\s*include\s+"internal/\w+_block\.h"|^\s*vnr_\w+_block\s+\w+\s*;', re.M),
         "the area's blocks come from AREA declarations"),
        ("include/internal/context.h", re.compile(r"^\s*VNR_LIB_CTX_PART_\w+\s*=", re.M),
         "the part indices come from PART declarations"),
        ("crypto/context.cpp", re.compile(r"\bt\[VNR_LIB_CTX_PART_\w+\]\s*="),
         "the part table's rows come from PART declarations"),
    ]
    for rel, pattern, why in checks:
        path = os.path.join(root, rel)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for m in pattern.finditer(text):
            n = text.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{n}: a hand-kept entry ({why})")
    return problems


def self_test():
    """Plants small trees: the globbed one passes, each hand-kept list fails."""
    import tempfile

    base = {
        "crypto/CMakeLists.txt": "file(GLOB L CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*/CMakeLists.txt)\n"
                                 "foreach(list IN LISTS L)\n  include(${list})\nendforeach()\n",
        "crypto/foo/CMakeLists.txt": "vnr_component(foo SOURCES foo.cpp TESTS foo_test.cpp BENCH foo_bench.cpp)\n",
        "crypto/foo/foo.cpp": "",
        "tests/crypto/foo/foo_test.cpp": "",
        "bench/CMakeLists.txt": "vnr_make_component_benches()\n",
        "crypto/standin/CMakeLists.txt": "file(GLOB S *.cpp)\nvnr_component(standin SOURCES ${S})\n",
        "include/internal/area.h": '#include "internal/area_blocks.h"\nstruct vnr_area {\n    VNR_AREA_BLOCKS\n};\n',
        "crypto/context.cpp": "    VNR_LIB_CTX_PART_ROWS(VNR_PART_ROW)\n",
    }
    planted = [
        ("crypto/CMakeLists.txt", "include(${CMAKE_CURRENT_LIST_DIR}/foo/CMakeLists.txt)\n"),
        ("tests/crypto/CMakeLists.txt", "add_subdirectory(foo)\n"),
        ("tests/crypto/CMakeLists.txt", "vnr_add_test(foo_test SOURCES foo/foo_test.cpp)\n"),
        ("tests/CMakeLists.txt", "target_link_options(foo_test PRIVATE -Wl,--wrap=x)\n"),
        ("bench/CMakeLists.txt", "vnr_add_bench(foo_bench foo_bench.cpp)\n"),
        ("crypto/standin/CMakeLists.txt", "vnr_component(standin SOURCES rsa.cpp)\n"),
        ("tests/fuzz/CMakeLists.txt", "add_executable(foo_fuzz foo_fuzz.cpp)\n"),
        ("include/internal/area.h", '#include "internal/foo_block.h"\n'),
        ("include/internal/context.h", "    VNR_LIB_CTX_PART_FOO = 3,\n"),
        ("crypto/context.cpp", "    t[VNR_LIB_CTX_PART_FOO] = {a, b, 1, 1, false};\n"),
        ("tools/fuzz/ci-runs.txt", "foo 1000\n"),
    ]

    def plant(root, extra):
        for rel, text in list(base.items()) + ([extra] if extra else []):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "a" if extra and rel == extra[0] and rel in base else "w", encoding="utf-8") as f:
                f.write(text if not (extra and rel == extra[0]) else text)

    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        plant(os.path.join(tmp, "ok"), None)
        if check(os.path.join(tmp, "ok")):
            failures.append("the globbed tree fails: %s" % check(os.path.join(tmp, "ok")))
        for i, extra in enumerate(planted):
            root = os.path.join(tmp, str(i))
            plant(root, extra)
            if not check(root):
                failures.append("not refused: %s in %s" % (extra[1].strip(), extra[0]))
    for f in failures:
        print("check-central-lists: self-test: " + f)
    if failures:
        sys.exit(1)
    print("check-central-lists: self-test: %d planted lists refused, the globbed tree passes" % len(planted))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    ap.add_argument("--self-test", action="store_true", help="check the check on planted trees first")
    args = ap.parse_args()
    if args.self_test:
        self_test()
    problems = check(args.root)
    for p in problems:
        print("check-central-lists: " + p)
    if problems:
        sys.exit(1)
    print("check-central-lists: the central files glob or generate what the components declare")


if __name__ == "__main__":
    main()

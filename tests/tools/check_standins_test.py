#!/usr/bin/env python3
"""The stand-in check on planted trees: a stand-in beside its owner, a weak
and a strong definition of one name, and the rules of the convention."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ci", "check-standins.py")
CC = os.environ.get("CC", "cc")

STANDIN = """// Stand-in for crypto/foo.
//
// Owner: crypto/foo/

__attribute__((weak)) int foo_op(void) { return 0; }
"""
HEADER = """// Stand-in header: crypto/standin/foo.cpp
//
// Stand-in for crypto/foo, at the header path crypto/foo will have.
typedef struct foo_st FOO;
int foo_op(void);
"""
RECORDS = """// Stand-in header: crypto/standin/foo.cpp
struct foo_st { int a; };
"""


class Tree:
    def __init__(self, files):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)

    def compile(self, *paths):
        objs = []
        for p in paths:
            obj = os.path.join(self.root, "build", p + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            subprocess.run([CC, "-x", "c", "-c", os.path.join(self.root, p), "-o", obj], check=True)
            objs.append(obj)
        listing = os.path.join(self.root, "build", "objs.list")
        with open(listing, "w") as f:
            f.write("\n".join(objs) + "\n")
        return listing

    def check(self, *args):
        return subprocess.run([sys.executable, CHECK, "--root", self.root] + list(args),
                              capture_output=True, text=True)

    def close(self):
        self.dir.cleanup()


BASE = {"crypto/standin/foo.cpp": STANDIN, "include/dravik/foo.h": HEADER}


class CheckStandins(unittest.TestCase):
    def run_tree(self, files, compile_=(), expect=None):
        t = Tree(files)
        try:
            args = ["--objects", t.compile(*compile_)] if compile_ else []
            r = t.check(*args)
        finally:
            t.close()
        if expect is None:
            self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        else:
            self.assertEqual(1, r.returncode, r.stdout + r.stderr)
            self.assertIn(expect, r.stdout)

    def test_a_tree_that_follows_the_convention_passes(self):
        self.run_tree(dict(BASE, **{"crypto/bar.cpp": "int foo_op(void);\nint bar_op(void) { return foo_op(); }\n",
                                    "include/internal/foo_records.h": RECORDS,
                                    "crypto/standin/foo_records_user.cpp":
                                        '// Owner: crypto/foo/\n#include "internal/foo_records.h"\n'}),
                      compile_=("crypto/standin/foo.cpp", "crypto/bar.cpp"))

    def test_a_planted_duplicate_of_a_stand_in_fails(self):
        # The owner's definition lies elsewhere (so the owner check does not
        # see it): only the objects show the duplicate.
        self.run_tree(dict(BASE, **{"crypto/later/foo_impl.cpp": "int foo_op(void) { return 1; }\n"}),
                      compile_=("crypto/standin/foo.cpp", "crypto/later/foo_impl.cpp"),
                      expect="foo_op: defined by a stand-in and by its owner's code")

    def test_a_weak_and_a_strong_definition_linked_together_fail(self):
        self.run_tree({"crypto/a.cpp": "int shared_op(void) { return 1; }\n",
                       "crypto/b.c": "int shared_op(void) __attribute__((weak));\n"
                                     "int shared_op(void) { return 2; }\n"},
                      compile_=("crypto/a.cpp", "crypto/b.c"),
                      expect="shared_op: a weak and a strong definition are linked together")

    def test_the_rules_of_the_convention(self):
        cases = (
            ("the owner's code exists", {"crypto/foo/foo_lib.cpp": "int x;\n"},
             "crypto/standin/foo.cpp: stand-in remains while its owner crypto/foo/ exists"),
            ("no owner line", {"crypto/standin/foo.cpp": "int foo_op(void) { return 0; }\n"},
             "names its owner in an \"// Owner: <path>\" line"),
            ("a record defined in a stand-in header", {"include/dravik/foo.h": HEADER + "struct foo_st {\n int a;\n};\n"},
             "include/dravik/foo.h:6: a stand-in header keeps its records opaque"),
            ("a stand-in header whose stand-in is gone",
             {"include/internal/baz.h": "// Stand-in header: crypto/standin/baz.cpp\nint baz(void);\n"},
             "include/internal/baz.h:1: its stand-in crypto/standin/baz.cpp is gone"),
            ("a stand-in header naming something else",
             {"include/internal/baz.h": "// Stand-in header: crypto/baz.cpp\nint baz(void);\n"},
             "include/internal/baz.h:1: crypto/baz.cpp is not a stand-in"),
            ("the stand-in line below the first",
             {"include/internal/baz.h": "#pragma once\n// Stand-in header: crypto/standin/foo.cpp\n"},
             "include/internal/baz.h:2: a stand-in header says so on its first line"),
            ("a records header used by library code",
             {"include/internal/foo_records.h": RECORDS,
              "crypto/user.cpp": '#include "internal/foo_records.h"\n'},
             "crypto/user.cpp:1: internal/foo_records.h is for the stand-in and its tests only"),
            ("a weak definition outside the stand-ins",
             {"crypto/conf/conf_mall.cpp": "__attribute__((weak)) int m(void) { return 1; }\n"},
             "crypto/conf/conf_mall.cpp:1: a weak definition outside crypto/standin/"),
            ("a seam file outside the stand-ins", {"crypto/bio/bio_seam.cpp": "int y;\n"},
             "crypto/bio/bio_seam.cpp: stand-ins live in crypto/standin/<owner>.cpp"),
        )
        for why, extra, message in cases:
            with self.subTest(why):
                self.run_tree(dict(BASE, **extra), expect=message)


if __name__ == "__main__":
    unittest.main()

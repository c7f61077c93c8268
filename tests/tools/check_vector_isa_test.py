#!/usr/bin/env python3
"""The vector-instruction check on planted trees, built with the PowerPC
cross compiler: a vector-path file beside portable code passes; portable
code compiled with -maltivec (its loop auto-vectorised), a vector-path
source without an object, and an inline function a vector file shares with
portable code whose vector copy the link kept all fail."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ci", "check-vector-isa.py")
CXX = os.environ.get("CXX", "powerpc-linux-gnu-g++")

CMAKELISTS = 'vnr_component(foo\n  SOURCES foo.cpp\n  ISA ppc "-maltivec" foo_vmx.cpp\n  TESTS foo_test.cpp)\n'
# A loop the compiler vectorises when it may.
PORTABLE = """void foo_add(unsigned *a, const unsigned *b) {
    for (int i = 0; i < 64; ++i) a[i] += b[i];
}
"""
VECTOR = """#include <altivec.h>
void foo_add_vmx(unsigned *a, const unsigned *b) {
    for (int i = 0; i < 64; i += 4) vec_st(vec_add(vec_ld(0, a + i), vec_ld(0, b + i)), 0, a + i);
}
"""
# An out-of-line inline function both files call.
SHARED = """#pragma once
inline __attribute__((noinline)) void foo_mix(unsigned *a, const unsigned *b) {
    for (int i = 0; i < 64; ++i) a[i] ^= b[i];
}
"""
PORTABLE_SHARED = '#include "foo_mix.h"\nvoid foo_portable(unsigned *a, const unsigned *b) { foo_mix(a, b); }\n'
VECTOR_SHARED = '#include "foo_mix.h"\nvoid foo_vector(unsigned *a, const unsigned *b) { foo_mix(a, b); }\n'

CLEAN = "-mcpu=7450 -mno-altivec -O3"
VMX = CLEAN + " -maltivec"


class Tree:
    def __init__(self, files):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        files = dict(files)
        files.setdefault("crypto/foo/CMakeLists.txt", CMAKELISTS)
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)

    def compile(self, sources):
        """sources: (path, flags) in link order; objects where the build
        puts the library's (<build>/src/CMakeFiles/vnr_objs.dir/./__/<path>.o)."""
        objs = []
        for path, flags in sources:
            obj = os.path.join(self.root, "build", "src", "CMakeFiles", "vnr_objs.dir", ".", "__", path + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            subprocess.run([CXX] + flags.split() + ["-fPIC", "-c", os.path.join(self.root, path), "-o", obj],
                           check=True)
            objs.append(obj)
        listing = os.path.join(self.root, "build", "vnr_objs.list")
        with open(listing, "w") as f:
            f.write("\n".join(objs) + "\n")
        return objs, listing

    def link(self, objs):
        lib = os.path.join(self.root, "build", "libfoo.so")
        subprocess.run([CXX, "-shared", "-o", lib] + objs, check=True)
        return lib

    def check(self, *args):
        return subprocess.run([sys.executable, CHECK, "--root", self.root] + list(args),
                              capture_output=True, text=True)

    def close(self):
        self.dir.cleanup()


class CheckVectorIsa(unittest.TestCase):
    def run_tree(self, files, sources, expect=None, library=False):
        t = Tree(files)
        try:
            objs, listing = t.compile(sources)
            args = ["--objects", listing]
            if library:
                args += ["--library", t.link(objs)]
            r = t.check(*args)
        finally:
            t.close()
        if expect is None:
            self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        else:
            self.assertEqual(1, r.returncode, r.stdout + r.stderr)
            self.assertIn(expect, r.stdout)

    def test_vector_instructions_in_the_vector_file_alone_pass(self):
        self.run_tree({"crypto/foo/foo.cpp": PORTABLE, "crypto/foo/foo_vmx.cpp": VECTOR},
                      [("crypto/foo/foo.cpp", CLEAN), ("crypto/foo/foo_vmx.cpp", VMX)], library=True)

    def test_portable_code_built_with_altivec_fails(self):
        # The planted fault: the vector flag on every file, as the toolchain
        # once gave it.
        self.run_tree({"crypto/foo/foo.cpp": PORTABLE, "crypto/foo/foo_vmx.cpp": VECTOR},
                      [("crypto/foo/foo.cpp", VMX), ("crypto/foo/foo_vmx.cpp", VMX)],
                      expect="crypto/foo/foo.cpp: foo_add(unsigned int*, unsigned int const*):")

    def test_a_vector_source_without_an_object_fails(self):
        self.run_tree({"crypto/foo/foo.cpp": PORTABLE}, [("crypto/foo/foo.cpp", CLEAN)],
                      expect="crypto/foo/foo_vmx.cpp: a vector-path source with no object")

    def test_an_inline_function_shared_with_a_vector_file_fails(self):
        # Each object alone is sound; the link keeps the vector file's copy
        # (the first) for the portable caller too.
        self.run_tree({"crypto/foo/foo_mix.h": SHARED, "crypto/foo/foo.cpp": PORTABLE_SHARED,
                       "crypto/foo/foo_vmx.cpp": VECTOR_SHARED},
                      [("crypto/foo/foo_vmx.cpp", VMX), ("crypto/foo/foo.cpp", CLEAN)],
                      expect="an inline function portable code shares", library=True)


if __name__ == "__main__":
    unittest.main()

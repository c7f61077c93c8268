#!/usr/bin/env python3
"""The build configurations a developer types: a tree configured with no
build type is a Release tree, and the vector rows' inline assembly (which
needs the registers an unoptimised compiler keeps variables in) is built
with -O1 in every configuration that does not optimise, the explicitly
empty build type among them, whose row then compiles."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The row whose inline assembly stopped an unoptimised build ("'asm' operand
# has impossible constraints").
ROW = "crypto/chacha/chacha20_poly1305_avx2.cpp"


def configure(build, args):
    # The environment's CMAKE_BUILD_TYPE, which CMake takes as the default,
    # is not the case under test.
    env = {k: v for k, v in os.environ.items() if k != "CMAKE_BUILD_TYPE"}
    cmd = ["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DBUILD_TESTING=OFF",
           "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"] + args
    for var in ("CC", "CXX"):
        if env.get(var):
            cmd.append("-DCMAKE_%s_COMPILER=%s" % ("C" if var == "CC" else "CXX", env[var]))
    r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise AssertionError("configure %s failed:\n%s" % (args, r.stdout[-4000:]))


def build_type(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def row_command(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        for entry in json.load(f):
            if os.path.realpath(entry["file"]) == os.path.join(SOURCE, ROW):
                return entry["command"].split()
    raise AssertionError("no compile command for " + ROW)


def last_level(words):
    levels = [w for w in words if w.startswith("-O")]
    return levels[-1] if levels else None


class BuildTypes(unittest.TestCase):
    # (configure arguments, the build type the tree gets, the row's last -O level)
    CASES = [
        ([], "Release", "-O3"),
        (["-DCMAKE_BUILD_TYPE="], "", "-O1"),
        (["-DCMAKE_BUILD_TYPE=Debug"], "Debug", "-O1"),
        (["-DCMAKE_BUILD_TYPE=RelWithDebInfo"], "RelWithDebInfo", "-O2"),
        (["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -O0"], "Release", "-O1"),
    ]

    def test_build_types_and_the_rows_optimisation(self):
        for args, want_type, want_level in self.CASES:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as build:
                configure(build, args)
                self.assertEqual(want_type, build_type(build))
                self.assertEqual(want_level, last_level(row_command(build)))

    def test_the_row_compiles_with_an_empty_build_type(self):
        with tempfile.TemporaryDirectory() as build:
            configure(build, ["-DCMAKE_BUILD_TYPE="])
            # The object's own target (generated headers first, as its
            # order-only dependencies).
            words = row_command(build)
            out = words[words.index("-o") + 1]
            r = subprocess.run(["cmake", "--build", build, "--target", out], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
            self.assertEqual(0, r.returncode, r.stdout[-4000:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])

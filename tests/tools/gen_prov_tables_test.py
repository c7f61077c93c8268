#!/usr/bin/env python3
"""The providers' table generator on planted row files: rows of several
components merged in rank order, and the collisions it refuses."""

import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "gen_prov_tables.py")

# Every operation needs rows; these fill the ones a case does not plant.
FILLER = "\n".join(f"[{op} default]\n{rank} FILL-{op} | pending" for op, rank in (
    ("ciphers", 1), ("macs", 1), ("kdfs", 1), ("rands", 1), ("keymgmt", 1), ("keyexch", 1), ("signature", 1),
    ("asym_cipher", 1), ("kem", 1), ("skeymgmt", 1), ("encoders", 1), ("decoders", 1), ("stores", 1))) + "\n"


class Rows(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.files = [self.plant("filler.txt", FILLER)]

    def plant(self, name, text):
        path = os.path.join(self.dir.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_gen(self, *files, mode="--check"):
        args = [mode] + ([os.path.join(self.dir.name, "out")] if mode == "--out" else [])
        return subprocess.run([sys.executable, GEN] + args + self.files + list(files), capture_output=True, text=True)

    def refused(self, *texts, says):
        files = [self.plant(f"c{i}.txt", t) for i, t in enumerate(texts)]
        r = self.run_gen(*files)
        self.assertNotEqual(r.returncode, 0, r.stdout)
        self.assertIn(says, r.stderr)

    def test_rows_of_two_components_come_out_in_rank_order(self):
        a = self.plant("a.txt", "[digests legacy]\n40 MD4 | vnr_md4_functions\n"
                                "[digests default]\n10 SHA1 | vnr_sha1_functions\n30 MD5 | vnr_md5_functions\n")
        b = self.plant("b.txt", "[digests default]\n20 SHA2-256:SHA256 | vnr_sha256_functions | desc=the \"SHA\"\n"
                                "[digests legacy]\n50 WHIRLPOOL | pending\n")
        r = self.run_gen(a, b, mode="--out")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = os.path.join(self.dir.name, "out", "providers", "tables")
        with open(os.path.join(out, "digests.cpp")) as f:
            source = f.read()
        # The default section first (its first rank is lower), each in rank
        # order; a pending row is left out of the table.
        self.assertIn('const VNR_ALGORITHM vnr_default_digests[] = {\n'
                      '    {"SHA1", "provider=default", vnr_sha1_functions, nullptr},\n'
                      '    {"SHA2-256:SHA256", "provider=default", vnr_sha256_functions, "the \\"SHA\\""},\n'
                      '    {"MD5", "provider=default", vnr_md5_functions, nullptr},\n'
                      '    {nullptr, nullptr, nullptr, nullptr},\n};\n\n'
                      'const VNR_ALGORITHM vnr_legacy_digests[] = {\n'
                      '    {"MD4", "provider=legacy", vnr_md4_functions, nullptr},\n'
                      '    // pending: WHIRLPOOL\n', source)
        with open(os.path.join(out, "digests.txt")) as f:
            merged = f.read().splitlines()[1:]
        self.assertEqual(merged, ["", "[default]", "SHA1 | vnr_sha1_functions",
                                  "SHA2-256:SHA256 | vnr_sha256_functions | desc=the \"SHA\"", "MD5 | vnr_md5_functions",
                                  "", "[legacy]", "MD4 | vnr_md4_functions", "WHIRLPOOL | pending"])
        # The key operations' tables are sources of the key layer.
        self.assertTrue(os.path.exists(os.path.join(self.dir.name, "out", "keys", "tables", "keymgmt.cpp")))
        self.assertFalse(os.path.exists(os.path.join(out, "keymgmt.cpp")))

    def test_collisions_and_bad_rows_are_refused(self):
        cases = [
            (("[digests default]\n10 SHA1 | vnr_sha1_functions\n", "[digests legacy]\n10 MD4 | vnr_md4_functions\n"),
             "rank 10 of digests is taken by"),
            (("[digests default]\n10 SHA1 | vnr_sha1_functions\n", "[digests default base]\n20 MD5 | vnr_md5_functions\n"),
             "provider default has two sections of digests"),
            (("[digests default]\n10 SHA1 | vnr_sha1_functions\n20 SHA1 | vnr_sha1_functions\n",),
             "has 'SHA1' with these properties already"),
            (("[digests default]\nSHA1 | vnr_sha1_functions\n",), "the rank a number from 1"),
            (("[digests default]\n0 SHA1 | vnr_sha1_functions\n",), "the rank a number from 1"),
            (("[default]\n10 SHA1 | vnr_sha1_functions\n",), "a section begins with its operation"),
            (("[digests default]\n10 SHA1 | vnr_sha1_functions | cap=vnr_test\n",), "cap= only in a capable section"),
            (("[digests default]\n",), "a section without rows"),
        ]
        for texts, says in cases:
            with self.subTest(says=says):
                self.refused(*texts, says=says)

    def test_a_row_file_no_component_declares_is_refused(self):
        declared = self.plant("providers/implementations/a/algorithms.txt", "[digests default]\n10 SHA1 | pending\n")
        self.plant("providers/implementations/b/algorithms.txt", "[digests default]\n20 MD5 | pending\n")
        r = subprocess.run([sys.executable, GEN, "--check", "--root", self.dir.name] + self.files + [declared],
                           capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0, r.stdout)
        self.assertIn("providers/implementations/b/algorithms.txt: no component declares it", r.stderr)

    def test_an_operation_without_rows_is_refused(self):
        self.files = []
        self.refused("[digests default]\n10 SHA1 | vnr_sha1_functions\n", says="no row file has a section of")


if __name__ == "__main__":
    unittest.main()

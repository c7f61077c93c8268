#!/usr/bin/env python3
"""The DER-to-key generator on planted tables: what it writes for a row,
the rows it refuses, and its check of the output and of the decoders' rows."""

import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "gen_der2key.py")

RSA = "600 RSA PrivateKeyInfo 6 0x01 yes vnr_rsa_keymgmt_functions - - - rsa_p8 - rsa_check rsa_adjust rsa_free\n"
ROW = "600 RSA | vnr_rsa_privatekeyinfo_der2key_functions | props=fips=yes,input=der,structure=PrivateKeyInfo\n"


class Table(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def run_gen(self, table, rows=ROW, check=False):
        with open(self.path("t.txt"), "w") as f:
            f.write(table)
        with open(self.path("rows.txt"), "w") as f:
            f.write("[decoders default base]\n" + rows)
        args = ["--table", self.path("t.txt"), "--out", self.path("t.inc"), "--rows", self.path("rows.txt")]
        return subprocess.run([sys.executable, GEN] + args + (["--check"] if check else []), capture_output=True,
                              text=True)

    def test_a_row_becomes_a_descriptor_and_its_dispatch_table(self):
        self.assertEqual(0, self.run_gen(RSA).returncode)
        with open(self.path("t.inc")) as f:
            text = f.read()
        self.assertIn('"RSA", vnr_rsa_keymgmt_functions, "PrivateKeyInfo", 6, 0x01,', text)
        self.assertIn("nullptr, nullptr, nullptr, rsa_p8, nullptr,", text)
        self.assertIn("DER2KEY_FUNCTIONS(vnr_rsa_privatekeyinfo_der2key_functions, "
                      "k_vnr_rsa_privatekeyinfo_der2key_functions);", text)
        self.assertEqual(0, self.run_gen(RSA, check=True).returncode)

    def test_check_fails_on_stale_output_and_on_rows_that_differ(self):
        self.assertEqual(0, self.run_gen(RSA).returncode)
        stale = self.run_gen(RSA.replace("rsa_check", "-"), check=True)
        self.assertNotEqual(0, stale.returncode)
        self.assertIn("out of date", stale.stderr)
        self.assertEqual(0, self.run_gen(RSA).returncode)
        for rows in (ROW.replace("600", "610"), ROW.replace("fips=yes", "fips=no"), "",
                     ROW + "610 RSA | vnr_rsa_extra_der2key_functions | props=fips=yes,input=der,structure=rsa\n"):
            r = self.run_gen(RSA, rows=rows, check=True)
            self.assertNotEqual(0, r.returncode, rows)

    def test_refused_rows(self):
        for bad, says in (
            (RSA.replace(" 0x01 ", " 0x08 "), "mask"),
            (RSA.replace(" 0x01 ", " 0x02 "), "no public-key decoder"),
            (RSA.replace("rsa_free", "-"), "free function"),
            (RSA + RSA.replace("600", "610"), "twice"),
            (RSA + RSA.replace("600", "590").replace("PrivateKeyInfo", "rsa"), "rank"),
            (RSA.replace(" yes ", " maybe "), "fips"),
            (RSA.replace(" rsa_adjust", ""), "columns"),
        ):
            r = self.run_gen(bad)
            self.assertNotEqual(0, r.returncode, bad)
            self.assertIn(says, r.stderr, bad)


if __name__ == "__main__":
    unittest.main()

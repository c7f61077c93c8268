#!/usr/bin/env python3
"""The key-to-DER generator on planted tables: the descriptor a row becomes
(levels, writers and labels from its structure kind), the rows it refuses,
and its check of the output and of the encoders' rows."""

import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "gen_key2any.py")

DSA = ("360 dsa_to_type_specific_pem DSA type-specific 116 yes vnr_dsa_keymgmt_functions - - "
       "dsa_ts_priv_to_der dsa_ts_pub_to_der dsa_ts_params_to_der DSA\n")
P8 = ("500 rsa_to_PrivateKeyInfo_der RSA PrivateKeyInfo 6 yes vnr_rsa_keymgmt_functions rsa_check_key_type "
      "prepare_rsa_params rsa_priv_to_der - - -\n")
ROWS = ("360 DSA | vnr_dsa_to_type_specific_pem_encoder_functions | props=fips=yes,output=pem,structure=type-specific\n"
        "500 RSA | vnr_rsa_to_PrivateKeyInfo_der_encoder_functions | props=fips=yes,output=der,structure=PrivateKeyInfo\n")


class Table(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def run_gen(self, table, rows=ROWS, check=False):
        with open(self.path("t.txt"), "w") as f:
            f.write(table)
        with open(self.path("rows.txt"), "w") as f:
            f.write("[encoders default base]\n" + rows)
        args = ["--table", self.path("t.txt"), "--out", self.path("t.inc"), "--rows", self.path("rows.txt")]
        return subprocess.run([sys.executable, GEN] + args + (["--check"] if check else []), capture_output=True,
                              text=True)

    def test_rows_become_descriptors_with_their_levels(self):
        r = self.run_gen(DSA + P8)
        self.assertEqual(0, r.returncode, r.stderr)
        with open(self.path("t.inc")) as f:
            text = f.read()
        self.assertIn('"dsa_to_type_specific_pem_encode", 116, vnr_dsa_keymgmt_functions, 0x87, nullptr,', text)
        self.assertIn('{"DSA PRIVATE KEY", key_to_type_specific_pem_priv_bio, nullptr, dsa_ts_priv_to_der},', text)
        self.assertIn('{"DSA PUBLIC KEY", key_to_type_specific_pem_pub_bio, nullptr, dsa_ts_pub_to_der},', text)
        self.assertIn('{"DSA PARAMETERS", key_to_type_specific_pem_param_bio, nullptr, dsa_ts_params_to_der},', text)
        self.assertIn('0x01, rsa_check_key_type,', text)
        self.assertIn('{nullptr, key_to_pki_der_priv_bio, prepare_rsa_params, rsa_priv_to_der},', text)
        self.assertIn("KEY2ANY_FUNCTIONS(vnr_rsa_to_PrivateKeyInfo_der_encoder_functions, "
                      "k_rsa_to_PrivateKeyInfo_der);", text)
        self.assertEqual(0, self.run_gen(DSA + P8, check=True).returncode)

    def test_check_fails_on_stale_output_and_on_rows_that_differ(self):
        self.assertEqual(0, self.run_gen(DSA + P8).returncode)
        stale = self.run_gen(DSA + P8.replace("rsa_check_key_type", "-"), check=True)
        self.assertIn("out of date", stale.stderr)
        self.assertEqual(0, self.run_gen(DSA + P8).returncode)
        for rows in (ROWS.replace("500", "510"), ROWS.replace("output=der", "output=pem"), ROWS.splitlines(True)[0],
                     ROWS + "600 RSA | vnr_rsa_to_extra_der_encoder_functions | props=fips=yes,output=der,structure=x\n"):
            self.assertNotEqual(0, self.run_gen(DSA + P8, rows=rows, check=True).returncode, rows)

    def test_refused_rows(self):
        for bad, says in (
            (DSA.replace("dsa_ts_pub_to_der", "-"), "kind type_specific writes"),
            (P8.replace("rsa_to_PrivateKeyInfo_der", "rsa_to_PrivateKeyInfo_txt"), "row name"),
            (P8.replace("rsa_to", "rsapss_to"), "prefix of key type"),
            (P8.replace(" PrivateKeyInfo 6", " SubjectPublicKeyInfo 6"), "writes structure"),
            (DSA.replace(" - - dsa_ts", " - prepare_dsa_params dsa_ts"), "no parameter preparer"),
            (P8.replace(" - - -\n", " - - RSA\n"), "fixed labels"),
            (DSA + DSA.replace("360", "370"), "twice"),
            (P8 + DSA, "rank"),
            (P8.replace(" yes ", " maybe "), "fips"),
        ):
            r = self.run_gen(bad)
            self.assertNotEqual(0, r.returncode, bad)
            self.assertIn(says, r.stderr, bad)


if __name__ == "__main__":
    unittest.main()

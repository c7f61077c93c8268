#!/usr/bin/env python3
"""Generates the key-to-DER and PEM encoders from their table.

Reads providers/implementations/encode_decode/key2any_table.txt (one row per
encoder, in registration order: rank, row name, key type, structure, object
number, fips, key manager table, key-type check, parameter preparer, the
key-to-DER functions of the private key, public key and parameters, and the
PEM label stem) and writes key2any_table.inc beside it: for each row a
constant descriptor (its levels, writers and labels follow from the
structure kind in the row name) and the encoder's dispatch table
(KEY2ANY_FUNCTIONS of encode_key2any.cpp), named vnr_<row name>_encoder_functions.

  gen_key2any.py [--table FILE] [--out FILE]            write the source
  gen_key2any.py --check [--table FILE] [--out FILE] [--rows FILE]
                                                        fail when the
                                                        checked-in source
                                                        differs, or when the
                                                        rows file does not
                                                        offer each encoder
                                                        under its rank, name
                                                        and properties
"""

import argparse
import os
import re
import sys

from genfile import check_offered, table_lines, write_or_check

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FOLDER = os.path.join(ROOT, "providers", "implementations", "encode_decode")

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
KEYTYPE = re.compile(r"^[A-Z0-9][A-Za-z0-9-]*$")
NAME = re.compile(r"^([a-z0-9_]+?)_to_([A-Za-z0-9_]+)_(der|pem)$")
LEVELS = ("priv", "pub", "params")
LEVEL_BITS = {"priv": 0x01, "pub": 0x02, "params": 0x84}
LABEL_SUFFIX = {"priv": "PRIVATE KEY", "pub": "PUBLIC KEY", "params": "PARAMETERS"}

# Structure kind of a row name: (structure value, writer family, the levels
# the kind may have).  The PKCS#8 and SubjectPublicKeyInfo kinds take the
# AlgorithmIdentifier preparer and have fixed PEM labels; the others write
# the key type's own structure under the row's labels.
KINDS = {
    "EncryptedPrivateKeyInfo": ("EncryptedPrivateKeyInfo", "epki", {"priv"}),
    "PrivateKeyInfo": ("PrivateKeyInfo", "pki", {"priv"}),
    "SubjectPublicKeyInfo": ("SubjectPublicKeyInfo", "spki", {"pub"}),
    "type_specific_keypair": ("type-specific", "ts", {"priv", "pub"}),
    "type_specific_params": ("type-specific", "ts", {"params"}),
    "type_specific": ("type-specific", "ts", {"priv", "pub", "params"}),
    "type_specific_no_pub": ("type-specific", "ts", {"priv", "params"}),
    "RSA": ("rsa", "ts", {"priv", "pub"}),
    "PKCS1": ("pkcs1", "ts", {"priv", "pub"}),
    "DH": ("dh", "ts", {"params"}),
    "PKCS3": ("pkcs3", "ts", {"params"}),
    "DHX": ("dhx", "ts", {"params"}),
    "X9_42": ("X9.42", "ts", {"params"}),
    "DSA": ("dsa", "ts", {"priv", "pub", "params"}),
    "EC": ("ec", "ts", {"priv", "params"}),
    "X9_62": ("X9.62", "ts", {"priv", "params"}),
}


def prefix_of(keytype):
    return "rsapss" if keytype == "RSA-PSS" else keytype.lower().replace("-", "_")


def writer(family, output, level):
    if family == "ts":
        if output == "der":
            return "key_to_type_specific_der_bio"
        return f"key_to_type_specific_pem_{'param' if level == 'params' else level}_bio"
    return f"key_to_{family}_{output}_{level}_bio"


def read_table(path):
    rows, names = [], set()
    last = 0

    def fail(msg):
        sys.exit(msg)

    for where, line in table_lines(path, os.path.basename(path), fail):
        cols = line.split(None, 12)
        if len(cols) != 13:
            fail(f"{where}: expected 13 columns, found {len(cols)}")
        rank, name, keytype, structure, nid, fips, kmgmt, check, prepare = cols[:9]
        funcs = dict(zip(LEVELS, cols[9:12]))
        label = cols[12]
        if not rank.isdigit() or int(rank) <= last:
            fail(f"{where}: rank {rank} is not a number above the previous row's")
        last = int(rank)
        m = NAME.match(name)
        if not m:
            fail(f"{where}: row name {name} is not <prefix>_to_<kind>_<der|pem>")
        prefix, kind, output = m.groups()
        if name in names:
            fail(f"{where}: {name} twice")
        names.add(name)
        if not KEYTYPE.match(keytype) or prefix != prefix_of(keytype):
            fail(f"{where}: row name {name} does not start with the prefix of key type {keytype}")
        if kind not in KINDS:
            fail(f"{where}: unknown structure kind {kind}")
        want_structure, family, allowed = KINDS[kind]
        if structure != want_structure:
            fail(f"{where}: kind {kind} writes structure {want_structure}, not {structure}")
        if not nid.isdigit():
            fail(f"{where}: object number {nid} is not a number")
        if fips not in ("yes", "no"):
            fail(f"{where}: fips is yes or no")
        for what, fn in (("key manager table", kmgmt), ("check", check), ("preparer", prepare),
                         *funcs.items()):
            if fn != "-" and not IDENT.match(fn):
                fail(f"{where}: bad {what} {fn}")
        if kmgmt == "-":
            fail(f"{where}: an encoder needs its key manager table")
        present = {lv for lv, fn in funcs.items() if fn != "-"}
        if present != allowed:
            fail(f"{where}: kind {kind} writes {sorted(allowed)}, the row has functions for {sorted(present)}")
        if family == "ts" and (prepare != "-" or label == "-"):
            fail(f"{where}: a type-specific row has no parameter preparer and needs a label stem")
        if family != "ts" and label != "-":
            fail(f"{where}: PKCS#8 and SubjectPublicKeyInfo rows have fixed labels: the stem is -")
        mask = 0
        levels = {}
        for lv in LEVELS:
            if lv in present:
                mask |= LEVEL_BITS[lv]
                levels[lv] = dict(label=f"{label} {LABEL_SUFFIX[lv]}" if family == "ts" else None,
                                  writer=writer(family, output, lv), prepare=prepare, i2d=funcs[lv])
        rows.append(dict(rank=int(rank), name=name, keytype=keytype, nid=int(nid), kmgmt=kmgmt, check=check,
                         mask=mask, levels=levels, symbol=f"vnr_{name}_encoder_functions",
                         props=f"fips={fips},output={output},structure={structure}"))
    if not rows:
        fail(f"{path}: no rows")
    return rows


def generate(rows):
    def fn(name):
        return "nullptr" if name in (None, "-") else name

    def level(lv):
        if lv is None:
            return "{nullptr, nullptr, nullptr, nullptr}"
        label = "nullptr" if lv["label"] is None else f"\"{lv['label']}\""
        return f"{{{label}, {lv['writer']}, {fn(lv['prepare'])}, {lv['i2d']}}}"

    out = ["// Generated by tools/gen_key2any.py from key2any_table.txt: do not edit.",
           "// Included by encode_key2any.cpp after the encoders' functions.", "",
           "namespace {", ""]
    for r in rows:
        lv = r["levels"]
        out.append(f"constexpr key2any_desc k_{r['name']} = {{")
        out.append(f"    \"{r['name']}_encode\", {r['nid']}, {r['kmgmt']}, 0x{r['mask']:02x}, {fn(r['check'])},")
        for part in LEVELS:
            out.append(f"    {level(lv.get(part))},")
        out.append("};")
    out += ["", "}  // namespace", ""]
    for r in rows:
        out.append(f"KEY2ANY_FUNCTIONS({r['symbol']}, k_{r['name']});")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", default=os.path.join(FOLDER, "key2any_table.txt"))
    ap.add_argument("--out", default=os.path.join(FOLDER, "key2any_table.inc"))
    ap.add_argument("--rows", default=os.path.join(FOLDER, "algorithms.txt"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    rows = read_table(args.table)
    write_or_check(args.out, generate(rows), args.check, __file__)
    if args.check:
        check_offered(rows, args.rows, "_encoder_functions")


if __name__ == "__main__":
    main()

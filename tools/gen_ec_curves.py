#!/usr/bin/env python3
"""Generates the built-in curve table of crypto/ec from crypto/ec/curves.txt.

Writes crypto/ec/ec_curve_data.inc: one byte record a curve (field type,
seed length, parameter length and cofactor as 4-byte big-endian words, the
seed, then the field (the prime p, or the reduction polynomial of a
characteristic-two field), a, b, x, y and the order, each padded to the
parameter length) and the rows {NID, name, record, comment} in the file's
order; a "same" row points at an earlier row's record.

  gen_ec_curves.py            write the table
  gen_ec_curves.py --check    fail when the checked-in table differs

tools/check_ec_curves.py verifies the curves themselves.
"""

import argparse
import os
import sys

from genfile import write_or_check

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "crypto", "ec", "curves.txt")
OUT = os.path.join(ROOT, "crypto", "ec", "ec_curve_data.inc")
PRIME_FIELD = 406
BINARY_FIELD = 407
SEED_LEN = 20
VALUE_KEYS = ("p", "f", "a", "b", "x", "y", "n")


def fail(msg):
    sys.exit(f"gen_ec_curves.py: {msg}")


def nbytes(v):
    return (v.bit_length() + 7) // 8


def read(path=SRC):
    """The curves of the file, in order: dictionaries with name, nid,
    cofactor, comment, field (406 or 407, None for a "same" row), seed
    (bytes or None), values (key to integer: p or f, a, b, x, y, n), size
    (the parameter length), same (the name of the row whose record is
    shared, or None) and line."""
    where_name = os.path.relpath(path, ROOT)
    curves = []
    cur = None
    for lineno, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.strip()
        where = f"{where_name}:{lineno}"
        if not line or line.startswith("#"):
            continue
        key, _, rest = line.partition(" ")
        if key == "curve":
            parts = rest.split(" ", 3)
            if len(parts) < 3:
                fail(f"{where}: expected 'curve <name> <nid> <cofactor> [<comment>]'")
            name = parts[0]
            try:
                nid, cofactor = int(parts[1]), int(parts[2])
            except ValueError:
                fail(f"{where}: the NID and the cofactor of {name} must be decimal numbers")
            if not 0 < nid or not 0 < cofactor < 1 << 32:
                fail(f"{where}: {name}: NID {nid} or cofactor {cofactor} out of range")
            for c in curves:
                if c["name"].lower() == name.lower():
                    fail(f"{where}: the name {name} is already taken by the curve of line {c['line']}")
                if c["nid"] == nid:
                    fail(f"{where}: NID {nid} is already taken by {c['name']} (line {c['line']})")
            cur = {"name": name, "nid": nid, "cofactor": cofactor, "comment": parts[3] if len(parts) == 4 else "",
                   "field": None, "seed": None, "values": {}, "hex": {}, "size": None, "same": None, "line": lineno}
            curves.append(cur)
        elif cur is None:
            fail(f"{where}: '{key}' before the first curve")
        elif key == "line":
            # A further line of the comment, set off by a newline and a tab.
            if not rest:
                fail(f"{where}: an empty comment line")
            cur["comment"] += "\n\t" + rest
        elif key == "same":
            earlier = next((c for c in curves[:-1] if c["name"] == rest), None)
            if earlier is None:
                fail(f"{where}: 'same {rest}' names no earlier curve")
            if earlier["same"] is not None:
                fail(f"{where}: 'same {rest}': {rest} itself shares the record of {earlier['same']}; name that one")
            cur["same"] = rest
        elif key == "seed":
            if cur["seed"] is not None:
                fail(f"{where}: seed given twice for {cur['name']}")
            try:
                seed = bytes.fromhex(rest)
            except ValueError:
                fail(f"{where}: the seed of {cur['name']} is not hexadecimal")
            if len(seed) != SEED_LEN:
                fail(f"{where}: the seed of {cur['name']} has {len(seed)} bytes, not {SEED_LEN}")
            cur["seed"] = seed
        elif key in VALUE_KEYS:
            if key in cur["hex"]:
                fail(f"{where}: {key} given twice for {cur['name']}")
            try:
                bytes.fromhex(rest)
            except ValueError:
                fail(f"{where}: {key} of {cur['name']} is not hexadecimal (an even number of digits)")
            cur["hex"][key] = rest.upper()
            cur["values"][key] = int(rest, 16)
        else:
            fail(f"{where}: unknown line '{key}'")
    by_name = {c["name"]: c for c in curves}
    for c in curves:
        where = f"{where_name}:{c['line']}"
        if not c["comment"]:
            fail(f"{where}: curve {c['name']} has no comment")
        if c["same"] is not None:
            if c["hex"] or c["seed"] is not None:
                fail(f"{where}: curve {c['name']} shares the record of {c['same']} and cannot give values or a seed")
            if c["cofactor"] != by_name[c["same"]]["cofactor"]:
                fail(f"{where}: curve {c['name']}: cofactor {c['cofactor']}, but {c['same']} has "
                     f"{by_name[c['same']]['cofactor']}")
            continue
        keys = set(c["hex"])
        if keys == set("pabxyn"):
            c["field"] = PRIME_FIELD
        elif keys == set("fabxyn"):
            c["field"] = BINARY_FIELD
        else:
            fail(f"{where}: curve {c['name']} needs p (prime field) or f (reduction polynomial), and a, b, x, y and n")
        lengths = {len(v) for v in c["hex"].values()}
        if len(lengths) != 1:
            fail(f"{where}: curve {c['name']}: values of different lengths")
        size = lengths.pop() // 2
        field = c["values"]["p" if c["field"] == PRIME_FIELD else "f"]
        need = max(nbytes(field), nbytes(c["values"]["n"]))
        if size != need:
            fail(f"{where}: curve {c['name']}: parameter length {size}, expected {need}")
        c["size"] = size
    return curves


def ident(name):
    return "k" + "".join(ch if ch.isalnum() else "_" for ch in name)


def record(c):
    """The curve's byte record."""
    seed = c["seed"] or b""
    header = b"".join(v.to_bytes(4, "big") for v in (c["field"], len(seed), c["size"], c["cofactor"]))
    field = "p" if c["field"] == PRIME_FIELD else "f"
    return header + seed + b"".join(bytes.fromhex(c["hex"][k]) for k in (field, "a", "b", "x", "y", "n"))


def c_string(text):
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")


def generate(curves):
    out = ["// Generated by tools/gen_ec_curves.py from crypto/ec/curves.txt: do not edit.", ""]
    for c in curves:
        if c["same"] is not None:
            continue
        body = record(c)
        out.append(f"// {c['name']}")
        out.append(f"constexpr unsigned char {ident(c['name'])}[] = {{")
        for i in range(0, len(body), 12):
            out.append("    " + " ".join(f"0x{b:02X}," for b in body[i:i + 12]))
        out.append("};")
        out.append("")
    out.append("constexpr ec_builtin_row kCurves[] = {")
    for c in curves:
        out.append(f'    {{{c["nid"]}, "{c["name"]}", {ident(c["same"] or c["name"])}, "{c_string(c["comment"])}"}},')
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    write_or_check(OUT, generate(read(SRC)), args.check, __file__)


if __name__ == "__main__":
    main()

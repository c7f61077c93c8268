#!/usr/bin/env python3
"""Generates the control translation tables.

Reads crypto/pkey/ctrl_params_tables.txt (its format is described at its top)
and writes

  crypto/pkey/ctrl_params_tables.inc        the two row tables and the five
                                           value tables, included by
                                           crypto/pkey/ctrl_params_translate.cpp
  tests/crypto/pkey/xlate_lookup_cases.inc  one lookup a row serves in each
                                           direction, with the row the
                                           first-match rule must give

  gen_ctrl_params.py            write both files
  gen_ctrl_params.py --check    fail when a checked-in file differs from what
                                the table source gives
"""

import argparse
import os
import re
import sys

from genfile import table_lines, write_or_check

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCE = "crypto/pkey/ctrl_params_tables.txt"
OUTPUT = "crypto/pkey/ctrl_params_tables.inc"
CASES = "tests/crypto/pkey/xlate_lookup_cases.inc"

ACTIONS = {"none": 0, "get": 1, "set": 2}
KEY_TYPES = {"RSA": 6, "DH": 28, "DSA": 116, "EC": 408, "RSA-PSS": 912, "DHX": 920,
             "X25519": 1034, "X448": 1035, "SM2": 1172}
DATA_TYPES = {"own": "0", "int": "VNR_PARAM_INTEGER", "uint": "VNR_PARAM_UNSIGNED_INTEGER",
              "utf8": "VNR_PARAM_UTF8_STRING", "octet": "VNR_PARAM_OCTET_STRING",
              "octet_ptr": "VNR_PARAM_OCTET_PTR"}
VALUE_TABLES = ("rsa_padding_modes", "rsa_pss_saltlens", "hkdf_modes", "dh_kdf_types", "ecdh_kdf_types")
ROW_COUNTS = {"context": 86, "key": 41}
FIXUP = re.compile(r"[a-z_][a-z0-9_]*(<[0-9]+>)?")
TEXT = re.compile(r'"([ -!#-~]*)"')
# The key type a lookup for an "any" row carries: one no row names (HKDF).
OTHER_KEY_TYPE = 1036


def fail(msg):
    sys.exit(f"gen_ctrl_params: {msg}")


class Row:
    pass


def text(field, where, what):
    if field == "-":
        return None
    m = TEXT.fullmatch(field)
    if not m:
        fail(f'{where}: the {what} is a double-quoted text or -, not {field!r}')
    return m.group(1)


def number(field, where, what):
    try:
        return int(field, 0)
    except ValueError:
        fail(f"{where}: the {what} is a number, not {field!r}")


def parse_row(fields, where):
    if len(fields) != 9:
        fail(f"{where}: a row has 9 fields separated by ' | ', this one {len(fields)}")
    r = Row()
    r.where = where
    if fields[0] not in ACTIONS:
        fail(f"{where}: the action is none, get or set, not {fields[0]!r}")
    r.action = ACTIONS[fields[0]]
    if fields[1] == "any":
        r.k1, r.k2 = -1, -1
    else:
        names = fields[1].split(" ")
        if len(names) > 2 or any(n not in KEY_TYPES for n in names):
            fail(f"{where}: the key types are any or one or two of {' '.join(KEY_TYPES)}, not {fields[1]!r}")
        r.k1 = KEY_TYPES[names[0]]
        r.k2 = KEY_TYPES[names[1]] if len(names) == 2 else 0
    r.op = -1 if fields[2] == "any" else number(fields[2], where, "operation mask")
    if r.op != -1 and not fields[2].startswith("0x"):
        fail(f"{where}: write the operation mask in hexadecimal")
    r.op_text = fields[2]
    r.cmd = number(fields[3], where, "control number")
    r.cmd_text = fields[3]
    r.str = text(fields[4], where, "control string")
    r.hexstr = text(fields[5], where, "hex control string")
    r.key = text(fields[6], where, "parameter key")
    if not r.key:
        fail(f"{where}: every row has a parameter key")
    if fields[7] not in DATA_TYPES:
        fail(f"{where}: the type is one of {', '.join(DATA_TYPES)}, not {fields[7]!r}")
    r.type = fields[7]
    if fields[8] != "default" and not FIXUP.fullmatch(fields[8]):
        fail(f"{where}: the fix-up is default or a name (name<index> for a getter template), not {fields[8]!r}")
    r.fixup = None if fields[8] == "default" else fields[8]
    if r.type == "own" and not r.fixup:
        fail(f"{where}: a row of the parameter's own type needs a fix-up")
    if r.cmd == 0:
        fail(f"{where}: control number 0 is the lookup's 'no number'; use -1")
    return r


def parse(path):
    tables = {}
    current = None
    for where, line in table_lines(path, SOURCE, fail):
        m = re.fullmatch(r"\[(context|key|values ([a-z_]+))\]", line)
        if m:
            name = m.group(1)
            if m.group(2) and m.group(2) not in VALUE_TABLES:
                fail(f"{where}: the value tables are {', '.join(VALUE_TABLES)}, not {m.group(2)!r}")
            if name in tables:
                fail(f"{where}: table {name!r} appears twice")
            tables[name] = []
            current = name
            continue
        if current is None:
            fail(f"{where}: a row before the first [table]")
        fields = line.split(" | ")
        if current.startswith("values "):
            if len(fields) != 2:
                fail(f"{where}: a value pair is '<number> | <name>'")
            tables[current].append((number(fields[0], where, "value"), text(fields[1], where, "name"), where))
        else:
            tables[current].append(parse_row(fields, where))
    for name, count in ROW_COUNTS.items():
        if len(tables.get(name, [])) != count:
            fail(f"{SOURCE}: table [{name}] has {len(tables.get(name, []))} rows, the translation has {count}")
    for name in VALUE_TABLES:
        if not tables.get("values " + name):
            fail(f"{SOURCE}: value table [values {name}] is missing or empty")
    for r in tables["key"]:
        if r.action != 1 or r.k1 != -1 or r.op != -1 or r.cmd != -1 or r.str or r.hexstr or not r.fixup:
            fail(f"{r.where}: a key row is 'get | any | any | -1 | - | -' with a fix-up")
    return tables


def quote(t):
    return "nullptr" if t is None else '"' + t + '"'


# The lookup rule, as the translation applies it: the first row that passes.
def lookup(rows, action, keytype, op, cmd, name, key):
    for i, r in enumerate(rows):
        if (r.k1 == -1) != (r.k2 == -1):
            continue
        if r.op != -1 and (r.op & op) == 0:
            continue
        if r.k1 != -1 and keytype != r.k1 and keytype != r.k2:
            continue
        if cmd != 0:
            if r.cmd == cmd:
                return i, 0
        elif name is not None:
            if r.action not in (0, 2):
                continue
            if r.str is not None and r.str.lower() == name.lower():
                return i, 0
            if r.hexstr is not None and r.hexstr.lower() == name.lower():
                return i, 1
        elif key is not None:
            if r.action in (0, action) and r.key.lower() == key.lower():
                return i, 0
        else:
            return None
    return None


def cases(tables):
    out = []
    for table, rows in (("context", tables["context"]), ("key", tables["key"])):
        for i, r in enumerate(rows):
            kt = OTHER_KEY_TYPE if r.k1 == -1 else r.k1
            kts = [kt] + ([r.k2] if r.k2 > 0 else [])
            for k in kts:
                # By control number (a control becomes a parameter).
                if r.cmd != -1:
                    out.append((table, i, "by_control", 0, k, r.op, r.cmd, None, None))
                # By control string (only setting rows) and by its hex form.
                if r.action != 1:
                    for s in (r.str, r.hexstr):
                        if s is not None:
                            out.append((table, i, "by_string", 2, k, r.op, 0, s, None))
                            out.append((table, i, "by_string", 2, k, r.op, 0, s.upper(), None))
                # By parameter key: set, get, or both for a row of action none.
                for a in ((2, 1) if r.action == 0 else (r.action,)):
                    out.append((table, i, "by_key", a, k, r.op, 0, None, r.key))
                    out.append((table, i, "by_key", a, k, r.op, 0, None, r.key.upper()))
    lines = []
    for table, i, how, a, k, op, cmd, name, key in out:
        found = lookup(tables[table], a, k, op, cmd, name, key)
        exp, hexflag = found if found else (-1, 0)
        lines.append(f"    {{{'1' if table == 'key' else '0'}, {i}, \"{how}\", {a}, {k}, {op}, {cmd}, "
                     f"{quote(name)}, {quote(key)}, {exp}, {hexflag}}},")
    return lines


def generate(tables):
    banner = f"// Generated by tools/gen_ctrl_params.py from {SOURCE}: do not edit."
    c = [banner, "//",
         "// Included by crypto/pkey/ctrl_params_translate.cpp inside its own namespace,",
         "// after the row records and the fix-ups are declared.", ""]
    for table, sym in (("context", "kCtxTranslations"), ("key", "kKeyTranslations")):
        c.append(f"constexpr translation {sym}[] = {{")
        for i, r in enumerate(tables[table]):
            c.append(f"    /* {i} */ {{{r.action}, {r.k1}, {r.k2}, {r.op_text if r.op != -1 else '-1'}, {r.cmd_text}, "
                     f"{quote(r.str)}, {quote(r.hexstr)}, {quote(r.key)}, {DATA_TYPES[r.type]}, "
                     f"{r.fixup or 'nullptr'}}},")
        c.append("};")
        c.append("")
    for name in VALUE_TABLES:
        pairs = tables["values " + name]
        sym = "k" + "".join(w.capitalize() for w in name.split("_"))
        c.append(f"constexpr value_name {sym}[] = {{")
        for n, t, _ in pairs:
            c.append(f"    {{{n}, {quote(t)}}},")
        c.append("};")
        c.append("")
    t = [banner, "//",
         "// For every row, one lookup in each direction the row serves: table (0 the",
         "// key context table, 1 the key object table), the row, the kind of lookup,",
         "// action, key type, operation mask, control number, control string,",
         "// parameter key, then the row the first match gives and the hex flag.", ""]
    t += cases(tables)
    return "\n".join(c).rstrip("\n") + "\n", "\n".join(t) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    outputs = zip((OUTPUT, CASES), generate(parse(os.path.join(ROOT, SOURCE))))
    for rel, content in outputs:
        write_or_check(os.path.join(ROOT, rel), content, args.check, __file__)

if __name__ == "__main__":
    main()

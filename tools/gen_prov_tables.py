#!/usr/bin/env python3
"""Generates the built-in providers' algorithm tables.

Reads every providers/tables/<operation>.txt (the format is described in
providers/README.md) and writes, beside each, <operation>.h (the
declarations of the dispatch tables and capability tests the rows name, and
of the generated tables) and <operation>.cpp (the tables themselves).  A row
whose dispatch table is "pending" has no implementation yet: it stays out of
the generated table, so a query never offers it.

  gen_prov_tables.py [--dir DIR]           write the sources
  gen_prov_tables.py --check [--dir DIR]   fail when a checked-in source
                                           differs from what the tables give
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The table files, the operation each answers and the suffix of its tables'
# names.
OPERATIONS = {
    "digests": (1, "digests"),
    "ciphers": (2, "ciphers"),
    "macs": (3, "macs"),
    "kdfs": (4, "kdfs"),
    "rands": (5, "rands"),
    "keymgmt": (10, "keymgmt"),
    "keyexch": (11, "keyexch"),
    "signature": (12, "signature"),
    "asym_cipher": (13, "asym_cipher"),
    "kem": (14, "kem"),
    "skeymgmt": (15, "skeymgmt"),
    "encoders": (20, "encoders"),
    "decoders": (21, "decoders"),
    "stores": (22, "stores"),
}
PROVIDERS = ("default", "base", "legacy")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def fail(msg):
    sys.exit(f"gen_prov_tables: {msg}")


class Row:
    def __init__(self, names, dispatch, props, desc, cap, where):
        self.names, self.dispatch, self.props, self.desc, self.cap, self.where = names, dispatch, props, desc, cap, where

    @property
    def pending(self):
        return self.dispatch == "pending"

    def property_definition(self, provider):
        return f"provider={provider}" + (f",{self.props}" if self.props else "")


class Section:
    def __init__(self, providers, capable, where):
        self.providers, self.capable, self.where = providers, capable, where
        self.rows = []


def parse(path):
    sections = []
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            where = f"{path}:{lineno}"
            if not line.strip() or line.startswith("#"):
                continue
            if line != line.strip():
                fail(f"{where}: no leading or trailing blanks")
            if not all(0x20 <= ord(c) < 0x7F for c in line):
                fail(f"{where}: printable ASCII only")
            m = re.fullmatch(r"\[([a-z ]+)\]", line)
            if m:
                words = m.group(1).split()
                capable = "capable" in words
                provs = [w for w in words if w != "capable"]
                if not provs or any(p not in PROVIDERS for p in provs) or len(set(provs)) != len(provs):
                    fail(f"{where}: a section names one or more of {', '.join(PROVIDERS)}, optionally 'capable'")
                if capable and len(provs) != 1:
                    fail(f"{where}: a capable section belongs to one provider")
                for s in sections:
                    if set(s.providers) & set(provs):
                        fail(f"{where}: a provider has one section per table file")
                sections.append(Section(provs, capable, where))
                continue
            if not sections:
                fail(f"{where}: a row before the first section")
            fields = line.split(" | ")
            if len(fields) < 2:
                fail(f"{where}: expected '<names> | <dispatch>[ | key=value ...]'")
            names, dispatch = fields[0], fields[1]
            if not names or names.startswith(":") or names.endswith(":") or "::" in names or "|" in names:
                fail(f"{where}: bad names {names!r}")
            if dispatch != "pending" and not IDENT.fullmatch(dispatch):
                fail(f"{where}: the dispatch table is 'pending' or a symbol, not {dispatch!r}")
            extra = {}
            for field in fields[2:]:
                key, sep, value = field.partition("=")
                if not sep or key not in ("props", "desc", "cap") or key in extra or not value:
                    fail(f"{where}: bad field {field!r} (props=, desc= or cap=, each once)")
                extra[key] = value
            cap = extra.get("cap")
            if cap is not None:
                if not sections[-1].capable:
                    fail(f"{where}: cap= only in a capable section")
                if not IDENT.fullmatch(cap):
                    fail(f"{where}: bad capability test {cap!r}")
            props = extra.get("props")
            if props is not None and ("provider=" in props or " " in props):
                fail(f"{where}: props= carries the properties after provider=, without blanks")
            sections[-1].rows.append(Row(names, dispatch, props, extra.get("desc"), cap, where))
    if not sections:
        fail(f"{path}: no section")
    return sections


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def table_name(provider, suffix, capable):
    return f"vnr_{provider}_{'capable_' if capable else ''}{suffix}"


def generate(stem, sections):
    op, suffix = OPERATIONS[stem]
    src = f"providers/tables/{stem}.txt"
    banner = f"// Generated by tools/gen_prov_tables.py from {src}: do not edit."
    h = [banner, "//", f"// The dispatch tables behind the rows of operation {op}, in row order, and", "// the tables of each provider.", "#pragma once", "", '#include "prov/algorithm.h"', ""]
    declared = set()
    caps = []
    for s in sections:
        for r in s.rows:
            if r.pending:
                h.append(f"// pending: {r.names}")
            elif r.dispatch in declared:
                h.append(f"// {r.names}: {r.dispatch}, declared above")
            else:
                declared.add(r.dispatch)
                h.append(f"extern const VNR_DISPATCH {r.dispatch}[];")
            if r.cap and r.cap not in caps:
                caps.append(r.cap)
    h.append("")
    for c in caps:
        h.append(f"int {c}(void);")
    if caps:
        h.append("")
    c = [banner, "", f'#include "tables/{stem}.h"', ""]
    for s in sections:
        for p in s.providers:
            name = table_name(p, suffix, s.capable)
            total = len(s.rows)
            kind = "PROV_ALGORITHM_CAPABLE" if s.capable else "VNR_ALGORITHM"
            h.append(f"// {total} rows, the pending ones left out.")
            h.append(f"extern const {kind} {name}[];")
            h.append(f"inline constexpr int {name}_rows = {total};")
            c.append(f"const {kind} {name}[] = {{")
            for r in s.rows:
                if r.pending:
                    c.append(f"    // pending: {r.names}")
                    continue
                desc = quote(r.desc) if r.desc else "nullptr"
                alg = f"{quote(r.names)}, {quote(r.property_definition(p))}, {r.dispatch}, {desc}"
                if s.capable:
                    c.append(f"    {{{{{alg}}}, {r.cap or 'nullptr'}}},")
                else:
                    c.append(f"    {{{alg}}},")
            c.append("    {{nullptr, nullptr, nullptr, nullptr}, nullptr}," if s.capable else "    {nullptr, nullptr, nullptr, nullptr},")
            c.append("};")
            c.append("")
    return "\n".join(h).rstrip("\n") + "\n", "\n".join(c).rstrip("\n") + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", default=os.path.join(ROOT, "providers", "tables"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    found = sorted(f[:-4] for f in os.listdir(args.dir) if f.endswith(".txt"))
    if found != sorted(OPERATIONS):
        fail(f"{args.dir}: expected the table files {', '.join(sorted(OPERATIONS))}")
    stale = []
    for stem in found:
        header, source = generate(stem, parse(os.path.join(args.dir, stem + ".txt")))
        for ext, text in ((".h", header), (".cpp", source)):
            out = os.path.join(args.dir, stem + ext)
            if args.check:
                try:
                    with open(out, encoding="utf-8") as f:
                        current = f.read()
                except FileNotFoundError:
                    current = None
                if current != text:
                    stale.append(out)
            else:
                with open(out, "w", encoding="utf-8") as f:
                    f.write(text)
    if stale:
        fail(f"out of date: {', '.join(stale)}: run tools/gen_prov_tables.py")


if __name__ == "__main__":
    main()

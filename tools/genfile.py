"""Writing or checking a generated source file, shared by the generators."""

import os
import re
import sys


def write_or_check(out, text, check, generator):
    """Writes text to out, or with check fails when out differs from text."""
    if check:
        try:
            with open(out, encoding="utf-8") as f:
                current = f.read()
        except FileNotFoundError:
            current = None
        if current != text:
            sys.exit(f"{out} is out of date: run tools/{os.path.basename(generator)}")
        return
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def table_lines(path, where_name, fail):
    """The lines of a table source that carry rows, as (where, line): comment
    and empty lines skipped; a line with blanks around it or a character
    outside printable ASCII fails, naming the file (as where_name) and line."""
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            where = f"{where_name}:{lineno}"
            if not line.strip() or line.startswith("#"):
                continue
            if line != line.strip():
                fail(f"{where}: no leading or trailing blanks")
            if not all(0x20 <= ord(c) < 0x7F for c in line):
                fail(f"{where}: printable ASCII only")
            yield where, line


ROW = re.compile(r"^(\d+)\s+(\S+)\s*\|\s*(\S+)\s*(?:\|\s*props=(\S+))?")


def check_offered(rows, rows_path, suffix):
    """Each generated dispatch table offered by its row of the component's
    rows file: rows are dicts with symbol, rank, keytype and props (the
    properties after provider=...); a symbol ending in suffix that no row of
    the table names fails too.  Exits with every difference."""
    offered = {}
    with open(rows_path, encoding="utf-8") as f:
        for raw in f:
            m = ROW.match(raw.strip())
            if m:
                offered[m.group(3)] = (int(m.group(1)), m.group(2), m.group(4))
    errors = []
    name = os.path.basename(rows_path)
    for r in rows:
        want = (r["rank"], r["keytype"], r["props"])
        got = offered.pop(r["symbol"], None)
        if got != want:
            errors.append(f"{name}: {r['symbol']}: expected row {want}, found {got}")
    for sym in offered:
        if sym.endswith(suffix):
            errors.append(f"{name}: {sym} is in no row of the table")
    if errors:
        sys.exit("\n".join(errors))

"""Writing or checking a generated source file, shared by the generators."""

import os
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

#!/usr/bin/env python3
"""Reads each file named on standard input with the csv module (tab
delimiter, backslash escape, no quoting) and answers one line a table,
"T <rows>", then one a row, "R <fields> <hex>,<hex>,...", each field's bytes
in hexadecimal."""
import csv
import sys

for line in sys.stdin:
    path = line.rstrip("\n")
    with open(path, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f, delimiter="\t", escapechar="\\", quoting=csv.QUOTE_NONE))
    out = ["T %d" % len(rows)]
    for r in rows:
        out.append("R %d %s" % (len(r), ",".join(x.encode("latin-1").hex() for x in r)))
    sys.stdout.write("\n".join(out) + "\n")

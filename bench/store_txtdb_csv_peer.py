#!/usr/bin/env python3
"""The text-database benchmark's peer: Python's csv module (tab delimiter,
backslash escape, no quoting) doing what the benchmark's TXT_DB row does.

One request a line on standard input, one answer a line on standard output:

    time FILE FIELDS KEYFIELD N  ->  the nanoseconds one run took, averaged
                                     over N runs

A run reads the table's text (read from FILE once, beforehand) into rows,
checks that every row has FIELDS fields, builds a unique index (a dict) on
field KEYFIELD, failing on a repeated key, and looks up every tenth row's
key, failing on a miss.  A usage or input error exits 2."""
import csv
import io
import sys
import time


def fail(msg):
    sys.stderr.write("store_txtdb_csv_peer: %s\n" % msg)
    sys.exit(2)


def run(text, fields, key_field, keys):
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter="\t", escapechar="\\",
                           quoting=csv.QUOTE_NONE))
    index = {}
    for r in rows:
        if len(r) != fields:
            fail("a row of %d fields" % len(r))
        k = r[key_field]
        if k in index:
            fail("key %r repeated" % k)
        index[k] = r
    for k in keys:
        if index.get(k) is None:
            fail("key %r not found" % k)
    return rows


def main():
    for line in sys.stdin:
        f = line.split()
        if len(f) != 5 or f[0] != "time":
            fail("bad request: " + line.strip())
        with open(f[1], newline="", encoding="latin-1") as src:
            text = src.read()
        fields, key_field, n = int(f[2]), int(f[3]), int(f[4])
        rows = run(text, fields, key_field, [])
        keys = [rows[i][key_field] for i in range(0, len(rows), 10)]
        start = time.perf_counter_ns()
        for _ in range(n):
            run(text, fields, key_field, keys)
        print((time.perf_counter_ns() - start) // n, flush=True)


main()

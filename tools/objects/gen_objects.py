#!/usr/bin/env python3
"""Generate the built-in object table and its indexes.

Reads crypto/objects/objects.txt (id, short name, long name, dotted object
identifier or "-", separated by tabs) and writes crypto/objects/obj_dat.inc:
the DER content octets of every identifier in one constant array, the record
table indexed by numeric id, and the three sorted indexes (by content, by
short name, by long name).

  gen_objects.py [--data FILE] [--out FILE]    write the generated file
  gen_objects.py --check [--data F] [--out F]  exit 1 when the file differs

The table's shape is fixed: the assertions below stop the generator when the
data file drifts from it.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_DATA = os.path.join(ROOT, "crypto", "objects", "objects.txt")
DEFAULT_OUT = os.path.join(ROOT, "crypto", "objects", "obj_dat.inc")

NUM_OBJECTS = 1487
HOLES = [118, 124, 350, 511, 772, 774, 775, 1054, 1055]
NUM_NAMED = 1478
NUM_WITH_CONTENT = 1337
NO_CONTENT = (
    "0, 33, 35-36, 38-40, 43, 46, 60-63, 80, 92-94, 97-98, 109-111, 114, "
    "121-123, 166, 181, 393, 404, 645-646, 650-659, 749-750, 760-765, 814, "
    "855, 894, 904-906, 915-918, 946-950, 958-960, 975-976, 1009-1019, 1021, "
    "1036-1053, 1061-1064, 1080-1085, 1126-1130, 1187-1192, 1198-1200, 1203, "
    "1205-1207, 1212-1218, 1285-1289, 1323")
# Records without content that still sit in the content index (length 0,
# sorted first, never matched).
CONTENT_INDEX_EMPTY = [0, 181, 393, 404, 645, 646, 1323]
NUM_CONTENT_INDEX = 1344
# The only keys that occur more than once, with the id a lookup must give.
DUP_CONTENT = {(0x2B,): ([379, 676], 379)}
DUP_NAME = {"NULL": ([393, 404, 1323], 1323)}
# Rows whose identifiers anchor the table.
ANCHORS = {
    1: "1.2.840.113549", 2: "1.2.840.113549.1", 6: "1.2.840.113549.1.1.1",
    13: "2.5.4.3", 64: "1.3.14.3.2.26", 672: "2.16.840.1.101.3.4.2.1",
    408: "1.2.840.10045.2.1", 1034: "1.3.101.110", 1087: "1.3.101.112",
    1159: "1.2.804.2.1.1.1.1.3.1.1.1.1", 379: "1.3", 676: "1.3",
}
LONGEST = (1159, 13)


def fail(msg):
    sys.stderr.write("gen_objects: %s\n" % msg)
    sys.exit(2)


def check(cond, msg):
    if not cond:
        fail(msg)


def parse_ranges(text):
    ids = set()
    for part in text.split(","):
        a = part.strip().split("-")
        if len(a) == 1:
            ids.add(int(a[0]))
        else:
            ids.update(range(int(a[0]), int(a[1]) + 1))
    return ids


def encode_oid(dotted):
    arcs = dotted.split(".")
    check(len(arcs) >= 2, "identifier %r has fewer than two arcs" % dotted)
    for a in arcs:
        check(a.isdigit() and (a == "0" or not a.startswith("0")),
              "bad arc in %r" % dotted)
    nums = [int(a) for a in arcs]
    check(nums[0] <= 2, "first arc of %r above 2" % dotted)
    check(nums[0] == 2 or nums[1] <= 39, "second arc of %r above 39" % dotted)
    subs = [nums[0] * 40 + nums[1]] + nums[2:]
    out = []
    for v in subs:
        groups = [v & 0x7F]
        v >>= 7
        while v:
            groups.append(0x80 | (v & 0x7F))
            v >>= 7
        out.extend(reversed(groups))
    return tuple(out)


def read_data(path):
    rows = []
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            check(len(fields) == 4, "%s:%d: want 4 fields" % (path, lineno))
            nid, sn, ln, dotted = fields
            check(nid.isdigit(), "%s:%d: bad id" % (path, lineno))
            check(sn and ln, "%s:%d: empty name" % (path, lineno))
            for s in (sn, ln):
                check(all(0x20 <= ord(c) < 0x7F for c in s),
                      "%s:%d: name outside printable ASCII" % (path, lineno))
            rows.append((int(nid), sn, ln, None if dotted == "-" else dotted))
    return rows


def bsearch(count, cmp_key_to_index):
    """The library's halving search: first equal element met wins."""
    lo, hi = 0, count
    while lo < hi:
        mid = (lo + hi) // 2
        c = cmp_key_to_index(mid)
        if c < 0:
            hi = mid
        elif c > 0:
            lo = mid + 1
        else:
            return mid
    return None


def cmp(a, b):
    return (a > b) - (a < b)


def build(rows):
    ids = [r[0] for r in rows]
    check(ids == sorted(ids) and len(set(ids)) == len(ids), "ids not ascending")
    check(ids[-1] == NUM_OBJECTS - 1, "last id is not %d" % (NUM_OBJECTS - 1))
    holes = sorted(set(range(NUM_OBJECTS)) - set(ids))
    check(holes == HOLES, "holes are %r" % holes)
    check(len(rows) == NUM_NAMED, "%d named records" % len(rows))
    check(rows[0][:3] == (0, "UNDEF", "undefined"), "record 0 is not UNDEF")

    table = {}
    for nid, sn, ln, dotted in rows:
        content = encode_oid(dotted) if dotted else ()
        table[nid] = (sn, ln, content, dotted)

    without = sorted(n for n in table if not table[n][2])
    check(set(without) == parse_ranges(NO_CONTENT),
          "records without content differ: %r" %
          sorted(set(without) ^ parse_ranges(NO_CONTENT)))
    check(len(without) == NUM_NAMED - NUM_WITH_CONTENT, "%d without content" % len(without))
    with_content = [n for n in ids if table[n][2]]
    check(len(with_content) == NUM_WITH_CONTENT, "%d with content" % len(with_content))
    for nid, dotted in ANCHORS.items():
        check(table[nid][3] == dotted, "id %d is not %s" % (nid, dotted))
    longest = max(len(table[n][2]) for n in ids)
    check(longest == LONGEST[1] and len(table[LONGEST[0]][2]) == longest,
          "longest content is %d octets" % longest)
    for root in (181, 645, 646):
        check(not table[root][2], "root arc %d has content" % root)
    for nid in DUP_NAME["NULL"][0]:
        check(table[nid][:2] == ("NULL", "NULL") and not table[nid][2],
              "id %d is not a NULL record" % nid)

    # Duplicate keys: only the ones the table is known to have.
    seen = {}
    for n in with_content:
        seen.setdefault(table[n][2], []).append(n)
    dups = {k: v for k, v in seen.items() if len(v) > 1}
    check(dups == {k: v[0] for k, v in DUP_CONTENT.items()},
          "duplicate contents: %r" % dups)
    for col in (0, 1):
        names = {}
        for n in ids:
            names.setdefault(table[n][col], []).append(n)
        dn = {k: v for k, v in names.items() if len(v) > 1}
        check(dn == {k: v[0] for k, v in DUP_NAME.items()},
              "duplicate names in column %d: %r" % (col, dn))

    # Indexes.  Equal keys keep id order (a stable sort of the id list).
    def ckey(n):
        c = table[n][2]
        return (len(c), c)
    content_index = sorted(with_content + CONTENT_INDEX_EMPTY, key=ckey)
    check(len(content_index) == NUM_CONTENT_INDEX,
          "content index holds %d" % len(content_index))
    sn_index = sorted(ids, key=lambda n: table[n][0].encode())
    ln_index = sorted(ids, key=lambda n: table[n][1].encode())
    check(len(sn_index) == NUM_NAMED and len(ln_index) == NUM_NAMED,
          "name index sizes")

    # Every key must be found by the library's search, and the duplicate
    # keys must give the ids that callers rely on.
    for n in with_content:
        k = ckey(n)
        pos = bsearch(len(content_index), lambda i: cmp(k, ckey(content_index[i])))
        check(pos is not None, "content of %d not found" % n)
        got = content_index[pos]
        want = DUP_CONTENT.get(table[n][2], (None, n))[1]
        check(got == want, "content of %d finds %d" % (n, got))
    for col, index in ((0, sn_index), (1, ln_index)):
        for n in ids:
            k = table[n][col].encode()
            pos = bsearch(len(index), lambda i: cmp(k, table[index[i]][col].encode()))
            check(pos is not None, "name of %d not found" % n)
            want = DUP_NAME.get(table[n][col], (None, n))[1]
            check(index[pos] == want, "name %r finds %d" % (table[n][col], index[pos]))
    return table, content_index, sn_index, ln_index


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit(table, content_index, sn_index, ln_index):
    out = []
    w = out.append
    w("// Generated by tools/objects/gen_objects.py from objects.txt; do not edit.")
    w("// clang-format off")
    w("")
    offsets = {}
    data = []
    for n in sorted(table):
        c = table[n][2]
        if c:
            offsets[n] = len(data)
            data.extend(c)
    w("static constexpr int32_t kObjNumNids = %d;" % NUM_OBJECTS)
    w("static constexpr size_t kObjContentIndexSize = %d;" % len(content_index))
    w("static constexpr size_t kObjNameIndexSize = %d;" % len(sn_index))
    w("")
    w("static constexpr unsigned char obj_content[%d] = {" % len(data))
    for n in sorted(offsets):
        c = table[n][2]
        w("    %s /* [%d] %s */" % (",".join("0x%02X" % b for b in c) + ",",
                                     offsets[n], table[n][3]))
    w("};")
    w("")
    w("static constexpr ASN1_OBJECT obj_nid_table[kObjNumNids] = {")
    for n in range(NUM_OBJECTS):
        if n not in table:
            w("    {nullptr, nullptr, 0, 0, nullptr, 0}, /* %d: hole */" % n)
            continue
        sn, ln, c, _ = table[n]
        data_ref = "&obj_content[%d]" % offsets[n] if c else "nullptr"
        w("    {%s, %s, %d, %d, %s, 0}," % (c_string(sn), c_string(ln), n, len(c), data_ref))
    w("};")
    for name, index, what in (
            ("obj_content_index", content_index, "content length, then content octets"),
            ("obj_sn_index", sn_index, "short name, byte by byte"),
            ("obj_ln_index", ln_index, "long name, byte by byte")):
        w("")
        w("// Ids sorted by %s." % what)
        w("static constexpr int32_t %s[%d] = {" % (name, len(index)))
        for i in range(0, len(index), 12):
            w("    " + " ".join("%d," % n for n in index[i:i + 12]))
        w("};")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=DEFAULT_DATA)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true",
                    help="compare with the existing output instead of writing")
    args = ap.parse_args()
    text = emit(*build(read_data(args.data)))
    if args.check:
        try:
            with open(args.out, encoding="ascii") as f:
                old = f.read()
        except OSError as e:
            fail("cannot read %s: %s" % (args.out, e))
        if old != text:
            sys.stderr.write("gen_objects: %s is out of date; rerun "
                             "tools/objects/gen_objects.py\n" % args.out)
            return 1
        print("gen_objects: %s is up to date" % args.out)
        return 0
    with open(args.out, "w", encoding="ascii") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

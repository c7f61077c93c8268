#!/usr/bin/env python3
"""Cross-check the object identifiers of objects.txt with dumpasn1's list.

dumpasn1 (Debian package "dumpasn1") installs a configuration file with some
2,500 object identifiers and their names.  For every row of objects.txt that
has an identifier, the names of the row (short and long, compared without
case and without punctuation) are looked up among dumpasn1's descriptions;
where dumpasn1 knows such a name, the row's identifier must be one of the
identifiers dumpasn1 gives for it.  A few names are used by two different
registrations; those rows are listed in HOMONYMS with the reason.

  check_dumpasn1.py [--data FILE] [--cfg FILE]

Exit status: 0 all agree, 1 a disagreement, 77 dumpasn1's file is missing
(the test is skipped; install the "dumpasn1" package).
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_DATA = os.path.join(ROOT, "crypto", "objects", "objects.txt")
CFG_PLACES = ["/etc/dumpasn1/dumpasn1.cfg", "/usr/share/dumpasn1/dumpasn1.cfg",
              "/usr/local/etc/dumpasn1.cfg"]
SKIP = 77

# Rows whose name dumpasn1 gives to another registration.
HOMONYMS = {
    1: "dumpasn1's 'rsadsi' is the SET vendor arc 2.23.42.9.4",
    57: "dumpasn1's 'Netscape' is the SET vendor arc 2.23.42.9.17",
    95: "MDC-2 under the X.500 algorithms arc 2.5.8.3 (beside mdc2WithRSA "
        "2.5.8.3.100); dumpasn1 has only the OIW arc 1.3.14.3.2.19",
    102: "RFC 1274 uniqueIdentifier (pilot attribute 44); dumpasn1 means "
         "X.520's, which is x500UniqueIdentifier here",
    376: "OIW algorithm arc; dumpasn1 lists other arcs named 'algorithm'",
    382: "Internet directory arc 1.3.6.1.1; dumpasn1 lists other 'directory' arcs",
    395: "clearance under selected-attribute-types (RFC 3281); dumpasn1 has "
         "the X.520 arc 2.5.4.55",
    434: "the data arc 0.9; dumpasn1's 'data' is the PKCS #7 content type",
    447: "pilot object class 'document'; dumpasn1's is the TeleTrusT arc",
    778: "SEED OFB: KISA gives 1.2.410.200004.1.6 (libgcrypt agrees); dumpasn1 "
         "swaps the OFB and CFB names",
    779: "SEED CFB: KISA gives 1.2.410.200004.1.5 (libgcrypt agrees); dumpasn1 "
         "swaps the OFB and CFB names",
}


def norm(name):
    return re.sub(r"[^a-z0-9]", "", name.lower())


def read_cfg(path):
    names = {}
    oid = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("OID ="):
                oid = ".".join(line[5:].split())
            elif oid and line.startswith("Description ="):
                desc = line[len("Description ="):].strip()
                keys = {norm(desc)}
                m = re.match(r"^(\S+)\s*\(", desc)
                if m:
                    keys.add(norm(m.group(1)))
                for k in keys:
                    if k:
                        names.setdefault(k, set()).add(oid)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=DEFAULT_DATA)
    ap.add_argument("--cfg")
    args = ap.parse_args()
    cfg = args.cfg or next((p for p in CFG_PLACES if os.path.exists(p)), None)
    if not cfg or not os.path.exists(cfg):
        print("check_dumpasn1: dumpasn1.cfg not found; install the Debian "
              "package 'dumpasn1' to run this check (skipped)")
        return SKIP
    names = read_cfg(cfg)
    agree = bad = 0
    with open(args.data, encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            nid, sn, ln, dotted = line.rstrip("\n").split("\t")
            if dotted == "-":
                continue
            known = names.get(norm(sn), set()) | names.get(norm(ln), set())
            if not known:
                continue
            if dotted in known:
                agree += 1
                if int(nid) in HOMONYMS:
                    print("check_dumpasn1: id %s now agrees; drop it from "
                          "HOMONYMS" % nid)
                    bad += 1
            elif int(nid) in HOMONYMS:
                agree += 1
            else:
                bad += 1
                print("check_dumpasn1: id %s (%s / %s) is %s; dumpasn1 has %s"
                      % (nid, sn, ln, dotted, ", ".join(sorted(known))))
    print("check_dumpasn1: %d identifiers checked against %s, %d disagree"
          % (agree + bad, cfg, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

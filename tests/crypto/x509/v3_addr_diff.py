#!/usr/bin/env python3
"""Checks canonized RFC 3779 sets against Python's ipaddress module and
integer sets.  Each input line is

    IP <4|6> ; <entries given> ; <entries canonized, or FAIL>
    AS ; <entries given> ; <entries canonized, or FAIL>

where an IP entry is a prefix "a/n" or a range "a-b" and an AS entry a
number or a range "a-b".  Canonization must fail exactly when the given
entries overlap; otherwise its entries must be sorted, neither overlapping
nor adjacent, cover exactly the given addresses, and each must be a prefix
exactly when summarize_address_range makes one network of it.  Prints one
line per disagreement and "checked N" at the end; exits 1 on any."""

import ipaddress
import sys


def ip_bounds(entry):
    if "/" in entry:
        net = ipaddress.ip_network(entry, strict=True)
        return int(net.network_address), int(net.broadcast_address), True
    lo, hi = entry.split("-")
    return int(ipaddress.ip_address(lo)), int(ipaddress.ip_address(hi)), False


def as_bounds(entry):
    if "-" in entry:
        lo, hi = entry.split("-")
        return int(lo), int(hi), False
    return int(entry), int(entry), True


def merged(intervals):
    out = []
    for lo, hi in sorted(intervals):
        if out and lo <= out[-1][1] + 1:
            out[-1][1] = max(out[-1][1], hi)
        else:
            out.append([lo, hi])
    return [tuple(x) for x in out]


def overlaps(intervals):
    s = sorted(intervals)
    return any(s[i + 1][0] <= s[i][1] for i in range(len(s) - 1))


def check(line):
    fields = [f.strip() for f in line.split(";")]
    kind = fields[0].split()
    given, got = fields[1].split(), fields[2].split()
    if kind[0] == "IP":
        version = int(kind[1])
        cls = ipaddress.IPv4Address if version == 4 else ipaddress.IPv6Address
        bounds = ip_bounds
    else:
        bounds = as_bounds
    gin = [bounds(e)[:2] for e in given]
    if got == ["FAIL"]:
        return None if overlaps(gin) else "canonization failed without an overlap"
    if overlaps(gin):
        return "overlapping entries were accepted"
    gout = [bounds(e) for e in got]
    for i in range(len(gout) - 1):
        if gout[i + 1][0] <= gout[i][1] + 1:
            return "entries %s and %s overlap, touch or are out of order" % (got[i], got[i + 1])
    if merged([b[:2] for b in gout]) != merged(gin):
        return "covers other addresses than given"
    if kind[0] == "IP":
        for e, (lo, hi, is_prefix) in zip(got, gout):
            nets = list(ipaddress.summarize_address_range(cls(lo), cls(hi)))
            if (len(nets) == 1) != is_prefix:
                return "%s: summarize_address_range gives %s" % (e, [str(n) for n in nets])
            if is_prefix and str(nets[0]) != str(ipaddress.ip_network(e)):
                return "%s is not %s" % (e, nets[0])
    return None


def main():
    bad = 0
    n = 0
    with open(sys.argv[1]) as f:
        for line in f:
            if not line.strip():
                continue
            n += 1
            why = check(line)
            if why:
                bad += 1
                if bad <= 20:
                    print("%s: %s" % (why, line.strip()))
    print("checked %d, %d differ" % (n, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()

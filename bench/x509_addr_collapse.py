#!/usr/bin/env python3
"""The peer of bench/x509_addr_bench.cpp: reads IPv4 prefixes, one a line,
from the file named first, and prints the nanoseconds one
ipaddress.collapse_addresses of all of them takes (the fastest of the
repetitions named second), the networks made once beforehand."""

import ipaddress
import sys
import time


def main():
    with open(sys.argv[1]) as f:
        nets = [ipaddress.IPv4Network(line.strip()) for line in f if line.strip()]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    best = None
    for _ in range(reps):
        t0 = time.perf_counter_ns()
        out = list(ipaddress.collapse_addresses(nets))
        t = time.perf_counter_ns() - t0
        best = t if best is None or t < best else best
    assert out
    print(best)


if __name__ == "__main__":
    main()

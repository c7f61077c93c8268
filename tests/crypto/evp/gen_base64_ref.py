#!/usr/bin/env python3
"""Writes the reference text of coreutils' `base64 -w 64` for pseudo-random
data of every length 0 to 1000: one line per length, "length:hex:text" with
the text's newlines written as '|'."""
import random
import subprocess
import sys

rng = random.Random(4648)
with open(sys.argv[1], "w") as out:
    for n in range(1001):
        data = bytes(rng.getrandbits(8) for _ in range(n))
        text = subprocess.run(["base64", "-w", "64"], input=data, capture_output=True, check=True).stdout
        out.write("%d:%s:%s\n" % (n, data.hex(), text.decode("ascii").replace("\n", "|")))

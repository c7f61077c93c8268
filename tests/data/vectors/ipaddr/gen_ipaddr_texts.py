#!/usr/bin/env python3
"""Writes ipaddr_python.txt: 10,000 address texts, generated with a fixed
seed, each with the verdict and bytes of Python's ipaddress module.

Line format: the text as hexadecimal bytes (the texts hold blanks and
punctuation), a tab, then the packed address in hexadecimal or "-" when
ipaddress.ip_address refuses the text.  Run with Python 3.11:

    python3 gen_ipaddr_texts.py > ipaddr_python.txt
"""
import ipaddress
import random

rng = random.Random(20270103)


def octet():
    r = rng.random()
    if r < 0.08:
        return rng.choice(["256", "999", "00", "01", "007", "1000", "", "-1", "+1", " 1", "0x1"])
    if r < 0.15:
        return rng.choice(["0", "255", "10", "100", "199", "250"])
    return str(rng.randrange(256))


def ipv4():
    parts = [octet() for _ in range(4)]
    r = rng.random()
    if r < 0.05:
        parts = parts[: rng.randrange(1, 4)]
    elif r < 0.08:
        parts.append(octet())
    text = ".".join(parts)
    r = rng.random()
    if r < 0.03:
        text += rng.choice([".", " ", "\t", "x", "/8"])
    elif r < 0.05:
        text = rng.choice([" ", ".", "a"]) + text
    return text


def group():
    r = rng.random()
    if r < 0.06:
        return rng.choice(["12345", "g", "0x1", "-1", " 1", "fffff", "00000"])
    n = rng.randrange(1, 5)
    digits = "0123456789abcdefABCDEF"
    return "".join(rng.choice(digits) for _ in range(n))


def ipv6():
    n = rng.randrange(0, 10)
    groups = [group() for _ in range(n)]
    if rng.random() < 0.25 and n <= 6:
        groups.append(ipv4())
    text = ":".join(groups)
    r = rng.random()
    if r < 0.55:
        # A "::" at a random place (possibly more than one, or ":::").
        pos = rng.randrange(0, len(groups) + 1)
        gap = rng.choice(["::"] * 8 + [":::", ":"])
        left = ":".join(groups[:pos])
        right = ":".join(groups[pos:])
        text = left + gap + right
        if rng.random() < 0.05:
            text = text.replace("::", "::" + group() + "::", 1) if "::" in text else text
    r = rng.random()
    if r < 0.04:
        text = rng.choice([":", " "]) + text
    elif r < 0.08:
        text += rng.choice([":", " ", "%eth0", "%1", "/64"])
    return text


def main():
    fixed = ["::", "::1", "1::", "1::2", ":", ":::", "::ffff:1.2.3.4", "1.2.3.4", "0.0.0.0",
             "255.255.255.255", "01.2.3.4", "1.2.3", "", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9",
             "fe80::1%eth0", "::1.2.3.4", "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4"]
    texts = list(fixed)
    while len(texts) < 10000:
        texts.append(ipv4() if rng.random() < 0.4 else ipv6())
    for t in texts:
        try:
            packed = ipaddress.ip_address(t).packed.hex()
        except ValueError:
            packed = "-"
        print(t.encode().hex() + "\t" + packed)


main()

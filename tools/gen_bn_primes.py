#!/usr/bin/env python3
"""Generates crypto/bn/bn_modp.inc: the MODP group primes of RFC 2409 and
RFC 3526 and the FFDHE group primes of RFC 7919 as hexadecimal text, each
from its defining formula, and the p, g and q of the three groups of
RFC 5114 section 2 as the RFC gives them

    MODP:  p = 2^n - 2^(n-64) - 1 + 2^64 * (floor(2^(n-130) * pi) + c)
    FFDHE: p = 2^n - 2^(n-64) - 1 + 2^64 * (floor(2^(n-130) * e) + c)

with pi computed by Machin's formula and e by its factorial series, and
each checked to be a safe prime (p and (p - 1) / 2 pass Miller-Rabin
rounds) before it is written; of the RFC 5114 groups, p and q must pass
them, q divide p - 1 and g^q be 1 modulo p with 1 < g < p - 1.  --check compares the file with what would
be written and fails when it is stale.

  gen_bn_primes.py [--out FILE] [--check]
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Bit length -> the constant c of each RFC's group definition.
GROUPS = [
    ("rfc2409_768", 768, 149686),
    ("rfc2409_1024", 1024, 129093),
    ("rfc3526_1536", 1536, 741804),
    ("rfc3526_2048", 2048, 124476),
    ("rfc3526_3072", 3072, 1690314),
    ("rfc3526_4096", 4096, 240904),
    ("rfc3526_6144", 6144, 929484),
    ("rfc3526_8192", 8192, 4743158),
]

# The FFDHE groups of RFC 7919 (section A.1 to A.5): bit length -> c.
FFDHE_GROUPS = [
    ("ffdhe2048", 2048, 560316),
    ("ffdhe3072", 3072, 2625351),
    ("ffdhe4096", 4096, 5736041),
    ("ffdhe6144", 6144, 15705020),
    ("ffdhe8192", 8192, 10965728),
]


# The groups of RFC 5114 sections 2.1 to 2.3, which no formula defines:
# name -> p, g and q as the RFC prints them (checked below: p and q prime,
# q dividing p - 1, g of order q).
RFC5114_GROUPS = [
    ("rfc5114_1024_160",
     ("B10B8F96A080E01DDE92DE5EAE5D54EC52C99FBCFB06A3C69A6A9DCA52D23B61"
      "6073E28675A23D189838EF1E2EE652C013ECB4AEA906112324975C3CD49B83BF"
      "ACCBDD7D90C4BD7098488E9C219A73724EFFD6FAE5644738FAA31A4FF55BCCC0"
      "A151AF5F0DC8B4BD45BF37DF365C1A65E68CFDA76D4DA708DF1FB2BC2E4A4371"),
     ("A4D1CBD5C3FD34126765A442EFB99905F8104DD258AC507FD6406CFF14266D31"
      "266FEA1E5C41564B777E690F5504F213160217B4B01B886A5E91547F9E2749F4"
      "D7FBD7D3B9A92EE1909D0D2263F80A76A6A24C087A091F531DBF0A0169B6A28A"
      "D662A4D18E73AFA32D779D5918D08BC8858F4DCEF97C2A24855E6EEB22B3B2E5"),
     ("F518AA8781A8DF278ABA4E7D64B7CB9D49462353")),
    ("rfc5114_2048_224",
     ("AD107E1E9123A9D0D660FAA79559C51FA20D64E5683B9FD1B54B1597B61D0A75"
      "E6FA141DF95A56DBAF9A3C407BA1DF15EB3D688A309C180E1DE6B85A1274A0A6"
      "6D3F8152AD6AC2129037C9EDEFDA4DF8D91E8FEF55B7394B7AD5B7D0B6C12207"
      "C9F98D11ED34DBF6C6BA0B2C8BBC27BE6A00E0A0B9C49708B3BF8A3170918836"
      "81286130BC8985DB1602E714415D9330278273C7DE31EFDC7310F7121FD5A074"
      "15987D9ADC0A486DCDF93ACC44328387315D75E198C641A480CD86A1B9E587E8"
      "BE60E69CC928B2B9C52172E413042E9B23F10B0E16E79763C9B53DCF4BA80A29"
      "E3FB73C16B8E75B97EF363E2FFA31F71CF9DE5384E71B81C0AC4DFFE0C10E64F"),
     ("AC4032EF4F2D9AE39DF30B5C8FFDAC506CDEBE7B89998CAF74866A08CFE4FFE3"
      "A6824A4E10B9A6F0DD921F01A70C4AFAAB739D7700C29F52C57DB17C620A8652"
      "BE5E9001A8D66AD7C17669101999024AF4D027275AC1348BB8A762D0521BC98A"
      "E247150422EA1ED409939D54DA7460CDB5F6C6B250717CBEF180EB34118E98D1"
      "19529A45D6F834566E3025E316A330EFBB77A86F0C1AB15B051AE3D428C8F8AC"
      "B70A8137150B8EEB10E183EDD19963DDD9E263E4770589EF6AA21E7F5F2FF381"
      "B539CCE3409D13CD566AFBB48D6C019181E1BCFE94B30269EDFE72FE9B6AA4BD"
      "7B5A0F1C71CFFF4C19C418E1F6EC017981BC087F2A7065B384B890D3191F2BFA"),
     ("801C0D34C58D93FE997177101F80535A4738CEBCBF389A99B36371EB")),
    ("rfc5114_2048_256",
     ("87A8E61DB4B6663CFFBBD19C651959998CEEF608660DD0F25D2CEED4435E3B00"
      "E00DF8F1D61957D4FAF7DF4561B2AA3016C3D91134096FAA3BF4296D830E9A7C"
      "209E0C6497517ABD5A8A9D306BCF67ED91F9E6725B4758C022E0B1EF4275BF7B"
      "6C5BFC11D45F9088B941F54EB1E59BB8BC39A0BF12307F5C4FDB70C581B23F76"
      "B63ACAE1CAA6B7902D52526735488A0EF13C6D9A51BFA4AB3AD8347796524D8E"
      "F6A167B5A41825D967E144E5140564251CCACB83E6B486F6B3CA3F7971506026"
      "C0B857F689962856DED4010ABD0BE621C3A3960A54E710C375F26375D7014103"
      "A4B54330C198AF126116D2276E11715F693877FAD7EF09CADB094AE91E1A1597"),
     ("3FB32C9B73134D0B2E77506660EDBD484CA7B18F21EF205407F4793A1A0BA125"
      "10DBC15077BE463FFF4FED4AAC0BB555BE3A6C1B0C6B47B1BC3773BF7E8C6F62"
      "901228F8C28CBB18A55AE31341000A650196F931C77A57F2DDF463E5E9EC144B"
      "777DE62AAAB8A8628AC376D282D6ED3864E67982428EBC831D14348F6F2F9193"
      "B5045AF2767164E1DFC967C1FB3F2E55A4BD1BFFE83B9C80D052B985D182EA0A"
      "DB2A3B7313D3FE14C8484B1E052588B9B7D2BBD2DF016199ECD06E1557CD0915"
      "B3353BBB64E0EC377FD028370DF92B52C7891428CDC67EB6184B523D1DB246C3"
      "2F63078490F00EF8D647D148D47954515E2327CFEF98C582664B4C0F6CC41659"),
     ("8CF83642A709A097B447997640129DA299B1A47D1EB3750BA308B0FE64F5FBD3")),
]


def pi_times_2_to(bits):
    guard = 64
    one = 1 << (bits + guard)

    def atan_inv(x):
        total = term = one // x
        x2, n, sign = x * x, 1, -1
        while term:
            term //= x2
            total += sign * (term // (2 * n + 1))
            sign, n = -sign, n + 1
        return total

    return (16 * atan_inv(5) - 4 * atan_inv(239)) >> guard


def e_times_2_to(bits):
    guard = 64
    one = 1 << (bits + guard)
    total, term, k = 0, one, 0
    while term:
        total += term
        k += 1
        term //= k
    return total >> guard


def probable_prime(n, rounds=16):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    rnd = random.Random(n & 0xFFFFFFFF)
    for _ in range(rounds):
        x = pow(rnd.randrange(2, n - 2), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "crypto", "bn", "bn_modp.inc"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    pi = pi_times_2_to(8192)
    e = e_times_2_to(8192)
    out = ["// Generated by tools/gen_bn_primes.py: do not edit.",
           "// The MODP group primes of RFC 2409 and RFC 3526 and the FFDHE group",
           "// primes of RFC 7919, most significant digit first."]
    rows = [(name, n, c, pi) for name, n, c in GROUPS] + [(name, n, c, e) for name, n, c in FFDHE_GROUPS]
    for name, n, c, const in rows:
        p = 2**n - 2**(n - 64) - 1 + 2**64 * ((const >> (8192 - (n - 130))) + c)
        if not (probable_prime(p) and probable_prime((p - 1) // 2)):
            sys.exit(f"gen_bn_primes: the {n}-bit group is not a safe prime")
        text = "%X" % p
        out.append(f"constexpr char k_{name}[] =")
        for i in range(0, len(text), 64):
            out.append(f'    "{text[i:i + 64]}"')
        out[-1] += ";"
    out += ["// The p, g and q of the groups of RFC 5114 sections 2.1, 2.2 and 2.3."]
    for name, p_hex, g_hex, q_hex in RFC5114_GROUPS:
        p, g, q = int(p_hex, 16), int(g_hex, 16), int(q_hex, 16)
        if not (probable_prime(p) and probable_prime(q) and (p - 1) % q == 0 and 1 < g < p - 1
                and pow(g, q, p) == 1):
            sys.exit(f"gen_bn_primes: the group {name} fails its checks")
        for part, value in (("p", p), ("g", g), ("q", q)):
            text = "%X" % value
            out.append(f"constexpr char k_{name}_{part}[] =")
            for i in range(0, len(text), 64):
                out.append(f'    "{text[i:i + 64]}"')
            out[-1] += ";"
    text = "\n".join(out) + "\n"
    if args.check:
        with open(args.out, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"gen_bn_primes: {args.out} is stale; run tools/gen_bn_primes.py")
        return
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

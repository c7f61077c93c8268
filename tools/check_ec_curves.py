#!/usr/bin/env python3
"""Verifies the built-in curves of crypto/ec/curves.txt.

For every curve with its own record:
  - the field: p prime (prime field), or the reduction polynomial
    irreducible by Rabin's test (characteristic two, m the degree);
  - a, b, x and y reduced in the field; the curve not singular
    (4a^3 + 27b^2 != 0 mod p; b != 0 over GF(2^m));
  - the generator on the curve, the order n prime, n * G = infinity (for
    the two Oakley curves, whose n is composite, see COMPOSITE_ORDERS);
  - the cofactor h = round((q + 1) / n), within the Hasse bound
    |q + 1 - h n| <= 2 sqrt(q);
  - the parameter length L = the larger byte length of the field value and n;
  - for a Koblitz curve (a in {0, 1}, b = 1 over GF(2^m)) the exact group
    order from the Frobenius trace: h n = 2^m + 1 - V_m (SEC 2, 3.1;
    FIPS 186-4, D.1.3);
  - for a seeded curve, the coefficient derived from the seed: r from SHA-1
    of the seed with r b^2 = a^3 mod p (ANSI X9.62 A.3.3.1, SEC 1 3.1.1.1),
    or b itself from SHA-1 of the seed over GF(2^m) (ANSI X9.62 A.3.3.2,
    SEC 1 3.1.2.1), in a Gaussian normal basis for the NIST curves
    (NORMAL_BASIS_SEEDS);
  - for a brainpool twisted curve, the isomorphism of RFC 5639 section 3
    with its r1 curve: the same p and n, a = a_r1 Z^4 = -3, b = b_r1 Z^6,
    G = (x_r1 Z^2, y_r1 Z^3) with the published Z;
  - published points that must lie on the curve (Wycheproof, Botan).
For a "same" row: the row it names is of the same field and cofactor.

Pure Python integers throughout, with SHA-1 (FIPS 180-4) written out here.

  check_ec_curves.py           check every curve, print one line a curve
  check_ec_curves.py NAME...   check only the curves named
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_ec_curves import PRIME_FIELD, SRC, read  # noqa: E402

# RFC 5639 section 3: Z of each twisted curve, which maps it onto its r1
# curve.
TWISTS = {
    "brainpoolP160t1": ("brainpoolP160r1", 0x24DBFF5DEC9B986BBFE5295A29BFBAE45E0F5D0B),
    "brainpoolP192t1": ("brainpoolP192r1", 0x1B6F5CC8DB4DC7AF19458A9CB80DC2295E5EB9C3732104CB),
    "brainpoolP224t1": ("brainpoolP224r1", 0x2DF271E14427A346910CF7A2E6CFA7B3F484E5C2CCE1C8B730E28B3F),
    "brainpoolP256t1": ("brainpoolP256r1", 0x3E2D4BD9597B58639AE7AA669CAB9837CF5CF20A2C852D10F655668DFC150EF0),
    "brainpoolP320t1": ("brainpoolP320r1",
                        0x15F75CAF668077F7E85B42EB01F0A81FF56ECD6191D55CB82B7D861458A18FEFC3E5AB7496F3C7B1),
    "brainpoolP384t1": ("brainpoolP384r1",
                        0x41DFE8DD399331F7166A66076734A89CD0D2BCDB7D068E44E1F378F41ECBAE97D2D63DBC87BCCDDCCC5DA39E8589291C),
    "brainpoolP512t1": ("brainpoolP512r1",
                        0x12EE58E6764838B69782136F0F2D3BA06E27695716054092E60A80BEDB212B64E585D90BCE13761F85C3F1D2A64E3BE8FEA2220F01EBA5EEB0F35DBD29D922AB),
}

# Published points that must lie on their curves: (x, y), or (x, y, d, s)
# for an ECDH vector whose shared x-coordinate s is that of d * (x, y).
VECTOR_POINTS = {
    # Wycheproof ecdh_sect283k1_test.json, tcIds 1 and 3.
    "sect283k1": [
        (0x01EEF8BEA17E53E591BEAC95C110187F6D7C27A40D202AC73064B4CA054AA1F51608DDD5,
         0x042E4525C94F62A1DDAE8097C365FC8C9FBECA85FEEA1C2713F015BD5F584A89B9E13720,
         0x013826BF5645617BFBBB162685D0F52F70FCD35E660CB19E70DE811999EF28C97A9D4934,
         0x05CA68E2B421013F6083D598DF151560A45D4EC2EA3FC69ED5383653EA2397A5A627F586),
        (0x07AC7B0DD4FF55364660E60D668334D0197F46503B68594A93B9B296CAB02243E1C8E48C,
         0x0134FA4FB82A61E885F0FFDED9B42E7982F1CF47A9547F9501099761EF135F219FD00812,
         3, 0x0352D39A090D970E8FD6D9FEFC3B9ED9EFA00048D357BC190A1DF1B964D5A5A11922E8BD),
    ],
    # Botan pubkey/ecc_explicit_curve.vec, the first brainpool256t1 key.
    "brainpoolP256t1": [(0x3398E38269601DBADCC70F2B3EE6D77ACC16A31EA0B4CF80A073587551A1D087,
                         0x29C849FF3E6D6C67435D67F9495BFB27EB172C495D61002369BBE8D0A59D4726)],
}


# RFC 2409 sections 6.3 and 6.4 give the order of the whole curve; the
# table's n is that over the cofactor, and not prime (4 r and 2 r, r prime):
# checked instead are n G = infinity, r dividing the order of G, and h n the
# published order, the one multiple of r in the Hasse interval.
COMPOSITE_ORDERS = {
    "Oakley-EC2N-3": 0x0800000000000000000057DB5698537193AEF944,
    "Oakley-EC2N-4": 0x01FFFFFFFFFFFFFFFFFFFFFFDBF2F889B73E484175F94EBC,
}

# The NIST pseudo-random binary curves took b from the seed in a Gaussian
# normal basis of type T (FIPS 186-4, D.1.3; ANSI X9.62 A.3.3.2 over a
# normal basis): the bits W are b's coordinates (w_0 leftmost, the
# coefficient of the normal element).  The check is that the element
# sum w_i beta^(2^i), computed among the Gauss periods of GF(2)[x]/(x^p - 1)
# with p = m T + 1, is a root of b's minimal polynomial: a conjugate of b,
# which a wrong seed misses but with probability about m 2^-m.
NORMAL_BASIS_SEEDS = {"sect233r1": 2, "sect283r1": 6, "sect409r1": 4, "sect571r1": 10}

# The first primes, the fixed Miller-Rabin bases.
SMALL_PRIMES = [q for q in range(2, 400) if all(q % d for d in range(2, int(q ** 0.5) + 1))]


# --- SHA-1 (FIPS 180-4, 6.1) -------------------------------------------------

def sha1(data):
    def rol(v, s):
        return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF

    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    msg = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + (8 * len(data)).to_bytes(8, "big")
    for off in range(0, len(msg), 64):
        w = [int.from_bytes(msg[off + 4 * i:off + 4 * i + 4], "big") for i in range(16)]
        for i in range(16, 80):
            w.append(rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1))
        a, b, c, d, e = h
        for i in range(80):
            if i < 20:
                f, k = (b & c) | (~b & d), 0x5A827999
            elif i < 40:
                f, k = b ^ c ^ d, 0x6ED9EBA1
            elif i < 60:
                f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else:
                f, k = b ^ c ^ d, 0xCA62C1D6
            a, b, c, d, e = (rol(a, 5) + f + e + k + w[i]) & 0xFFFFFFFF, a, rol(b, 30), c, d
        h = [(x + y) & 0xFFFFFFFF for x, y in zip(h, (a, b, c, d, e))]
    return b"".join(x.to_bytes(4, "big") for x in h)


def seed_bits(seed, t, clear_top):
    """The t-bit string W0 || W1 || ... || Ws of ANSI X9.62 A.3.3 from the
    seed, as an integer: W0 the rightmost h = t - 160 s bits of SHA-1(seed)
    (its leftmost bit cleared for a prime field), Wi = SHA-1((seed + i) mod
    2^g), s = floor((t - 1) / 160)."""
    g = 8 * len(seed)
    s = (t - 1) // 160
    h = t - 160 * s
    w = int.from_bytes(sha1(seed), "big") & ((1 << h) - 1)
    if clear_top:
        w &= ~(1 << (h - 1))
    base = int.from_bytes(seed, "big")
    for i in range(1, s + 1):
        w = (w << 160) | int.from_bytes(sha1(((base + i) % (1 << g)).to_bytes(len(seed), "big")), "big")
    return w


# --- integers ---------------------------------------------------------------

def is_prime(n):
    """Miller-Rabin with the fixed bases SMALL_PRIMES (an error below 4^-78
    for any composite)."""
    if n < 2:
        return False
    for q in SMALL_PRIMES:
        if n % q == 0:
            return n == q
    d, r = n - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    for base in SMALL_PRIMES:
        x = pow(base, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def prime_factors(m):
    out, q = [], 2
    while q * q <= m:
        if m % q == 0:
            out.append(q)
            while m % q == 0:
                m //= q
        q += 1
    if m > 1:
        out.append(m)
    return out


# --- prime-field curves ------------------------------------------------------

def fp_add(P, Q, a, p):
    (x1, y1), (x2, y2) = P, Q
    if x1 == x2:
        if (y1 + y2) % p == 0:
            return None
        lam = (3 * x1 * x1 + a) * pow(2 * y1, -1, p) % p
    else:
        lam = (y2 - y1) * pow(x2 - x1, -1, p) % p
    x3 = (lam * lam - x1 - x2) % p
    return x3, (lam * (x1 - x3) - y1) % p


def scalar_mul(k, P, add):
    """k P by double-and-add, add(P, Q) the curve's addition of two finite
    points (None is the point at infinity)."""
    R = None
    for bit in bin(k)[2:]:
        R = None if R is None else add(R, R)
        if bit == "1":
            R = P if R is None else add(R, P)
    return R


def fp_mul(k, P, a, p):
    return scalar_mul(k, P, lambda S, T: fp_add(S, T, a, p))


def fp_on_curve(P, a, b, p):
    x, y = P
    return (y * y - (x * x * x + a * x + b)) % p == 0


# --- characteristic-two curves ----------------------------------------------

def degree(v):
    return v.bit_length() - 1


def gf_mulpoly(u, v):
    """The carry-less product of two polynomials, four bits of v at a time."""
    table = [0] * 16
    for i in range(1, 16):
        table[i] = table[i >> 1] << 1 if i % 2 == 0 else table[i - 1] ^ u
    r, shift = 0, 0
    while v:
        r ^= table[v & 15] << shift
        v >>= 4
        shift += 4
    return r


def gf_mod(v, f):
    m = degree(f)
    low = f ^ (1 << m)
    while v.bit_length() > m:
        top = v >> m
        v = (v & ((1 << m) - 1)) ^ gf_mulpoly(top, low)
    return v


def gf_mul(u, v, f):
    return gf_mod(gf_mulpoly(u, v), f)


def gf_inv(u, f):
    """u^-1 mod f by the extended Euclidean algorithm."""
    r0, r1, s0, s1 = f, u, 0, 1
    while r1:
        while degree(r0) >= degree(r1):
            shift = degree(r0) - degree(r1)
            r0 ^= r1 << shift
            s0 ^= s1 << shift
        r0, r1, s0, s1 = r1, r0, s1, s0
    if r0 != 1:
        raise ValueError("not invertible")
    return gf_mod(s0, f)


def gf_pow_x2k(k, f):
    """x^(2^k) mod f."""
    v = 2
    for _ in range(k):
        v = gf_mul(v, v, f)
    return v


def gf_gcd(u, v):
    while v:
        while u and degree(u) >= degree(v):
            u ^= v << (degree(u) - degree(v))
        u, v = v, u
    return u


def irreducible(f):
    """Rabin's test: x^(2^m) = x mod f, and gcd(x^(2^(m/q)) - x, f) = 1 for
    every prime q dividing m."""
    m = degree(f)
    if m < 1 or gf_pow_x2k(m, f) != 2:
        return False
    return all(gf_gcd(f, gf_pow_x2k(m // q, f) ^ 2) == 1 for q in prime_factors(m))


def f2_add(P, Q, a, f):
    (x1, y1), (x2, y2) = P, Q
    if x1 == x2:
        if y1 != y2 or x1 == 0:  # Q = -P = (x1, x1 + y1), or P of order two
            return None
        lam = x1 ^ gf_mul(y1, gf_inv(x1, f), f)
        x3 = gf_mul(lam, lam, f) ^ lam ^ a
        return x3, gf_mul(x1, x1, f) ^ gf_mul(lam ^ 1, x3, f)
    lam = gf_mul(y1 ^ y2, gf_inv(x1 ^ x2, f), f)
    x3 = gf_mul(lam, lam, f) ^ lam ^ x1 ^ x2 ^ a
    return x3, gf_mul(lam, x1 ^ x3, f) ^ x3 ^ y1


def f2_mul(k, P, a, f):
    return scalar_mul(k, P, lambda S, T: f2_add(S, T, a, f))


def f2_on_curve(P, a, b, f):
    x, y = P
    lhs = gf_mul(y, y, f) ^ gf_mul(x, y, f)
    x2 = gf_mul(x, x, f)
    rhs = gf_mul(x2, x, f) ^ gf_mul(a, x2, f) ^ b
    return lhs == rhs


def koblitz_order(m, a):
    """The order of y^2 + xy = x^3 + a x^2 + 1 over GF(2^m): 2^m + 1 - V_m
    with V_0 = 2, V_1 = mu = (-1)^(1 - a), V_k = mu V_(k-1) - 2 V_(k-2)."""
    mu = 1 if a == 1 else -1
    v0, v1 = 2, mu
    for _ in range(m - 1):
        v0, v1 = v1, mu * v1 - 2 * v0
    return (1 << m) + 1 - v1


def minimal_polynomial(b, f):
    """The minimal polynomial over GF(2) of b in GF(2)[z]/f, as an integer:
    the first linear dependency among 1, b, b^2, ..."""
    pivots = {}
    power = 1
    for k in range(degree(f) + 1):
        vec, combo = power, 1 << k
        while vec and degree(vec) in pivots:
            pv, pc = pivots[degree(vec)]
            vec, combo = vec ^ pv, combo ^ pc
        if vec == 0:
            return combo
        pivots[degree(vec)] = (vec, combo)
        power = gf_mul(power, b, f)
    raise ValueError("no dependency")


def normal_basis_seed_matches(w, b, f, t):
    m = degree(f)
    p = m * t + 1
    if not is_prime(p):
        return False
    u = next(g for g in range(2, p) if pow(g, t, p) == 1 and all(pow(g, d, p) != 1 for d in range(1, t)))
    cosets = [[pow(2, i, p) * pow(u, j, p) % p for j in range(t)] for i in range(m)]
    if sorted(k for c in cosets for k in c) != list(range(1, p)):
        return False  # no Gaussian normal basis of type t
    e = 0
    for i in range(m):
        if (w >> (m - 1 - i)) & 1:
            for k in cosets[i]:
                e ^= 1 << k
    mask = (1 << p) - 1
    poly = minimal_polynomial(b, f)
    acc = 0
    for k in range(degree(poly), -1, -1):  # Horner, in GF(2)[x]/(x^p - 1)
        prod = gf_mulpoly(acc, e)
        acc = ((prod & mask) ^ (prod >> p)) ^ ((poly >> k) & 1)
    return acc in (0, mask)  # a multiple of (x^p - 1) / (x - 1)


# --- the checks -------------------------------------------------------------

def check_curve(c, by_name):
    """The list of failed checks of one curve (empty when it verifies)."""
    errs = []
    v = c["values"]
    a, b, x, y, n, h = v["a"], v["b"], v["x"], v["y"], v["n"], c["cofactor"]
    if c["field"] == PRIME_FIELD:
        p = v["p"]
        q = p
        if not is_prime(p):
            errs.append("p is not prime")
            return errs
        if any(t >= p for t in (a, b, x, y)):
            errs.append("a value is not reduced mod p")
        if (4 * a ** 3 + 27 * b * b) % p == 0:
            errs.append("the discriminant is zero")
        errs += check_points(c, q, lambda P: fp_on_curve(P, a, b, p), lambda k, P: fp_mul(k, P, a, p))
        if c["seed"] is not None:
            r = seed_bits(c["seed"], p.bit_length(), True)
            if r == 0 or (4 * r + 27) % p == 0 or (r * b * b - a ** 3) % p != 0:
                errs.append("b is not the one derived from the seed (r b^2 != a^3 mod p)")
        if c["name"] in TWISTS:
            errs += check_twist(c, by_name)
    else:
        f = v["f"]
        m = degree(f)
        q = 1 << m
        if not irreducible(f):
            errs.append("the reduction polynomial is not irreducible")
            return errs
        if bin(f).count("1") not in (3, 5):
            errs.append("the reduction polynomial is neither a trinomial nor a pentanomial")
        if any(degree(t) >= m for t in (a, b, x, y)):
            errs.append("a value is not reduced mod f")
        if b == 0:
            errs.append("b is zero (the curve is singular)")
        errs += check_points(c, q, lambda P: f2_on_curve(P, a, b, f), lambda k, P: f2_mul(k, P, a, f))
        if a in (0, 1) and b == 1 and koblitz_order(m, a) != h * n:
            errs.append(f"h n is not the Koblitz curve's order {koblitz_order(m, a):X}")
        if c["name"] in NORMAL_BASIS_SEEDS:
            if not normal_basis_seed_matches(seed_bits(c["seed"], m, False), b, f, NORMAL_BASIS_SEEDS[c["name"]]):
                errs.append("b is not the one derived from the seed in the Gaussian normal basis")
        elif c["seed"] is not None and seed_bits(c["seed"], m, False) != b:
            errs.append("b is not the one derived from the seed")
    if (q + 1 + n // 2) // n != h:
        errs.append(f"the cofactor {h} is not round((q + 1) / n) = {(q + 1 + n // 2) // n}")
    t = q + 1 - h * n
    if t * t > 4 * q:
        errs.append("h n is outside the Hasse interval")
    field = v["p" if c["field"] == PRIME_FIELD else "f"]
    if c["size"] != max((field.bit_length() + 7) // 8, (n.bit_length() + 7) // 8):
        errs.append("the parameter length is not the larger byte length of the field and n")
    return errs


def check_points(c, q, on_curve, mul):
    """The generator and its order, and the published points."""
    errs = []
    v = c["values"]
    G, n = (v["x"], v["y"]), v["n"]
    if not on_curve(G):
        errs.append("G is not on the curve")
    elif c["name"] in COMPOSITE_ORDERS:
        errs += check_composite_order(c, q, lambda k: mul(k, G))
    elif not is_prime(n):
        errs.append("n is not prime")
    elif mul(n, G) is not None:
        errs.append("n * G is not infinity")
    for P in VECTOR_POINTS.get(c["name"], []):
        if not on_curve(P[:2]):
            errs.append(f"the published point {P[0]:X} is not on the curve")
        elif len(P) == 4 and (mul(P[2], P[:2]) or (None,))[0] != P[3]:
            errs.append(f"the ECDH vector of the point {P[0]:X} does not give its shared secret")
    return errs


def check_composite_order(c, q, mul):
    n, h = c["values"]["n"], c["cofactor"]
    r = n
    for small in SMALL_PRIMES:
        while r % small == 0:
            r //= small
    errs = []
    if not is_prime(r) or r * r <= 16 * q:
        errs.append("n has no large prime factor")
    elif mul(n) is not None:
        errs.append("n * G is not infinity")
    elif mul(n // r) is None:
        errs.append("the large prime factor of n does not divide the order of G")
    elif h * n != COMPOSITE_ORDERS[c["name"]] or (q + 1 + r // 2) // r * r != h * n:
        errs.append("h n is not the published order of the curve")
    return errs


def check_twist(c, by_name):
    errs = []
    r1_name, z = TWISTS[c["name"]]
    r1 = by_name.get(r1_name)
    if r1 is None:
        return [f"its curve {r1_name} is missing"]
    t, r = c["values"], r1["values"]
    p = r["p"]
    if t["p"] != p or t["n"] != r["n"]:
        errs.append(f"p or n differs from {r1_name}'s")
    if t["a"] != p - 3 or r["a"] * pow(z, 4, p) % p != p - 3:
        errs.append(f"a is not -3 = a({r1_name}) Z^4")
    if t["b"] != r["b"] * pow(z, 6, p) % p:
        errs.append(f"b is not b({r1_name}) Z^6")
    if t["x"] != r["x"] * pow(z, 2, p) % p or t["y"] != r["y"] * pow(z, 3, p) % p:
        errs.append(f"G is not ({r1_name}'s x Z^2, y Z^3)")
    return errs


def main(argv):
    if sha1(b"abc").hex() != "a9993e364706816aba3e25717850c26c9cd0d89d":
        sys.exit("check_ec_curves.py: SHA-1 fails its FIPS 180 example")
    curves = read(SRC)
    by_name = {c["name"]: c for c in curves}
    wanted = set(argv) or set(by_name)
    unknown = wanted - set(by_name)
    if unknown:
        sys.exit(f"check_ec_curves.py: no curve named {', '.join(sorted(unknown))}")
    failed = 0
    for c in curves:
        if c["name"] not in wanted:
            continue
        if c["same"] is not None:
            errs = [] if by_name[c["same"]]["cofactor"] == c["cofactor"] else ["cofactor differs"]
            kind = f"same as {c['same']}"
        else:
            errs = check_curve(c, by_name)
            kind = "prime" if c["field"] == PRIME_FIELD else f"GF(2^{degree(c['values']['f'])})"
            if c["name"] in COMPOSITE_ORDERS:
                kind += ", the composite order RFC 2409 gives"
        if errs:
            failed += 1
            for e in errs:
                print(f"{c['name']}: FAILED: {e}")
        else:
            print(f"{c['name']}: ok ({kind}{', seeded' if c.get('seed') else ''})")
    if failed:
        sys.exit(f"check_ec_curves.py: {failed} curve(s) failed")


if __name__ == "__main__":
    main(sys.argv[1:])

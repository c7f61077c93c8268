// The edwards25519 group row over the five-limb field (field51.h), for
// compilers with 128-bit products (x86-64): the same formulas as the
// ten-limb row (extended coordinates of Hisil, Wong, Carter and Dawson),
// the same point decoding (RFC 8032 section 5.1.3 with its permissive
// rules) and encoding, and on top of them the three operations of the
// row: the encoding of a B, the X25519 public value of a clamped scalar
// (RFC 7748 section 4.1, u = (1 + y) / (1 - y)) and the b B - a A of
// verification.
//
// The fixed-base multiplication reads the table of multiples 1..8 of
// 256^i B (ed25519_tables_51.inc, radix 16, signed digits) a whole row at a
// time through masks; verification uses width-5 non-adjacent forms for A
// (odd multiples up to 15 A) and width-8 ones for B (odd multiples up to
// 127 B from the table).
//
// Bounds: every sum and difference below goes into a product, except where
// a difference takes a sum; those are arranged so that the subtrahend is
// reduced (field51.h).
//
// Constant time in the scalars of the fixed-base multiplication; variable
// time in the public key and both scalars of verification.
#include "internal/curve25519.h"

#if defined(__SIZEOF_INT128__)

#include "dravik/crypto.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include "field51.h"
#include "field_generic.h"

#include <cstring>

namespace {

using c25519::fe51;
using O = c25519::ops51;

struct pre51 {  // affine: y + x, y - x, 2 d x y
    fe51 yplusx, yminusx, xy2d;
};

#include "ed25519_tables_51.inc"

struct proj {  // x = X/Z, y = Y/Z
    fe51 X, Y, Z;
};
struct ext {  // x = X/Z, y = Y/Z, x y = T/Z
    fe51 X, Y, Z, T;
};
struct completed {  // x = X/Z, y = Y/T
    fe51 X, Y, Z, T;
};
struct cached {  // Y + X, Y - X, Z, 2 d T
    fe51 YplusX, YminusX, Z, T2d;
};

void to_proj(proj *r, const completed *p) {
    O::mul(&r->X, &p->X, &p->T);
    O::mul(&r->Y, &p->Y, &p->Z);
    O::mul(&r->Z, &p->Z, &p->T);
}

void to_ext(ext *r, const completed *p) {
    O::mul(&r->X, &p->X, &p->T);
    O::mul(&r->Y, &p->Y, &p->Z);
    O::mul(&r->Z, &p->Z, &p->T);
    O::mul(&r->T, &p->X, &p->Y);
}

void to_cached(cached *r, const ext *p) {
    O::add(&r->YplusX, &p->Y, &p->X);
    O::sub(&r->YminusX, &p->Y, &p->X);
    r->Z = p->Z;
    O::mul(&r->T2d, &p->T, &kD2);
}

// P and M: the products of the sums and differences (exchanged for a
// subtraction), t2: 2 d T T', z2: 2 Z Z'.
[[gnu::always_inline]] inline void add_finish(completed *r, const fe51 &P, const fe51 &M, const fe51 &t2,
                                               const fe51 &z2, bool subtract) {
    O::sub(&r->X, &P, &M);
    O::add(&r->Y, &P, &M);
    if (subtract) {
        O::sub(&r->Z, &z2, &t2);
        O::add(&r->T, &z2, &t2);
    } else {
        O::add(&r->Z, &z2, &t2);
        O::sub(&r->T, &z2, &t2);
    }
}

void add_cached(completed *r, const ext *p, const cached *q, bool subtract) {
    fe51 ypx, ymx, P, M, t2, z2;
    O::add(&ypx, &p->Y, &p->X);
    O::sub(&ymx, &p->Y, &p->X);
    O::mul(&P, &ypx, subtract ? &q->YminusX : &q->YplusX);
    O::mul(&M, &ymx, subtract ? &q->YplusX : &q->YminusX);
    O::mul(&t2, &q->T2d, &p->T);
    O::mul(&z2, &p->Z, &q->Z);
    O::add(&z2, &z2, &z2);
    add_finish(r, P, M, t2, z2, subtract);
}

void add_pre(completed *r, const ext *p, const pre51 *q, bool subtract) {
    fe51 ypx, ymx, P, M, t2, z2;
    O::add(&ypx, &p->Y, &p->X);
    O::sub(&ymx, &p->Y, &p->X);
    O::mul(&P, &ypx, subtract ? &q->yminusx : &q->yplusx);
    O::mul(&M, &ymx, subtract ? &q->yplusx : &q->yminusx);
    O::mul(&t2, &q->xy2d, &p->T);
    O::add(&z2, &p->Z, &p->Z);
    add_finish(r, P, M, t2, z2, subtract);
}

// X = (X + Y)^2 - Y^2 - X^2, Y = Y^2 + X^2, Z = Y^2 - X^2,
// T = 2 Z^2 + X^2 - Y^2: each difference takes a square.
void double_proj(completed *r, const proj *p) {
    fe51 xx, yy, s, c;
    O::square(&xx, &p->X);
    O::square(&yy, &p->Y);
    O::square(&c, &p->Z);
    O::add(&c, &c, &c);
    O::add(&s, &p->X, &p->Y);
    O::square(&s, &s);
    O::add(&r->Y, &yy, &xx);
    O::sub(&r->Z, &yy, &xx);
    O::sub(&s, &s, &yy);
    O::sub(&r->X, &s, &xx);
    O::add(&c, &c, &xx);
    O::sub(&r->T, &c, &yy);
}

// RFC 8032 section 5.1.3 as the ten-limb row does it: x = u (u v)^((p-5)/8)
// with u = y^2 - 1, v = d y^2 + 1, y of p or more and x = 0 with the sign
// bit set accepted as they stand.  0, or -1 when u/v is not a square.
int decode(ext *h, const uint8_t s[32]) {
    fe51 u, v, w, vxx, check;
    O::from_bytes(&h->Y, s);
    O::one(&h->Z);
    O::square(&u, &h->Y);
    O::mul(&v, &u, &kD);
    O::sub(&u, &u, &h->Z);
    O::carry(&u);
    O::add(&v, &v, &h->Z);
    O::mul(&w, &u, &v);
    c25519::pow_root_exp<O>(&w, &w);
    O::mul(&h->X, &w, &u);

    O::square(&vxx, &h->X);
    O::mul(&vxx, &vxx, &v);
    O::sub(&check, &vxx, &u);
    if (O::is_nonzero(&check)) {
        O::add(&check, &vxx, &u);
        if (O::is_nonzero(&check)) return -1;
        O::mul(&h->X, &h->X, &kSqrtM1);
    }
    if (O::is_negative(&h->X) != (s[31] >> 7)) {
        O::neg(&h->X, &h->X);
        O::carry(&h->X);
    }
    O::mul(&h->T, &h->X, &h->Y);
    return 0;
}

void encode(uint8_t s[32], const fe51 &X, const fe51 &Y, const fe51 &Z) {
    fe51 recip, x, y;
    c25519::invert_divsteps<O>(&recip, &Z);
    O::mul(&x, &X, &recip);
    O::mul(&y, &Y, &recip);
    O::to_bytes(s, &y);
    s[31] ^= static_cast<uint8_t>(O::is_negative(&x) << 7);
}

// ---------------------------------------------------------------------------
// Fixed-base multiplication
// ---------------------------------------------------------------------------

// digit 256^row B for a digit in [-8, 8]: every entry of the row is read
// and masked into the result, two words at a time (the result starts as
// the neutral point, which stays when the digit is 0); a negative digit
// then exchanges y + x and y - x and negates 2 d x y.
void table_select(pre51 *t, int row, int8_t digit) {
    using v2 = uint64_t __attribute__((vector_size(16)));
    static_assert(sizeof(pre51) == 15 * sizeof(uint64_t));
    const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(digit));
    const uint32_t negative = b >> 31;
    const uint32_t babs = b - ((static_cast<uint32_t>(-static_cast<int32_t>(negative)) & b) << 1);
    const uint64_t none = 0 - static_cast<uint64_t>(((babs - 1) >> 31) & 1);
    // Words 0 and 5 (the low limbs of y + x and y - x) are 1 for the
    // neutral point.
    v2 acc[7] = {{none & 1, 0}, {0, 0}, {0, none & 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    uint64_t last = 0;
    for (uint32_t k = 1; k <= 8; ++k) {
        const uint64_t mask = 0 - static_cast<uint64_t>((((babs ^ k) - 1) >> 31) & 1);
        const v2 m = {mask, mask};
        const unsigned char *e = reinterpret_cast<const unsigned char *>(&kBaseTable[row][k - 1]);
        for (int i = 0; i < 7; ++i) {
            v2 x;
            std::memcpy(&x, e + 16 * i, 16);
            acc[i] |= x & m;
        }
        uint64_t w;
        std::memcpy(&w, e + 112, 8);
        last |= w & mask;
    }
    pre51 sel;
    std::memcpy(&sel, acc, sizeof acc);
    std::memcpy(reinterpret_cast<unsigned char *>(&sel) + 112, &last, 8);
    const uint64_t neg = 0 - static_cast<uint64_t>(negative);
    for (int j = 0; j < 5; ++j) {
        const uint64_t x = neg & (sel.yplusx.v[j] ^ sel.yminusx.v[j]);
        t->yplusx.v[j] = sel.yplusx.v[j] ^ x;
        t->yminusx.v[j] = sel.yminusx.v[j] ^ x;
    }
    fe51 minus;
    O::neg(&minus, &sel.xy2d);
    t->xy2d = sel.xy2d;
    O::cmov(&t->xy2d, &minus, negative);
}

// 1 / d modulo p.
constexpr fe51 kDInv = {{266592072628291u, 853561038980284u, 1943101592401754u, 2007251003935334u,
                         1135829554646364u}};

// a B for a scalar with bit 255 clear: the odd digits' sum, times 16, plus
// the even digits' sum.  The first addition is to the neutral point, so its
// sum is the selected entry itself; the last addition of each half leaves
// the projective form (the doublings and the encoding read no T).
void base_mul(proj *h, const uint8_t a[32]) {
    int8_t e[64];
    vnr_wipe_guard wipe_e(e, sizeof e);
    ed25519_scalar_radix16(e, a);
    completed r;
    ext p;
    pre51 t;
    vnr_wipe_guard wipe_r(&r, sizeof r), wipe_p(&p, sizeof p), wipe_t(&t, sizeof t);
    // 0 + (y + x, y - x, 2 d x y) in extended coordinates with Z = 2:
    // X = 2 x, Y = 2 y and T = 2 x y = (2 d x y) / d.
    table_select(&t, 0, e[1]);
    O::sub(&p.X, &t.yplusx, &t.yminusx);
    O::add(&p.Y, &t.yplusx, &t.yminusx);
    O::carry(&p.X);  // the next difference takes X
    O::one(&p.Z);
    O::add(&p.Z, &p.Z, &p.Z);
    O::mul(&p.T, &t.xy2d, &kDInv);
    for (int i = 3; i < 63; i += 2) {
        table_select(&t, i / 2, e[i]);
        add_pre(&r, &p, &t, false);
        to_ext(&p, &r);
    }
    table_select(&t, 31, e[63]);
    add_pre(&r, &p, &t, false);
    to_proj(h, &r);
    for (int k = 0; k < 3; ++k) {
        double_proj(&r, h);
        to_proj(h, &r);
    }
    double_proj(&r, h);
    to_ext(&p, &r);
    for (int i = 0; i < 62; i += 2) {
        table_select(&t, i / 2, e[i]);
        add_pre(&r, &p, &t, false);
        to_ext(&p, &r);
    }
    table_select(&t, 31, e[62]);
    add_pre(&r, &p, &t, false);
    to_proj(h, &r);
}

// ---------------------------------------------------------------------------
// Double multiplication (verification)
// ---------------------------------------------------------------------------

// The width-w non-adjacent form of a scalar below 2^255: odd digits in
// (-2^(w-1), 2^(w-1)) or 0, any two non-zero ones at least w apart.
void naf(int8_t r[256], const uint8_t a[32], int w) {
    uint64_t x[5];
    for (int i = 0; i < 4; ++i) x[i] = vnr::load_le64(a + 8 * i);
    x[4] = 0;
    for (int i = 0; i < 256; ++i) r[i] = 0;
    const uint64_t width = uint64_t{1} << w, mask = width - 1;
    uint64_t carry = 0;
    for (int pos = 0; pos < 256;) {
        const int word = pos / 64, bit = pos % 64;
        uint64_t buf = x[word] >> bit;
        if (bit + w > 64) buf |= x[word + 1] << (64 - bit);
        const uint64_t window = carry + (buf & mask);
        if ((window & 1) == 0) {
            ++pos;
            continue;
        }
        if (window < width / 2) {
            carry = 0;
            r[pos] = static_cast<int8_t>(window);
        } else {
            carry = 1;
            r[pos] = static_cast<int8_t>(static_cast<int>(window) - static_cast<int>(width));
        }
        pos += w;
    }
}

}  // namespace

int ed25519_verify_combine_51(uint8_t out[32], const uint8_t pub[32], const uint8_t b[32],
                              int (*challenge)(uint8_t a[32], void *arg), void *arg) {
    ext A;
    if (decode(&A, pub) != 0) return 0;
    O::neg(&A.X, &A.X);
    O::carry(&A.X);
    O::neg(&A.T, &A.T);
    O::carry(&A.T);
    uint8_t a[32];
    if (!challenge(a, arg)) return 0;

    int8_t an[256], bn[256];
    naf(an, a, 5);
    naf(bn, b, 8);

    cached Ai[8];  // A, 3A, ..., 15A
    completed t;
    ext u, A2;
    proj r;
    to_cached(&Ai[0], &A);
    r.X = A.X;
    r.Y = A.Y;
    r.Z = A.Z;
    double_proj(&t, &r);
    to_ext(&A2, &t);
    for (int k = 0; k < 7; ++k) {
        add_cached(&t, &A2, &Ai[k], false);
        to_ext(&u, &t);
        to_cached(&Ai[k + 1], &u);
    }

    O::zero(&r.X);
    O::one(&r.Y);
    O::one(&r.Z);
    int i = 255;
    while (i >= 0 && !an[i] && !bn[i]) --i;
    for (; i >= 0; --i) {
        double_proj(&t, &r);
        if (an[i]) {
            to_ext(&u, &t);
            add_cached(&t, &u, &Ai[(an[i] < 0 ? -an[i] : an[i]) / 2], an[i] < 0);
        }
        if (bn[i]) {
            to_ext(&u, &t);
            add_pre(&t, &u, &kBaseOddMultiples[(bn[i] < 0 ? -bn[i] : bn[i]) / 2], bn[i] < 0);
        }
        to_proj(&r, &t);
    }
    encode(out, r.X, r.Y, r.Z);
    return 1;
}

void ed25519_base_mul_encode_51(uint8_t out[32], const uint8_t a[32]) {
    proj A;
    vnr_wipe_guard wipe_A(&A, sizeof A);
    base_mul(&A, a);
    encode(out, A.X, A.Y, A.Z);
}

// No clamped scalar is a multiple of L, so Z - Y is never 0.
void ed25519_x25519_base_51(uint8_t out[32], const uint8_t e[32]) {
    proj A;
    fe51 zplusy, zminusy;
    vnr_wipe_guard wipe_A(&A, sizeof A), wipe_p(&zplusy, sizeof zplusy), wipe_m(&zminusy, sizeof zminusy);
    base_mul(&A, e);
    O::add(&zplusy, &A.Z, &A.Y);
    O::sub(&zminusy, &A.Z, &A.Y);
    c25519::invert_divsteps<O>(&zminusy, &zminusy);
    O::mul(&zplusy, &zplusy, &zminusy);
    O::to_bytes(out, &zplusy);
}

#endif

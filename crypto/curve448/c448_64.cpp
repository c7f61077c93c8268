// The Curve448 row for compilers with 128-bit products (x86-64): the field
// GF(p), p = 2^448 - 2^224 - 1, in eight 56-bit limbs (value = sum
// limb[i] * 2^(56 i)), serving the X448 ladder, the fixed-base comb, the
// verification double multiplication and the Ed448 point encodings.  The
// formulas, the exponent chain and the table walks are those of the
// sixteen-limb row (c448_field.cpp, c448_point.cpp), which stays the
// reference; points and addends cross the row's boundary in the sixteen-limb
// form of internal/curve448.h, and the base-point tables are read in that
// form and widened entry by entry.
//
// The product splits each operand into halves of four limbs, a = a0 + a1 phi
// with phi = 2^224 and phi^2 = phi + 1 (2^448 = 2^224 + 1 mod p), and forms
//   a*b = (a0 b0 + a1 b1) + (a0 b1 + a1 b0 + a1 b1) phi
// from the half sums a0 + a1 and b0 + b1.  Limbs stay below 2^57 between
// operations (sums and biased differences are carried once); products of
// such limbs sum to less than 2^121 per column.
//
// The helpers leave their temporaries to the stack; each entry point wipes
// its own state and then the stack its callees used (vnr_burn_stack).
//
// Constant time: in every element, in the scalars of the ladder and the comb
// (whole-table masked reads, swaps by mask); variable time in both scalars
// of the double multiplication, which serves verification only.
#include "internal/curve448.h"

#if defined(__SIZEOF_INT128__)

#include <cstring>
#include <initializer_list>

#include "dravik/crypto.h"
#include "internal/mem.h"

namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMask56 = (uint64_t{1} << 56) - 1;
constexpr uint64_t kMask28 = (uint64_t{1} << 28) - 1;
constexpr uint64_t kTwoDPrime = 78164;  // -2d'
constexpr uint64_t kEdD = 39081;        // -d

struct fe {
    uint64_t l[8];
};

struct pt {
    fe x, y, z, t;
};

struct addend {
    fe a, b, c;
};

struct addend_z {
    fe a, b, c, z;
};

constexpr fe kZero = {{0}};
constexpr fe kOne = {{1}};

template <class T>
void wipe(T *v) {
    VELNOR_wipe(v, sizeof *v);
}

inline uint64_t p_limb(int i) { return i == 4 ? kMask56 - 1 : kMask56; }

// Each limb's bits above 56 into the limb above; the carry out of limb 7
// enters limbs 4 and 0.
inline void weak_reduce(fe *a) {
    uint64_t c = a->l[7] >> 56;
    a->l[4] += c;
    for (int i = 7; i > 0; i--) a->l[i] = (a->l[i] & kMask56) + (a->l[i - 1] >> 56);
    a->l[0] = (a->l[0] & kMask56) + c;
}

void strong_reduce(fe *a) {
    weak_reduce(a);
    weak_reduce(a);
    // Subtract p with a signed borrow chain; add it back when that went
    // below zero.
    __int128 borrow = 0;
    for (int i = 0; i < 8; i++) {
        borrow += static_cast<__int128>(a->l[i]) - p_limb(i);
        a->l[i] = static_cast<uint64_t>(borrow) & kMask56;
        borrow >>= 56;
    }
    uint64_t back = static_cast<uint64_t>(borrow);
    uint64_t carry = 0;
    for (int i = 0; i < 8; i++) {
        carry += a->l[i] + (p_limb(i) & back);
        a->l[i] = carry & kMask56;
        carry >>= 56;
    }
}

inline void add(fe *o, const fe *a, const fe *b) {
    for (int i = 0; i < 8; i++) o->l[i] = a->l[i] + b->l[i];
    weak_reduce(o);
}

// a - b + 4p: no limb of b (below 2^57) exceeds a limb of 4p.
inline void sub(fe *o, const fe *a, const fe *b) {
    for (int i = 0; i < 8; i++) o->l[i] = a->l[i] - b->l[i] + 4 * p_limb(i);
    weak_reduce(o);
}

void mul(fe *out, const fe *a, const fe *b) {
    const uint64_t *a0 = a->l, *a1 = a->l + 4, *b0 = b->l, *b1 = b->l + 4;
    uint64_t as[4], bs[4];
    for (int i = 0; i < 4; i++) {
        as[i] = a0[i] + a1[i];
        bs[i] = b0[i] + b1[i];
    }
    // By column c (weight 2^(56 c)) of each half:
    //   low c  = sum_{i+j=c} (a0 b0 + a1 b1) + sum_{i+j=c+4} (as bs - a0 b0)
    //   high c = sum_{i+j=c} (as bs - a0 b0) + sum_{i+j=c+4} (a1 b1 + as bs)
    uint64_t r[8];
    u128 c_lo = 0, c_hi = 0;
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
        u128 lo = c_lo, hi = c_hi;
#pragma GCC unroll 4
        for (int i = 0; i <= c; i++) {
            int j = c - i;
            u128 p00 = static_cast<u128>(a0[i]) * b0[j];
            lo += p00 + static_cast<u128>(a1[i]) * b1[j];
            hi += static_cast<u128>(as[i]) * bs[j] - p00;
        }
#pragma GCC unroll 4
        for (int i = c + 1; i < 4; i++) {
            int j = c + 4 - i;
            u128 pss = static_cast<u128>(as[i]) * bs[j];
            lo += pss - static_cast<u128>(a0[i]) * b0[j];
            hi += pss + static_cast<u128>(a1[i]) * b1[j];
        }
        r[c] = static_cast<uint64_t>(lo) & kMask56;
        c_lo = lo >> 56;
        r[c + 4] = static_cast<uint64_t>(hi) & kMask56;
        c_hi = hi >> 56;
    }
    // The carry out of the high half weighs 2^448 = phi + 1, that of the low
    // half phi.
    u128 t = static_cast<u128>(r[4]) + c_lo + c_hi;
    r[4] = static_cast<uint64_t>(t) & kMask56;
    r[5] += static_cast<uint64_t>(t >> 56);
    t = static_cast<u128>(r[0]) + c_hi;
    r[0] = static_cast<uint64_t>(t) & kMask56;
    r[1] += static_cast<uint64_t>(t >> 56);
    std::memcpy(out->l, r, sizeof r);
}

// The square: the cross products of the multiplication taken once and
// doubled (as as = a0 a0 + 2 a0 a1 + a1 a1 pairs with its mirror).
void sqr(fe *out, const fe *a) {
    const uint64_t *a0 = a->l, *a1 = a->l + 4;
    uint64_t as[4], d0[4], d1[4], ds[4];
    for (int i = 0; i < 4; i++) {
        as[i] = a0[i] + a1[i];
        d0[i] = 2 * a0[i];
        d1[i] = 2 * a1[i];
        ds[i] = 2 * as[i];
    }
    uint64_t r[8];
    u128 c_lo = 0, c_hi = 0;
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
        u128 lo = c_lo, hi = c_hi;
        // Pairs (i, c - i) with i < j counted twice, i == j once.
#pragma GCC unroll 4
        for (int i = 0; 2 * i <= c; i++) {
            int j = c - i;
            bool diag = i == j;
            u128 p00 = static_cast<u128>(a0[i]) * (diag ? a0[j] : d0[j]);
            lo += p00 + static_cast<u128>(a1[i]) * (diag ? a1[j] : d1[j]);
            hi += static_cast<u128>(as[i]) * (diag ? as[j] : ds[j]) - p00;
        }
#pragma GCC unroll 4
        for (int i = c + 1; 2 * i <= c + 4; i++) {
            int j = c + 4 - i;
            bool diag = i == j;
            u128 pss = static_cast<u128>(as[i]) * (diag ? as[j] : ds[j]);
            lo += pss - static_cast<u128>(a0[i]) * (diag ? a0[j] : d0[j]);
            hi += pss + static_cast<u128>(a1[i]) * (diag ? a1[j] : d1[j]);
        }
        r[c] = static_cast<uint64_t>(lo) & kMask56;
        c_lo = lo >> 56;
        r[c + 4] = static_cast<uint64_t>(hi) & kMask56;
        c_hi = hi >> 56;
    }
    u128 t = static_cast<u128>(r[4]) + c_lo + c_hi;
    r[4] = static_cast<uint64_t>(t) & kMask56;
    r[5] += static_cast<uint64_t>(t >> 56);
    t = static_cast<u128>(r[0]) + c_hi;
    r[0] = static_cast<uint64_t>(t) & kMask56;
    r[1] += static_cast<uint64_t>(t >> 56);
    std::memcpy(out->l, r, sizeof r);
}

void mul_word(fe *out, const fe *a, uint64_t w) {
    uint64_t r[8];
    u128 lo = 0, hi = 0;
    for (int i = 0; i < 4; i++) {
        lo += static_cast<u128>(a->l[i]) * w;
        hi += static_cast<u128>(a->l[i + 4]) * w;
        r[i] = static_cast<uint64_t>(lo) & kMask56;
        r[i + 4] = static_cast<uint64_t>(hi) & kMask56;
        lo >>= 56;
        hi >>= 56;
    }
    u128 t = lo + hi + r[4];
    r[4] = static_cast<uint64_t>(t) & kMask56;
    r[5] += static_cast<uint64_t>(t >> 56);
    t = hi + r[0];
    r[0] = static_cast<uint64_t>(t) & kMask56;
    r[1] += static_cast<uint64_t>(t >> 56);
    std::memcpy(out->l, r, sizeof r);
}

void encode(uint8_t out[56], const fe *a) {
    fe t = *a;
    strong_reduce(&t);
    for (int j = 0; j < 8; j++)
        for (int k = 0; k < 7; k++) out[7 * j + k] = static_cast<uint8_t>(t.l[j] >> (8 * k));
}

// All ones exactly when the value read is below p.
uint32_t decode(fe *out, const uint8_t in[56]) {
    __int128 borrow = 0;
    for (int j = 0; j < 8; j++) {
        uint64_t v = 0;
        for (int k = 0; k < 7; k++) v |= static_cast<uint64_t>(in[7 * j + k]) << (8 * k);
        out->l[j] = v;
        borrow += static_cast<__int128>(v) - p_limb(j);
        borrow >>= 56;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(borrow));
}

inline uint64_t zero_mask(uint64_t v) {
    // All ones when v is zero.
    return 0 - ((v | (0 - v)) >> 63 ^ 1);
}

uint32_t equal(const fe *a, const fe *b) {
    fe d;
    sub(&d, a, b);
    strong_reduce(&d);
    uint64_t acc = 0;
    for (uint64_t l : d.l) acc |= l;
    return static_cast<uint32_t>(zero_mask(acc));
}

uint32_t parity(const fe *a) {
    fe t = *a;
    strong_reduce(&t);
    uint32_t m = 0u - static_cast<uint32_t>(t.l[0] & 1);
    return m;
}

inline void cond_swap(fe *a, fe *b, uint64_t mask) {
    for (int i = 0; i < 8; i++) {
        uint64_t d = (a->l[i] ^ b->l[i]) & mask;
        a->l[i] ^= d;
        b->l[i] ^= d;
    }
}

void cond_neg(fe *a, uint64_t mask) {
    fe n;
    sub(&n, &kZero, a);
    for (int i = 0; i < 8; i++) a->l[i] = (n.l[i] & mask) | (a->l[i] & ~mask);
}

// out = a^(2^n) * b.
void sqr_n_mul(fe *out, const fe *a, int n, const fe *b) {
    fe t = *a;
    for (int i = 0; i < n; i++) sqr(&t, &t);
    mul(out, &t, b);
}

// out = x^((p-3)/4) = x^(2^446 - 2^222 - 1), the chain of the sixteen-limb
// row; the mask says whether x is a square (or zero).
uint32_t inv_sqrt(fe *out, const fe *x) {
    fe e2, e3, e6, e9, e18, e19, e37, e74, e111, e222, e223, r, chk;
    sqr_n_mul(&e2, x, 1, x);
    sqr_n_mul(&e3, &e2, 1, x);
    sqr_n_mul(&e6, &e3, 3, &e3);
    sqr_n_mul(&e9, &e6, 3, &e3);
    sqr_n_mul(&e18, &e9, 9, &e9);
    sqr_n_mul(&e19, &e18, 1, x);
    sqr_n_mul(&e37, &e19, 18, &e18);
    sqr_n_mul(&e74, &e37, 37, &e37);
    sqr_n_mul(&e111, &e74, 37, &e37);
    sqr_n_mul(&e222, &e111, 111, &e111);
    sqr_n_mul(&e223, &e222, 1, x);
    sqr_n_mul(&r, &e223, 223, &e222);
    sqr(&chk, &r);
    mul(&chk, &chk, x);
    uint32_t ok = equal(&chk, &kOne);
    *out = r;
    return ok;
}

// x^(p-2) as (inv_sqrt(x^2))^2 x; zero maps to zero.
void inverse(fe *out, const fe *x) {
    fe t;
    sqr(&t, x);
    (void)inv_sqrt(&t, &t);
    sqr(&t, &t);
    mul(out, &t, x);
}

// ---- The sixteen-limb form at the boundary ----

void widen(fe *out, const C448_FIELD *a) {
    for (int i = 0; i < 8; i++) out->l[i] = a->limb[2 * i] + (static_cast<uint64_t>(a->limb[2 * i + 1]) << 28);
    weak_reduce(out);
}

void narrow(C448_FIELD *out, const fe *a) {
    fe t = *a;
    strong_reduce(&t);
    for (int i = 0; i < 8; i++) {
        out->limb[2 * i] = static_cast<uint32_t>(t.l[i] & kMask28);
        out->limb[2 * i + 1] = static_cast<uint32_t>(t.l[i] >> 28);
    }
}

void widen_point(pt *out, const C448_POINT *p) {
    widen(&out->x, &p->x);
    widen(&out->y, &p->y);
    widen(&out->z, &p->z);
    widen(&out->t, &p->t);
}

void narrow_point(C448_POINT *out, const pt *p) {
    narrow(&out->x, &p->x);
    narrow(&out->y, &p->y);
    narrow(&out->z, &p->z);
    narrow(&out->t, &p->t);
}

void widen_addend(addend *out, const C448_ADDEND *e) {
    widen(&out->a, &e->a);
    widen(&out->b, &e->b);
    widen(&out->c, &e->c);
}

// ---- Points (the formulas of c448_point.cpp) ----

// E = 2xy, T = y^2 - x^2, M = x^2 + y^2 and A = 2z^2 - T.
void doubling_terms(const pt *p, fe *e, fe *t, fe *m, fe *a) {
    fe k, l, z;
    sqr(&k, &p->x);
    sqr(&l, &p->y);
    add(m, &k, &l);
    add(t, &p->y, &p->x);
    sqr(e, t);
    sub(e, e, m);
    sub(t, &l, &k);
    sqr(&z, &p->z);
    add(&z, &z, &z);
    sub(a, &z, t);
}

void point_double(pt *out, const pt *p, bool bd) {
    fe e, t, m, a;
    doubling_terms(p, &e, &t, &m, &a);
    mul(&out->x, &a, &e);
    mul(&out->z, &t, &a);
    mul(&out->y, &t, &m);
    if (!bd) mul(&out->t, &e, &m);
}

// Adds an affine addend, or with negate its negation (a and b exchanged,
// c negated).
void add_addend(pt *p, const fe *ea, const fe *eb, const fe *ec, bool negate, bool bd) {
    fe a, y1, x1, n, g, yy, t;
    sub(&t, &p->y, &p->x);
    mul(&a, negate ? eb : ea, &t);
    add(&t, &p->x, &p->y);
    mul(&y1, negate ? ea : eb, &t);
    mul(&x1, ec, &p->t);
    add(&n, &a, &y1);
    sub(&g, &y1, &a);
    if (negate) {
        add(&yy, &p->z, &x1);
        sub(&a, &p->z, &x1);
    } else {
        sub(&yy, &p->z, &x1);
        add(&a, &x1, &p->z);
    }
    mul(&p->z, &a, &yy);
    mul(&p->x, &yy, &g);
    mul(&p->y, &a, &n);
    if (!bd) mul(&p->t, &g, &n);
}

void add_addend_z(pt *p, const addend_z *e, bool negate, bool bd) {
    mul(&p->z, &p->z, &e->z);
    add_addend(p, &e->a, &e->b, &e->c, negate, bd);
}

void to_addend_z(addend_z *out, const pt *p) {
    sub(&out->a, &p->y, &p->x);
    add(&out->b, &p->x, &p->y);
    mul_word(&out->c, &p->t, kTwoDPrime);
    sub(&out->c, &kZero, &out->c);
    add(&out->z, &p->z, &p->z);
}

void addend_z_to_point(pt *out, const addend_z *e) {
    fe ee, yy;
    add(&ee, &e->b, &e->a);
    sub(&yy, &e->b, &e->a);
    mul(&out->t, &yy, &ee);
    mul(&out->x, &e->z, &yy);
    mul(&out->y, &e->z, &ee);
    sqr(&out->z, &e->z);
}

void addend_to_point(pt *out, const addend *e) {
    add(&out->y, &e->b, &e->a);
    sub(&out->x, &e->b, &e->a);
    mul(&out->t, &out->x, &out->y);
    out->z = kOne;
}

// ---- The fixed-base comb (the walk of c448_point.cpp) ----

constexpr int kCombs = 5, kTeeth = 5, kSpacing = 18, kCombEntries = 16;
// (2^450 - 1) mod q: makes every bit of the adjusted scalar a signed digit.
constexpr C448_SCALAR kCombAdjust = {{0x4a7bb0cf, 0xc873d6d5, 0x23a70aad, 0xe933d8d7, 0x129c96fd, 0xbb124b65,
                                      0x335dc163, 0x00000008, 0, 0, 0, 0, 0, 0}};

// Reads entry index of a comb, scanning every entry, and widens it.
void comb_lookup(addend *out, const C448_ADDEND *comb, uint32_t index) {
    C448_ADDEND sel;
    std::memset(&sel, 0, sizeof sel);
    for (uint32_t e = 0; e < kCombEntries; e++) {
        uint32_t m = e ^ index;
        m = static_cast<uint32_t>((static_cast<uint64_t>(m) - 1) >> 32);  // all ones when e == index
        const uint32_t *src = comb[e].a.limb;
        uint32_t *dst = sel.a.limb;
        for (size_t i = 0; i < 48; i++) dst[i] |= src[i] & m;
    }
    widen_addend(out, &sel);
}

void base_mul_wide(pt *out, const C448_ADDEND *table, const C448_SCALAR *s) {
    C448_SCALAR sa;
    vnr_c448_scalar_add(&sa, s, &kCombAdjust);
    vnr_c448_scalar_halve(&sa, &sa);
    addend entry;
    for (int i = kSpacing; i >= 1; i--) {
        if (i != kSpacing) point_double(out, out, false);
        for (int j = 0; j < kCombs; j++) {
            uint32_t tab = 0;
            for (int k = 0; k < kTeeth; k++) {
                int bit = (i - 1) + kSpacing * (k + kTeeth * j);
                if (bit < 446) tab |= ((sa.limb[bit / 32] >> (bit % 32)) & 1) << k;
            }
            uint32_t invert = (tab >> 4) - 1;
            uint32_t index = (tab ^ invert) & 15;
            comb_lookup(&entry, table + j * kCombEntries, index);
            uint64_t inv64 = 0 - static_cast<uint64_t>(invert & 1);
            cond_swap(&entry.a, &entry.b, inv64);
            cond_neg(&entry.c, inv64);
            if (i == kSpacing && j == 0)
                addend_to_point(out, &entry);
            else
                add_addend(out, &entry.a, &entry.b, &entry.c, false, j == kCombs - 1 && i != 1);
        }
    }
    wipe(&entry);
    vnr_c448_scalar_wipe(&sa);
}

// The X448 encoding u = (y/x)^2 of a point.
void encode_x448_wide(uint8_t out[56], const pt *p) {
    fe t, u;
    inverse(&t, &p->x);
    mul(&u, &t, &p->y);
    sqr(&u, &u);
    encode(out, &u);
}

// The Ed448 encoding through the dual isogeny.
void encode_eddsa_wide(uint8_t out[57], const pt *p) {
    fe e, t, m, a, xp, yp, zp;
    doubling_terms(p, &e, &t, &m, &a);
    mul(&xp, &a, &e);
    mul(&yp, &t, &m);
    mul(&zp, &m, &a);
    inverse(&zp, &zp);
    mul(&t, &xp, &zp);
    mul(&e, &yp, &zp);
    encode(out, &e);
    out[56] = static_cast<uint8_t>(0x80 & parity(&t));
}

}  // namespace

uint32_t vnr_c448_64_x448_ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]) {
    fe x1, x2, z2, x3, z3, t1, t2, a, b, d, da, cb, aa, bb, e;
    (void)decode(&x1, u);
    weak_reduce(&x1);
    x2 = kOne;
    z2 = kZero;
    x3 = x1;
    z3 = kOne;
    uint64_t swap = 0;
    for (int t = 447; t >= 0; t--) {
        uint8_t byte = scalar[t / 8];
        if (t < 8) byte &= 0xfc;
        uint64_t bit = (byte >> (t % 8)) & 1;
        if (t == 447) bit = 1;
        uint64_t k = 0 - bit;
        swap ^= k;
        cond_swap(&x2, &x3, swap);
        cond_swap(&z2, &z3, swap);
        swap = k;
        // RFC 7748 section 5: the differential addition and doubling.
        add(&a, &x2, &z2);
        sub(&b, &x2, &z2);
        sub(&d, &x3, &z3);
        mul(&da, &a, &d);
        add(&t1, &z3, &x3);
        mul(&cb, &b, &t1);
        sub(&t2, &da, &cb);
        sqr(&t2, &t2);
        mul(&z3, &x1, &t2);
        add(&t2, &da, &cb);
        sqr(&x3, &t2);
        sqr(&aa, &a);
        sqr(&bb, &b);
        mul(&x2, &aa, &bb);
        sub(&e, &aa, &bb);
        mul_word(&t1, &e, kEdD);
        add(&t1, &aa, &t1);
        mul(&z2, &e, &t1);
    }
    cond_swap(&x2, &x3, swap);
    cond_swap(&z2, &z3, swap);
    inverse(&z2, &z2);
    mul(&x1, &x2, &z2);
    encode(out, &x1);
    uint32_t ok = ~equal(&x1, &kZero);
    for (fe *f : {&x1, &x2, &z2, &x3, &z3, &t1, &t2, &a, &b, &d, &da, &cb, &aa, &bb, &e}) wipe(f);
    vnr_burn_stack();
    return ok;
}

void vnr_c448_64_base_mul(C448_POINT *out, const C448_ADDEND *table, const C448_SCALAR *s) {
    pt p;
    base_mul_wide(&p, table, s);
    narrow_point(out, &p);
    wipe(&p);
    vnr_burn_stack();
}

void vnr_c448_64_x448_base(uint8_t out[56], const C448_ADDEND *table, const C448_SCALAR *s) {
    pt p;
    base_mul_wide(&p, table, s);
    encode_x448_wide(out, &p);
    wipe(&p);
    vnr_burn_stack();
}

void vnr_c448_64_eddsa_base(uint8_t out[57], const C448_ADDEND *table, const C448_SCALAR *s) {
    pt p;
    base_mul_wide(&p, table, s);
    encode_eddsa_wide(out, &p);
    wipe(&p);
    vnr_burn_stack();
}

void vnr_c448_64_double_mul_public(C448_POINT *out, const C448_SCALAR *s1, const C448_POINT *pin,
                                   const C448_SCALAR *s2) {
    C448_WNAF_STEP fixed[446 / 6 + 3], var[446 / 4 + 3];
    vnr_c448_wnaf_recode(fixed, s1, 5);
    vnr_c448_wnaf_recode(var, s2, 3);
    pt p, q, r;
    widen_point(&p, pin);
    addend_z tab[8], d;
    to_addend_z(&tab[0], &p);
    point_double(&q, &p, false);
    to_addend_z(&d, &q);
    // The odd multiples 3P, 5P, ..., 15P.
    add_addend_z(&q, &tab[0], false, false);
    to_addend_z(&tab[1], &q);
    for (int i = 2; i < 8; i++) {
        add_addend_z(&q, &d, false, false);
        to_addend_z(&tab[i], &q);
    }
    addend e;
    const C448_WNAF_STEP *fv = var, *ff = fixed;
    int i = fv->power;
    if (i < 0 && ff->power < 0) {
        r = {kZero, kOne, kOne, kZero};
    } else {
        if (i > ff->power) {
            addend_z_to_point(&r, &tab[fv->addend >> 1]);
            fv++;
        } else if (i == ff->power) {
            addend_z_to_point(&r, &tab[fv->addend >> 1]);
            widen_addend(&e, &vnr_c448_wnaf_table[ff->addend >> 1]);
            add_addend(&r, &e.a, &e.b, &e.c, false, i != 0);
            fv++;
            ff++;
        } else {
            i = ff->power;
            widen_addend(&e, &vnr_c448_wnaf_table[ff->addend >> 1]);
            addend_to_point(&r, &e);
            ff++;
        }
        for (i--; i >= 0; i--) {
            bool cv = i == fv->power, cp = i == ff->power;
            point_double(&r, &r, i != 0 && !cv && !cp);
            if (cv) {
                int a = fv->addend;
                add_addend_z(&r, &tab[(a < 0 ? -a : a) >> 1], a < 0, i != 0 && !cp);
                fv++;
            }
            if (cp) {
                int a = ff->addend;
                widen_addend(&e, &vnr_c448_wnaf_table[(a < 0 ? -a : a) >> 1]);
                add_addend(&r, &e.a, &e.b, &e.c, a < 0, i != 0);
                ff++;
            }
        }
    }
    narrow_point(out, &r);
    VELNOR_wipe(fixed, sizeof fixed);
    VELNOR_wipe(var, sizeof var);
    VELNOR_wipe(tab, sizeof tab);
    for (pt *f : {&p, &q, &r}) wipe(f);
    wipe(&d);
    wipe(&e);
    vnr_burn_stack();
}

uint32_t vnr_c448_64_point_decode_eddsa(C448_POINT *out, const uint8_t in[57]) {
    uint8_t enc[57];
    std::memcpy(enc, in, sizeof enc);
    uint64_t low = 0 - static_cast<uint64_t>(enc[56] >> 7);
    enc[56] &= 0x7f;
    fe x, y, num, den, r;
    uint32_t ok = decode(&y, enc);
    weak_reduce(&y);
    ok &= static_cast<uint32_t>((static_cast<uint64_t>(enc[56]) - 1) >> 32);
    // x^2 = (1 - y^2) / (1 - d y^2) (RFC 8032 section 5.2.3).
    sqr(&r, &y);
    sub(&num, &kOne, &r);
    mul_word(&den, &r, kEdD);
    add(&den, &kOne, &den);
    mul(&r, &num, &den);
    ok &= inv_sqrt(&r, &r);
    mul(&x, &r, &num);
    cond_neg(&x, (0 - static_cast<uint64_t>(parity(&x) & 1)) ^ low);
    // psi: (2xy/(y^2 - x^2), (x^2 + y^2)/(2 - x^2 - y^2)), with z = 1.
    fe k, l, m, t, e, a;
    pt o;
    sqr(&k, &x);
    sqr(&l, &y);
    add(&m, &k, &l);
    add(&t, &y, &x);
    sqr(&e, &t);
    sub(&e, &e, &m);
    sub(&t, &l, &k);
    add(&a, &kOne, &kOne);
    sub(&a, &a, &m);
    mul(&o.x, &a, &e);
    mul(&o.z, &t, &a);
    mul(&o.y, &t, &m);
    mul(&o.t, &e, &m);
    narrow_point(out, &o);
    for (fe *f : {&x, &y, &num, &den, &r, &k, &l, &m, &t, &e, &a}) wipe(f);
    wipe(&o);
    VELNOR_wipe(enc, sizeof enc);
    vnr_burn_stack();
    return ok;
}

void vnr_c448_64_point_encode_eddsa(uint8_t out[57], const C448_POINT *pin) {
    pt p;
    widen_point(&p, pin);
    encode_eddsa_wide(out, &p);
    wipe(&p);
    vnr_burn_stack();
}

void vnr_c448_64_point_encode_x448(uint8_t out[56], const C448_POINT *pin) {
    pt p;
    widen_point(&p, pin);
    encode_x448_wide(out, &p);
    wipe(&p);
    vnr_burn_stack();
}

#endif  // __SIZEOF_INT128__

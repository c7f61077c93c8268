// The parts of the Curve448 arithmetic that do not depend on the field's
// representation, written once over a representation's operations (Ops):
// the exponent chain of the inverse square root, the point formulas on the
// twisted Edwards curve -x^2 + y^2 = 1 + d' x^2 y^2 (d' = -39082), the X448
// ladder (RFC 7748 section 5), the fixed-base comb, the verification double
// multiplication and the Ed448 encodings through the isogeny.  The
// sixteen-limb row (c448_field.cpp, c448_point.cpp) and the eight-limb row
// (c448_64.cpp) instantiate them.
//
// Ops gives the element type F, the point P {x, y, z, t}, the affine addend
// A {a, b, c} and the projective addend AZ {a, b, c, z}, and as static
// functions: add (a sum the formulas feed straight into a product), add_r
// (a carried sum), sub with a bias k (a - b + k p; a row may bias more),
// mul, sqr, mul_word, cswap and cneg by a 32-bit mask, equal and parity as
// masks, encode, decode, zero and one, comb_lookup (the masked read of one
// comb entry), wnaf_entry (an entry of the wNAF table), and wipe (for the
// temporaries of one step; a row that burns its stack at its entry points
// may leave it empty).
//
// A flag bd ("before doubling") lets an operation followed by a doubling
// skip the product that forms t, which the doubling does not read.
// Constant time in the scalars of the ladder and the comb; variable time in
// both scalars of the double multiplication, which serves verification.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "internal/curve448.h"

namespace c448 {

constexpr uint32_t kTwoDPrime = 78164;  // -2d'
constexpr uint32_t kEdD = 39081;        // -d

// out = a^(2^n) * b.
template <class O>
void sqr_n_mul(typename O::F *out, const typename O::F *a, int n, const typename O::F *b) {
    typename O::F t = *a;
    for (int i = 0; i < n; i++) O::sqr(&t, &t);
    O::mul(out, &t, b);
    O::wipe(&t);
}

// out = x^((p-3)/4) = x^(2^446 - 2^222 - 1); e_k below is x^(2^k - 1).  The
// mask says whether x is a square (or zero): r^2 x = x^((p-1)/2).
template <class O>
uint32_t inv_sqrt(typename O::F *out, const typename O::F *x) {
    typename O::F e2, e3, e6, e9, e18, e19, e37, e74, e111, e222, e223, r, chk;
    sqr_n_mul<O>(&e2, x, 1, x);
    sqr_n_mul<O>(&e3, &e2, 1, x);
    sqr_n_mul<O>(&e6, &e3, 3, &e3);
    sqr_n_mul<O>(&e9, &e6, 3, &e3);
    sqr_n_mul<O>(&e18, &e9, 9, &e9);
    sqr_n_mul<O>(&e19, &e18, 1, x);
    sqr_n_mul<O>(&e37, &e19, 18, &e18);
    sqr_n_mul<O>(&e74, &e37, 37, &e37);
    sqr_n_mul<O>(&e111, &e74, 37, &e37);
    sqr_n_mul<O>(&e222, &e111, 111, &e111);
    sqr_n_mul<O>(&e223, &e222, 1, x);
    sqr_n_mul<O>(&r, &e223, 223, &e222);
    O::sqr(&chk, &r);
    O::mul(&chk, &chk, x);
    uint32_t ok = O::equal(&chk, &O::one());
    *out = r;
    for (typename O::F *f : {&e2, &e3, &e6, &e9, &e18, &e19, &e37, &e74, &e111, &e222, &e223, &r, &chk}) O::wipe(f);
    return ok;
}

// x^(p-2) as (inv_sqrt(x^2))^2 x; zero maps to zero.
template <class O>
void inverse(typename O::F *out, const typename O::F *x) {
    typename O::F t;
    O::sqr(&t, x);
    (void)inv_sqrt<O>(&t, &t);
    O::sqr(&t, &t);
    O::mul(out, &t, x);
    O::wipe(&t);
}

// The terms that the doubling and the dual isogeny share: E = 2xy,
// T = y^2 - x^2, M = x^2 + y^2 (unreduced) and A = 2z^2 - T.
template <class O>
void doubling_terms(const typename O::P *p, typename O::F *e, typename O::F *t, typename O::F *m,
                    typename O::F *a) {
    typename O::F k, l, z;
    O::sqr(&k, &p->x);
    O::sqr(&l, &p->y);
    O::add(m, &k, &l);
    O::add(t, &p->y, &p->x);
    O::sqr(e, t);
    O::sub(e, e, m, 3);
    O::sub(t, &l, &k, 2);
    O::sqr(&z, &p->z);
    O::add(&z, &z, &z);
    O::sub(a, &z, t, 4);
    for (typename O::F *f : {&k, &l, &z}) O::wipe(f);
}

template <class O>
void point_double(typename O::P *out, const typename O::P *p, bool bd) {
    typename O::F e, t, m, a;
    doubling_terms<O>(p, &e, &t, &m, &a);
    O::mul(&out->x, &a, &e);
    O::mul(&out->z, &t, &a);
    O::mul(&out->y, &t, &m);
    if (!bd) O::mul(&out->t, &e, &m);
    for (typename O::F *f : {&e, &t, &m, &a}) O::wipe(f);
}

// The addition of an affine addend; with negate the addend's negation
// (a and b exchanged, c negated) is added.
template <class O>
void add_addend(typename O::P *p, const typename O::F *ea, const typename O::F *eb, const typename O::F *ec,
                bool negate, bool bd) {
    typename O::F a, y1, x1, n, g, yy, t;
    O::sub(&t, &p->y, &p->x, 2);
    O::mul(&a, negate ? eb : ea, &t);
    O::add(&t, &p->x, &p->y);
    O::mul(&y1, negate ? ea : eb, &t);
    O::mul(&x1, ec, &p->t);
    O::add(&n, &a, &y1);
    O::sub(&g, &y1, &a, 2);
    if (negate) {
        O::add(&yy, &p->z, &x1);
        O::sub(&a, &p->z, &x1, 2);
    } else {
        O::sub(&yy, &p->z, &x1, 2);
        O::add(&a, &x1, &p->z);
    }
    O::mul(&p->z, &a, &yy);
    O::mul(&p->x, &yy, &g);
    O::mul(&p->y, &a, &n);
    if (!bd) O::mul(&p->t, &g, &n);
    for (typename O::F *f : {&a, &y1, &x1, &n, &g, &yy, &t}) O::wipe(f);
}

template <class O>
void add_addend_z(typename O::P *p, const typename O::AZ *e, bool negate, bool bd) {
    O::mul(&p->z, &p->z, &e->z);
    add_addend<O>(p, &e->a, &e->b, &e->c, negate, bd);
}

template <class O>
void to_addend_z(typename O::AZ *out, const typename O::P *p) {
    O::sub(&out->a, &p->y, &p->x, 2);
    O::add_r(&out->b, &p->x, &p->y);
    O::mul_word(&out->c, &p->t, kTwoDPrime);
    O::sub(&out->c, &O::zero(), &out->c, 2);
    O::add_r(&out->z, &p->z, &p->z);
}

template <class O>
void addend_z_to_point(typename O::P *out, const typename O::AZ *e) {
    typename O::F ee, yy;
    O::add(&ee, &e->b, &e->a);
    O::sub(&yy, &e->b, &e->a, 2);
    O::mul(&out->t, &yy, &ee);
    O::mul(&out->x, &e->z, &yy);
    O::mul(&out->y, &e->z, &ee);
    O::sqr(&out->z, &e->z);
    O::wipe(&ee);
    O::wipe(&yy);
}

template <class O>
void addend_to_point(typename O::P *out, const typename O::A *e) {
    O::add_r(&out->y, &e->b, &e->a);
    O::sub(&out->x, &e->b, &e->a, 2);
    O::mul(&out->t, &out->x, &out->y);
    out->z = O::one();
}

// The X448 ladder: the u-coordinate of the scalar (bits 0 and 1 cleared,
// bit 447 set) times the point of u-coordinate u; the mask says the result
// is not zero.  Every one of the 448 bits of u is read; a value from p up is
// reduced by the arithmetic (RFC 7748 section 5 leaves non-canonical u to
// the receiver).
template <class O>
uint32_t ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]) {
    typename O::F x1, x2, z2, x3, z3, t1, t2;
    (void)O::decode(&x1, u);
    x2 = O::one();
    z2 = O::zero();
    x3 = x1;
    z3 = O::one();
    uint32_t swap = 0;
    for (int t = 447; t >= 0; t--) {
        uint8_t byte = scalar[t / 8];
        if (t < 8) byte &= 0xfc;
        uint32_t bit = (byte >> (t % 8)) & 1;
        if (t == 447) bit = 1;
        uint32_t k = 0u - bit;
        swap ^= k;
        O::cswap(&x2, &x3, swap);
        O::cswap(&z2, &z3, swap);
        swap = k;
        // RFC 7748 section 5: the differential addition and doubling.
        typename O::F a, b, d, da, cb, aa, bb, e;
        O::add_r(&a, &x2, &z2);
        O::sub(&b, &x2, &z2, 2);
        O::sub(&d, &x3, &z3, 2);
        O::mul(&da, &a, &d);
        O::add_r(&t1, &z3, &x3);
        O::mul(&cb, &b, &t1);
        O::sub(&t2, &da, &cb, 2);
        O::sqr(&t2, &t2);
        O::mul(&z3, &x1, &t2);
        O::add_r(&t2, &da, &cb);
        O::sqr(&x3, &t2);
        O::sqr(&aa, &a);
        O::sqr(&bb, &b);
        O::mul(&x2, &aa, &bb);
        O::sub(&e, &aa, &bb, 2);
        O::mul_word(&t1, &e, kEdD);
        O::add_r(&t1, &aa, &t1);
        O::mul(&z2, &e, &t1);
        for (typename O::F *f : {&a, &b, &d, &da, &cb, &aa, &bb, &e}) O::wipe(f);
    }
    O::cswap(&x2, &x3, swap);
    O::cswap(&z2, &z3, swap);
    inverse<O>(&z2, &z2);
    O::mul(&x1, &x2, &z2);
    O::encode(out, &x1);
    uint32_t ok = ~O::equal(&x1, &O::zero());
    for (typename O::F *f : {&x1, &x2, &z2, &x3, &z3, &t1, &t2}) O::wipe(f);
    return ok;
}

// The X448 encoding u = (y/x)^2 of a point: that of twice the point on the
// Montgomery curve.
template <class O>
void encode_x448(uint8_t out[56], const typename O::P *p) {
    typename O::F t, u;
    inverse<O>(&t, &p->x);
    O::mul(&u, &t, &p->y);
    O::sqr(&u, &u);
    O::encode(out, &u);
    O::wipe(&t);
    O::wipe(&u);
}

// The Ed448 encoding through the dual isogeny: X' = (2z^2 - y^2 + x^2) 2xy,
// Y' = (y^2 - x^2)(x^2 + y^2), Z' = (x^2 + y^2)(2z^2 - y^2 + x^2); the Ed448
// point is (X'/Z', Y'/Z').
template <class O>
void encode_eddsa(uint8_t out[57], const typename O::P *p) {
    typename O::F e, t, m, a, xp, yp, zp;
    doubling_terms<O>(p, &e, &t, &m, &a);
    O::mul(&xp, &a, &e);
    O::mul(&yp, &t, &m);
    O::mul(&zp, &m, &a);
    inverse<O>(&zp, &zp);
    O::mul(&t, &xp, &zp);
    O::mul(&e, &yp, &zp);
    O::encode(out, &e);
    out[56] = static_cast<uint8_t>(0x80 & O::parity(&t));
    for (typename O::F *f : {&e, &t, &m, &a, &xp, &yp, &zp}) O::wipe(f);
}

// The Ed448 decoding (RFC 8032 section 5.2.3) and the isogeny psi onto the
// internal curve.
template <class O>
uint32_t decode_eddsa(typename O::P *out, const uint8_t in[57]) {
    uint8_t enc[57];
    for (int i = 0; i < 57; i++) enc[i] = in[i];
    uint32_t low = 0u - static_cast<uint32_t>(enc[56] >> 7);
    enc[56] &= 0x7f;
    typename O::F x, y, num, den, r;
    uint32_t ok = O::decode(&y, enc);
    ok &= static_cast<uint32_t>((static_cast<uint64_t>(enc[56]) - 1) >> 32);
    // x^2 = (1 - y^2) / (1 - d y^2).
    O::sqr(&r, &y);
    O::sub(&num, &O::one(), &r, 2);
    O::mul_word(&den, &r, kEdD);
    O::add_r(&den, &O::one(), &den);
    O::mul(&r, &num, &den);
    ok &= inv_sqrt<O>(&r, &r);
    O::mul(&x, &r, &num);
    O::cneg(&x, O::parity(&x) ^ low);
    // psi: (2xy/(y^2 - x^2), (x^2 + y^2)/(2 - x^2 - y^2)), with z = 1.
    typename O::F k, l, m, t, e, a;
    O::sqr(&k, &x);
    O::sqr(&l, &y);
    O::add(&m, &k, &l);
    O::add(&t, &y, &x);
    O::sqr(&e, &t);
    O::sub(&e, &e, &m, 3);
    O::sub(&t, &l, &k, 2);
    O::add(&a, &O::one(), &O::one());
    O::sub(&a, &a, &m, 3);
    O::mul(&out->x, &a, &e);
    O::mul(&out->z, &t, &a);
    O::mul(&out->y, &t, &m);
    O::mul(&out->t, &e, &m);
    for (typename O::F *f : {&x, &y, &num, &den, &r, &k, &l, &m, &t, &e, &a}) O::wipe(f);
    O::wipe(&enc);
    return ok;
}

// ---- The fixed-base comb ----

constexpr int kCombs = 5, kTeeth = 5, kSpacing = 18, kCombEntries = 16;
// (2^450 - 1) mod q: makes every bit of the adjusted scalar a signed digit.
constexpr C448_SCALAR kCombAdjust = {{0x4a7bb0cf, 0xc873d6d5, 0x23a70aad, 0xe933d8d7, 0x129c96fd, 0xbb124b65,
                                      0x335dc163, 0x00000008, 0, 0, 0, 0, 0, 0}};

// The mask of e == index, from a comparison without a branch.
inline uint32_t index_mask(uint32_t e, uint32_t index) {
    return static_cast<uint32_t>((static_cast<uint64_t>(e ^ index) - 1) >> 32);
}

// Reads entry index of a comb of sixteen-limb addends, scanning every entry.
inline void comb_lookup_28(C448_ADDEND *out, const C448_ADDEND *comb, uint32_t index) {
    *out = {};
    for (uint32_t e = 0; e < kCombEntries; e++) {
        uint32_t m = index_mask(e, index);
        const uint32_t *src = comb[e].a.limb;
        uint32_t *dst = out->a.limb;
        for (int i = 0; i < 48; i++) dst[i] |= src[i] & m;
    }
}

template <class O>
void base_mul(typename O::P *out, const C448_ADDEND *table, const C448_SCALAR *s) {
    C448_SCALAR sa;
    vnr_c448_scalar_add(&sa, s, &kCombAdjust);
    vnr_c448_scalar_halve(&sa, &sa);
    typename O::A entry;
    for (int i = kSpacing; i >= 1; i--) {
        if (i != kSpacing) point_double<O>(out, out, false);
        for (int j = 0; j < kCombs; j++) {
            uint32_t tab = 0;
            for (int k = 0; k < kTeeth; k++) {
                int bit = (i - 1) + kSpacing * (k + kTeeth * j);
                if (bit < 446) tab |= ((sa.limb[bit / 32] >> (bit % 32)) & 1) << k;
            }
            uint32_t invert = (tab >> 4) - 1;
            uint32_t index = (tab ^ invert) & 15;
            O::comb_lookup(&entry, table + j * kCombEntries, index);
            O::cswap(&entry.a, &entry.b, invert);
            O::cneg(&entry.c, invert);
            if (i == kSpacing && j == 0)
                addend_to_point<O>(out, &entry);
            else
                add_addend<O>(out, &entry.a, &entry.b, &entry.c, false, j == kCombs - 1 && i != 1);
        }
    }
    O::wipe(&entry);
    vnr_c448_scalar_wipe(&sa);
}

// ---- The double multiplication [s1]B + [s2]P, in variable time ----

template <class O>
void double_mul_public(typename O::P *out, const C448_SCALAR *s1, const typename O::P *p, const C448_SCALAR *s2) {
    using AZ = typename O::AZ;
    C448_WNAF_STEP fixed[446 / 6 + 3], var[446 / 4 + 3];
    vnr_c448_wnaf_recode(fixed, s1, 5);
    vnr_c448_wnaf_recode(var, s2, 3);
    AZ tab[8];
    typename O::P q;
    to_addend_z<O>(&tab[0], p);
    point_double<O>(&q, p, false);
    AZ d;
    to_addend_z<O>(&d, &q);
    // The odd multiples 3P, 5P, ..., 15P.
    add_addend_z<O>(&q, &tab[0], false, false);
    to_addend_z<O>(&tab[1], &q);
    for (int i = 2; i < 8; i++) {
        add_addend_z<O>(&q, &d, false, false);
        to_addend_z<O>(&tab[i], &q);
    }
    typename O::A e;
    const C448_WNAF_STEP *fv = var, *ff = fixed;
    int i = fv->power;
    if (i < 0 && ff->power < 0) {
        *out = {O::zero(), O::one(), O::one(), O::zero()};
    } else {
        if (i > ff->power) {
            addend_z_to_point<O>(out, &tab[fv->addend >> 1]);
            fv++;
        } else if (i == ff->power) {
            addend_z_to_point<O>(out, &tab[fv->addend >> 1]);
            O::wnaf_entry(&e, ff->addend >> 1);
            add_addend<O>(out, &e.a, &e.b, &e.c, false, i != 0);
            fv++;
            ff++;
        } else {
            i = ff->power;
            O::wnaf_entry(&e, ff->addend >> 1);
            addend_to_point<O>(out, &e);
            ff++;
        }
        for (i--; i >= 0; i--) {
            bool cv = i == fv->power, cp = i == ff->power;
            point_double<O>(out, out, i != 0 && !cv && !cp);
            if (cv) {
                int a = fv->addend;
                add_addend_z<O>(out, &tab[(a < 0 ? -a : a) >> 1], a < 0, i != 0 && !cp);
                fv++;
            }
            if (cp) {
                int a = ff->addend;
                O::wnaf_entry(&e, (a < 0 ? -a : a) >> 1);
                add_addend<O>(out, &e.a, &e.b, &e.c, a < 0, i != 0);
                ff++;
            }
        }
    }
    O::wipe(&fixed);
    O::wipe(&var);
    O::wipe(&tab);
    O::wipe(&d);
    O::wipe(&q);
    O::wipe(&e);
}

}  // namespace c448

namespace c448 {

// The sixteen-limb row's operations (c448_field.cpp).
struct ops28 {
    using F = C448_FIELD;
    using P = C448_POINT;
    using A = C448_ADDEND;
    using AZ = C448_ADDEND_Z;
    static void add(F *o, const F *a, const F *b) { vnr_c448_field_add_nr(o, a, b); }
    static void add_r(F *o, const F *a, const F *b) { vnr_c448_field_add(o, a, b); }
    static void sub(F *o, const F *a, const F *b, uint32_t k) { vnr_c448_field_sub_bias(o, a, b, k); }
    static void mul(F *o, const F *a, const F *b) { vnr_c448_field_mul(o, a, b); }
    static void sqr(F *o, const F *a) { vnr_c448_field_mul(o, a, a); }
    static void mul_word(F *o, const F *a, uint32_t w) { vnr_c448_field_mul_word(o, a, w); }
    static void cswap(F *a, F *b, uint32_t mask) { vnr_c448_field_cond_swap(a, b, mask); }
    static void cneg(F *a, uint32_t mask) { vnr_c448_field_cond_neg(a, mask); }
    static uint32_t equal(const F *a, const F *b) { return vnr_c448_field_equal(a, b); }
    static uint32_t parity(const F *a) { return vnr_c448_field_parity(a); }
    static void encode(uint8_t out[56], const F *a) { vnr_c448_field_encode(out, a); }
    static uint32_t decode(F *o, const uint8_t in[56]) { return vnr_c448_field_decode(o, in); }
    static const F &zero() { return vnr_c448_field_zero; }
    static const F &one() { return vnr_c448_field_one; }
    static void comb_lookup(A *out, const A *comb, uint32_t index) { comb_lookup_28(out, comb, index); }
    static void wnaf_entry(A *out, int i) { *out = vnr_c448_wnaf_table[i]; }
    template <class T>
    static void wipe(T *v) {
        VELNOR_wipe(v, sizeof *v);
    }
};

}  // namespace c448

// Curve448 group arithmetic and X448 (RFC 7748 section 5).
//
// Points are held in extended coordinates on the twisted Edwards curve
// -x^2 + y^2 = 1 + d' x^2 y^2, d' = -39082, which is 4-isogenous to the
// Ed448 curve of RFC 8032.  The isogeny psi (Ed448 -> internal) is used when
// decoding, its dual when encoding, so that an encoding of psi(Q) gives 4Q;
// the X448 encoding u = (y/x)^2 gives the u-coordinate of twice the point.
// A flag bd ("before doubling") lets an operation followed by a doubling
// skip the product that forms t, which the doubling does not read.
// Constant time in the scalars of the X448 ladder and the comb; variable
// time in both scalars of vnr_c448_double_mul_public (its digits choose
// branches and table entries), which serves signature verification only.
#include <cstring>
#include <initializer_list>

#include "dravik/crypto.h"
#include "internal/curve448.h"

namespace {

using F = C448_FIELD;

inline void add(F *o, const F *a, const F *b) { vnr_c448_field_add_nr(o, a, b); }
inline void sub(F *o, const F *a, const F *b, uint32_t k = 2) { vnr_c448_field_sub_bias(o, a, b, k); }
inline void mul(F *o, const F *a, const F *b) { vnr_c448_field_mul(o, a, b); }
inline void sqr(F *o, const F *a) { vnr_c448_field_mul(o, a, a); }

constexpr uint32_t kTwoDPrime = 78164;  // -2d'
constexpr uint32_t kEdD = 39081;        // -d

template <class T>
void wipe(T *v) {
    VELNOR_wipe(v, sizeof *v);
}

}  // namespace

namespace {

// The terms that the doubling and the dual isogeny share: E = 2xy,
// T = y^2 - x^2, M = x^2 + y^2 (unreduced) and A = 2z^2 - T.
void doubling_terms(const C448_POINT *p, F *e, F *t, F *m, F *a) {
    F k, l, z;
    sqr(&k, &p->x);
    sqr(&l, &p->y);
    add(m, &k, &l);
    add(t, &p->y, &p->x);
    sqr(e, t);
    sub(e, e, m, 3);
    sub(t, &l, &k);
    sqr(&z, &p->z);
    add(&z, &z, &z);
    sub(a, &z, t, 4);
    for (F *f : {&k, &l, &z}) wipe(f);
}

}  // namespace

void vnr_c448_point_double_ex(C448_POINT *out, const C448_POINT *p, int bd) {
    F e, t, m, a;
    doubling_terms(p, &e, &t, &m, &a);
    mul(&out->x, &a, &e);
    mul(&out->z, &t, &a);
    mul(&out->y, &t, &m);
    if (!bd) mul(&out->t, &e, &m);
    for (F *f : {&e, &t, &m, &a}) wipe(f);
}

void vnr_c448_point_double(C448_POINT *out, const C448_POINT *p) { vnr_c448_point_double_ex(out, p, 0); }

namespace {

// The addition of an affine addend; with negate the addend's negation
// (a and b exchanged, c negated) is added.
void add_addend(C448_POINT *p, const F *ea, const F *eb, const F *ec, bool negate, int bd) {
    F a, y1, x1, n, g, yy, t;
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
    for (F *f : {&a, &y1, &x1, &n, &g, &yy, &t}) wipe(f);
}

void add_addend_z(C448_POINT *p, const C448_ADDEND_Z *e, bool negate, int bd) {
    mul(&p->z, &p->z, &e->z);
    add_addend(p, &e->a, &e->b, &e->c, negate, bd);
}

}  // namespace

void vnr_c448_point_add_addend(C448_POINT *p, const C448_ADDEND *e, int bd) {
    add_addend(p, &e->a, &e->b, &e->c, false, bd);
}

void vnr_c448_point_sub_addend(C448_POINT *p, const C448_ADDEND *e, int bd) {
    add_addend(p, &e->a, &e->b, &e->c, true, bd);
}

void vnr_c448_point_to_addend_z(C448_ADDEND_Z *out, const C448_POINT *p) {
    sub(&out->a, &p->y, &p->x);
    vnr_c448_field_add(&out->b, &p->x, &p->y);
    vnr_c448_field_mul_word(&out->c, &p->t, kTwoDPrime);
    sub(&out->c, &vnr_c448_field_zero, &out->c);
    vnr_c448_field_add(&out->z, &p->z, &p->z);
}

void vnr_c448_addend_z_to_point(C448_POINT *out, const C448_ADDEND_Z *e) {
    F ee, yy;
    add(&ee, &e->b, &e->a);
    sub(&yy, &e->b, &e->a);
    mul(&out->t, &yy, &ee);
    mul(&out->x, &e->z, &yy);
    mul(&out->y, &e->z, &ee);
    sqr(&out->z, &e->z);
    wipe(&ee);
    wipe(&yy);
}

void vnr_c448_addend_to_point(C448_POINT *out, const C448_ADDEND *e) {
    vnr_c448_field_add(&out->y, &e->b, &e->a);
    sub(&out->x, &e->b, &e->a);
    mul(&out->t, &out->x, &out->y);
    out->z = vnr_c448_field_one;
}

void vnr_c448_point_wipe(C448_POINT *p) { VELNOR_wipe(p, sizeof *p); }

uint32_t vnr_c448_point_equal(const C448_POINT *p, const C448_POINT *q) {
    F a, b;
    mul(&a, &p->y, &q->x);
    mul(&b, &q->y, &p->x);
    uint32_t m = vnr_c448_field_equal(&a, &b);
    wipe(&a);
    wipe(&b);
    return m;
}

uint32_t vnr_c448_point_is_valid(const C448_POINT *p) {
    F a, b, c;
    mul(&a, &p->x, &p->y);
    mul(&b, &p->z, &p->t);
    uint32_t ok = vnr_c448_field_equal(&a, &b);
    sqr(&a, &p->x);
    sqr(&b, &p->y);
    sub(&a, &b, &a);  // y^2 - x^2
    sqr(&b, &p->t);
    vnr_c448_field_mul_word(&c, &b, 39082);
    sqr(&b, &p->z);
    sub(&b, &b, &c);  // z^2 + d' t^2
    ok &= vnr_c448_field_equal(&a, &b);
    ok &= ~vnr_c448_field_equal(&p->z, &vnr_c448_field_zero);
    wipe(&a);
    wipe(&b);
    wipe(&c);
    return ok;
}

// ---- The X448 ladder ----

uint32_t vnr_c448_x448_ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]) {
    F x1, x2, z2, x3, z3, t1, t2;
    // Every one of the 448 bits is read; a value from p up is reduced by the
    // arithmetic (RFC 7748 section 5 leaves non-canonical u to the receiver).
    (void)vnr_c448_field_decode(&x1, u);
    x2 = vnr_c448_field_one;
    z2 = vnr_c448_field_zero;
    x3 = x1;
    z3 = vnr_c448_field_one;
    uint32_t swap = 0;
    for (int t = 447; t >= 0; t--) {
        uint8_t byte = scalar[t / 8];
        if (t < 8) byte &= 0xfc;
        uint32_t bit = (byte >> (t % 8)) & 1;
        if (t == 447) bit = 1;
        uint32_t k = 0u - bit;
        swap ^= k;
        vnr_c448_field_cond_swap(&x2, &x3, swap);
        vnr_c448_field_cond_swap(&z2, &z3, swap);
        swap = k;
        // RFC 7748 section 5: the differential addition and doubling.
        F a, b, d, da, cb, aa, bb, e;
        vnr_c448_field_add(&a, &x2, &z2);
        vnr_c448_field_sub(&b, &x2, &z2);
        vnr_c448_field_sub(&d, &x3, &z3);
        mul(&da, &a, &d);
        vnr_c448_field_add(&t1, &z3, &x3);
        mul(&cb, &b, &t1);
        vnr_c448_field_sub(&t2, &da, &cb);
        sqr(&t2, &t2);
        mul(&z3, &x1, &t2);
        vnr_c448_field_add(&t2, &da, &cb);
        sqr(&x3, &t2);
        sqr(&aa, &a);
        sqr(&bb, &b);
        mul(&x2, &aa, &bb);
        vnr_c448_field_sub(&e, &aa, &bb);
        vnr_c448_field_mul_word(&t1, &e, kEdD);
        vnr_c448_field_add(&t1, &aa, &t1);
        mul(&z2, &e, &t1);
        for (F *f : {&a, &b, &d, &da, &cb, &aa, &bb, &e}) wipe(f);
    }
    vnr_c448_field_cond_swap(&x2, &x3, swap);
    vnr_c448_field_cond_swap(&z2, &z3, swap);
    vnr_c448_field_inverse(&z2, &z2);
    mul(&x1, &x2, &z2);
    vnr_c448_field_encode(out, &x1);
    uint32_t ok = ~vnr_c448_field_equal(&x1, &vnr_c448_field_zero);
    for (F *f : {&x1, &x2, &z2, &x3, &z3, &t1, &t2}) wipe(f);
    return ok;
}

int vnr_x448(uint8_t out[56], const uint8_t priv[56], const uint8_t peer[56]) {
    // The mask's low bit, without a branch on the secret result.
    return static_cast<int>(vnr_c448_row()->x448_ladder(out, peer, priv) & 1);
}

void vnr_c448_x448_derive_public(uint8_t out[56], const uint8_t priv[56], const c448_fns *row) {
    uint8_t k[56];
    std::memcpy(k, priv, sizeof k);
    k[0] &= 0xfc;
    k[55] |= 0x80;
    C448_SCALAR s;
    vnr_c448_scalar_decode_reduce(&s, k, sizeof k);
    // The X448 encoding doubles the point.
    vnr_c448_scalar_halve(&s, &s);
    row->x448_base(out, vnr_c448_comb_table, &s);
    vnr_c448_scalar_wipe(&s);
    VELNOR_wipe(k, sizeof k);
}

void vnr_x448_public_from_private(uint8_t out[56], const uint8_t priv[56]) {
    vnr_c448_x448_derive_public(out, priv);
}

void vnr_c448_point_encode_x448(uint8_t out[56], const C448_POINT *p) {
    C448_POINT q = *p;
    F t;
    vnr_c448_field_inverse(&t, &q.x);
    mul(&q.z, &t, &q.y);
    sqr(&q.y, &q.z);
    vnr_c448_field_encode(out, &q.y);
    vnr_c448_point_wipe(&q);
    wipe(&t);
}

// ---- The fixed-base comb ----

namespace {

constexpr int kCombs = 5, kTeeth = 5, kSpacing = 18, kCombEntries = 16;
// (2^450 - 1) mod q: makes every bit of the adjusted scalar a signed digit.
constexpr C448_SCALAR kCombAdjust = {{0x4a7bb0cf, 0xc873d6d5, 0x23a70aad, 0xe933d8d7, 0x129c96fd, 0xbb124b65,
                                      0x335dc163, 0x00000008, 0, 0, 0, 0, 0, 0}};

// Reads entry index of a comb, scanning every entry.
void comb_lookup(C448_ADDEND *out, const C448_ADDEND *comb, uint32_t index) {
    std::memset(out, 0, sizeof *out);
    for (uint32_t e = 0; e < kCombEntries; e++) {
        uint32_t m = e ^ index;
        m = static_cast<uint32_t>((static_cast<uint64_t>(m) - 1) >> 32);  // all ones when e == index
        const uint32_t *src = comb[e].a.limb;
        uint32_t *dst = out->a.limb;
        for (size_t i = 0; i < 48; i++) dst[i] |= src[i] & m;
    }
}

}  // namespace

void vnr_c448_base_mul(C448_POINT *out, const C448_ADDEND *table, const C448_SCALAR *s) {
    C448_SCALAR sa;
    vnr_c448_scalar_add(&sa, s, &kCombAdjust);
    vnr_c448_scalar_halve(&sa, &sa);
    C448_ADDEND entry;
    for (int i = kSpacing; i >= 1; i--) {
        if (i != kSpacing) vnr_c448_point_double(out, out);
        for (int j = 0; j < kCombs; j++) {
            uint32_t tab = 0;
            for (int k = 0; k < kTeeth; k++) {
                int bit = (i - 1) + kSpacing * (k + kTeeth * j);
                if (bit < 446) tab |= ((sa.limb[bit / 32] >> (bit % 32)) & 1) << k;
            }
            uint32_t invert = (tab >> 4) - 1;
            uint32_t index = (tab ^ invert) & 15;
            comb_lookup(&entry, table + j * kCombEntries, index);
            vnr_c448_field_cond_swap(&entry.a, &entry.b, invert);
            vnr_c448_field_cond_neg(&entry.c, invert);
            if (i == kSpacing && j == 0)
                vnr_c448_addend_to_point(out, &entry);
            else
                vnr_c448_point_add_addend(out, &entry, j == kCombs - 1 && i != 1);
        }
    }
    wipe(&entry);
    vnr_c448_scalar_wipe(&sa);
}

void vnr_c448_x448_base(uint8_t out[56], const C448_ADDEND *table, const C448_SCALAR *s) {
    C448_POINT p;
    vnr_c448_base_mul(&p, table, s);
    vnr_c448_point_encode_x448(out, &p);
    vnr_c448_point_wipe(&p);
}

void vnr_c448_eddsa_base(uint8_t out[57], const C448_ADDEND *table, const C448_SCALAR *s) {
    C448_POINT p;
    vnr_c448_base_mul(&p, table, s);
    vnr_c448_point_encode_eddsa(out, &p);
    vnr_c448_point_wipe(&p);
}

// ---- Signed-window recoding and the double multiplication ----

size_t vnr_c448_wnaf_recode(C448_WNAF_STEP *list, const C448_SCALAR *s, unsigned w) {
    const size_t size = 446 / (w + 1) + 3;
    size_t pos = size - 1;
    list[pos] = {-1, 0};
    uint64_t cur = s->limb[0] & 0xffff;
    for (int n = 1; n <= 29; n++) {
        if (n <= 27) cur += static_cast<uint64_t>((s->limb[n / 2] >> (16 * (n % 2))) & 0xffff) << 16;
        while (cur & 0xffff) {
            uint32_t low = static_cast<uint32_t>(cur);
            int tz = __builtin_ctz(low);
            uint32_t odd = low >> tz;
            int32_t delta = static_cast<int32_t>(odd & ((1u << (w + 1)) - 1));
            if (odd & (1u << (w + 1))) delta -= static_cast<int32_t>(1u << (w + 1));
            cur -= static_cast<uint64_t>(static_cast<int64_t>(delta) * (int64_t{1} << tz));
            list[--pos] = {tz + 16 * (n - 1), delta};
        }
        cur >>= 16;
    }
    size_t count = size - 1 - pos;
    std::memmove(list, list + pos, (count + 1) * sizeof *list);
    return count;
}

void vnr_c448_double_mul_public(C448_POINT *out, const C448_SCALAR *s1, const C448_POINT *p,
                                const C448_SCALAR *s2) {
    C448_WNAF_STEP fixed[446 / 6 + 3], var[446 / 4 + 3];
    vnr_c448_wnaf_recode(fixed, s1, 5);
    vnr_c448_wnaf_recode(var, s2, 3);
    C448_ADDEND_Z tab[8];
    C448_POINT q;
    vnr_c448_point_to_addend_z(&tab[0], p);
    vnr_c448_point_double(&q, p);
    C448_ADDEND_Z d;
    vnr_c448_point_to_addend_z(&d, &q);
    // The odd multiples 3P, 5P, ..., 15P.
    add_addend_z(&q, &tab[0], false, 0);
    vnr_c448_point_to_addend_z(&tab[1], &q);
    for (int i = 2; i < 8; i++) {
        add_addend_z(&q, &d, false, 0);
        vnr_c448_point_to_addend_z(&tab[i], &q);
    }
    const C448_WNAF_STEP *fv = var, *ff = fixed;
    int i = fv->power;
    if (i < 0 && ff->power < 0) {
        *out = {vnr_c448_field_zero, vnr_c448_field_one, vnr_c448_field_one, vnr_c448_field_zero};
    } else {
        if (i > ff->power) {
            vnr_c448_addend_z_to_point(out, &tab[fv->addend >> 1]);
            fv++;
        } else if (i == ff->power) {
            vnr_c448_addend_z_to_point(out, &tab[fv->addend >> 1]);
            vnr_c448_point_add_addend(out, &vnr_c448_wnaf_table[ff->addend >> 1], i != 0);
            fv++;
            ff++;
        } else {
            i = ff->power;
            vnr_c448_addend_to_point(out, &vnr_c448_wnaf_table[ff->addend >> 1]);
            ff++;
        }
        for (i--; i >= 0; i--) {
            bool cv = i == fv->power, cp = i == ff->power;
            vnr_c448_point_double_ex(out, out, i != 0 && !cv && !cp);
            if (cv) {
                int a = fv->addend;
                add_addend_z(out, &tab[(a < 0 ? -a : a) >> 1], a < 0, i != 0 && !cp);
                fv++;
            }
            if (cp) {
                int a = ff->addend;
                const C448_ADDEND *e = &vnr_c448_wnaf_table[(a < 0 ? -a : a) >> 1];
                if (a > 0)
                    vnr_c448_point_add_addend(out, e, i != 0);
                else
                    vnr_c448_point_sub_addend(out, e, i != 0);
                ff++;
            }
        }
    }
    VELNOR_wipe(fixed, sizeof fixed);
    VELNOR_wipe(var, sizeof var);
    VELNOR_wipe(tab, sizeof tab);
    wipe(&d);
    vnr_c448_point_wipe(&q);
}

// ---- Ed448 encodings ----

uint32_t vnr_c448_point_decode_eddsa(C448_POINT *out, const uint8_t in[57]) {
    uint8_t enc[57];
    std::memcpy(enc, in, sizeof enc);
    uint32_t low = 0u - static_cast<uint32_t>(enc[56] >> 7);
    enc[56] &= 0x7f;
    F x, y, num, den, r;
    uint32_t ok = vnr_c448_field_decode(&y, enc);
    ok &= static_cast<uint32_t>((static_cast<uint64_t>(enc[56]) - 1) >> 32);
    // x^2 = (1 - y^2) / (1 - d y^2) (RFC 8032 section 5.2.3).
    sqr(&r, &y);
    sub(&num, &vnr_c448_field_one, &r);
    vnr_c448_field_mul_word(&den, &r, kEdD);
    vnr_c448_field_add(&den, &vnr_c448_field_one, &den);
    mul(&r, &num, &den);
    ok &= vnr_c448_field_inv_sqrt(&r, &r);
    mul(&x, &r, &num);
    vnr_c448_field_cond_neg(&x, vnr_c448_field_parity(&x) ^ low);
    // psi: (2xy/(y^2 - x^2), (x^2 + y^2)/(2 - x^2 - y^2)), with z = 1.
    F k, l, m, t, e, a;
    sqr(&k, &x);
    sqr(&l, &y);
    add(&m, &k, &l);
    add(&t, &y, &x);
    sqr(&e, &t);
    sub(&e, &e, &m, 3);
    sub(&t, &l, &k);
    add(&a, &vnr_c448_field_one, &vnr_c448_field_one);
    sub(&a, &a, &m, 3);
    mul(&out->x, &a, &e);
    mul(&out->z, &t, &a);
    mul(&out->y, &t, &m);
    mul(&out->t, &e, &m);
    for (F *f : {&x, &y, &num, &den, &r, &k, &l, &m, &t, &e, &a}) wipe(f);
    VELNOR_wipe(enc, sizeof enc);
    return ok;
}

void vnr_c448_point_encode_eddsa(uint8_t out[57], const C448_POINT *p) {
    // The dual isogeny: X' = (2z^2 - y^2 + x^2) 2xy, Y' = (y^2 - x^2)(x^2 + y^2),
    // Z' = (x^2 + y^2)(2z^2 - y^2 + x^2); the Ed448 point is (X'/Z', Y'/Z').
    F e, t, m, a, xp, yp, zp;
    doubling_terms(p, &e, &t, &m, &a);
    mul(&xp, &a, &e);
    mul(&yp, &t, &m);
    mul(&zp, &m, &a);
    vnr_c448_field_inverse(&zp, &zp);
    mul(&t, &xp, &zp);
    mul(&e, &yp, &zp);
    vnr_c448_field_encode(out, &e);
    out[56] = static_cast<uint8_t>(0x80 & vnr_c448_field_parity(&t));
    for (F *f : {&e, &t, &m, &a, &xp, &yp, &zp}) wipe(f);
}

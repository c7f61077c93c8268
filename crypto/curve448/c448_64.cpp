// The Curve448 row for compilers with 128-bit products (x86-64): the field
// GF(p), p = 2^448 - 2^224 - 1, in eight 56-bit limbs (value = sum
// limb[i] * 2^(56 i)), serving the X448 ladder, the fixed-base comb, the
// verification double multiplication and the Ed448 point encodings.  The
// formulas, the exponent chain and the table walks are those of
// c448_generic.h, shared with the sixteen-limb row (the reference); points
// and addends cross the row's boundary in the sixteen-limb form of
// internal/curve448.h, and the base-point tables are read in that form and
// widened entry by entry.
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

#include "dravik/crypto.h"
#include "internal/mem.h"

#include "c448_generic.h"

namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMask56 = (uint64_t{1} << 56) - 1;
constexpr uint64_t kMask28 = (uint64_t{1} << 28) - 1;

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

// The carries out of the two halves of a product: that of the high half
// weighs 2^448 = phi + 1, that of the low half phi.
inline void finish(fe *out, uint64_t r[8], u128 c_lo, u128 c_hi) {
    u128 t = static_cast<u128>(r[4]) + c_lo + c_hi;
    r[4] = static_cast<uint64_t>(t) & kMask56;
    r[5] += static_cast<uint64_t>(t >> 56);
    t = static_cast<u128>(r[0]) + c_hi;
    r[0] = static_cast<uint64_t>(t) & kMask56;
    r[1] += static_cast<uint64_t>(t >> 56);
    std::memcpy(out->l, r, 8 * sizeof *r);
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
    finish(out, r, c_lo, c_hi);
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
    finish(out, r, c_lo, c_hi);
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


// ---- The row's operations for c448_generic.h ----

struct ops56 {
    using F = fe;
    using P = pt;
    using A = addend;
    using AZ = addend_z;
    static void add(F *o, const F *a, const F *b) { ::add(o, a, b); }
    static void add_r(F *o, const F *a, const F *b) { ::add(o, a, b); }
    // Every difference takes the bias 4p.
    static void sub(F *o, const F *a, const F *b, uint32_t) { ::sub(o, a, b); }
    static void mul(F *o, const F *a, const F *b) { ::mul(o, a, b); }
    static void sqr(F *o, const F *a) { ::sqr(o, a); }
    static void mul_word(F *o, const F *a, uint32_t w) { ::mul_word(o, a, w); }
    static void cswap(F *a, F *b, uint32_t mask) { cond_swap(a, b, 0 - static_cast<uint64_t>(mask & 1)); }
    static void cneg(F *a, uint32_t mask) { cond_neg(a, 0 - static_cast<uint64_t>(mask & 1)); }
    static uint32_t equal(const F *a, const F *b) { return ::equal(a, b); }
    static uint32_t parity(const F *a) { return ::parity(a); }
    static void encode(uint8_t out[56], const F *a) { ::encode(out, a); }
    static uint32_t decode(F *o, const uint8_t in[56]) { return ::decode(o, in); }
    static const F &zero() { return kZero; }
    static const F &one() { return kOne; }
    // The masked read over the sixteen-limb table, then the entry widened.
    static void comb_lookup(A *out, const C448_ADDEND *comb, uint32_t index) {
        C448_ADDEND sel;
        c448::comb_lookup_28(&sel, comb, index);
        widen_addend(out, &sel);
    }
    static void wnaf_entry(A *out, int i) { widen_addend(out, &vnr_c448_wnaf_table[i]); }
    // The entry points below wipe their own state and burn the stack.
    template <class T>
    static void wipe(T *) {}
};

template <class T>
void wipe(T *v) {
    VELNOR_wipe(v, sizeof *v);
}

}  // namespace

using O = ops56;

uint32_t vnr_c448_64_x448_ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]) {
    uint32_t ok = c448::ladder<O>(out, u, scalar);
    vnr_burn_stack();
    return ok;
}

namespace {

// The comb of s, handed to finish, then the point and the stack wiped.
template <class Finish>
void on_comb(const C448_ADDEND *table, const C448_SCALAR *s, Finish finish) {
    pt p;
    c448::base_mul<O>(&p, table, s);
    finish(&p);
    wipe(&p);
    vnr_burn_stack();
}

}  // namespace

void vnr_c448_64_base_mul(C448_POINT *out, const C448_ADDEND *table, const C448_SCALAR *s) {
    on_comb(table, s, [out](const pt *p) { narrow_point(out, p); });
}

void vnr_c448_64_x448_base(uint8_t out[56], const C448_ADDEND *table, const C448_SCALAR *s) {
    on_comb(table, s, [out](const pt *p) { c448::encode_x448<O>(out, p); });
}

void vnr_c448_64_eddsa_base(uint8_t out[57], const C448_ADDEND *table, const C448_SCALAR *s) {
    on_comb(table, s, [out](const pt *p) { c448::encode_eddsa<O>(out, p); });
}

void vnr_c448_64_double_mul_public(C448_POINT *out, const C448_SCALAR *s1, const C448_POINT *pin,
                                   const C448_SCALAR *s2) {
    pt p, r;
    widen_point(&p, pin);
    c448::double_mul_public<O>(&r, s1, &p, s2);
    narrow_point(out, &r);
    wipe(&p);
    wipe(&r);
    vnr_burn_stack();
}

uint32_t vnr_c448_64_point_decode_eddsa(C448_POINT *out, const uint8_t in[57]) {
    pt p;
    uint32_t ok = c448::decode_eddsa<O>(&p, in);
    narrow_point(out, &p);
    wipe(&p);
    vnr_burn_stack();
    return ok;
}

void vnr_c448_64_point_encode_eddsa(uint8_t out[57], const C448_POINT *pin) {
    pt p;
    widen_point(&p, pin);
    c448::encode_eddsa<O>(out, &p);
    wipe(&p);
    vnr_burn_stack();
}

void vnr_c448_64_point_encode_x448(uint8_t out[56], const C448_POINT *pin) {
    pt p;
    widen_point(&p, pin);
    c448::encode_x448<O>(out, &p);
    wipe(&p);
    vnr_burn_stack();
}

#endif  // __SIZEOF_INT128__

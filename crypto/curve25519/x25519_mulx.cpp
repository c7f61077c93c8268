// The X25519 ladder over GF(2^255 - 19) in four 64-bit limbs, with MULX
// products (compiled with -mbmi2; the row needs VNR_CAP_X86_BMI2) and
// plain add-with-carry chains in inline assembly, so that the carries stay
// in the flags and the limbs in registers (MULX leaves the flags alone, so
// a row of products and its additions make one chain).  No ADX: the row
// runs where only BMI2 is reported (valgrind's processor among them, for
// the constant-time test).  The final inversion is by divsteps
// (c25519_invert_bytes: a thirtieth off the derivation against the
// exponent chain, whose squarings wait on each other); the ladder is this
// file's own, for the order of its step and the a24 product folded into
// an addition.
//
// Elements are 256-bit values congruent modulo p; only the encoding is
// reduced.  2^256 = 38 and 2^255 = 19 (mod p): a product's upper four limbs
// fold into the lower four times 38, and its top limb and bit 255 once
// more, so that every product, square and a24 step leaves its value below
// 2^255 + 2^24 ("partly reduced").  The additions and subtractions take
// partly reduced inputs (the subtraction's second operand) and give values
// below 2^256, each with one carry chain.
//
// Constant time: in every element, the scalar and the peer value (carries
// become masks, never branches; the exchange is by mask).
#include "internal/curve25519.h"

#if defined(__x86_64__)

#include "internal/endian.h"

#include "field_generic.h"

#include <immintrin.h>

// The reduction shared by mul and square_n, on the product's eight limbs
// l0..l7 (l0 lowest): l_lo + 38 l_hi is below 39 * 2^256; its top limb
// (below 40) comes back times 38 and bit 255 as 19, leaving the value in
// x0, x1, l5, l6 below 2^255 + 2^11.  l4..l7 are registers the reduction
// consumes (l4 becomes the top); x0, x1 and x are free ones.
#define VNR_C25519_REDUCE                             \
    "movl $38, %%edx\n\t"                             \
    "mulxq %[l4], %[x0], %[x1]\n\t"                   \
    "mulxq %[l5], %[x], %[l5]\n\t"                    \
    "addq %[x], %[x1]\n\t"                            \
    "mulxq %[l6], %[x], %[l6]\n\t"                    \
    "adcq %[x], %[l5]\n\t"                            \
    "mulxq %[l7], %[x], %[l4]\n\t"                    \
    "adcq %[x], %[l6]\n\t"                            \
    "adcq $0, %[l4]\n\t"                              \
    "addq %[l0], %[x0]\n\t"                           \
    "adcq %[l1], %[x1]\n\t"                           \
    "adcq %[l2], %[l5]\n\t"                           \
    "adcq %[l3], %[l6]\n\t"                           \
    "adcq $0, %[l4]\n\t"                              \
    "imulq $38, %[l4], %[l4]\n\t"                     \
    "btrq $63, %[l6]\n\t"                             \
    "sbbq %[x], %[x]\n\t"                             \
    "andq $19, %[x]\n\t"                              \
    "addq %[x], %[l4]\n\t"                            \
    "addq %[l4], %[x0]\n\t"                           \
    "adcq $0, %[x1]\n\t"                              \
    "adcq $0, %[l5]\n\t"                              \
    "adcq $0, %[l6]\n\t"

// The four limbs r0..r3 of the additions loaded from f and stored to h.
#define VNR_C25519_LOAD_F                             \
    "movq (%[f]), %[r0]\n\t"                          \
    "movq 8(%[f]), %[r1]\n\t"                         \
    "movq 16(%[f]), %[r2]\n\t"                        \
    "movq 24(%[f]), %[r3]\n\t"
#define VNR_C25519_STORE_H                            \
    "movq %[r0], (%[h])\n\t"                          \
    "movq %[r1], 8(%[h])\n\t"                         \
    "movq %[r2], 16(%[h])\n\t"                        \
    "movq %[r3], 24(%[h])\n\t"

// One row of the schoolbook product: rdx times a's four limbs as five limbs
// x0, x1, x2, x3, top in one chain (MULX leaves the flags alone).
#define VNR_C25519_ROW(top)                           \
    "mulxq (%[a]), %[x0], %[x1]\n\t"                  \
    "mulxq 8(%[a]), %[x], %[x2]\n\t"                  \
    "addq %[x], %[x1]\n\t"                            \
    "mulxq 16(%[a]), %[x], %[x3]\n\t"                 \
    "adcq %[x], %[x2]\n\t"                            \
    "mulxq 24(%[a]), %[x], %[" top "]\n\t"            \
    "adcq %[x], %[x3]\n\t"                            \
    "adcq $0, %[" top "]\n\t"

// The row added into the running sum at limbs i..i+4.
#define VNR_C25519_ACC(i0, i1, i2, i3, i4)            \
    "addq %[x0], %[" i0 "]\n\t"                       \
    "adcq %[x1], %[" i1 "]\n\t"                       \
    "adcq %[x2], %[" i2 "]\n\t"                       \
    "adcq %[x3], %[" i3 "]\n\t"                       \
    "adcq $0, %[" i4 "]\n\t"

namespace {

using u64 = unsigned long long;  // the intrinsics' word

struct fe64 {
    u64 v[4];
};

constexpr u64 kLow63 = 0x7fffffffffffffffull;

struct ops64 {
    using F = fe64;

    static void from_bytes(F *h, const uint8_t s[32]) {
        for (int i = 0; i < 4; ++i) h->v[i] = vnr::load_le64(s + 8 * i);
        h->v[3] &= kLow63;  // bit 255 dropped
    }

    // Bit 255 folds in as 19; the value, now below 2^255 + 19, loses p when
    // adding 19 reaches bit 255.
    static void to_bytes(uint8_t s[32], const F *f) {
        u64 v0 = f->v[0], v1 = f->v[1], v2 = f->v[2], v3 = f->v[3];
        const u64 top = v3 >> 63;
        v3 &= kLow63;
        unsigned char cf = _addcarry_u64(0, v0, 19 * top, &v0);
        cf = _addcarry_u64(cf, v1, 0, &v1);
        cf = _addcarry_u64(cf, v2, 0, &v2);
        (void)_addcarry_u64(cf, v3, 0, &v3);
        u64 w0, w1, w2, w3;
        cf = _addcarry_u64(0, v0, 19, &w0);
        cf = _addcarry_u64(cf, v1, 0, &w1);
        cf = _addcarry_u64(cf, v2, 0, &w2);
        (void)_addcarry_u64(cf, v3, 0, &w3);
        const u64 m = 0 - (w3 >> 63);
        w3 &= kLow63;
        vnr::store_le64(s, v0 ^ (m & (v0 ^ w0)));
        vnr::store_le64(s + 8, v1 ^ (m & (v1 ^ w1)));
        vnr::store_le64(s + 16, v2 ^ (m & (v2 ^ w2)));
        vnr::store_le64(s + 24, v3 ^ (m & (v3 ^ w3)));
    }

    static void zero(F *h) {
        for (u64 &x : h->v) x = 0;
    }
    static void one(F *h) {
        zero(h);
        h->v[0] = 1;
    }

    // h = f + g for f and g below 2^255 + 2^24 (the field operations'
    // results): a carry out of the top limb comes back as 38, and the
    // value that carried is below 2^25, so limb 0 takes it alone.
    static void add(F *h, const F *f, const F *g) {
        u64 r0, r1, r2, r3, m;
        __asm__ volatile(
            VNR_C25519_LOAD_F
            "addq (%[g]), %[r0]\n\t"
            "adcq 8(%[g]), %[r1]\n\t"
            "adcq 16(%[g]), %[r2]\n\t"
            "adcq 24(%[g]), %[r3]\n\t"
            "sbbq %[m], %[m]\n\t"
            "andq $38, %[m]\n\t"
            "addq %[m], %[r0]\n\t"
            VNR_C25519_STORE_H
            : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [m] "=&r"(m)
            : [f] "r"(f->v), [g] "r"(g->v), [h] "r"(h->v)
            : "cc", "memory");
    }

    // h = f - g for g below 2^255 + 2^24 (f any 256-bit value): a borrow
    // wrapped the value by 2^256 = 38, so 38 comes off; the wrapped value
    // is at least 2^256 - g, so that second chain cannot borrow.
    static void sub(F *h, const F *f, const F *g) {
        u64 r0, r1, r2, r3, m;
        __asm__ volatile(
            VNR_C25519_LOAD_F
            "subq (%[g]), %[r0]\n\t"
            "sbbq 8(%[g]), %[r1]\n\t"
            "sbbq 16(%[g]), %[r2]\n\t"
            "sbbq 24(%[g]), %[r3]\n\t"
            "sbbq %[m], %[m]\n\t"
            "andq $38, %[m]\n\t"
            "subq %[m], %[r0]\n\t"
            "sbbq $0, %[r1]\n\t"
            "sbbq $0, %[r2]\n\t"
            "sbbq $0, %[r3]\n\t"
            VNR_C25519_STORE_H
            : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [m] "=&r"(m)
            : [f] "r"(f->v), [g] "r"(g->v), [h] "r"(h->v)
            : "cc", "memory");
    }

    // The eight-limb product with the carries in registers: each row's
    // five limbs in one chain, added into the sum in a second; limbs 0..2
    // wait in memory once their rows are in (the register file holds the
    // rest: 13 registers with the frame pointer kept).  Limbs 1..7 pass
    // through registers named for where they end: limb 1 in l6 until row 2
    // reuses it for limb 6, limb 2 in l7 until row 3 makes it limb 7.
    static void mul(F *h, const F *f, const F *g) {
        u64 t0, t1, t2, l3, l4, l5, l6, l7, x0, x1, x2, x3, x;
        const u64 *ap = f->v, *bp = g->v;
        F *hp = h;
        __asm__ volatile(
            "movq (%[b]), %%rdx\n\t"
            "mulxq (%[a]), %[x0], %[l6]\n\t"
            "mulxq 8(%[a]), %[x], %[l7]\n\t"
            "addq %[x], %[l6]\n\t"
            "mulxq 16(%[a]), %[x], %[l3]\n\t"
            "adcq %[x], %[l7]\n\t"
            "mulxq 24(%[a]), %[x], %[l4]\n\t"
            "adcq %[x], %[l3]\n\t"
            "adcq $0, %[l4]\n\t"
            "movq %[x0], %[l0]\n\t"
            "movq 8(%[b]), %%rdx\n\t"
            VNR_C25519_ROW("l5")
            VNR_C25519_ACC("l6", "l7", "l3", "l4", "l5")
            "movq %[l6], %[l1]\n\t"
            "movq 16(%[b]), %%rdx\n\t"
            VNR_C25519_ROW("l6")
            VNR_C25519_ACC("l7", "l3", "l4", "l5", "l6")
            "movq %[l7], %[l2]\n\t"
            "movq 24(%[b]), %%rdx\n\t"
            VNR_C25519_ROW("l7")
            VNR_C25519_ACC("l3", "l4", "l5", "l6", "l7")
            VNR_C25519_REDUCE
            "movq %[hp], %[b]\n\t"
            "movq %[x0], (%[b])\n\t"
            "movq %[x1], 8(%[b])\n\t"
            "movq %[l5], 16(%[b])\n\t"
            "movq %[l6], 24(%[b])\n\t"
            : [l0] "=m"(t0), [l1] "=m"(t1), [l2] "=m"(t2), [l3] "=&r"(l3), [l4] "=&r"(l4), [l5] "=&r"(l5),
              [l6] "=&r"(l6), [l7] "=&r"(l7), [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3),
              [x] "=&r"(x), [a] "+&r"(ap), [b] "+&r"(bp)
            : [hp] "m"(hp)
            : "rdx", "cc", "memory");
    }

    // h = f^(2^n), n at least 1 (square is n = 1): each squaring the six
    // cross products once (three rows), doubled through the carry chain,
    // plus the four squares on the diagonal, with the value kept in
    // registers from one squaring to the next (the exponent chains'
    // repeated squarings are one dependent chain, whose time is the
    // latency of each).  The four limbs come in x0, x1, x, a3; the cross
    // products' rows and the squares go in as each input limb is last
    // used, the squares of limbs 0 and 1 and the count through memory, so
    // that 12 registers do (the address sanitizer's frame takes one).
    static void square_n(F *h, const F *f, int n) {
        u64 x0 = f->v[0], x1 = f->v[1], x = f->v[2], a3 = f->v[3];
        u64 l0, s0h, s1, s1h, t1, l1, l2, l3, l4, l5, l6, l7;
        __asm__ volatile(
            "1:\n\t"
            "movq %[x0], %%rdx\n\t"
            "mulxq %[x1], %[l1], %[l2]\n\t"
            "mulxq %[x], %[t1], %[l3]\n\t"
            "addq %[t1], %[l2]\n\t"
            "mulxq %[a3], %[t1], %[l4]\n\t"
            "adcq %[t1], %[l3]\n\t"
            "adcq $0, %[l4]\n\t"
            "mulxq %%rdx, %[t1], %[x0]\n\t"
            "movq %[t1], %[l0]\n\t"
            "movq %[x0], %[s0h]\n\t"
            "movq %[x1], %%rdx\n\t"
            "mulxq %[x], %[x0], %[t1]\n\t"
            "addq %[x0], %[l3]\n\t"
            "adcq %[t1], %[l4]\n\t"
            "mulxq %[a3], %[x0], %[l5]\n\t"
            "adcq $0, %[l5]\n\t"
            "addq %[x0], %[l4]\n\t"
            "adcq $0, %[l5]\n\t"
            "mulxq %%rdx, %[x0], %[t1]\n\t"
            "movq %[x0], %[s1]\n\t"
            "movq %[t1], %[s1h]\n\t"
            "movq %[x], %%rdx\n\t"
            "mulxq %[a3], %[t1], %[l6]\n\t"
            "addq %[t1], %[l5]\n\t"
            "adcq $0, %[l6]\n\t"
            "mulxq %%rdx, %[x0], %[x1]\n\t"
            "movq %[a3], %%rdx\n\t"
            "mulxq %%rdx, %[x], %[a3]\n\t"
            "xorl %k[l7], %k[l7]\n\t"
            "addq %[l1], %[l1]\n\t"
            "adcq %[l2], %[l2]\n\t"
            "adcq %[l3], %[l3]\n\t"
            "adcq %[l4], %[l4]\n\t"
            "adcq %[l5], %[l5]\n\t"
            "adcq %[l6], %[l6]\n\t"
            "adcq $0, %[l7]\n\t"
            "addq %[s0h], %[l1]\n\t"
            "adcq %[s1], %[l2]\n\t"
            "adcq %[s1h], %[l3]\n\t"
            "adcq %[x0], %[l4]\n\t"
            "adcq %[x1], %[l5]\n\t"
            "adcq %[x], %[l6]\n\t"
            "adcq %[a3], %[l7]\n\t"
            VNR_C25519_REDUCE
            "movq %[l5], %[x]\n\t"
            "movq %[l6], %[a3]\n\t"
            "decl %[n]\n\t"
            "jnz 1b\n\t"
            : [x0] "+&r"(x0), [x1] "+&r"(x1), [x] "+&r"(x), [a3] "+&r"(a3), [t1] "=&r"(t1),
              [l1] "=&r"(l1), [l2] "=&r"(l2), [l3] "=&r"(l3), [l4] "=&r"(l4), [l5] "=&r"(l5), [l6] "=&r"(l6),
              [l7] "=&r"(l7), [l0] "=m"(l0), [s0h] "=m"(s0h), [s1] "=m"(s1), [s1h] "=m"(s1h), [n] "+m"(n)
            :
            : "rdx", "cc");
        h->v[0] = x0;
        h->v[1] = x1;
        h->v[2] = x;
        h->v[3] = a3;
    }

    static void square(F *h, const F *f) { square_n(h, f, 1); }

    // h = g + 121666 f (the ladder's BB + (a24 + 1) E, RFC 7748 section 5):
    // the product's five limbs and g in two chains, the top limb and bit
    // 255 folded back as 19 (h below 2^255 + 2^24).
    static void add_mul_121666(F *h, const F *g, const F *f) {
        u64 r0, r1, r2, r3, top, x;
        __asm__ volatile(
            "movl $121666, %%edx\n\t"
            "mulxq (%[f]), %[r0], %[r1]\n\t"
            "mulxq 8(%[f]), %[x], %[r2]\n\t"
            "addq %[x], %[r1]\n\t"
            "mulxq 16(%[f]), %[x], %[r3]\n\t"
            "adcq %[x], %[r2]\n\t"
            "mulxq 24(%[f]), %[x], %[top]\n\t"
            "adcq %[x], %[r3]\n\t"
            "adcq $0, %[top]\n\t"
            "addq (%[g]), %[r0]\n\t"
            "adcq 8(%[g]), %[r1]\n\t"
            "adcq 16(%[g]), %[r2]\n\t"
            "adcq 24(%[g]), %[r3]\n\t"
            "adcq $0, %[top]\n\t"
            "imulq $38, %[top], %[top]\n\t"
            "btrq $63, %[r3]\n\t"
            "sbbq %[x], %[x]\n\t"
            "andq $19, %[x]\n\t"
            "addq %[x], %[top]\n\t"
            "addq %[top], %[r0]\n\t"
            "adcq $0, %[r1]\n\t"
            "adcq $0, %[r2]\n\t"
            "adcq $0, %[r3]\n\t"
            VNR_C25519_STORE_H
            : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [top] "=&r"(top), [x] "=&r"(x)
            : [f] "r"(f->v), [g] "r"(g->v), [h] "r"(h->v)
            : "rdx", "cc", "memory");
    }

    // Exchanges f and g when bit is 1, by mask, a limb at a time in 64-bit
    // registers (a vector load of limbs just stored by the field code would
    // miss store forwarding).
    static void cswap(F *f, F *g, unsigned bit) {
        const u64 mask = 0 - static_cast<u64>(bit);
        for (int i = 0; i < 4; ++i) {
            u64 x = f->v[i], y = g->v[i], d;
            __asm__("movq %[x], %[d]\n\t"
                    "xorq %[y], %[d]\n\t"
                    "andq %[m], %[d]\n\t"
                    "xorq %[d], %[x]\n\t"
                    "xorq %[d], %[y]\n\t"
                    : [x] "+r"(x), [y] "+r"(y), [d] "=&r"(d)
                    : [m] "r"(mask));
            f->v[i] = x;
            g->v[i] = y;
        }
    }
};

}  // namespace

// RFC 7748 section 5's ladder, 255 steps from bit 254 of the clamped
// scalar e (bit 0 clear: no exchange after the last step), then x2 / z2.
void c25519_ladder_mulx(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]) {
    using O = ops64;
    // Every value is key-derived (the last x2 is the shared value): wiped on
    // return.
    struct {
        fe64 x1, x2, z2, x3, z3, a, b, c, d, da, cb, aa, bb, t;
    } w;
    vnr_wipe_guard wipe_w(&w, sizeof w);
    auto &[x1, x2, z2, x3, z3, a, b, c, d, da, cb, aa, bb, t] = w;
    O::from_bytes(&x1, u);
    O::one(&x2);
    O::zero(&z2);
    x3 = x1;
    O::one(&z3);
    unsigned swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const unsigned bit = (e[pos / 8] >> (pos & 7)) & 1;
        O::cswap(&x2, &x3, swap ^ bit);
        O::cswap(&z2, &z3, swap ^ bit);
        swap = bit;
        // The order keeps the longest chain (D, DA, DA - CB, its square,
        // z3) ahead and gives the processor independent products to
        // overlap with it: a seventh less time than the RFC's order.
        O::sub(&d, &x3, &z3);
        O::add(&a, &x2, &z2);
        O::add(&c, &x3, &z3);
        O::sub(&b, &x2, &z2);
        O::mul(&da, &d, &a);
        O::mul(&cb, &c, &b);
        O::square(&aa, &a);
        O::square(&bb, &b);
        O::sub(&d, &da, &cb);
        O::add(&t, &da, &cb);
        O::square(&d, &d);
        O::square(&x3, &t);
        O::sub(&c, &aa, &bb);              // E
        O::mul(&z3, &x1, &d);
        O::add_mul_121666(&a, &bb, &c);    // BB + 121666 E = AA + a24 E
        O::mul(&x2, &aa, &bb);
        O::mul(&z2, &c, &a);
    }
    c25519::invert_divsteps<O>(&z2, &z2);
    O::mul(&x2, &x2, &z2);
    O::to_bytes(out, &x2);
}

#undef VNR_C25519_ACC
#undef VNR_C25519_LOAD_F
#undef VNR_C25519_STORE_H
#undef VNR_C25519_ROW
#undef VNR_C25519_REDUCE

#endif

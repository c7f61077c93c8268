// The x86-64 row of the P-256, P-384 and P-521 groups (FIPS 186-4 D.1.2.3
// to D.1.2.5): a Montgomery field of 4, 6 and 9 64-bit limbs written once
// over the limb count (word-serial Montgomery multiplication, 64x64->128-bit
// products that the compiler emits as MULX; each prime has its own
// multiplication and squaring that use its form, inlined into the
// formulas for P-256 and P-384 and called for P-521, and an inversion by
// divsteps (ecp_x86_ord.cpp), the template's operations being their
// reference), the complete point
// formulas of Renes, Costello and Batina for a = -3 in homogeneous projective
// coordinates ("Complete addition formulas for prime order elliptic
// curves", 2016, algorithms 4 and 5), and three multiplications:
//
//   - k*P: a table of 1..16 P, a signed window of five bits (digits
//     -16..16, recoded with masks), a masked read of the whole table for
//     each digit and a conditional negation, the doublings and additions
//     in Jacobian coordinates for every window but the last, which none
//     of the exceptional cases reaches (see mul_point), and the complete
//     formula for the last;
//   - k*G: the generated table of j * 2^(wi) G (ecp_x86_tables.inc; w = 6,
//     where 43 additions instead of 52 for P-256, 65 instead of 77 for
//     P-384 and 87 instead of 105 for P-521 outweigh the rows' doubled
//     reads), one masked read of a row of
//     2^(w-1) affine points and one mixed addition per signed window of w
//     bits,
//     no doubling: in Jacobian coordinates for every window but the last,
//     which none of the exceptional cases reaches (see mul_base), and by
//     the complete formula for the last;
//   - u1*G + u2*Q for verification: k*G as above, u2*Q by the width-5
//     NAF of u2 over Q, 3Q, ..., 15Q in Jacobian coordinates and in
//     variable time (public scalars and point, as the generic path's wNAF
//     takes them), and one addition.
//
// The formulas being complete (or, for the Jacobian windows of k*G and
// k*P, never meeting their exceptions), no input (the point at infinity, P + P,
// P + (-P), a scalar of n or above) takes another path; the variable-time
// Jacobian addition of the verification branches on those cases.  The group's
// points are those of the Montgomery method, Jacobian (X, Y, Z) with each
// coordinate x * 2^(64 N) mod p: for these primes the same form as this
// field's, so a point crosses the boundary as words, converted from
// Jacobian on the way in; a product leaves affine with Z the field's 1, as
// the generic ladder leaves it.
//
// A coordinate's words are its value times 2^(64 N) mod p (R = 2^576 for
// P-521, whose group the Montgomery method keeps at nine words too).
//
// The tables' masked reads are SSE2 (two words an instruction) or, in the
// row for processors with AVX2, those of ecp_x86_select.cpp (four words),
// the rest of the products the same code.
//
// Constant time: no branch or memory index on the scalar's bits or on the
// points' coordinates, but for the verification's public u2*Q.  A scalar is taken when it is non-negative and has
// at most the field's bits (declassified, as the ladder does for its
// reduction); whether the product is the point at infinity is declassified
// with the product.

#include "ecp_x86.h"
#include "ecp_x86_ord.h"
#include "ecp_x86_select.h"

#include "ec_local.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

#include "ecp_x86_tables.inc"

// The curve constants, least significant limb first.
struct P256 {
    static constexpr size_t N = 4;
    static constexpr int kBits = 256;
    static constexpr u64 p[N] = {0xffffffffffffffffull, 0x00000000ffffffffull, 0x0000000000000000ull,
                                 0xffffffff00000001ull};
    static constexpr u64 b[N] = {0x3bce3c3e27d2604bull, 0x651d06b0cc53b0f6ull, 0xb3ebbd55769886bcull,
                                 0x5ac635d8aa3a93e7ull};
    static constexpr u64 n[N] = {0xf3b9cac2fc632551ull, 0xbce6faada7179e84ull, 0xffffffffffffffffull,
                                 0xffffffff00000000ull};
    static constexpr size_t kWindows = 52;
    // The generated table's signed windows: bits, count, points a row.
    static constexpr int kBaseBits = 6;
    static constexpr size_t kBaseWindows = 43, kBaseRow = 32;
    static constexpr const u64 (&base)[kBaseWindows][kBaseRow][2][N] = kP256Base;
};

struct P384 {
    static constexpr size_t N = 6;
    static constexpr int kBits = 384;
    static constexpr u64 p[N] = {0x00000000ffffffffull, 0xffffffff00000000ull, 0xfffffffffffffffeull,
                                 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull};
    static constexpr u64 b[N] = {0x2a85c8edd3ec2aefull, 0xc656398d8a2ed19dull, 0x0314088f5013875aull,
                                 0x181d9c6efe814112ull, 0x988e056be3f82d19ull, 0xb3312fa7e23ee7e4ull};
    static constexpr u64 n[N] = {0xecec196accc52973ull, 0x581a0db248b0a77aull, 0xc7634d81f4372ddfull,
                                 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull};
    static constexpr size_t kWindows = 77;
    static constexpr int kBaseBits = 6;
    static constexpr size_t kBaseWindows = 65, kBaseRow = 32;
    static constexpr const u64 (&base)[kBaseWindows][kBaseRow][2][N] = kP384Base;
};

// p = 2^521 - 1 (FIPS 186-4 D.1.2.5), on the generic Montgomery field of
// nine limbs (R = 2^576, the group's Montgomery form).
struct P521 {
    static constexpr size_t N = 9;
    static constexpr int kBits = 521;
    static constexpr u64 p[N] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0x1ffull};
    static constexpr u64 b[N] = {0xef451fd46b503f00ull, 0x3573df883d2c34f1ull, 0x1652c0bd3bb1bf07ull,
                                 0x56193951ec7e937bull, 0xb8b489918ef109e1ull, 0xa2da725b99b315f3ull,
                                 0x929a21a0b68540eeull, 0x953eb9618e1c9a1full, 0x0000000000000051ull};
    static constexpr u64 n[N] = {0xbb6fb71e91386409ull, 0x3bb5c9b8899c47aeull, 0x7fcc0148f709a5d0ull,
                                 0x51868783bf2f966bull, 0xfffffffffffffffaull, 0xffffffffffffffffull,
                                 0xffffffffffffffffull, 0xffffffffffffffffull, 0x00000000000001ffull};
    static constexpr size_t kWindows = 105;
    static constexpr int kBaseBits = 6;
    static constexpr size_t kBaseWindows = 87, kBaseRow = 32;
    static constexpr const u64 (&base)[kBaseWindows][kBaseRow][2][N] = kP521Base;
};

template <size_t N>
struct fe {
    u64 v[N];
};

// The carry chains and products, as the instructions (ADC, SBB, MULX).
inline unsigned char adc(unsigned char c, u64 a, u64 b, u64 &r) {
    unsigned long long o;
    c = _addcarry_u64(c, a, b, &o);
    r = o;
    return c;
}
inline unsigned char sbb(unsigned char c, u64 a, u64 b, u64 &r) {
    unsigned long long o;
    c = _subborrow_u64(c, a, b, &o);
    r = o;
    return c;
}
inline u64 mulx(u64 a, u64 b, u64 &hi) {
    unsigned long long h;
    const u64 lo = _mulx_u64(a, b, &h);
    hi = h;
    return lo;
}

// All ones when x is zero, else zero.
constexpr u64 is_zero_mask(u64 x) { return ((~x & (x - 1)) >> 63) * ~u64{0}; }

// out = row idx (1-based) of count rows of Words words each, or zeros for
// idx 0: every row read, each ANDed with its mask and ORed in, two words
// at a time in SSE2 registers (the base of x86-64), so that the read
// touches the same memory whatever idx is.
template <size_t Words>
[[gnu::always_inline]] inline void select_row(u64 (&out)[Words], const u64 *rows, size_t count, u64 idx) {
    constexpr bool kOdd = Words % 2 != 0;  // the last word in a low half
    __m128i acc[Words / 2 + kOdd];
    for (size_t l = 0; l < Words / 2 + kOdd; l++) acc[l] = _mm_setzero_si128();
    for (size_t j = 0; j < count; j++) {
        const __m128i m = _mm_set1_epi64x(static_cast<long long>(is_zero_mask(idx ^ (j + 1))));
        const u64 *row = rows + j * Words;
        for (size_t l = 0; l < Words / 2; l++)
            acc[l] = _mm_or_si128(acc[l], _mm_and_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * l))));
        if constexpr (kOdd)
            acc[Words / 2] = _mm_or_si128(
                acc[Words / 2], _mm_and_si128(m, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + Words - 1))));
    }
    for (size_t l = 0; l < Words / 2; l++) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * l), acc[l]);
    if constexpr (kOdd) _mm_storel_epi64(reinterpret_cast<__m128i *>(out + Words - 1), acc[Words / 2]);
}

// The P-256 field's own Montgomery multiplication, squaring, addition and
// subtraction, their carry chains and conditional subtractions in
// assembly (MULX, ADD/ADC, SUB/SBB and CMOV).  With
// p = 2^256 - 2^224 + 2^192 + 2^96 - 1, -p^-1 mod 2^64 is 1, so each
// reduction step's multiplier m is the low word itself; and m (p0 + p1
// 2^64) + m = m 2^96, since p0 + p1 2^64 = 2^96 - 1, so adding m p clears
// the low word by adding m 2^96 (two shifted halves of m), p's word 2 is
// zero, and only p's top word 0xffffffff00000001 takes a product.
// The assembly's repeated steps (the operands named as in p256_ops's mul
// and sqr).  m's halves m << 32 and m >> 32 into x and y.
#define VNR_P256_HALVES(m) \
    "movq %[" m "], %[x]\n\tshlq $32, %[x]\n\tmovq %[" m "], %[y]\n\tshrq $32, %[y]\n\t"
// Words w1..w5 += m 2^96 + m kP3 2^192 over w1 (m the word below w1).
#define VNR_P256_REDUCE(m, w1, w2, w3, w4, w5)                                                              \
    VNR_P256_HALVES(m)                                                                                     \
    "addq %[x], %[" w1 "]\n\tadcq %[y], %[" w2 "]\n\tmovabsq $0xffffffff00000001, %%rdx\n\t"              \
    "mulxq %[" m "], %[x], %[y]\n\tadcq %[x], %[" w3 "]\n\tadcq %[y], %[" w4 "]\n\tadcq $0, %[" w5 "]\n\t"
// Words w0..w5 += a * b_i (b_i at byte offset off; w5 set to zero first):
// the even products in one chain, the odd ones in a second.
#define VNR_P256_ROW(off, w0, w1, w2, w3, w4, w5)                                                            \
    "movq " off "(%[b]), %%rdx\n\tmovq $0, %[" w5 "]\n\t"                                                    \
    "mulxq 0(%[a]), %[x], %[y]\n\taddq %[x], %[" w0 "]\n\tadcq %[y], %[" w1 "]\n\t"                          \
    "mulxq 16(%[a]), %[x], %[y]\n\tadcq %[x], %[" w2 "]\n\tadcq %[y], %[" w3 "]\n\tadcq $0, %[" w4 "]\n\t"   \
    "mulxq 8(%[a]), %[x], %[y]\n\taddq %[x], %[" w1 "]\n\tadcq %[y], %[" w2 "]\n\t"                          \
    "mulxq 24(%[a]), %[x], %[y]\n\tadcq %[x], %[" w3 "]\n\tadcq %[y], %[" w4 "]\n\tadcq $0, %[" w5 "]\n\t"
// The squaring's step: w1..w3 += m 2^96 + low word of m kP3 2^192, and m's
// register takes the top word plus the carry (rdx holding kP3).
#define VNR_P256_SQR_STEP(m, w1, w2, w3)                                               \
    VNR_P256_HALVES(m)                                                                \
    "addq %[x], %[" w1 "]\n\tadcq %[y], %[" w2 "]\n\tmulxq %[" m "], %[x], %[" m "]\n\t" \
    "adcq %[x], %[" w3 "]\n\tadcq $0, %[" m "]\n\t"

// The product and square read their operands through pointers: GCC is told
// which memory they read by "m" operands, which it addresses with the same
// registers; clang gives such operands registers of their own, more than
// the product leaves free where the frame pointer is kept, so there a
// memory clobber says it instead.
#if defined(__clang__)
#define VNR_P256_READS(...)
#define VNR_P256_CLOBBERS "cc", "memory"
#else
#define VNR_P256_READS(...) __VA_ARGS__
#define VNR_P256_CLOBBERS "cc"
#endif

struct p256_ops {
    static constexpr u64 kP3 = 0xffffffff00000001ull;

    // r = t - p when t (with its top word hi, 0 or 1) is p or above, else
    // t: the subtraction always, the choice by conditional moves on its
    // borrow (assembly, as the multiplication).
    [[gnu::always_inline]] static inline void final_sub(u64 (&r)[4], u64 t0, u64 t1, u64 t2, u64 t3, u64 hi) {
        u64 d0, d1, d2, d3;
        asm("movq %[t0], %[d0]\n\t"
            "movq %[t1], %[d1]\n\t"
            "movq %[t2], %[d2]\n\t"
            "movq %[t3], %[d3]\n\t"
            "subq $-1, %[d0]\n\t"
            "sbbq %[p1], %[d1]\n\t"
            "sbbq $0, %[d2]\n\t"
            "sbbq %[p3], %[d3]\n\t"
            "sbbq $0, %[hi]\n\t"
            "cmovcq %[t0], %[d0]\n\t"
            "cmovcq %[t1], %[d1]\n\t"
            "cmovcq %[t2], %[d2]\n\t"
            "cmovcq %[t3], %[d3]\n\t"
            : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [hi] "+r"(hi)
            : [t0] "r"(t0), [t1] "r"(t1), [t2] "r"(t2), [t3] "r"(t3), [p1] "r"(0x00000000ffffffffull),
              [p3] "r"(kP3)
            : "cc");
        r[0] = d0;
        r[1] = d1;
        r[2] = d2;
        r[3] = d3;
    }

    // a + b mod p.
    [[gnu::always_inline]] static inline void add(u64 (&r)[4], const u64 (&a)[4], const u64 (&b)[4]) {
        u64 t0, t1, t2, t3;
        unsigned char c = adc(0, a[0], b[0], t0);
        c = adc(c, a[1], b[1], t1);
        c = adc(c, a[2], b[2], t2);
        c = adc(c, a[3], b[3], t3);
        final_sub(r, t0, t1, t2, t3, c);
    }

    // a - b mod p: p added back by mask when the difference borrows (the
    // mask's words: m, m >> 32, 0 and m & kP3).
    [[gnu::always_inline]] static inline void sub(u64 (&r)[4], const u64 (&a)[4], const u64 (&b)[4]) {
        u64 t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3], m, m1, m3;
        asm("subq %[b0], %[t0]\n\t"
            "sbbq %[b1], %[t1]\n\t"
            "sbbq %[b2], %[t2]\n\t"
            "sbbq %[b3], %[t3]\n\t"
            "sbbq %[m], %[m]\n\t"
            "movq %[m], %[m1]\n\t"
            "shrq $32, %[m1]\n\t"
            "movabsq $0xffffffff00000001, %[m3]\n\t"
            "andq %[m], %[m3]\n\t"
            "addq %[m], %[t0]\n\t"
            "adcq %[m1], %[t1]\n\t"
            "adcq $0, %[t2]\n\t"
            "adcq %[m3], %[t3]\n\t"
            : [t0] "+r"(t0), [t1] "+r"(t1), [t2] "+r"(t2), [t3] "+r"(t3), [m] "=&r"(m), [m1] "=&r"(m1),
              [m3] "=&r"(m3)
            : [b0] "rm"(b[0]), [b1] "rm"(b[1]), [b2] "rm"(b[2]), [b3] "rm"(b[3])
            : "cc");
        r[0] = t0;
        r[1] = t1;
        r[2] = t2;
        r[3] = t3;
    }

    // a * b / 2^256 mod p, a and b below p: one word of b at a time, each
    // followed by a reduction step, t below 2p between the steps; in
    // assembly, as the compiler breaks carry chains written with the
    // intrinsics into flag saves and restores.  Row i adds a b_i into
    // words i..i+5 (the even products' words in one chain, the odd ones'
    // in a second), and its reduction step adds m 2^96 (m << 32 and
    // m >> 32 into words i+1 and i+2) and m kP3 2^192 for m = word i,
    // which clears it; MULX leaves the flags, so a chain runs through it.
    [[gnu::always_inline]] static inline void mul(u64 (&r)[4], const u64 (&a)[4], const u64 (&b)[4]) {
        u64 t0, t1, t2, t3, t4, t5, t6, t7, x, y, d;
        asm("movq 0(%[b]), %%rdx\n\t"
            "mulxq 0(%[a]), %[t0], %[t1]\n\t"
            "mulxq 8(%[a]), %[x], %[t2]\n\t"
            "addq %[x], %[t1]\n\t"
            "mulxq 16(%[a]), %[x], %[t3]\n\t"
            "adcq %[x], %[t2]\n\t"
            "mulxq 24(%[a]), %[x], %[t4]\n\t"
            "adcq %[x], %[t3]\n\t"
            "adcq $0, %[t4]\n\t"
            "movq $0, %[t5]\n\t"
            VNR_P256_REDUCE("t0", "t1", "t2", "t3", "t4", "t5")
            VNR_P256_ROW("8", "t1", "t2", "t3", "t4", "t5", "t6")
            VNR_P256_REDUCE("t1", "t2", "t3", "t4", "t5", "t6")
            VNR_P256_ROW("16", "t2", "t3", "t4", "t5", "t6", "t7")
            VNR_P256_REDUCE("t2", "t3", "t4", "t5", "t6", "t7")
            // word 8 in t0's register, free since step 0
            VNR_P256_ROW("24", "t3", "t4", "t5", "t6", "t7", "t0")
            VNR_P256_REDUCE("t3", "t4", "t5", "t6", "t7", "t0")
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
              [t6] "=&r"(t6), [t7] "=&r"(t7), [x] "=&r"(x), [y] "=&r"(y), "=&d"(d)
            : [a] "r"(&a[0]), [b] "r"(&b[0]) VNR_P256_READS(, "m"(a), "m"(b))
            : VNR_P256_CLOBBERS);
        final_sub(r, t4, t5, t6, t7, t0);
    }

    // a^2 / 2^256 mod p, in assembly: the products below the diagonal
    // once (row a0, then a1 in two chains, then a2), doubled, the squares
    // added; then four reduction steps over the low half, step i adding
    // m 2^96 and m kP3 2^192 for m = word i (the top word of m kP3 and
    // the step's carry into k_i, which takes word i's register), and the
    // high half added to k: (T + M p) / 2^256 below 2p.
    [[gnu::always_inline]] static inline void sqr(u64 (&r)[4], const u64 (&a)[4]) {
        u64 t0, t1, t2, t3, t4, t5, t6, t7, x, y, z, d;
        asm("movq 0(%[a]), %%rdx\n\t"
            "mulxq 8(%[a]), %[t1], %[t2]\n\t"
            "mulxq 16(%[a]), %[x], %[t3]\n\t"
            "addq %[x], %[t2]\n\t"
            "mulxq 24(%[a]), %[x], %[t4]\n\t"
            "adcq %[x], %[t3]\n\t"
            "adcq $0, %[t4]\n\t"
            "movq 8(%[a]), %%rdx\n\t"
            "mulxq 16(%[a]), %[x], %[y]\n\t"
            "mulxq 24(%[a]), %[z], %[t5]\n\t"
            "addq %[x], %[t3]\n\t"
            "adcq %[y], %[t4]\n\t"
            "adcq $0, %[t5]\n\t"
            "addq %[z], %[t4]\n\t"
            "adcq $0, %[t5]\n\t"
            "movq 16(%[a]), %%rdx\n\t"
            "mulxq 24(%[a]), %[x], %[t6]\n\t"
            "addq %[x], %[t5]\n\t"
            "adcq $0, %[t6]\n\t"
            // doubled
            "movq $0, %[t7]\n\t"
            "addq %[t1], %[t1]\n\t"
            "adcq %[t2], %[t2]\n\t"
            "adcq %[t3], %[t3]\n\t"
            "adcq %[t4], %[t4]\n\t"
            "adcq %[t5], %[t5]\n\t"
            "adcq %[t6], %[t6]\n\t"
            "adcq $0, %[t7]\n\t"
            // the squares
            "movq 0(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[t0], %[x]\n\t"
            "addq %[x], %[t1]\n\t"
            "movq 8(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[x], %[y]\n\t"
            "adcq %[x], %[t2]\n\t"
            "adcq %[y], %[t3]\n\t"
            "movq 16(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[x], %[y]\n\t"
            "adcq %[x], %[t4]\n\t"
            "adcq %[y], %[t5]\n\t"
            "movq 24(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[x], %[y]\n\t"
            "adcq %[x], %[t6]\n\t"
            "adcq %[y], %[t7]\n\t"
            // the steps, m = word i and k_i in its register
            "movabsq $0xffffffff00000001, %%rdx\n\t"
            VNR_P256_SQR_STEP("t0", "t1", "t2", "t3")
            VNR_P256_SQR_STEP("t1", "t2", "t3", "t0")
            VNR_P256_SQR_STEP("t2", "t3", "t0", "t1")
            VNR_P256_SQR_STEP("t3", "t0", "t1", "t2")
            // the high half
            "movq $0, %[z]\n\t"
            "addq %[t4], %[t0]\n\t"
            "adcq %[t5], %[t1]\n\t"
            "adcq %[t6], %[t2]\n\t"
            "adcq %[t7], %[t3]\n\t"
            "adcq $0, %[z]\n\t"
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
              [t6] "=&r"(t6), [t7] "=&r"(t7), [x] "=&r"(x), [y] "=&r"(y), [z] "=&r"(z), "=&d"(d)
            : [a] "r"(&a[0]) VNR_P256_READS(, "m"(a))
            : VNR_P256_CLOBBERS);
        final_sub(r, t0, t1, t2, t3, z);
    }
};

#undef VNR_P256_SQR_STEP
#undef VNR_P256_ROW
#undef VNR_P256_REDUCE
#undef VNR_P256_HALVES

// The P-384 field's own Montgomery multiplication and squaring.  With
// p = 2^384 - 2^128 - 2^96 + 2^32 - 1, -p^-1 mod 2^64 is 2^32 + 1, so a
// reduction step's multiplier is m = t0 + (t0 << 32) mod 2^64, and m p =
// m 2^384 - m c with c = 2^128 + 2^96 - 2^32 + 1 (three words: 2^64 -
// 2^32 + 1, 2^32 - 1 and 1): two products and a subtraction instead of
// six products.  Both operations form the 768-bit product first and share
// the reduction, whose six steps run over its low half.
struct p384_ops {
    static constexpr u64 kC0 = 0xffffffff00000001ull, kC1 = 0x00000000ffffffffull;

    // Words 1..7 of x + m p for x's word 0 x0 (word 0 becomes zero): m c
    // (below 2^193) taken from words 1..5, m added to word 6 with the
    // borrow, the carry out into word 7 (x7 is assigned, not added to:
    // no step before wrote it).  x + m p is not negative, and m - borrow
    // does not wrap (m = 0 makes m c zero).
    [[gnu::always_inline]] static inline void reduce_step(u64 x0, u64 &x1, u64 &x2, u64 &x3, u64 &x4, u64 &x5,
                                                          u64 &x6, u64 &x7) {
        const u64 m = x0 + (x0 << 32);
        u64 h0, h1;
        (void)mulx(m, kC0, h0);  // the low word is x0, which it cancels
        const u64 l1 = mulx(m, kC1, h1);
        u64 d1, d2, d3;
        unsigned char c = adc(0, h0, l1, d1);
        c = adc(c, h1, m, d2);
        d3 = c;
        unsigned char bo = sbb(0, x1, d1, x1);
        bo = sbb(bo, x2, d2, x2);
        bo = sbb(bo, x3, d3, x3);
        bo = sbb(bo, x4, 0, x4);
        bo = sbb(bo, x5, 0, x5);
        c = adc(0, x6, m - bo, x6);
        x7 = c;
    }

    // r = t - p when t (with its top word hi, 0 or 1) is p or above, else
    // t: the subtraction always, the choice by mask.
    [[gnu::always_inline]] static inline void final_sub(u64 (&r)[6], const u64 (&t)[6], u64 hi) {
        u64 d[6], unused;
        unsigned char bo = sbb(0, t[0], P384::p[0], d[0]);
        bo = sbb(bo, t[1], P384::p[1], d[1]);
        bo = sbb(bo, t[2], P384::p[2], d[2]);
        bo = sbb(bo, t[3], ~u64{0}, d[3]);
        bo = sbb(bo, t[4], ~u64{0}, d[4]);
        bo = sbb(bo, t[5], ~u64{0}, d[5]);
        bo = sbb(bo, hi, 0, unused);
        const u64 keep_d = static_cast<u64>(bo) - 1;
        #pragma GCC unroll 12
        for (size_t i = 0; i < 6; i++) r[i] = (d[i] & keep_d) | (t[i] & ~keep_d);
    }

    // T / 2^384 mod p for T = t[0..11] below p^2: the low half reduced in
    // place (step i clears word i and writes words i+1..i+7; k holds words
    // 6..12 of the low half plus M p), then the high half added: (T + M p)
    // / 2^384 below 2p, one conditional subtraction.
    [[gnu::always_inline]] static inline void reduce(u64 (&r)[6], const u64 (&t)[12]) {
        u64 x1 = t[1], x2 = t[2], x3 = t[3], x4 = t[4], x5 = t[5];
        u64 k0 = 0, k1, k2, k3, k4, k5, k6;
        reduce_step(t[0], x1, x2, x3, x4, x5, k0, k1);
        reduce_step(x1, x2, x3, x4, x5, k0, k1, k2);
        reduce_step(x2, x3, x4, x5, k0, k1, k2, k3);
        reduce_step(x3, x4, x5, k0, k1, k2, k3, k4);
        reduce_step(x4, x5, k0, k1, k2, k3, k4, k5);
        reduce_step(x5, k0, k1, k2, k3, k4, k5, k6);
        u64 s[6];
        unsigned char c = adc(0, k0, t[6], s[0]);
        c = adc(c, k1, t[7], s[1]);
        c = adc(c, k2, t[8], s[2]);
        c = adc(c, k3, t[9], s[3]);
        c = adc(c, k4, t[10], s[4]);
        c = adc(c, k5, t[11], s[5]);
        final_sub(r, s, k6 + c);
    }

    // t[i..i+6] += a * w, t[i+6] being zero before: the products' low and
    // high words in two chains (the sum is below 2^448, no carry out).
    [[gnu::always_inline]] static inline void mul_add(const u64 (&a)[6], u64 w, u64 *t) {
        u64 lo[6], hi[6];
        #pragma GCC unroll 12
        for (size_t j = 0; j < 6; j++) lo[j] = mulx(a[j], w, hi[j]);
        unsigned char c = 0;
        #pragma GCC unroll 12
        for (size_t j = 0; j < 6; j++) c = adc(c, t[j], lo[j], t[j]);
        t[6] = c;
        c = 0;
        #pragma GCC unroll 12
        for (size_t j = 0; j < 6; j++) c = adc(c, t[j + 1], hi[j], t[j + 1]);
    }

    // a * b / 2^384 mod p, a and b below p.
    [[gnu::always_inline]] static inline void mul(u64 (&r)[6], const u64 (&a)[6], const u64 (&b)[6]) {
        u64 t[12];
        #pragma GCC unroll 12
        for (size_t j = 0; j < 6; j++) t[j] = 0;
        #pragma GCC unroll 12
        for (size_t i = 0; i < 6; i++) mul_add(a, b[i], t + i);
        reduce(r, t);
    }

    // a^2 / 2^384 mod p: the 15 products below the diagonal once, doubled,
    // the six squares added, then the reduction.
    [[gnu::always_inline]] static inline void sqr(u64 (&r)[6], const u64 (&a)[6]) {
        u64 t[12];
        // Row i: a_i a_j for j > i into words 2i+1.., each row a chain.
        t[0] = 0;
        #pragma GCC unroll 12
        for (size_t j = 1; j < 12; j++) t[j] = 0;
        #pragma GCC unroll 12
        for (size_t i = 0; i < 5; i++) {
            u64 lo[6], hi[6];
            #pragma GCC unroll 12
            for (size_t j = i + 1; j < 6; j++) lo[j] = mulx(a[i], a[j], hi[j]);
            unsigned char c = 0;
            #pragma GCC unroll 12
            for (size_t j = i + 1; j < 6; j++) c = adc(c, t[i + j], lo[j], t[i + j]);
            t[i + 6] = c;  // no row before wrote word i+6
            c = 0;
            #pragma GCC unroll 12
            for (size_t j = i + 1; j < 6; j++) c = adc(c, t[i + j + 1], hi[j], t[i + j + 1]);
        }
        // Doubled (the sum is below 2^767), the squares added.
        t[11] = t[10] >> 63;
        #pragma GCC unroll 12
        for (size_t j = 10; j > 1; j--) t[j] = t[j] << 1 | t[j - 1] >> 63;
        t[1] <<= 1;
        u64 sl[6], sh[6];
        #pragma GCC unroll 12
        for (size_t i = 0; i < 6; i++) sl[i] = mulx(a[i], a[i], sh[i]);
        t[0] = sl[0];
        unsigned char c = adc(0, t[1], sh[0], t[1]);
        #pragma GCC unroll 12
        for (size_t i = 1; i < 6; i++) {
            c = adc(c, t[2 * i], sl[i], t[2 * i]);
            c = adc(c, t[2 * i + 1], sh[i], t[2 * i + 1]);
        }
        reduce(r, t);
    }

    // a + b mod p.
    [[gnu::always_inline]] static inline void add(u64 (&r)[6], const u64 (&a)[6], const u64 (&b)[6]) {
        u64 t[6];
        unsigned char c = 0;
        #pragma GCC unroll 12
        for (size_t i = 0; i < 6; i++) c = adc(c, a[i], b[i], t[i]);
        final_sub(r, t, c);
    }

    // a - b mod p: p added back by mask when the difference borrows.
    [[gnu::always_inline]] static inline void sub(u64 (&r)[6], const u64 (&a)[6], const u64 (&b)[6]) {
        unsigned char bo = 0;
        #pragma GCC unroll 12
        for (size_t i = 0; i < 6; i++) bo = sbb(bo, a[i], b[i], r[i]);
        const u64 mask = 0 - static_cast<u64>(bo);
        unsigned char c = 0;
        #pragma GCC unroll 12
        for (size_t i = 0; i < 6; i++) c = adc(c, r[i], P384::p[i] & mask, r[i]);
    }
};

// The field of C's prime: elements below p, in Montgomery form.
template <typename C>
struct field {
    static constexpr size_t N = C::N;
    using E = fe<N>;

    // -p^-1 mod 2^64 (Newton's iteration doubles the correct bits).
    static constexpr u64 n0() {
        u64 inv = 1;
        for (int i = 0; i < 6; i++) inv *= 2 - C::p[0] * inv;
        return 0 - inv;
    }

    // t - p (t having an extra top word hi) when that is not negative,
    // else t.
    static constexpr void reduce_once(E &r, const u64 *t, u64 hi) {
        E d{};
        u64 borrow = 0;
        for (size_t i = 0; i < N; i++) {
            const u128 s = static_cast<u128>(t[i]) - C::p[i] - borrow;
            d.v[i] = static_cast<u64>(s);
            borrow = static_cast<u64>(s >> 64) & 1;
        }
        const u64 keep_d = 0 - ((hi | (borrow ^ 1)) & 1);
        for (size_t i = 0; i < N; i++) r.v[i] = (d.v[i] & keep_d) | (t[i] & ~keep_d);
    }

    // At run time: t - p when t (with its top word hi) is p or above.
    static void reduce_once_rt(E &r, const u64 *t, u64 hi) {
        E d;
        unsigned char bo = 0;
        for (size_t i = 0; i < N; i++) bo = sbb(bo, t[i], C::p[i], d.v[i]);
        u64 unused;
        bo = sbb(bo, hi, 0, unused);
        const u64 keep_d = static_cast<u64>(bo) - 1;
        for (size_t i = 0; i < N; i++) r.v[i] = (d.v[i] & keep_d) | (t[i] & ~keep_d);
    }

    // a * b / R: one word of b at a time, the product's carries and the
    // reduction's in two chains each.
    static E mul_rt(const E &a, const E &b) {
        constexpr u64 k0 = n0();
        u64 t[N + 2] = {};
        for (size_t i = 0; i < N; i++) {
            u64 lo[N], hi[N];
            for (size_t j = 0; j < N; j++) lo[j] = mulx(a.v[j], b.v[i], hi[j]);
            unsigned char c = 0;
            for (size_t j = 0; j < N; j++) c = adc(c, t[j], lo[j], t[j]);
            c = adc(c, t[N], 0, t[N]);
            t[N + 1] = c;
            c = 0;
            for (size_t j = 1; j < N; j++) c = adc(c, t[j], hi[j - 1], t[j]);
            c = adc(c, t[N], hi[N - 1], t[N]);
            t[N + 1] += c;
            const u64 m = t[0] * k0;
            for (size_t j = 0; j < N; j++) lo[j] = mulx(m, C::p[j], hi[j]);
            c = 0;
            for (size_t j = 0; j < N; j++) c = adc(c, t[j], lo[j], t[j]);
            c = adc(c, t[N], 0, t[N]);
            t[N + 1] += c;
            c = 0;
            for (size_t j = 1; j < N; j++) c = adc(c, t[j], hi[j - 1], t[j]);
            c = adc(c, t[N], hi[N - 1], t[N]);
            t[N + 1] += c;
            for (size_t j = 0; j <= N; j++) t[j] = t[j + 1];  // t[0] is zero
        }
        E r;
        reduce_once_rt(r, t, t[N]);
        return r;
    }

    static constexpr E mul(const E &a, const E &b) {
        if (!std::is_constant_evaluated()) return mul_rt(a, b);
        u64 t[N + 2] = {};
        constexpr u64 k0 = n0();
        for (size_t i = 0; i < N; i++) {
            u64 c = 0;
            for (size_t j = 0; j < N; j++) {
                const u128 s = static_cast<u128>(a.v[j]) * b.v[i] + t[j] + c;
                t[j] = static_cast<u64>(s);
                c = static_cast<u64>(s >> 64);
            }
            u128 s = static_cast<u128>(t[N]) + c;
            t[N] = static_cast<u64>(s);
            t[N + 1] = static_cast<u64>(s >> 64);
            const u64 m = t[0] * k0;
            s = static_cast<u128>(m) * C::p[0] + t[0];
            c = static_cast<u64>(s >> 64);
            for (size_t j = 1; j < N; j++) {
                s = static_cast<u128>(m) * C::p[j] + t[j] + c;
                t[j - 1] = static_cast<u64>(s);
                c = static_cast<u64>(s >> 64);
            }
            s = static_cast<u128>(t[N]) + c;
            t[N - 1] = static_cast<u64>(s);
            t[N] = t[N + 1] + static_cast<u64>(s >> 64);
        }
        E r{};
        reduce_once(r, t, t[N]);
        return r;
    }

    // a^2 / R: the products below the diagonal once, doubled, the squares
    // added, then the reduction of the double-width square word by word.
    static E sqr_rt(const E &a) {
        constexpr u64 k0 = n0();
        u64 t[2 * N] = {};
        for (size_t i = 0; i + 1 < N; i++) {
            u64 c = 0;
            for (size_t j = i + 1; j < N; j++) {
                const u128 s = static_cast<u128>(a.v[i]) * a.v[j] + t[i + j] + c;
                t[i + j] = static_cast<u64>(s);
                c = static_cast<u64>(s >> 64);
            }
            t[i + N] = c;
        }
        unsigned char c = 0;
        for (size_t i = 0; i < 2 * N; i++) c = adc(c, t[i], t[i], t[i]);  // no carry out: t < 2^(128N - 1)
        c = 0;
        for (size_t i = 0; i < N; i++) {
            u64 hi;
            const u64 lo = mulx(a.v[i], a.v[i], hi);
            c = adc(c, t[2 * i], lo, t[2 * i]);
            c = adc(c, t[2 * i + 1], hi, t[2 * i + 1]);
        }
        u64 top = 0;
        for (size_t i = 0; i < N; i++) {
            const u64 m = t[i] * k0;
            u64 cw = 0;
            for (size_t j = 0; j < N; j++) {
                const u128 s = static_cast<u128>(m) * C::p[j] + t[i + j] + cw;
                t[i + j] = static_cast<u64>(s);
                cw = static_cast<u64>(s >> 64);
            }
            const u128 s = static_cast<u128>(t[i + N]) + cw + top;
            t[i + N] = static_cast<u64>(s);
            top = static_cast<u64>(s >> 64);
        }
        E r;
        reduce_once_rt(r, t + N, top);
        return r;
    }

    static constexpr E sqr(const E &a) {
        // The squaring's own path pays at four limbs; at six the
        // multiplication's two carry chains do better.
        if (!std::is_constant_evaluated()) return N == 4 ? sqr_rt(a) : mul_rt(a, a);
        return mul(a, a);
    }

    static constexpr E add(const E &a, const E &b) {
        if (!std::is_constant_evaluated()) {
            u64 t[N];
            unsigned char c = 0;
            for (size_t i = 0; i < N; i++) c = adc(c, a.v[i], b.v[i], t[i]);
            E r;
            reduce_once_rt(r, t, c);
            return r;
        }
        u64 t[N] = {};
        u64 c = 0;
        for (size_t i = 0; i < N; i++) {
            const u128 s = static_cast<u128>(a.v[i]) + b.v[i] + c;
            t[i] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
        E r{};
        reduce_once(r, t, c);
        return r;
    }

    static constexpr E sub(const E &a, const E &b) {
        if (!std::is_constant_evaluated()) {
            E r;
            unsigned char bo = 0;
            for (size_t i = 0; i < N; i++) bo = sbb(bo, a.v[i], b.v[i], r.v[i]);
            const u64 mask = 0 - static_cast<u64>(bo);
            unsigned char c = 0;
            for (size_t i = 0; i < N; i++) c = adc(c, r.v[i], C::p[i] & mask, r.v[i]);
            return r;
        }
        E r{};
        u64 borrow = 0;
        for (size_t i = 0; i < N; i++) {
            const u128 s = static_cast<u128>(a.v[i]) - b.v[i] - borrow;
            r.v[i] = static_cast<u64>(s);
            borrow = static_cast<u64>(s >> 64) & 1;
        }
        const u64 mask = 0 - borrow;
        u64 c = 0;
        for (size_t i = 0; i < N; i++) {
            const u128 s = static_cast<u128>(r.v[i]) + (C::p[i] & mask) + c;
            r.v[i] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
        return r;
    }

    static constexpr E from_words(const u64 (&w)[N]) {
        E r{};
        for (size_t i = 0; i < N; i++) r.v[i] = w[i];
        return r;
    }

    // R mod p: 2^(64N) - p where p has the top bit of its words (then
    // below p), else 64N doublings of 1 (P-521: 2^55); R^2 mod p by 64N
    // doublings of it.
    static constexpr E one() {
        E r{};
        if (C::p[N - 1] >> 63 == 0) {
            r.v[0] = 1;
            for (size_t i = 0; i < 64 * N; i++) r = add(r, r);
            return r;
        }
        u64 borrow = 0;
        for (size_t i = 0; i < N; i++) {
            const u128 s = u128{0} - C::p[i] - borrow;
            r.v[i] = static_cast<u64>(s);
            borrow = static_cast<u64>(s >> 64) & 1;
        }
        return r;
    }
    static constexpr E to_mont(const E &a) {
        E r2 = one();
        for (size_t i = 0; i < 64 * N; i++) r2 = add(r2, r2);
        return mul(a, r2);
    }

    static E select(u64 mask, const E &a, const E &b) {
        E r;
        for (size_t i = 0; i < N; i++) r.v[i] = (a.v[i] & mask) | (b.v[i] & ~mask);
        return r;
    }

    static u64 zero_mask(const E &a) {
        u64 x = 0;
        for (size_t i = 0; i < N; i++) x |= a.v[i];
        return is_zero_mask(x);
    }

    // a^(p-2) (Fermat): the reference the tests hold the dedicated
    // fields' divsteps inversion to (vnr_ec_x86_p256_field_op).
    template <typename Ops = field>
    static E inv(const E &a) {
        E e = from_words(C::p);
        e.v[0] -= 2;  // p is odd and its low word above 2
        // Four bits of the exponent at a time over a^0..a^15: the
        // exponent's digits choose, and they are constants.
        E pw[16];
        pw[0] = one();
        pw[1] = a;
        for (size_t i = 2; i < 16; i++) pw[i] = Ops::mul(pw[i - 1], a);
        E r = pw[0];
        for (int i = 16 * static_cast<int>(N) - 1; i >= 0; i--) {
            r = Ops::sqr(Ops::sqr(Ops::sqr(Ops::sqr(r))));
            const u64 digit = (e.v[i / 16] >> (4 * (i % 16))) & 15;
            if (digit != 0) r = Ops::mul(r, pw[digit]);
        }
        VELNOR_wipe(pw, sizeof pw);
        return r;
    }
};

// A field at run time with dedicated arithmetic: the template's constants
// and helpers, its operations by Ops, inlined into the point formulas (a
// call would return each element through memory, and reloading it
// stalls).
template <typename C, typename Ops>
struct dedicated_field : field<C> {
    using E = typename field<C>::E;
    [[gnu::always_inline]] static E mul(const E &a, const E &b) {
        E r;
        Ops::mul(r.v, a.v, b.v);
        return r;
    }
    [[gnu::always_inline]] static E sqr(const E &a) {
        E r;
        Ops::sqr(r.v, a.v);
        return r;
    }
    [[gnu::always_inline]] static E add(const E &a, const E &b) {
        E r;
        Ops::add(r.v, a.v, b.v);
        return r;
    }
    [[gnu::always_inline]] static E sub(const E &a, const E &b) {
        E r;
        Ops::sub(r.v, a.v, b.v);
        return r;
    }
};

// The P-256 field at run time.
struct field256 : dedicated_field<P256, p256_ops> {
    // a^-1 by constant-time divsteps (ecp_x86_ord.cpp), whose fixed step
    // count is the proven bound: it never declines.
    static E inv(const E &a) {
        E d;
        vnr_ec_x86_p256_field_inverse(d.v, a.v);
        return d;
    }
};

// The P-384 field at run time.
struct field384 : dedicated_field<P384, p384_ops> {
    // a^-1 by the same divsteps.
    static E inv(const E &a) {
        E d;
        vnr_ec_x86_p384_field_inverse(d.v, a.v);
        return d;
    }
};

// The P-521 field's own Montgomery multiplication and squaring.  With
// p = 2^521 - 1 and R = 2^576, a b / R mod p is a b 2^-55 mod p (2^521 = 1
// mod p): the product P (seventeen words) split at bit 55 is
// P = P_hi 2^55 + P_lo, so P 2^-55 = P_hi + P_lo 2^466, and P_hi =
// (P_hi mod 2^521) + (P_hi >> 521) 2^521 = (P_hi mod 2^521) + (P >> 576)
// mod p.  P >> 576 (words 9 to 16, below 2^466) and P_lo 2^466 (55 bits
// from bit 466 up) lie in different bits and are one 521-bit number; its
// sum with P_hi mod 2^521 (bits 55 to 575 of P) is below 2^522, folded
// once (the bit above 2^521 is worth 1) and reduced once to below p.  No
// reduction multiplications: the product's 81 (the squaring's 45) are all.
struct p521_ops {
    static constexpr size_t N = 9;
    static constexpr u64 kTop = 0x1ff;  // p's top word (and the fold's mask)

    // r = x mod p for x (nine words) below 2^522: the bit 521 folded (it is
    // worth 1), which leaves x <= p, and p itself (every bit set) taken to
    // 0 by CMOV on the test of all its words.  In assembly: compiled, the
    // test and the masks were vectorised, reading the words back from the
    // stack at a width their stores could not forward to.
    static void fold(u64 r[N], u64 x[N]) {
        u64 t, z;
        __asm__("movq %[x8], %[t]\n\t"
                "shrq $9, %[t]\n\t"
                "andq $0x1ff, %[x8]\n\t"
                "addq %[t], %[x0]\n\t"
                "adcq $0, %[x1]\n\t"
                "adcq $0, %[x2]\n\t"
                "adcq $0, %[x3]\n\t"
                "adcq $0, %[x4]\n\t"
                "adcq $0, %[x5]\n\t"
                "adcq $0, %[x6]\n\t"
                "adcq $0, %[x7]\n\t"
                "adcq $0, %[x8]\n\t"
                "xorl %k[z], %k[z]\n\t"
                "movq %[x8], %[t]\n\t"
                "orq $-512, %[t]\n\t"
                "andq %[x0], %[t]\n\t"
                "andq %[x1], %[t]\n\t"
                "andq %[x2], %[t]\n\t"
                "andq %[x3], %[t]\n\t"
                "andq %[x4], %[t]\n\t"
                "andq %[x5], %[t]\n\t"
                "andq %[x6], %[t]\n\t"
                "andq %[x7], %[t]\n\t"
                "notq %[t]\n\t"
                "testq %[t], %[t]\n\t"
                "cmovzq %[z], %[x0]\n\t"
                "cmovzq %[z], %[x1]\n\t"
                "cmovzq %[z], %[x2]\n\t"
                "cmovzq %[z], %[x3]\n\t"
                "cmovzq %[z], %[x4]\n\t"
                "cmovzq %[z], %[x5]\n\t"
                "cmovzq %[z], %[x6]\n\t"
                "cmovzq %[z], %[x7]\n\t"
                "cmovzq %[z], %[x8]\n\t"
                : [x0] "+r"(x[0]), [x1] "+r"(x[1]), [x2] "+r"(x[2]), [x3] "+r"(x[3]), [x4] "+r"(x[4]),
                  [x5] "+r"(x[5]), [x6] "+r"(x[6]), [x7] "+r"(x[7]), [x8] "+r"(x[8]), [t] "=&r"(t), [z] "=&r"(z)
                :
                : "cc");
        for (size_t i = 0; i < N; i++) r[i] = x[i];
    }

    // (c0, c1, c2) += x y, or 2 x y (Twice): MULX and carry chains of three
    // words, in assembly so that the accumulator stays in its three
    // registers (as intrinsics the compiler moved each carry through a
    // flag register).
    template <bool Twice>
    [[gnu::always_inline]] static inline void mac(u64 &c0, u64 &c1, u64 &c2, u64 x, const u64 &y) {
        u64 lo, hi;
        if constexpr (Twice)
            __asm__("mulxq %[y], %[lo], %[hi]\n\t"
                    "addq %[lo], %[lo]\n\t"
                    "adcq %[hi], %[hi]\n\t"
                    "adcq $0, %[c2]\n\t"
                    "addq %[lo], %[c0]\n\t"
                    "adcq %[hi], %[c1]\n\t"
                    "adcq $0, %[c2]\n\t"
                    : [c0] "+r"(c0), [c1] "+r"(c1), [c2] "+r"(c2), [lo] "=&r"(lo), [hi] "=&r"(hi)
                    : "d"(x), [y] "m"(y)
                    : "cc");
        else
            __asm__("mulxq %[y], %[lo], %[hi]\n\t"
                    "addq %[lo], %[c0]\n\t"
                    "adcq %[hi], %[c1]\n\t"
                    "adcq $0, %[c2]\n\t"
                    : [c0] "+r"(c0), [c1] "+r"(c1), [c2] "+r"(c2), [lo] "=&r"(lo), [hi] "=&r"(hi)
                    : "d"(x), [y] "m"(y)
                    : "cc");
    }

    // r = a b 2^-55 mod p (b = a for Square): the product column by column
    // (product scanning; a square takes each product below the diagonal
    // once, doubled), each column's word split as it leaves the
    // accumulator, into bits 55 to 575 of P (hi) and P >> 576 with P's low
    // 55 bits above it (lo), whose sum is folded.  The words go straight
    // from registers to their places: an array of the product's words,
    // read back for the split, was vectorised at a width its stores could
    // not forward to.
    template <bool Square>
    [[gnu::always_inline]] static inline void product(u64 r[N], const u64 a[N], const u64 b[N]) {
        u64 hi[N], lo[N], low55 = 0, prev = 0;
        u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 17
        for (size_t k = 0; k < 2 * N - 1; k++) {
            const size_t first = k < N ? 0 : k - N + 1, last = k < N ? k : N - 1;
            if constexpr (Square) {
#pragma GCC unroll 9
                for (size_t i = first; i < k - i; i++) mac<true>(c0, c1, c2, a[i], a[k - i]);
                if (k % 2 == 0) mac<false>(c0, c1, c2, a[k / 2], a[k / 2]);
            } else {
#pragma GCC unroll 9
                for (size_t i = first; i <= last; i++) mac<false>(c0, c1, c2, a[i], b[k - i]);
            }
            const u64 w = c0;
            if (k == 0) low55 = w & ((u64{1} << 55) - 1);
            if (k >= 1 && k <= 8) hi[k - 1] = prev >> 55 | w << 9;
            if (k == 8) hi[8] = w >> 55;
            if (k >= 9) lo[k - 9] = w;
            prev = w;
            c0 = c1;
            c1 = c2;
            c2 = 0;
        }
        // lo: P >> 576 is below 2^466 (word 7 below 2^18); P's low 55 bits
        // from bit 466 (word 7 bit 18) up.
        lo[7] |= low55 << 18;
        lo[8] = low55 >> 46;
        unsigned char c = 0;
        for (size_t i = 0; i < N; i++) c = adc(c, hi[i], lo[i], hi[i]);
        fold(r, hi);
    }

    [[gnu::noinline]] static void mul(u64 r[N], const u64 a[N], const u64 b[N]) { product<false>(r, a, b); }
    [[gnu::noinline]] static void sqr(u64 r[N], const u64 a[N]) { product<true>(r, a, a); }

    static void add(u64 r[N], const u64 a[N], const u64 b[N]) {
        u64 x[N];
        unsigned char c = 0;
        for (size_t i = 0; i < N; i++) c = adc(c, a[i], b[i], x[i]);
        fold(r, x);
    }

    // a - b = a + (p - b): p - b is b's bits flipped within 521 bits.
    static void sub(u64 r[N], const u64 a[N], const u64 b[N]) {
        u64 x[N];
        unsigned char c = 0;
        for (size_t i = 0; i < 8; i++) c = adc(c, a[i], ~b[i], x[i]);
        adc(c, a[8], b[8] ^ kTop, x[8]);
        fold(r, x);
    }
};

// The P-521 field at run time: its own multiplication, squaring, addition
// and subtraction, inverted by the divsteps.
struct field521 : dedicated_field<P521, p521_ops> {
    static E inv(const E &a) {
        E d;
        vnr_ec_x86_p521_field_inverse(d.v, a.v);
        return d;
    }
};

// The field the point arithmetic runs on.
template <typename C>
struct field_of {
    using type = field<C>;
};
template <>
struct field_of<P521> {
    using type = field521;
};
template <>
struct field_of<P256> {
    using type = field256;
};
template <>
struct field_of<P384> {
    using type = field384;
};

// The field's 1, the curve's b and a = -3, in Montgomery form.
template <typename C>
struct constants {
    using F = field<C>;
    static constexpr fe<C::N> one = F::one();
    static constexpr fe<C::N> b = F::to_mont(F::from_words(C::b));
    static constexpr fe<C::N> minus3 = F::sub(F::sub(F::sub(fe<C::N>{}, one), one), one);
};

// Homogeneous projective (X : Y : Z), x = X/Z, y = Y/Z; (0 : 1 : 0) is
// the point at infinity.
template <typename C>
struct point {
    fe<C::N> X, Y, Z;
};

// The table reads: the SSE2 one above (Wide false) or the AVX2 one of
// ecp_x86_select.cpp, for rows of Words words.
template <bool Wide, size_t Words>
[[gnu::always_inline]] inline void read_row(u64 (&out)[Words], const u64 *rows, size_t count, u64 idx) {
    if constexpr (!Wide) {
        select_row(out, rows, count, idx);
    } else if constexpr (Words == 8) {
        vnr_ec_x86_select_avx2_8(out, rows, count, idx);
    } else if constexpr (Words == 12) {
        vnr_ec_x86_select_avx2_12(out, rows, count, idx);
    } else if constexpr (Words == 18) {
        vnr_ec_x86_select_avx2_18(out, rows, count, idx);
    } else {
        static_assert(Words == 27);
        vnr_ec_x86_select_avx2_27(out, rows, count, idx);
    }
}

template <typename C, bool Wide = false>
struct curve {
    using F = typename field_of<C>::type;
    using E = fe<C::N>;
    using P = point<C>;
    static constexpr size_t N = C::N;

    static P infinity() { return {E{}, constants<C>::one, E{}}; }

    // The part algorithms 4 and 5 share, from t0 = X1 X2, t1 = Y1 Y2,
    // t2 = Z1 Z2, t3 = X1 Y2 + X2 Y1, t4 = Y1 Z2 + Y2 Z1 and
    // y3 = X1 Z2 + X2 Z1.
    static P add_tail(E t0, E t1, E t2, const E &t3, const E &t4, E Y3) {
        const E &b = constants<C>::b;
        E Z3 = F::mul(b, t2);
        E X3 = F::sub(Y3, Z3);
        Z3 = F::add(X3, X3);
        X3 = F::add(X3, Z3);
        Z3 = F::sub(t1, X3);
        X3 = F::add(t1, X3);
        Y3 = F::mul(b, Y3);
        t1 = F::add(t2, t2);
        t2 = F::add(t1, t2);
        Y3 = F::sub(Y3, t2);
        Y3 = F::sub(Y3, t0);
        t1 = F::add(Y3, Y3);
        Y3 = F::add(t1, Y3);
        t1 = F::add(t0, t0);
        t0 = F::add(t1, t0);
        t0 = F::sub(t0, t2);
        t1 = F::mul(t4, Y3);
        t2 = F::mul(t0, Y3);
        Y3 = F::mul(X3, Z3);
        Y3 = F::add(Y3, t2);
        X3 = F::mul(t3, X3);
        X3 = F::sub(X3, t1);
        Z3 = F::mul(t4, Z3);
        t1 = F::mul(t3, t0);
        Z3 = F::add(Z3, t1);
        return {X3, Y3, Z3};
    }

    // Algorithm 4: P1 + P2, any points.
    static P add(const P &p1, const P &p2) {
        const E &X1 = p1.X, &Y1 = p1.Y, &Z1 = p1.Z, &X2 = p2.X, &Y2 = p2.Y, &Z2 = p2.Z;
        const E t0 = F::mul(X1, X2), t1 = F::mul(Y1, Y2), t2 = F::mul(Z1, Z2);
        const E t01 = F::add(t0, t1), t12 = F::add(t1, t2), t02 = F::add(t0, t2);
        const E t3 = F::sub(F::mul(F::add(X1, Y1), F::add(X2, Y2)), t01);
        const E t4 = F::sub(F::mul(F::add(Y1, Z1), F::add(Y2, Z2)), t12);
        const E y3 = F::sub(F::mul(F::add(X1, Z1), F::add(X2, Z2)), t02);
        return add_tail(t0, t1, t2, t3, t4, y3);
    }

    // Algorithm 5: P1 + (x2, y2), the second point affine (not infinity).
    static P add_affine(const P &p1, const E &X2, const E &Y2) {
        const E &X1 = p1.X, &Y1 = p1.Y, &Z1 = p1.Z;
        const E t0 = F::mul(X1, X2), t1 = F::mul(Y1, Y2);
        const E t3 = F::sub(F::mul(F::add(X2, Y2), F::add(X1, Y1)), F::add(t0, t1));
        const E t4 = F::add(F::mul(Y2, Z1), Y1);
        const E y3 = F::add(F::mul(X2, Z1), X1);
        return add_tail(t0, t1, Z1, t3, t4, y3);
    }

    // Jacobian coordinates (X, Y, Z): x = X/Z^2, y = Y/Z^3, Z = 0 at
    // infinity; the doubling with a = -3 ("dbl-2001-b": 3M + 5S, against
    // the 13 multiplications of the complete doubling).  (X : Y : Z) is
    // the Jacobian (X Z, Y Z^2, Z), and back the Jacobian (X, Y, Z) is
    // (X Z : Y : Z^3).  The doubling keeps Z = 0 (the point at infinity),
    // and the way back gives it as (0 : 1 : 0).  The curve having prime
    // order, no other point doubles to infinity.
    struct J {
        E X, Y, Z;
    };
    static J to_jacobian(const P &p) { return {F::mul(p.X, p.Z), F::mul(p.Y, F::sqr(p.Z)), p.Z}; }
    static P from_jacobian(const J &j) {
        const u64 inf = F::zero_mask(j.Z);
        return {F::mul(j.X, j.Z), F::select(inf, constants<C>::one, j.Y), F::mul(F::sqr(j.Z), j.Z)};
    }

    // 2P, "dbl-2001-b" (a = -3), with Z3 = (Y + Z)^2 - gamma - delta as
    // 2 Y Z and 8 gamma^2 as 2 (2 gamma)^2: one multiplication for a
    // squaring and four additions fewer.
    [[gnu::always_inline]] static J jdbl(const J &p) {
        const E &X = p.X, &Y = p.Y, &Z = p.Z;
        const E delta = F::sqr(Z), gamma = F::sqr(Y), beta = F::mul(X, gamma);
        E alpha = F::mul(F::sub(X, delta), F::add(X, delta));
        alpha = F::add(alpha, F::add(alpha, alpha));
        E beta4 = F::add(beta, beta);
        beta4 = F::add(beta4, beta4);
        const E X3 = F::sub(F::sqr(alpha), F::add(beta4, beta4));
        E Z3 = F::mul(Y, Z);
        Z3 = F::add(Z3, Z3);
        E g2 = F::sqr(F::add(gamma, gamma));
        g2 = F::add(g2, g2);
        return {X3, F::sub(F::mul(alpha, F::sub(beta4, X3)), g2), Z3};
    }

    // 2^5 P: the five doublings of a window in one function, each inlined
    // into the next, so that a doubling's coordinates stay in registers
    // for the next.
    [[gnu::noinline]] static J jdbl5(const J &p) {
        J q = jdbl(p);
        for (int l = 1; l < 5; l++) q = jdbl(q);
        return q;
    }

    // P1 + P2 in Jacobian coordinates ("add-1998-cmo-2"), branching on
    // the points: for public points only.
    static J jadd_public(const J &p1, const J &p2) {
        if (F::zero_mask(p1.Z)) return p2;
        if (F::zero_mask(p2.Z)) return p1;
        const E z1z1 = F::sqr(p1.Z), z2z2 = F::sqr(p2.Z);
        const E u1 = F::mul(p1.X, z2z2), u2 = F::mul(p2.X, z1z1);
        const E s1 = F::mul(p1.Y, F::mul(p2.Z, z2z2)), s2 = F::mul(p2.Y, F::mul(p1.Z, z1z1));
        const E h = F::sub(u2, u1), r = F::sub(s2, s1);
        if (F::zero_mask(h)) return F::zero_mask(r) ? jdbl(p1) : J{constants<C>::one, constants<C>::one, E{}};
        const E hh = F::sqr(h), hhh = F::mul(h, hh), v = F::mul(u1, hh);
        const E X3 = F::sub(F::sub(F::sqr(r), hhh), F::add(v, v));
        const E Y3 = F::sub(F::mul(r, F::sub(v, X3)), F::mul(s1, hhh));
        return {X3, Y3, F::mul(F::mul(p1.Z, p2.Z), h)};
    }

    // k*P for a public k and P (verification): the width-5 NAF of k over
    // the odd multiples P, 3P, ..., 15P, in variable time.
    static P mul_point_public(const u64 (&k)[N], const P &p) {
        signed char naf[64 * N + 1] = {};
        u64 w[N + 1] = {};
        for (size_t i = 0; i < N; i++) w[i] = k[i];
        size_t len = 0;
        for (;;) {
            u64 any = 0;
            for (u64 x : w) any |= x;
            if (any == 0) break;
            int d = 0;
            if (w[0] & 1) {
                d = static_cast<int>(w[0] & 31);
                if (d > 16) d -= 32;
                // w -= d, d odd in -15..15.
                if (d > 0) {
                    unsigned char bo = sbb(0, w[0], static_cast<u64>(d), w[0]);
                    for (size_t i = 1; i <= N; i++) bo = sbb(bo, w[i], 0, w[i]);
                } else {
                    unsigned char c = adc(0, w[0], static_cast<u64>(-d), w[0]);
                    for (size_t i = 1; i <= N; i++) c = adc(c, w[i], 0, w[i]);
                }
            }
            naf[len++] = static_cast<signed char>(d);
            for (size_t i = 0; i < N; i++) w[i] = w[i] >> 1 | w[i + 1] << 63;
            w[N] >>= 1;
        }
        J odd[8];
        odd[0] = to_jacobian(p);
        const J twice = jdbl(odd[0]);
        for (size_t j = 1; j < 8; j++) odd[j] = jadd_public(odd[j - 1], twice);
        J acc{constants<C>::one, constants<C>::one, E{}};
        for (size_t i = len; i-- > 0;) {
            acc = jdbl(acc);
            const int d = naf[i];
            if (d == 0) continue;
            J t = odd[(d < 0 ? -d : d) >> 1];
            if (d < 0) t.Y = F::sub(E{}, t.Y);
            acc = jadd_public(acc, t);
        }
        return from_jacobian(acc);
    }

    // The signed Bits-bit digits of k (k = sum d_i 2^(Bits i), |d_i| <=
    // 2^(Bits-1)), as magnitude and sign: window bits plus the carry of
    // the window below, less 2^Bits with a carry out when above
    // 2^(Bits-1).
    template <int Bits, size_t Windows>
    struct digits {
        u64 mag[Windows];
        u64 neg[Windows];
    };
    template <int Bits, size_t Windows>
    static void recode(digits<Bits, Windows> &d, const u64 (&k)[N]) {
        constexpr u64 kHalf = u64{1} << (Bits - 1);
        u64 carry = 0;
        for (size_t i = 0; i < Windows; i++) {
            const size_t bit = Bits * i, w = bit / 64, s = bit % 64;
            u64 v = w < N ? k[w] >> s : 0;
            if (s > 64 - Bits && w + 1 < N) v |= k[w + 1] << (64 - s);
            v = (v & (2 * kHalf - 1)) + carry;
            carry = (kHalf - v) >> 63;  // v > kHalf
            const u64 signed_v = v - (carry << Bits);
            d.neg[i] = signed_v >> 63;
            d.mag[i] = (signed_v ^ (0 - d.neg[i])) + d.neg[i];
        }
    }

    // P1 + (x2, y2) in Jacobian coordinates, the second point affine
    // ("madd-2004-hmv": 8M + 3S against the 11M + 2 multiplications by b
    // of algorithm 5, and seven additions), for P1 neither (x2, y2) nor
    // its negative: a P1 at infinity (Z1 = 0) gives Z3 = 0, which the
    // caller replaces.
    static J jadd_affine(const J &p1, const E &x2, const E &y2) {
        const E z1z1 = F::sqr(p1.Z);
        const E h = F::sub(F::mul(x2, z1z1), p1.X);
        const E r = F::sub(F::mul(y2, F::mul(p1.Z, z1z1)), p1.Y);
        const E hh = F::sqr(h);
        const E hhh = F::mul(h, hh), v = F::mul(p1.X, hh);
        const E X3 = F::sub(F::sub(F::sqr(r), hhh), F::add(v, v));
        const E Y3 = F::sub(F::mul(r, F::sub(v, X3)), F::mul(p1.Y, hhh));
        return {X3, Y3, F::mul(p1.Z, h)};
    }

    // Row i of the generated table's entry for digit magnitude mag (1..
    // 2^(w-1)), read whole by mask, its y negated by mask; for a public
    // scalar (Public), the entry alone (a zero digit reads the first, and
    // its sum is discarded).
    template <bool Public>
    static void read_base(E &x, E &y, size_t i, u64 mag, u64 neg) {
        if constexpr (Public) {
            const size_t j = mag == 0 ? 0 : mag - 1;
            for (size_t l = 0; l < N; l++) {
                x.v[l] = C::base[i][j][0][l];
                y.v[l] = C::base[i][j][1][l];
            }
            if (neg) y = F::sub(E{}, y);
            return;
        }
        u64 w[2 * N];
        read_row<Wide>(w, &C::base[i][0][0][0], C::kBaseRow, mag);
        std::memcpy(x.v, w, sizeof x.v);
        std::memcpy(y.v, w + N, sizeof y.v);
        y = F::select(0 - neg, F::sub(E{}, y), y);
    }

    // k*G by the generated table, one mixed addition per window, no
    // doubling.  Before window i the sum is S = sum_{j<i} d_j 2^(wj) G
    // with |S| < 2^(wi) (as an integer, whatever k), and the window adds
    // d 2^(wi) G, 0 < |d| <= 2^(w-1): S -+ d 2^(wi) is neither 0 nor, for
    // i below the last window, a multiple of n (its size is below
    // (2^(w-1) + 1) 2^(w(W-2)) < n: 33 2^246 for P-256, 33 2^378 for
    // P-384, 33 2^510 for P-521), so those windows never meet the doubling or the opposite
    // point, and take the Jacobian mixed addition; only a sum still at
    // infinity (S = 0) is replaced by the table's point, by mask.  The
    // last window, where the sum may reach n, takes the complete
    // algorithm 5.
    // Public: for the verification's u1, read directly.
    template <bool Public = false>
    static P mul_base(const u64 (&k)[N]) {
        digits<C::kBaseBits, C::kBaseWindows> d;
        recode(d, k);
        J acc{constants<C>::one, constants<C>::one, E{}};
        E x, y;
        for (size_t i = 0; i + 1 < C::kBaseWindows; i++) {
            read_base<Public>(x, y, i, d.mag[i], d.neg[i]);
            const J sum = jadd_affine(acc, x, y);
            const u64 inf = F::zero_mask(acc.Z), take = ~is_zero_mask(d.mag[i]);
            acc.X = F::select(take, F::select(inf, x, sum.X), acc.X);
            acc.Y = F::select(take, F::select(inf, y, sum.Y), acc.Y);
            acc.Z = F::select(take, F::select(inf, constants<C>::one, sum.Z), acc.Z);
        }
        P out = from_jacobian(acc);
        constexpr size_t last = C::kBaseWindows - 1;
        read_base<Public>(x, y, last, d.mag[last], d.neg[last]);
        const P sum = add_affine(out, x, y);
        const u64 take = ~is_zero_mask(d.mag[last]);
        out.X = F::select(take, sum.X, out.X);
        out.Y = F::select(take, sum.Y, out.Y);
        out.Z = F::select(take, sum.Z, out.Z);
        VELNOR_wipe(&d, sizeof d);
        VELNOR_wipe(&acc, sizeof acc);
        VELNOR_wipe(&x, sizeof x);
        VELNOR_wipe(&y, sizeof y);
        return out;
    }

    // P1 + P2 in Jacobian coordinates ("add-1998-cmo-2": 12M + 4S and
    // seven additions, against the thirteen of "add-2007-bl"), branch
    // free, for P1 and P2 neither equal nor opposite and P2 not at
    // infinity: a P1 at infinity (Z1 = 0) gives Z3 = 0, which the caller
    // replaces.
    static J jadd(const J &p1, const J &p2) {
        const E z1z1 = F::sqr(p1.Z), z2z2 = F::sqr(p2.Z);
        const E u1 = F::mul(p1.X, z2z2), u2 = F::mul(p2.X, z1z1);
        const E s1 = F::mul(p1.Y, F::mul(p2.Z, z2z2)), s2 = F::mul(p2.Y, F::mul(p1.Z, z1z1));
        const E h = F::sub(u2, u1), r = F::sub(s2, s1);
        const E hh = F::sqr(h), hhh = F::mul(h, hh), v = F::mul(u1, hh);
        const E X3 = F::sub(F::sub(F::sqr(r), hhh), F::add(v, v));
        const E Y3 = F::sub(F::mul(r, F::sub(v, X3)), F::mul(s1, hhh));
        return {X3, Y3, F::mul(F::mul(p1.Z, p2.Z), h)};
    }

    // The table's entry d P (table[j] = (j + 1) P) for a digit magnitude
    // mag (0..16), read whole by mask (a zero digit reads zeros: Z = 0),
    // its Y negated by mask.
    static J read_table(const J (&table)[16], u64 mag, u64 neg) {
        static_assert(sizeof(J) == 3 * N * sizeof(u64));
        u64 w[3 * N];
        read_row<Wide>(w, reinterpret_cast<const u64 *>(table), 16, mag);
        J sel;
        std::memcpy(&sel, w, sizeof sel);
        sel.Y = F::select(0 - neg, F::sub(E{}, sel.Y), sel.Y);
        return sel;
    }

    // n has the field's bit length (its top bit is bit kBits - 1).
    static constexpr bool n_full_length() { return (C::n[(C::kBits - 1) / 64] >> ((C::kBits - 1) % 64)) == 1; }

    // k*P (P not at infinity) by a table of 1..16 P and a fixed signed
    // window of five bits, in Jacobian coordinates throughout but for the
    // last window's addition.  The table's entries are distinct multiples
    // 1..16 of a point of prime order n > 32, so their doublings and
    // additions (2j P = 2 (j P), (2j + 1) P = 2j P + P) meet no exception.
    // With the digits d_j (k = sum d_j 2^(5j)), the accumulator after the
    // doublings of window i is A P with A = sum_{j>i} d_j 2^(5(j-i)), k's
    // top bits above window i rounded (the recoding's carry) and shifted
    // down to window i's place: a multiple of 32 with 0 <= A <= 2^(bits-5i)
    // + 2^4 (k < 2^bits).  The window adds d P, 1 <= |d| <= 16, which is a
    // doubling or gives infinity only when A = +-d mod n: for i >= 1, A is
    // at most 2^(bits-5) + 16, below n - 16 (n has the field's bits), so
    // that would need A = |d|, which is not a multiple of 32.  The
    // branch-free Jacobian addition is then exact, but for A = 0 (the
    // accumulator at infinity: the table's point is taken by mask); a zero
    // digit keeps the accumulator, by mask.  The last window (A within 16
    // of k, so that A = n -+ d meets the digit +-d for a scalar near n, and
    // a scalar of n reaches infinity) converts both points and takes the
    // complete algorithm 4.
    static P mul_point(const u64 (&k)[N], const P &p) {
        static_assert(n_full_length());
        J table[16];
        table[0] = to_jacobian(p);
        for (size_t j = 1; j < 16; j++)
            table[j] = (j & 1) ? jdbl(table[j / 2]) : jadd(table[j - 1], table[0]);
        digits<5, C::kWindows> d;
        recode(d, k);
        constexpr size_t top = C::kWindows - 1;
        J acc = read_table(table, d.mag[top], d.neg[top]);
        for (size_t i = top; i-- > 1;) {
            acc = jdbl5(acc);
            const J sel = read_table(table, d.mag[i], d.neg[i]);
            const J sum = jadd(acc, sel);
            const u64 inf = F::zero_mask(acc.Z), take = ~is_zero_mask(d.mag[i]);
            acc.X = F::select(take, F::select(inf, sel.X, sum.X), acc.X);
            acc.Y = F::select(take, F::select(inf, sel.Y, sum.Y), acc.Y);
            acc.Z = F::select(take, F::select(inf, sel.Z, sum.Z), acc.Z);
        }
        acc = jdbl5(acc);
        J sel = read_table(table, d.mag[0], d.neg[0]);
        const P out = add(from_jacobian(acc), from_jacobian(sel));
        VELNOR_wipe(&d, sizeof d);
        VELNOR_wipe(table, sizeof table);
        VELNOR_wipe(&acc, sizeof acc);
        VELNOR_wipe(&sel, sizeof sel);
        return out;
    }
};

// BIGNUM boundary.

// Whether a (non-negative, public) number is the constant w.
template <size_t N>
bool bn_equals(const BIGNUM *a, const u64 (&w)[N]) {
    if (a == nullptr || BN_is_negative(a)) return false;
    const int top = bn_get_top(a);
    if (top < 0 || static_cast<size_t>(top) > N) return false;
    const BN_ULONG *d = bn_get_words(a);
    for (size_t i = 0; i < N; i++)
        if ((static_cast<int>(i) < top ? static_cast<u64>(d[i]) : 0) != w[i]) return false;
    return true;
}

// The words of a field coordinate, reduced once (a value of the group's
// representation is below p already).
template <typename C>
fe<C::N> read_coordinate(const BIGNUM *a) {
    u64 t[C::N] = {};
    const int top = bn_get_top(a);
    const BN_ULONG *d = bn_get_words(a);
    for (size_t i = 0; i < C::N && static_cast<int>(i) < top; i++) t[i] = d[i];
    fe<C::N> r;
    field<C>::reduce_once(r, t, 0);
    return r;
}

template <typename C>
bool write_coordinate(BIGNUM *r, const fe<C::N> &a) {
    if (bn_wexpand(r, static_cast<int>(C::N)) == nullptr) return false;
    BN_ULONG *d = bn_get_words(r);
    for (size_t i = 0; i < C::N; i++) d[i] = a.v[i];
    r->top = static_cast<int>(C::N);
    r->neg = 0;
    BN_set_flags(r, BN_FLG_CONSTTIME);
    bn_correct_top_consttime(r);
    return true;
}

// Whether the group is still the curve the row was picked for.
template <typename C>
bool group_is_curve(const EC_GROUP *group) {
    constexpr fe<C::N> b = constants<C>::b, a = constants<C>::minus3;
    u64 bw[C::N], aw[C::N], gx[C::N], gy[C::N];
    for (size_t i = 0; i < C::N; i++) {
        bw[i] = b.v[i];
        aw[i] = a.v[i];
        gx[i] = C::base[0][0][0][i];
        gy[i] = C::base[0][0][1][i];
    }
    const EC_POINT *g = group->generator;
    static constexpr u64 kOneWord[1] = {1};
    return group->meth == EC_GFp_mont_method() && bn_equals(group->field, C::p) && bn_equals(group->a, aw) &&
           bn_equals(group->b, bw) && bn_equals(group->order, C::n) && bn_equals(group->cofactor, kOneWord) &&
           g != nullptr && g->Z_is_one && bn_equals(g->X, gx) && bn_equals(g->Y, gy);
}

// A scalar as N words, when it is one the row takes: non-negative and at
// most the field's bits.  Which it is is declassified (the generic ladder
// tells it by the time of its reduction).
template <typename C>
bool read_scalar(u64 (&k)[C::N], const BIGNUM *s) {
    int taken = static_cast<int>(!BN_is_negative(s)) & static_cast<int>(BN_num_bits(s) <= C::kBits);
    vnr::ct::declassify(&taken, sizeof taken);
    if (!taken) return false;
    const int top = bn_get_top(s);
    const BN_ULONG *d = bn_get_words(s);
    for (size_t i = 0; i < C::N; i++) k[i] = static_cast<int>(i) < top ? d[i] : 0;
    return true;
}

// A point of the group (Jacobian, Montgomery form) as a projective point:
// (X Z : Y : Z^3), or (0 : 1 : 0) for the point at infinity.
template <typename C>
point<C> read_point(const EC_POINT *p) {
    using F = typename field_of<C>::type;
    const fe<C::N> X = read_coordinate<C>(p->X), Y = read_coordinate<C>(p->Y);
    if (p->Z_is_one) return {X, Y, constants<C>::one};
    const fe<C::N> Z = read_coordinate<C>(p->Z);
    const u64 inf = F::zero_mask(Z);
    return {F::mul(X, Z), F::select(inf, constants<C>::one, Y), F::mul(F::sqr(Z), Z)};
}

// r = q in the group's form: affine, Z the field's 1; or the point at
// infinity.
template <typename C>
int write_point(const EC_GROUP *group, EC_POINT *r, const point<C> &q, BN_CTX *ctx) {
    using F = typename field_of<C>::type;
    u64 inf = F::zero_mask(q.Z);
    vnr::ct::declassify(&inf, sizeof inf);
    if (inf) return EC_POINT_set_to_infinity(group, r);
    const fe<C::N> zi = F::inv(q.Z);
    fe<C::N> x = F::mul(q.X, zi), y = F::mul(q.Y, zi);
    const bool ok = write_coordinate<C>(r->X, x) && write_coordinate<C>(r->Y, y) &&
                    group->meth->field_set_to_one(group, r->Z, ctx);
    VELNOR_wipe(&x, sizeof x);
    VELNOR_wipe(&y, sizeof y);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    BN_set_flags(r->Z, BN_FLG_CONSTTIME);
    r->Z_is_one = 1;
    return 1;
}

// Out of line, so that its frame, whose spill slots hold the field
// temporaries of a secret scalar's product, lies below the wrapper's burn.
template <typename C, bool Wide>
[[gnu::noinline]] int points_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                                 const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    using K = curve<C, Wide>;
    if (num > 1 || (scalar == nullptr && num == 0) || !group_is_curve<C>(group)) return -1;
    u64 k1[C::N] = {}, k2[C::N] = {};
    vnr_wipe_guard wipe1(k1, sizeof k1), wipe2(k2, sizeof k2);
    if (scalar != nullptr && !read_scalar<C>(k1, scalar)) return -1;
    if (num == 1 && !read_scalar<C>(k2, scalars[0])) return -1;
    point<C> q{};
    vnr_wipe_guard wipe_q(&q, sizeof q);
    if (num == 0) {
        q = K::mul_base(k1);
    } else if (EC_POINT_is_at_infinity(group, points[0])) {
        // k*O = O; with a generator term, that term alone.
        q = scalar != nullptr ? K::mul_base(k1) : K::infinity();
    } else {
        // With a generator term the call is a verification's, of public
        // scalars and point (as the generic path takes it, by wNAF).
        const point<C> p = read_point<C>(points[0]);
        q = scalar != nullptr ? K::add(K::mul_point_public(k2, p), K::template mul_base<true>(k1))
                              : K::mul_point(k2, p);
    }
    return write_point<C>(group, r, q, ctx);
}

}  // namespace

// The stack the products run in: points_mul's frame (the variable
// point's table and the digits), the generator product's and a formula's
// below it, some 5.5 and 8.5 KB for P-256 and P-384 in an optimised build
// (P-521's table of 16 points alone is 3.4 KB).
constexpr size_t kBurnDepth256 = 8 * kVnrBurnDefault, kBurnDepth384 = 12 * kVnrBurnDefault,
                 kBurnDepth521 = 18 * kVnrBurnDefault;

namespace {

// points_mul with the stack burnt to Depth after it.
template <typename C, bool Wide, size_t Depth>
int burnt_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
              const BIGNUM *scalars[], BN_CTX *ctx) {
    vnr::scope_exit burn([] { vnr_burn_stack(Depth); });
    return points_mul<C, Wide>(group, r, scalar, num, points, scalars, ctx);
}

}  // namespace

int vnr_ec_x86_p256_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                        const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    return burnt_mul<P256, false, kBurnDepth256>(group, r, scalar, num, points, scalars, ctx);
}

int vnr_ec_x86_p256_mul_avx2(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                             const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    return burnt_mul<P256, true, kBurnDepth256>(group, r, scalar, num, points, scalars, ctx);
}

int vnr_ec_x86_p384_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                        const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    return burnt_mul<P384, false, kBurnDepth384>(group, r, scalar, num, points, scalars, ctx);
}

int vnr_ec_x86_p384_mul_avx2(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                             const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    return burnt_mul<P384, true, kBurnDepth384>(group, r, scalar, num, points, scalars, ctx);
}

int vnr_ec_x86_p521_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                        const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    return burnt_mul<P521, false, kBurnDepth521>(group, r, scalar, num, points, scalars, ctx);
}

int vnr_ec_x86_p521_mul_avx2(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                             const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx) {
    return burnt_mul<P521, true, kBurnDepth521>(group, r, scalar, num, points, scalars, ctx);
}

namespace {

// The dedicated field's operation op on a and b, or the generic
// template's it replaces (see ecp_x86.h).
template <typename C, typename D>
void field_op(uint64_t *r, const uint64_t *a, const uint64_t *b, int op) {
    using G = field<C>;
    using E = fe<C::N>;
    E x, y;
    std::memcpy(x.v, a, sizeof x.v);
    std::memcpy(y.v, b, sizeof y.v);
    const E z = op == 0   ? D::mul(x, y)
                : op == 1 ? G::mul_rt(x, y)
                : op == 2 ? D::sqr(x)
                : op == 3 ? G::sqr_rt(x)
                : op == 4 ? D::inv(x)
                : op == 5 ? G::inv(x)
                : op == 6 ? D::add(x, y)
                : op == 7 ? G::add(x, y)
                : op == 8 ? D::sub(x, y)
                          : G::sub(x, y);
    std::memcpy(r, z.v, sizeof z.v);
}

}  // namespace

void vnr_ec_x86_p256_field_op(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], int op) {
    field_op<P256, field256>(r, a, b, op);
}

void vnr_ec_x86_p384_field_op(uint64_t r[6], const uint64_t a[6], const uint64_t b[6], int op) {
    field_op<P384, field384>(r, a, b, op);
}

void vnr_ec_x86_p521_field_op(uint64_t r[9], const uint64_t a[9], const uint64_t b[9], int op) {
    field_op<P521, field521>(r, a, b, op);
}

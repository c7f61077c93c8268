// Word products on x86-64 with BMI2 and ADX: MULX multiplies without touching
// the flags, and ADCX/ADOX add with two independent carry chains (CF and OF),
// so one row of a product (r += a * w) adds the low halves of the word
// products on one chain and the running words of r on the other without
// spilling a carry.  Built with -mbmi2 -madx alone; called only through the
// row of kBnWordPaths that needs both capabilities.
//
// The Montgomery product has fixed-length forms for 16 and 32 words (the
// halves of RSA-2048 and RSA-4096 keys, DSA and DH moduli of 2048 bits).
//
// Every routine gives exactly the words of the portable one.  None branches
// on the values: the loops run by the word counts only, and the Montgomery
// routines end with a subtraction selected by masks.
//
// Constant time: in the word values.

#include "bn_local.h"

#include <immintrin.h>

#include <array>
#include <utility>

using namespace vnr_bn;

namespace {

static_assert(BN_BITS2 == 64, "the MULX routines are written for 64-bit words");

// One word of a row: lo:hi = a[off] * w; lo += the previous word's hi
// (CF chain) and, when accumulating, lo += r[off] (OF chain); r[off] = lo.
// The two registers cin and hout alternate between the high halves.
#define VNR_MULX_WORD(off, cin, hout, acc)                   \
    "mulxq " #off "(%[ap]), %[lo], %[" #hout "]\n\t"         \
    "adcxq %[" #cin "], %[lo]\n\t" acc(off)                  \
    "movq %[lo], " #off "(%[rp])\n\t"
#define VNR_MULX_ADD_R(off) "adoxq " #off "(%[rp]), %[lo]\n\t"
#define VNR_MULX_NO_R(off) ""
#define VNR_MULX_ADD_R_END "adoxq %[z], %[c]\n\t"
#define VNR_MULX_NO_R_END ""

// The first n mod 8 words of a row, straight-line (K words); after an odd
// count the pending high word is moved back into c for the loop.
#define VNR_MULX_PRE0(acc) ""
#define VNR_MULX_PRE1(acc) VNR_MULX_WORD(0, c, hi, acc) "movq %[hi], %[c]\n\t"
#define VNR_MULX_PRE2(acc) VNR_MULX_WORD(0, c, hi, acc) VNR_MULX_WORD(8, hi, c, acc)
#define VNR_MULX_PRE3(acc) VNR_MULX_PRE2(acc) VNR_MULX_WORD(16, c, hi, acc) "movq %[hi], %[c]\n\t"
#define VNR_MULX_PRE4(acc) VNR_MULX_PRE2(acc) VNR_MULX_WORD(16, c, hi, acc) VNR_MULX_WORD(24, hi, c, acc)
#define VNR_MULX_PRE5(acc) VNR_MULX_PRE4(acc) VNR_MULX_WORD(32, c, hi, acc) "movq %[hi], %[c]\n\t"
#define VNR_MULX_PRE6(acc) VNR_MULX_PRE4(acc) VNR_MULX_WORD(32, c, hi, acc) VNR_MULX_WORD(40, hi, c, acc)
#define VNR_MULX_PRE7(acc) VNR_MULX_PRE6(acc) VNR_MULX_WORD(48, c, hi, acc) "movq %[hi], %[c]\n\t"

// A whole row: the first n mod 8 words, then eight a pass.  The loop
// counter lives in rcx and is tested with JRCXZ and stepped with LEA,
// neither of which touches CF or OF (JRCXZ reaches only 127 bytes, hence
// the short hop over the long body).  At the end the high word takes both
// carries: it is below 2^64 - 1 before them, and the whole sum fits in
// n + 1 words, so neither addition overflows.
#define VNR_MULX_ROW(pre, acc, acc_end)                                                                    \
    "xorl %k[z], %k[z]\n\t"                                                                                \
    "movq %[z], %[c]\n\t" pre(acc)                                                                         \
    "leaq %c[skip](%[ap]), %[ap]\n\t"                                                                      \
    "leaq %c[skip](%[rp]), %[rp]\n\t"                                                                      \
    "jrcxz 5f\n\t"                                                                                         \
    "jmp 3f\n"                                                                                             \
    "5:\n\t"                                                                                               \
    "jmp 4f\n"                                                                                             \
    "3:\n\t" VNR_MULX_WORD(0, c, hi, acc) VNR_MULX_WORD(8, hi, c, acc) VNR_MULX_WORD(16, c, hi, acc)       \
        VNR_MULX_WORD(24, hi, c, acc) VNR_MULX_WORD(32, c, hi, acc) VNR_MULX_WORD(40, hi, c, acc)          \
            VNR_MULX_WORD(48, c, hi, acc) VNR_MULX_WORD(56, hi, c, acc)                                    \
    "leaq 64(%[ap]), %[ap]\n\t"                                                                            \
    "leaq 64(%[rp]), %[rp]\n\t"                                                                            \
    "leaq -1(%%rcx), %%rcx\n\t"                                                                            \
    "jrcxz 4f\n\t"                                                                                         \
    "jmp 3b\n"                                                                                             \
    "4:\n\t"                                                                                               \
    "adcxq %[z], %[c]\n\t" acc_end

// rp[0..n) = ap[0..n) * w (+ the old rp[0..n) when accumulating), n = 8
// blocks + Rem; returns the word carried out.
template <bool Accumulate, int Rem>
[[gnu::always_inline]] inline BN_ULONG row_of(BN_ULONG *rp, const BN_ULONG *ap, size_t blocks, BN_ULONG w) {
    BN_ULONG c, lo, hi, z;
#define VNR_MULX_CASE(k)                                                                                   \
    if constexpr (Rem == k) {                                                                              \
        if constexpr (Accumulate)                                                                          \
            asm volatile(VNR_MULX_ROW(VNR_MULX_PRE##k, VNR_MULX_ADD_R, VNR_MULX_ADD_R_END) VNR_MULX_OPERANDS);      \
        else                                                                                               \
            asm volatile(VNR_MULX_ROW(VNR_MULX_PRE##k, VNR_MULX_NO_R, VNR_MULX_NO_R_END) VNR_MULX_OPERANDS);        \
    }
#define VNR_MULX_OPERANDS                                                                                  \
    : [c] "=&r"(c), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z), [ap] "+r"(ap), [rp] "+r"(rp),           \
      "+c"(blocks)                                                                                         \
    : "d"(w), [skip] "i"(8 * Rem)                                                                          \
    : "cc", "memory"
    VNR_MULX_CASE(0)
    VNR_MULX_CASE(1)
    VNR_MULX_CASE(2)
    VNR_MULX_CASE(3)
    VNR_MULX_CASE(4)
    VNR_MULX_CASE(5)
    VNR_MULX_CASE(6)
    VNR_MULX_CASE(7)
#undef VNR_MULX_OPERANDS
#undef VNR_MULX_CASE
    return c;
}

// One row of the Montgomery reduction: tp[0..n) += np[0..n) * m, then the
// row's high word and the carry cy (0 or 1) of the previous row go into
// tp[n], whose carry out is the new cy.  The same row as row_of<true, Rem>
// with the carry into tp[n] kept in a register instead of a double word.
#define VNR_MULX_REDC_END                \
    "adoxq %[z], %[c]\n\t"               \
    "xorl %k[z], %k[z]\n\t"              \
    "addq %[cy], %[c]\n\t"               \
    "adcq $0, %[z]\n\t"                  \
    "addq %[c], (%[rp])\n\t"             \
    "adcq $0, %[z]\n\t"                  \
    "movq %[z], %[cy]\n\t"
template <int Rem>
[[gnu::always_inline]] inline void redc_row_of(BN_ULONG *rp, const BN_ULONG *ap, size_t blocks, BN_ULONG m,
                                               BN_ULONG &cy) {
    BN_ULONG c, lo, hi, z;
#define VNR_MULX_REDC_CASE(k)                                                                              \
    if constexpr (Rem == k)                                                                                \
        asm volatile(VNR_MULX_ROW(VNR_MULX_PRE##k, VNR_MULX_ADD_R, VNR_MULX_REDC_END)                      \
                     : [c] "=&r"(c), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z), [ap] "+r"(ap),          \
                       [rp] "+r"(rp), "+c"(blocks), [cy] "+r"(cy)                                          \
                     : "d"(m), [skip] "i"(8 * Rem)                                                         \
                     : "cc", "memory");
    VNR_MULX_REDC_CASE(0)
    VNR_MULX_REDC_CASE(1)
    VNR_MULX_REDC_CASE(2)
    VNR_MULX_REDC_CASE(3)
    VNR_MULX_REDC_CASE(4)
    VNR_MULX_REDC_CASE(5)
    VNR_MULX_REDC_CASE(6)
    VNR_MULX_REDC_CASE(7)
#undef VNR_MULX_REDC_CASE
}
#undef VNR_MULX_REDC_END

// The n rows of the reduction of t[0..2n) for n = 8 blocks + Rem; returns
// the carry out of the upper half.
template <int Rem>
BN_ULONG redc_rows(BN_ULONG *t, const BN_ULONG *np, size_t n, BN_ULONG n0) {
    BN_ULONG cy = 0;
    const size_t blocks = n >> 3;
    for (size_t i = 0; i < n; i++) redc_row_of<Rem>(&t[i], np, blocks, t[i] * n0, cy);
    return cy;
}

using redc_fn = BN_ULONG (*)(BN_ULONG *, const BN_ULONG *, size_t, BN_ULONG);

template <size_t... Rem>
constexpr std::array<redc_fn, sizeof...(Rem)> redcs_of(std::index_sequence<Rem...>) {
    return {&redc_rows<static_cast<int>(Rem)>...};
}

using row_fn = BN_ULONG (*)(BN_ULONG *, const BN_ULONG *, size_t, BN_ULONG);

template <bool Accumulate, size_t... Rem>
constexpr std::array<row_fn, sizeof...(Rem)> rows_of(std::index_sequence<Rem...>) {
    return {&row_of<Accumulate, static_cast<int>(Rem)>...};
}

// The row routine for n mod 8, picked from a constant table.
template <bool Accumulate>
inline BN_ULONG row(BN_ULONG *rp, const BN_ULONG *ap, size_t n, BN_ULONG w) {
    static constexpr std::array<row_fn, 8> kRows = rows_of<Accumulate>(std::make_index_sequence<8>());
    return kRows[n & 7](rp, ap, n >> 3, w);
}

inline BN_ULONG row_mul_add(BN_ULONG *rp, const BN_ULONG *ap, size_t n, BN_ULONG w) { return row<true>(rp, ap, n, w); }
inline BN_ULONG row_mul(BN_ULONG *rp, const BN_ULONG *ap, size_t n, BN_ULONG w) { return row<false>(rp, ap, n, w); }

// rp[0..n) -= ap[0..n) * w; returns the word still to subtract from rp[n]
// (the product's high word plus the borrow).  The subtraction adds the
// complement of each product word on the OF chain, started at 1 (NOT leaves
// the flags alone); a final OF of 0 is a borrow.
inline BN_ULONG row_mul_sub(BN_ULONG *rp, const BN_ULONG *ap, size_t n, BN_ULONG w) {
    BN_ULONG c, lo, hi, z, of;
    size_t rem = n & 3;
    const size_t blocks = n >> 2;
#define VNR_MULX_SUB_WORD(off, cin, hout)              \
    "mulxq " #off "(%[ap]), %[lo], %[" #hout "]\n\t"  \
    "adcxq %[" #cin "], %[lo]\n\t"                    \
    "notq %[lo]\n\t"                                  \
    "adoxq " #off "(%[rp]), %[lo]\n\t"                \
    "movq %[lo], " #off "(%[rp])\n\t"
    asm volatile(
        "xorl %k[z], %k[z]\n\t"
        "movabsq $0x4000000000000000, %[lo]\n\t"
        "addq %[lo], %[lo]\n\t"  // OF = 1, CF = 0
        "movq %[z], %[c]\n"
        "1:\n\t"
        "jrcxz 2f\n\t" VNR_MULX_SUB_WORD(0, c, hi)
        "movq %[hi], %[c]\n\t"
        "leaq 8(%[ap]), %[ap]\n\t"
        "leaq 8(%[rp]), %[rp]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "movq %[blocks], %%rcx\n"
        "3:\n\t"
        "jrcxz 4f\n\t" VNR_MULX_SUB_WORD(0, c, hi) VNR_MULX_SUB_WORD(8, hi, c) VNR_MULX_SUB_WORD(16, c, hi)
            VNR_MULX_SUB_WORD(24, hi, c)
        "leaq 32(%[ap]), %[ap]\n\t"
        "leaq 32(%[rp]), %[rp]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jmp 3b\n"
        "4:\n\t"
        "adcxq %[z], %[c]\n\t"
        "movq %[z], %[of]\n\t"
        "adoxq %[z], %[of]\n\t"
        : [c] "=&r"(c), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z), [of] "=&r"(of), [ap] "+r"(ap),
          [rp] "+r"(rp), "+c"(rem)
        : "d"(w), [blocks] "rm"(blocks)
        : "cc", "memory");
#undef VNR_MULX_SUB_WORD
    return c + 1 - of;
}

// r[0..na+nb) = a * b, row by row (na, nb >= 1; r apart from a and b).
inline void product(BN_ULONG *r, const BN_ULONG *a, size_t na, const BN_ULONG *b, size_t nb) {
    r[na] = row_mul(r, a, na, b[0]);
    for (size_t i = 1; i < nb; i++) r[i + na] = row_mul_add(&r[i], a, na, b[i]);
}

// r[0..2n) = 2 r + the squares of a's words, r holding the products
// a[i] * a[j] (i < j) at words 1 to 2n - 2 (n >= 1; r apart from a).
// Doubling and the diagonal in one pass: ADOX adds each word to itself
// (the OF chain shifts the whole number left by one bit), ADCX adds the
// squares of the words (the CF chain).  a^2 fits in 2n words, so both
// chains end without a carry.
inline void double_add_squares(BN_ULONG *r, const BN_ULONG *a, size_t n) {
    BN_ULONG lo, hi, w0, w1, z, sq;
    size_t count = n;
    asm volatile("xorl %k[z], %k[z]\n"
        "1:\n\t"
        "jrcxz 2f\n\t"
        "movq (%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "movq (%[r]), %[w0]\n\t"
        "movq 8(%[r]), %[w1]\n\t"
        "adoxq %[w0], %[w0]\n\t"
        "adoxq %[w1], %[w1]\n\t"
        "adcxq %[lo], %[w0]\n\t"
        "adcxq %[hi], %[w1]\n\t"
        "movq %[w0], (%[r])\n\t"
        "movq %[w1], 8(%[r])\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "leaq 16(%[r]), %[r]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jmp 1b\n"
        "2:\n\t"
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [w0] "=&r"(w0), [w1] "=&r"(w1), [z] "=&r"(z), "=&d"(sq), [a] "+r"(a),
          [r] "+r"(r), "+c"(count)
        :
        : "cc", "memory");
}

// r[0..2n) = a^2: the products a[i] * a[j] (i < j) once, doubled, plus the
// squares of the words (n >= 1; r apart from a).
inline void square(BN_ULONG *r, const BN_ULONG *a, size_t n) {
    r[0] = 0;
    r[2 * n - 1] = 0;
    if (n > 1) {
        r[n] = row_mul(&r[1], &a[1], n - 1, a[0]);
        for (size_t i = 1; i + 1 < n; i++) r[i + n] = row_mul_add(&r[2 * i + 1], &a[i + 1], n - i - 1, a[i]);
    }
    double_add_squares(r, a, n);
}

// rp = t's upper half t[n..2n) less N when that does not borrow beyond the
// carry c out of the upper half, else the upper half itself.
inline void finish(BN_ULONG *rp, const BN_ULONG *t, const BN_ULONG *np, BN_ULONG c, size_t n) {
    const BN_ULONG *hi = &t[n];
    unsigned char borrow = 0;
    for (size_t j = 0; j < n; j++) {
        unsigned long long d;
        borrow = _subborrow_u64(borrow, hi[j], np[j], &d);
        rp[j] = d;
    }
    BN_ULONG mask = c - borrow;
    for (size_t j = 0; j < n; j++) rp[j] = ct::select(mask, hi[j], rp[j]);
}

// The Montgomery reduction of t[0..2n) (a product of two numbers below R),
// then rp = the upper half less N when that does not borrow.
inline void reduce(BN_ULONG *rp, BN_ULONG *t, const BN_ULONG *np, BN_ULONG n0, size_t n) {
    static constexpr std::array<redc_fn, 8> kRedcs = redcs_of(std::make_index_sequence<8>());
    finish(rp, t, np, kRedcs[n & 7](t, np, n, n0), n);
}

// The fixed word counts of RSA-2048 and RSA-4096 halves and of DSA and DH
// at 2048 bits (16 and 32 words): the same rows as square() and reduce(),
// each picked at compile time from its length, so that the whole product
// runs straight through without a table call per row, its scratch a fixed
// array on the stack.

// Rows 1 to N - 2 of the cross products: row k adds a[k+1..N) * a[k] at
// word 2k + 1 (I = k - 1).
template <size_t N, size_t... I>
[[gnu::always_inline]] inline void cross_rows(BN_ULONG *r, const BN_ULONG *a, std::index_sequence<I...>) {
    ((r[I + 1 + N] = row_of<true, static_cast<int>((N - I - 2) & 7)>(&r[2 * I + 3], &a[I + 2], (N - I - 2) >> 3,
                                                                     a[I + 1])),
     ...);
}

template <size_t N>
void square_fixed(BN_ULONG *r, const BN_ULONG *a) {
    static_assert(N >= 2);
    r[0] = 0;
    r[2 * N - 1] = 0;
    r[N] = row_of<false, static_cast<int>((N - 1) & 7)>(&r[1], &a[1], (N - 1) >> 3, a[0]);
    cross_rows<N>(r, a, std::make_index_sequence<N - 2>{});
    double_add_squares(r, a, N);
}

// rp = ap * bp * R^-1 mod np over N words, as vnr_bn_mulx_mul_mont.
template <size_t N>
void mont_fixed(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np, BN_ULONG n0) {
    BN_ULONG t[2 * N];
    if (ap == bp) {
        square_fixed<N>(t, ap);
    } else {
        t[N] = row_of<false, static_cast<int>(N & 7)>(t, ap, N >> 3, bp[0]);
        for (size_t i = 1; i < N; i++) t[i + N] = row_of<true, static_cast<int>(N & 7)>(&t[i], ap, N >> 3, bp[i]);
    }
    finish(rp, t, np, redc_rows<static_cast<int>(N & 7)>(t, np, N, n0), N);
    VELNOR_wipe(t, sizeof(t));
}

}  // namespace

BN_ULONG vnr_bn_mulx_mul_add_words(BN_ULONG *rp, const BN_ULONG *ap, int num, BN_ULONG w) {
    if (num <= 0) return 0;
    return row_mul_add(rp, ap, static_cast<size_t>(num), w);
}

BN_ULONG vnr_bn_mulx_mul_words(BN_ULONG *rp, const BN_ULONG *ap, int num, BN_ULONG w) {
    if (num <= 0) return 0;
    return row_mul(rp, ap, static_cast<size_t>(num), w);
}

BN_ULONG vnr_bn_mulx_mul_sub_words(BN_ULONG *rp, const BN_ULONG *ap, int num, BN_ULONG w) {
    if (num <= 0) return 0;
    return row_mul_sub(rp, ap, static_cast<size_t>(num), w);
}

void vnr_bn_mulx_mul_comba8(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b) { product(r, a, 8, b, 8); }

void vnr_bn_mulx_sqr_comba8(BN_ULONG *r, const BN_ULONG *a) { square(r, a, 8); }

void vnr_bn_mulx_mul_normal(BN_ULONG *r, BN_ULONG *a, int na, BN_ULONG *b, int nb) {
    if (na < nb) {
        std::swap(na, nb);
        std::swap(a, b);
    }
    if (nb <= 0) {
        if (na > 0) memset(r, 0, sizeof(BN_ULONG) * static_cast<size_t>(na));
        return;
    }
    product(r, a, static_cast<size_t>(na), b, static_cast<size_t>(nb));
}

void vnr_bn_mulx_sqr_normal(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *) {
    if (n <= 0) return;
    square(r, a, static_cast<size_t>(n));
}

int vnr_bn_mulx_mul_mont(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np,
                         const BN_ULONG *n0, int num) {
    if (num < 1) return 0;
    if (num == 16) {
        mont_fixed<16>(rp, ap, bp, np, n0[0]);
        return 1;
    }
    if (num == 32) {
        mont_fixed<32>(rp, ap, bp, np, n0[0]);
        return 1;
    }
    const size_t n = static_cast<size_t>(num);
    auto *t = static_cast<BN_ULONG *>(__builtin_alloca(sizeof(BN_ULONG) * 2 * n));
    if (ap == bp)
        square(t, ap, n);
    else
        product(t, ap, n, bp, n);
    reduce(rp, t, np, n0[0], n);
    VELNOR_wipe(t, sizeof(BN_ULONG) * 2 * n);
    return 1;
}

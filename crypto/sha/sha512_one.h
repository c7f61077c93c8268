// The SHA-512 block function of the AVX2 and AVX-512 rows (FIPS 180-4
// section 6.4.2): one block at a time, its message schedule made two words
// a 128-bit step (the row's Step: sha512_avx2.cpp, sha512_avx512.cpp),
// sixteen words ahead of the rounds that use them and stored with the round
// constants added; the rounds in general registers, in assembly with RORX
// (a rotation that neither overwrites its source nor writes the flags),
// four schedule steps beside each group of eight rounds (two after each
// half with the AVX2 row's longer steps).
//
// The block is unrolled: the rounds' registers turn by one place a round
// through nine of them (below), so that a rolled group of eight would need
// ten moves to turn them back, and an unrolled block addresses its schedule
// and constants at fixed offsets, leaving the compiler the general
// registers the rounds do not hold (a rolled loop's index and pointers had
// it spill the working variables around every group).  One copy of some
// 2,700 instructions (3,000 in the AVX2 row) fits Zen 5's
// decoded-instruction cache, but a block of straight-line code runs from
// the decoders from the first of its lines the cache has lost (the front
// end goes back to the cache only at a branch target): with the lone block
// of a short message, whose lines the code between messages evicts, the
// AVX2 row's block took some 190 ns on Zen 5 against 124 in a loop of
// blocks (a 16 or 64 byte message through EVP 0.65 of libgcrypt).  There
// each four rounds begin with a jump to the next instruction (G4 below),
// where the front end can take the cache up again: a lost line costs its
// four rounds.  The AVX-512 row's short messages showed no such cost, and
// the jumps cost its long ones some 2%: it has none.
//
// Constant time: in the data.
#pragma once

#include "internal/sha.h"
#include "sha2_block.h"

#include <immintrin.h>
#include <utility>

namespace {

using vnr::sha2::K512;

// One round (FIPS 180-4 section 6.4.2, step 3) over wk[i] = W[t] + K[t]:
//   T1 = h + wk + Ch(e, f, g) + Sigma1(e); e' = d + T1;
//   a' = T1 + Sigma0(a) + Maj(a, b, c)
// arranged so that each of the two chains (e to e', a to a') is four
// operations deep, where the plain order (T1 whole, then d + T1) makes it
// five: d + h + wk is summed before e is known, Ch(e, f, g) (from f ^ g, two
// deep) and Sigma1(e) (three deep) are added to it last; the majority is
// (a & (b ^ c)) + (b & c) (the two terms never share a bit), one deep in a,
// and a' is formed as b & c - d + (a & (b ^ c)) + e' + Sigma0(a), with e' - d
// standing for T1.  bc carries b ^ c and m carries b & c from round to round
// (each round leaves a ^ b in ab, and a & b in h's register once d + h is
// taken); a' is made in m's register.  Two more operations a round than
// the plain order (24 for the six integer ALUs of Zen 5), one step less on
// each chain: rounds alone 5.4 to 4.9 cycles each on Zen 5, with the
// e-dependent work first in the order (last, 5.3).  y0 and y1 are scratch,
// and ab before it takes a ^ b (Ch there).
#define VNR_SHA512_RND(a, b, c, d, e, f, g, h, m, i, ab, bc) \
    "rorx $14, %[" #e "], %[y0]\n\t" \
    "rorx $18, %[" #e "], %[y1]\n\t" \
    "mov %[" #f "], %[" #ab "]\n\t" \
    "xor %[" #g "], %[" #ab "]\n\t" \
    "and %[" #e "], %[" #ab "]\n\t" \
    "xor %[y1], %[y0]\n\t" \
    "rorx $41, %[" #e "], %[y1]\n\t" \
    "xor %[" #g "], %[" #ab "]\n\t" \
    "sub %[" #d "], %[" #m "]\n\t" \
    "add " #i "*8(%[wp]), %[" #h "]\n\t" \
    "add %[" #h "], %[" #d "]\n\t" \
    "xor %[y1], %[y0]\n\t" \
    "add %[" #ab "], %[" #d "]\n\t" \
    "add %[y0], %[" #d "]\n\t" \
    "rorx $28, %[" #a "], %[y1]\n\t" \
    "and %[" #a "], %[" #bc "]\n\t" \
    "rorx $34, %[" #a "], %[y0]\n\t" \
    "mov %[" #a "], %[" #ab "]\n\t" \
    "add %[" #bc "], %[" #m "]\n\t" \
    "xor %[y0], %[y1]\n\t" \
    "rorx $39, %[" #a "], %[y0]\n\t" \
    "xor %[" #b "], %[" #ab "]\n\t" \
    "mov %[" #a "], %[" #h "]\n\t" \
    "add %[" #d "], %[" #m "]\n\t" \
    "xor %[y0], %[y1]\n\t" \
    "and %[" #b "], %[" #h "]\n\t" \
    "add %[y1], %[" #m "]\n\t"

// Four rounds over w[i0..i3] = W[t] + K[t] on the registers of a..h, m
// (b & c) and bc (b ^ c).  A round leaves a' in m's register and b & c in
// h's: the nine registers turn by one place a round, and the names are
// given turned by the phase the rounds start from (rounds() below), so
// that no moves undo the turn.
#define VNR_SHA512_R4(a, b, c, d, e, f, g, h, m, i0, i1, i2, i3) \
    VNR_SHA512_RND(a, b, c, d, e, f, g, h, m, i0, ab, bc)         \
    VNR_SHA512_RND(m, a, b, c, d, e, f, g, h, i1, bc, ab)         \
    VNR_SHA512_RND(h, m, a, b, c, d, e, f, g, i2, ab, bc)         \
    VNR_SHA512_RND(g, h, m, a, b, c, d, e, f, i3, bc, ab)
#define VNR_SHA512_OPERANDS(n)                                                                    \
    : [r0] "+r"(v[0]), [r1] "+r"(v[1]), [r2] "+r"(v[2]), [r3] "+r"(v[3]), [r4] "+r"(v[4]),        \
      [r5] "+r"(v[5]), [r6] "+r"(v[6]), [r7] "+r"(v[7]), [r8] "+r"(v[8]), [bc] "+r"(v[9]),         \
      [ab] "=&r"(ab), [y0] "=&r"(y0), [y1] "=&r"(y1)                                              \
    : [wp] "r"(w), [w] "m"(*reinterpret_cast<const uint64_t(*)[n]>(w))                            \
    : "cc"
// One asm statement for a group of eight rounds (G8) or half of one (G4,
// after the jump the block comment above names): compiled from C the
// rounds spend moves and flag-writing rotations.  w is
// read through a register; its memory operand tells the compiler which
// stores the rounds wait for (no memory clobber).
#define VNR_SHA512_G8(a, b, c, d, e, f, g, h, m) \
    __asm__(VNR_SHA512_R4(a, b, c, d, e, f, g, h, m, 0, 1, 2, 3) VNR_SHA512_R4(f, g, h, m, a, b, c, d, e, 4, 5, 6, 7) VNR_SHA512_OPERANDS(8))
#define VNR_SHA512_G4(a, b, c, d, e, f, g, h, m) __asm__("jmp 1f\n1:\n\t" VNR_SHA512_R4(a, b, c, d, e, f, g, h, m, 0, 1, 2, 3) VNR_SHA512_OPERANDS(4))

// N rounds (8 or 4) over w[0..N - 1] from phase P: the state a..h, m in
// v[(P + k) % 9], k = 0 for a, 8 for m.  A round turns the phase back by
// one (P - 1 mod 9): a group of eight from phase P leaves it at P + 1, as
// phase() gives, and its second half starts at P + 5.
template <int P, int N>
[[gnu::always_inline]] inline void rounds(uint64_t (&v)[10], const uint64_t *w) {
    uint64_t ab, y0, y1;
#define VNR_SHA512_AT(...)                       \
    if constexpr (N == 8) VNR_SHA512_G8(__VA_ARGS__); \
    else VNR_SHA512_G4(__VA_ARGS__)
    if constexpr (P == 0) { VNR_SHA512_AT(r0, r1, r2, r3, r4, r5, r6, r7, r8); }
    if constexpr (P == 1) { VNR_SHA512_AT(r1, r2, r3, r4, r5, r6, r7, r8, r0); }
    if constexpr (P == 2) { VNR_SHA512_AT(r2, r3, r4, r5, r6, r7, r8, r0, r1); }
    if constexpr (P == 3) { VNR_SHA512_AT(r3, r4, r5, r6, r7, r8, r0, r1, r2); }
    if constexpr (P == 4) { VNR_SHA512_AT(r4, r5, r6, r7, r8, r0, r1, r2, r3); }
    if constexpr (P == 5) { VNR_SHA512_AT(r5, r6, r7, r8, r0, r1, r2, r3, r4); }
    if constexpr (P == 6) { VNR_SHA512_AT(r6, r7, r8, r0, r1, r2, r3, r4, r5); }
    if constexpr (P == 7) { VNR_SHA512_AT(r7, r8, r0, r1, r2, r3, r4, r5, r6); }
    if constexpr (P == 8) { VNR_SHA512_AT(r8, r0, r1, r2, r3, r4, r5, r6, r7); }
#undef VNR_SHA512_AT
}
#undef VNR_SHA512_G4
#undef VNR_SHA512_G8
#undef VNR_SHA512_OPERANDS
#undef VNR_SHA512_R4
#undef VNR_SHA512_RND

// Stores W[2j], W[2j + 1] + K[2j], K[2j + 1] in w.
[[gnu::always_inline]] inline void store(uint64_t *w, __m128i x, int j) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(K512 + 2 * j));
    _mm_store_si128(reinterpret_cast<__m128i *>(w + 2 * j), _mm_add_epi64(x, k));
}

// Group G of a block's rounds, with schedule steps 4G + 8 to 4G + 11 (the
// words of group G + 2) beside it for groups 0 to 7.  Step::step<J>(x, w)
// makes W[2J], W[2J + 1] into x[J % 8] from the sixteen words before them
// in x and stores them with store(); with Step::kHalves, two steps follow
// each four rounds, else four follow the eight.
template <class Step, int G>
[[gnu::always_inline]] inline void group(uint64_t (&v)[10], __m128i (&x)[8], uint64_t *w) {
    constexpr int P = G % 9;
    if constexpr (Step::kHalves) {
        rounds<P, 4>(v, w + 8 * G);
        if constexpr (G < 8) {
            Step::template step<4 * G + 8>(x, w);
            Step::template step<4 * G + 9>(x, w);
        }
        rounds<(P + 5) % 9, 4>(v, w + 8 * G + 4);
    } else {
        rounds<P, 8>(v, w + 8 * G);
        if constexpr (G < 8) {
            Step::template step<4 * G + 8>(x, w);
            Step::template step<4 * G + 9>(x, w);
        }
    }
    if constexpr (G < 8) {
        Step::template step<4 * G + 10>(x, w);
        Step::template step<4 * G + 11>(x, w);
    }
}

// Where word k (a..h: 0 to 7, b & c: 8) of the state stands after P groups.
constexpr int phase(int P, int k) { return (P + k) % 9; }

// A block at p: loads, rounds and schedule, and the sum into h.  The state
// comes in and goes out word by word through general registers: merged by
// the compiler into vector loads and stores, the next block's loads span
// this one's stores and wait for them to retire (a load cannot be served
// from several stores).
template <class Step, int... G>
[[gnu::always_inline]] inline void block(uint64_t h[8], const unsigned char *p, uint64_t *w,
                                         std::integer_sequence<int, G...>) {
    const __m128i bswap = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // The loops over the words are unrolled whole (at -O2 as at -O3): a
    // rolled one indexes x, v and h at run time, which keeps those arrays
    // in memory, and the state and schedule then spill to the frame (at
    // -O2 with GCC 12), where the final would have to burn them.
    __m128i x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        x[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j)), bswap);
        store(w, x[j], j);
    }
    uint64_t v[10];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) __asm__("mov %1, %0" : "=r"(v[k]) : "m"(h[k]));
    v[8] = v[1] & v[2];
    v[9] = v[1] ^ v[2];
    (group<Step, G>(v, x, w), ...);
    constexpr int kGroups = sizeof...(G);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        uint64_t s = v[phase(kGroups, k)];
        __asm__("add %1, %0" : "+r"(s) : "m"(h[k]));
        __asm__("mov %1, %0" : "=m"(h[k]) : "r"(s));
    }
}

// A block, out of line, called once for each block of a run: inline in
// the loop over a run's blocks, the second block of a run ran some 280 ns
// on Zen 5 against 125 for each one after it and 130 for a lone block (a
// 1 KiB message some 12% slower); called, every block takes the same.
template <class Step>
[[gnu::noinline]] void one_block(uint64_t h[8], const unsigned char *p, uint64_t *w) {
    block<Step>(h, p, w, std::make_integer_sequence<int, 10>{});
}

// The row's block function: blocks may be zero.
template <class Step>
[[gnu::noinline]] void blocks_vec(uint64_t h[8], const unsigned char *p, size_t blocks) {
    if (blocks == 0) return;
    alignas(32) uint64_t w[80];
    do {
        one_block<Step>(h, p, w);
        p += 128;
    } while (--blocks != 0);
    // The schedule is message-derived (key-derived in HMAC's pad blocks):
    // wiped before return, 32 bytes a store (a memset of this length is a
    // string store, slow to start).
    const __m256i zero = _mm256_setzero_si256();
    __m256i *q = reinterpret_cast<__m256i *>(w);
#pragma GCC unroll 1
    for (int j = 0; j < 20; j += 4) {
        _mm256_store_si256(q + j, zero);
        _mm256_store_si256(q + j + 1, zero);
        _mm256_store_si256(q + j + 2, zero);
        _mm256_store_si256(q + j + 3, zero);
        // Keeps the loop a loop of stores (not a call to memset).
        __asm__ __volatile__("" : : "r"(q + j) : "memory");
    }
}

}  // namespace

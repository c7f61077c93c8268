// The SHA-512 block function of the AVX2 and AVX-512 rows (FIPS 180-4
// section 6.4.2): one block at a time, its message schedule made two words
// a 128-bit step (the row's Step: sha512_avx2.cpp, sha512_avx512.cpp),
// sixteen words ahead of the rounds that use them and stored with the round
// constants added; the rounds in general registers, in assembly with RORX
// (a rotation that neither overwrites its source nor writes the flags).
//
// The block is a loop: four passes of sixteen rounds, each with the eight
// schedule steps (two after each four rounds) that make the words of the
// pass after it, then two passes of eight rounds without; some 950
// instructions (3.9 KB), 630 of them a pass of sixteen.  Unrolled, the
// block is some 3,000 instructions (12.8 KB) of straight-line code, which
// runs at full speed only while the decoded-instruction cache holds all of
// it: from the decoders it takes some 840 cycles a block on Zen 5 against
// 470, and code run between messages, or a sibling thread sharing the
// cache, evicts it.  The loop's body stays in the cache under that
// pressure: after 17 KB of other code, a 16-byte message took some 190 ns
// through the AVX2 row on Zen 5 (220 unrolled, libgcrypt's rolled loop
// 175; without, 117, 120 and 125), and long messages run as fast as
// unrolled.
//
// The state turns through eight registers with a period of eight rounds,
// and the majority's b ^ c alternates between two, so that a pass ends
// where it began and the loop needs no moves: the schedule and constant
// pointers are its only state.
//
// Constant time: in the data.
#pragma once

#include "internal/sha.h"
#include "sha2_block.h"

#include <immintrin.h>

namespace {

using vnr::sha2::K512;

// Stores W[t] + K[t], W[t + 1] + K[t + 1] (t = 2j; x holds the two words)
// at w + t, the constants from k + t.
[[gnu::always_inline]] inline void store(uint64_t *w, const uint64_t *k, __m128i x, int j) {
    const __m128i kj = _mm_load_si128(reinterpret_cast<const __m128i *>(k + 2 * j));
    _mm_store_si128(reinterpret_cast<__m128i *>(w + 2 * j), _mm_add_epi64(x, kj));
}

// One round (FIPS 180-4 section 6.4.2, step 3) over wk[i] = W[t] + K[t]:
//   T1 = h + wk + Ch(e, f, g) + Sigma1(e); e' = d + T1;
//   a' = T1 + Sigma0(a) + Maj(a, b, c)
// with each of the two chains (e to e', a to a') four operations deep:
// d + h + wk is summed before e is known, and Ch(e, f, g) (from f ^ g, two
// deep) and Sigma1(e) (three deep) are added to it last, giving e' in d's
// register; the majority is (a & (b ^ c)) + (b & c) (the two terms never
// share a bit), one deep in a, and a' is formed in h's register as
// (b & c) - d + (a & (b ^ c)) + e' + Sigma0(a), with e' - d standing for
// T1 (h + wk - (d + h + wk) is -d).  bc carries b ^ c in, and ab takes
// a ^ b out, the next round's b ^ c; ab is scratch before that (Ch there),
// and bc after its one use.  y0 and y1 are scratch.
#define VNR_SHA512_RND(a, b, c, d, e, f, g, h, k, ab, bc) \
    "add %c[i]+8*" #k "(%[wp]), %[" #h "]\n\t" \
    "mov %[" #b "], %[y0]\n\t" \
    "and %[" #c "], %[y0]\n\t" \
    "add %[" #h "], %[" #d "]\n\t" \
    "add %[y0], %[" #h "]\n\t" \
    "sub %[" #d "], %[" #h "]\n\t" \
    "rorx $14, %[" #e "], %[y0]\n\t" \
    "rorx $18, %[" #e "], %[y1]\n\t" \
    "mov %[" #f "], %[" #ab "]\n\t" \
    "xor %[" #g "], %[" #ab "]\n\t" \
    "and %[" #e "], %[" #ab "]\n\t" \
    "xor %[y1], %[y0]\n\t" \
    "rorx $41, %[" #e "], %[y1]\n\t" \
    "xor %[" #g "], %[" #ab "]\n\t" \
    "xor %[y1], %[y0]\n\t" \
    "add %[" #ab "], %[" #d "]\n\t" \
    "add %[y0], %[" #d "]\n\t" \
    "rorx $28, %[" #a "], %[y1]\n\t" \
    "and %[" #a "], %[" #bc "]\n\t" \
    "rorx $34, %[" #a "], %[y0]\n\t" \
    "mov %[" #a "], %[" #ab "]\n\t" \
    "add %[" #bc "], %[" #h "]\n\t" \
    "xor %[y0], %[y1]\n\t" \
    "rorx $39, %[" #a "], %[y0]\n\t" \
    "xor %[" #b "], %[" #ab "]\n\t" \
    "add %[" #d "], %[" #h "]\n\t" \
    "xor %[y0], %[y1]\n\t" \
    "add %[y1], %[" #h "]\n\t"

// Four rounds over wp[I..I + 3]: a round leaves a' in h's register and e'
// in d's, so the names turn by one place a round, and by four after these;
// b ^ c comes in and goes out in bc (ab is scratch at either end).
#define VNR_SHA512_R4(a, b, c, d, e, f, g, h)             \
    __asm__(VNR_SHA512_RND(a, b, c, d, e, f, g, h, 0, ab, bc) \
            VNR_SHA512_RND(h, a, b, c, d, e, f, g, 1, bc, ab) \
            VNR_SHA512_RND(g, h, a, b, c, d, e, f, 2, ab, bc) \
            VNR_SHA512_RND(f, g, h, a, b, c, d, e, 3, bc, ab) \
            : [r0] "+r"(v[0]), [r1] "+r"(v[1]), [r2] "+r"(v[2]), [r3] "+r"(v[3]), [r4] "+r"(v[4]), \
              [r5] "+r"(v[5]), [r6] "+r"(v[6]), [r7] "+r"(v[7]), [bc] "+r"(bc), [ab] "=&r"(ab), \
              [y0] "=&r"(y0), [y1] "=&r"(y1) \
            : [wp] "r"(wp), [i] "i"(8 * I), [w] "m"(*reinterpret_cast<const uint64_t(*)[4]>(wp + I)) \
            : "cc")

// Four rounds over wp[I..I + 3], the state a..h in v[(P + k) % 8] (P is 0
// or 4: four rounds turn it by half its period).  w is read through a
// register; its memory operand tells the compiler which stores the rounds
// wait for (no memory clobber).
template <int P, int I>
[[gnu::always_inline]] inline void rounds4(uint64_t (&v)[8], uint64_t &bc, const uint64_t *wp) {
    uint64_t ab, y0, y1;
    if constexpr (P == 0) VNR_SHA512_R4(r0, r1, r2, r3, r4, r5, r6, r7);
    else VNR_SHA512_R4(r4, r5, r6, r7, r0, r1, r2, r3);
}
#undef VNR_SHA512_R4
#undef VNR_SHA512_RND

// The block at p into x (W[2j], W[2j + 1] in x[j]) and, with the round
// constants added, into w[0..15].  The loops over the words here and below
// are unrolled whole (at -O2 as at -O3): a rolled one indexes x, v and h at
// run time, which keeps those arrays in memory, and the state and schedule
// then spill to the frame (at -O2 with GCC 12), where the final would have
// to burn them.
[[gnu::always_inline]] inline void load_block(__m128i (&x)[8], const unsigned char *p, uint64_t *w) {
    const __m128i bswap = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        x[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j)), bswap);
        store(w, K512, x[j], j);
    }
}

// The state comes in and goes out word by word through general registers:
// merged by the compiler into vector loads and stores, the next block's
// loads span this one's stores and wait for them to retire (a load cannot
// be served from several stores).
[[gnu::always_inline]] inline void load_state(uint64_t *v, const uint64_t h[8]) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) __asm__("mov %1, %0" : "=r"(v[k]) : "m"(h[k]));
}

// h[k] += word(k) for the eight words of the state.
template <class Word>
[[gnu::always_inline]] inline void add_state(uint64_t h[8], Word word) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        uint64_t s = word(k);
        __asm__("add %1, %0" : "+r"(s) : "m"(h[k]));
        __asm__("mov %1, %0" : "=m"(h[k]) : "r"(s));
    }
}

// A block at p with its schedule in w: loads, the loop, and the sum into h.
// Out of line, called once for each block of a run: inline in the loop
// over a run's blocks, the second block of a run ran some 280 ns on Zen 5
// against 125 for each one after it and 130 for a lone block (a 1 KiB
// message some 12% slower); called, every block takes the same.
// Step::step<J>(x, wp, kp) is step J (8 to 15) of a pass: W[t], W[t + 1]
// (t = 2J, counted from the pass's first word) into x[J % 8], from the
// sixteen words before them in x, stored with store(wp, kp, ..., J).
template <class Step>
[[gnu::noinline]] void one_block(uint64_t h[8], const unsigned char *p, uint64_t *w) {
    __m128i x[8];
    load_block(x, p, w);
    uint64_t v[8];
    load_state(v, h);
    uint64_t bc = v[1] ^ v[2];
    uint64_t *wp = w;
    const uint64_t *kp = K512;
    // Rounds 16n to 16n + 15 from wp = w + 16n, and schedule words
    // 16n + 16 to 16n + 31 with the constants from kp = K512 + 16n.
#pragma GCC unroll 1
    do {
        rounds4<0, 0>(v, bc, wp);
        Step::template step<8>(x, wp, kp);
        Step::template step<9>(x, wp, kp);
        rounds4<4, 4>(v, bc, wp);
        Step::template step<10>(x, wp, kp);
        Step::template step<11>(x, wp, kp);
        rounds4<0, 8>(v, bc, wp);
        Step::template step<12>(x, wp, kp);
        Step::template step<13>(x, wp, kp);
        rounds4<4, 12>(v, bc, wp);
        Step::template step<14>(x, wp, kp);
        Step::template step<15>(x, wp, kp);
        wp += 16;
        kp += 16;
    } while (kp != K512 + 64);
    // Rounds 64 to 79, eight a pass (the end hidden from the compiler,
    // which would otherwise unroll the two passes).
    const uint64_t *end = w + 80;
    __asm__("" : "+r"(end));
    do {
        rounds4<0, 0>(v, bc, wp);
        rounds4<4, 4>(v, bc, wp);
        wp += 8;
    } while (wp != end);
    add_state(h, [&](int k) { return v[k]; });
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

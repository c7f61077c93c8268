// SHA-512 block function with AVX2 and BMI2: the block of sha512_one.h,
// its message schedule made two words a step with AVX's shifts (each
// rotation two shifts, XORed in), in assembly: the eight schedule vectors
// and five temporaries hold 13 of the 16 vector registers (the shuffle mask
// and round constants are read from memory), where compiled from
// intrinsics the steps spilled.  No AVX-512 instruction: the row runs on
// any processor with AVX2 and BMI2.
//
// Two rows.  sha512_block_avx2 takes one block at a time.
// sha512_block_avx2_pairs takes blocks two at a time where a run has two:
// the schedules of both made at once in 256-bit vectors, the first block's
// two words of a step in the low half and the second's in the high half
// (AVX2's shifts, byte alignments and shuffles all work within halves, so
// the steps are the one-block steps at twice the width), beside the rounds
// of the first block; the rounds of the second then run from memory with no
// schedule work between them (the two-block schedule of Gueron and
// Krasnov, "Parallelizing message schedules to accelerate the computations
// of hash functions", 2012).  A run's odd last block, and a lone one, take
// the same path with no second block.  Per round that is the 28 instructions of the round
// and half of the one-block row's 11.5 of schedule: on a core that
// dispatches six instructions a cycle (Zen 3, the AVX2 machines before
// AVX-512) by that count some 5.6 cycles a round against 6.6, where the
// rounds' chains allow 4 (an estimate: no such machine was at hand).  On a
// core that issues six simple integer operations a cycle and dispatches
// eight (Zen 5, VNR_CAP_X86_WIDE_ALU) the rounds run at their chains' pace
// either way: there the paired row measured level with the one-block row
// on long runs, and the table keeps the one-block row (whose schedule is
// half the size) for it.
//
// Constant time: in the data.

#include "sha512_one.h"

namespace {

// A rotation by eight is a byte shuffle (within each 128-bit half).
alignas(32) constexpr unsigned char kRot8[32] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                                 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};

// Step J (8 to 15) of a pass: W[t], W[t + 1] (t = 2J, counted from the
// pass's first word) into x[J % 8], from the sixteen words before them in x
// (FIPS 180-4 section 6.4.2, step 1):
//   W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16],
// stored at out with k (the constants of W[t], W[t + 1]) added.  sigma1 is
// summed as a tree (its five terms three XORs deep), on the chain from
// W[t - 2] to W[t].  V is __m128i for one block, __m256i for two (each half
// a block: every instruction here works within halves).
template <int J, class V>
[[gnu::always_inline]] inline void step_words(V (&x)[8], uint64_t *out, const uint64_t *k) {
    constexpr int P = J % 8;
    V w15, w7, t0, t1, t2;
    __asm__(
        "vpalignr $8, %[x0], %[x1], %[w15]\n\t"
        "vpalignr $8, %[x4], %[x5], %[w7]\n\t"
        "vpsrlq $19, %[x7], %[t0]\n\t"
        "vpsllq $45, %[x7], %[t1]\n\t"
        "vpsrlq $61, %[x7], %[t2]\n\t"
        "vpxor %[t1], %[t0], %[t0]\n\t"
        "vpsllq $3, %[x7], %[t1]\n\t"
        "vpxor %[t1], %[t2], %[t2]\n\t"
        "vpsrlq $6, %[x7], %[t1]\n\t"
        "vpxor %[t2], %[t0], %[t0]\n\t"
        "vpaddq %[w7], %[x0], %[x0]\n\t"
        "vpxor %[t1], %[t0], %[t0]\n\t"
        "vpsrlq $1, %[w15], %[t1]\n\t"
        "vpsllq $63, %[w15], %[t2]\n\t"
        "vpshufb %[rot8], %[w15], %[w7]\n\t"
        "vpxor %[t2], %[t1], %[t1]\n\t"
        "vpsrlq $7, %[w15], %[t2]\n\t"
        "vpxor %[w7], %[t1], %[t1]\n\t"
        "vpxor %[t2], %[t1], %[t1]\n\t"
        "vpaddq %[t1], %[x0], %[x0]\n\t"
        "vpaddq %[t0], %[x0], %[x0]\n\t"
        "vpaddq %[k], %[x0], %[t0]\n\t"
        "vmovdqa %[t0], %[out]\n\t"
        : [x0] "+x"(x[P]), [out] "=m"(*reinterpret_cast<V *>(out)), [w15] "=&x"(w15), [w7] "=&x"(w7),
          [t0] "=&x"(t0), [t1] "=&x"(t1), [t2] "=&x"(t2)
        : [x1] "x"(x[(P + 1) % 8]), [x4] "x"(x[(P + 4) % 8]), [x5] "x"(x[(P + 5) % 8]), [x7] "x"(x[(P + 7) % 8]),
          [rot8] "m"(*reinterpret_cast<const V *>(kRot8)), [k] "m"(*reinterpret_cast<const V *>(k)));
}

struct Avx2Step {
    // One block: stored at wp + t, the constants from kp + t.
    template <int J>
    [[gnu::always_inline]] static inline void step(__m128i (&x)[8], uint64_t *wp, const uint64_t *kp) {
        step_words<J>(x, wp + 2 * J, kp + 2 * J);
    }
};

// Two blocks (the first block's words in the low half of each x, the
// second's in the high half): stored at wp + 2t as the paired schedule of
// rounds4_paired, the constants from kp + 2t in the same layout.
template <int J>
[[gnu::always_inline]] inline void pair_step(__m256i (&x)[8], uint64_t *wp, const uint64_t *kp) {
    step_words<J>(x, wp + 4 * J, kp + 4 * J);
}

// The round constants in the paired layout: K[2q], K[2q + 1] twice at
// 4q.
struct PairedK {
    uint64_t k[160];
};
constexpr PairedK paired_k() {
    PairedK r{};
    for (int q = 0; q < 40; ++q)
        for (int l = 0; l < 2; ++l) {
            r.k[4 * q + 2 * l] = K512[2 * q];
            r.k[4 * q + 2 * l + 1] = K512[2 * q + 1];
        }
    return r;
}
alignas(32) constexpr PairedK kK512x2 = paired_k();

// h += the state after the rounds, in v as in h.
[[gnu::always_inline]] inline void add_keep(uint64_t h[8], uint64_t (&v)[8]) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        __asm__("add %1, %0" : "+r"(v[k]) : "m"(h[k]));
        __asm__("mov %1, %0" : "=m"(h[k]) : "r"(v[k]));
    }
}

// The blocks at p and p + 128 with their schedules in w (160 words, the
// paired layout), or with `second` false the block at p alone (its
// schedule made twice, the second copy unused): a lone block runs the same
// code as pairs, where the one-block row's code beside this would take
// turns in the decoded-instruction cache (a run of three blocks took some
// 390 ns on Zen 5 through a pair and one_block, against 330 through three
// calls of either).  Out of line for the reason one_block is.
[[gnu::noinline]] void one_pair(uint64_t h[8], const unsigned char *p, uint64_t *w, bool second) {
    const unsigned char *q = second ? p + 128 : p;
    const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                           1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    __m256i x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16 * j));
        x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
        const __m256i kj = _mm256_load_si256(reinterpret_cast<const __m256i *>(kK512x2.k + 4 * j));
        _mm256_store_si256(reinterpret_cast<__m256i *>(w + 4 * j), _mm256_add_epi64(x[j], kj));
    }
    uint64_t v[8];
    load_state(v, h);
    uint64_t bc = v[1] ^ v[2];
    uint64_t *wp = w;
    const uint64_t *kp = kK512x2.k;
    // The first block's rounds 16n to 16n + 15 from wp = w + 32n, and both
    // blocks' schedule words 16n + 16 to 16n + 31.
#pragma GCC unroll 1
    do {
        pass16(
            [&](auto q) __attribute__((always_inline)) {
                constexpr int Q = decltype(q)::value;
                rounds4_paired<4 * (Q % 2), 8 * Q>(v, bc, wp);
            },
            [&](auto j) __attribute__((always_inline)) { pair_step<decltype(j)::value>(x, wp, kp); });
        wp += 32;
        kp += 32;
    } while (kp != kK512x2.k + 128);
    // Its rounds 64 to 79, eight a pass (the end hidden from the compiler).
    const uint64_t *end = w + 160;
    __asm__("" : "+r"(end));
    do {
        rounds4_paired<0, 0>(v, bc, wp);
        rounds4_paired<4, 8>(v, bc, wp);
        wp += 16;
    } while (wp != end);
    add_keep(h, v);
    if (!second) return;
    // The second block's 80 rounds, sixteen a pass.
    bc = v[1] ^ v[2];
    wp = w;
    do {
        rounds4_paired<0, 2>(v, bc, wp);
        rounds4_paired<4, 10>(v, bc, wp);
        rounds4_paired<0, 18>(v, bc, wp);
        rounds4_paired<4, 26>(v, bc, wp);
        wp += 32;
    } while (wp != end);
    add_state(h, [&](int k) { return v[k]; });
}

}  // namespace

void sha512_block_avx2(uint64_t h[8], const unsigned char *p, size_t blocks) { blocks_vec<Avx2Step>(h, p, blocks); }

void sha512_block_avx2_pairs(uint64_t h[8], const unsigned char *p, size_t blocks) {
    if (blocks == 0) return;
    alignas(32) uint64_t w[160];
    for (; blocks >= 2; blocks -= 2, p += 256) one_pair(h, p, w, true);
    if (blocks != 0) one_pair(h, p, w, false);
    wipe_schedule<160>(w);
}

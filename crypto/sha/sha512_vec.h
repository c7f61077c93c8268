// The SHA-512 block function of the AVX2 row (FIPS 180-4 section 6.4.2;
// sha512_avx2.cpp: AVX2 and BMI2; the AVX-512 row, sha512_avx512.cpp, makes
// a block's schedule beside its own rounds, which with AVX2's shifts and
// 16 vector registers ran some 4% slower than this at 16 KiB on Zen 5):
// the message schedules of two blocks at once in vector registers (block
// one in the low 128-bit lane, block two in the high, two words per lane),
// stored with the round constants added and made while the first block of
// the pair before runs its rounds; the rounds of each block in general
// registers, in assembly with RORX (a rotation that neither overwrites its
// source nor writes the flags).  A lone block (a run of one, or the last
// of an odd run) has its schedule made the same way, in both lanes, beside
// its own rounds, so that no block computes its schedule in general
// registers; the first block of a run makes its own and the second
// block's so, the second block's rounds make the next pair's, and so on
// with the first block of each pair: no schedule is made with no rounds
// beside it.
//
// The code is rolled: eight rounds and a few schedule steps a loop pass.
// Unrolled, the rounds and schedules of a pair outgrow the processor's
// decoded-instruction cache and are held to the decoders' rate.
//
// Constant time: in the data.

// GCC schedules the including file's code before register allocation as well
// (with the pressure on the registers counted), which spreads the
// schedule's vector operations among the asm statements of the rounds in
// place of bunching them: a block of a long run some 200 ns to 181 ns on
// Zen 3 at -O3.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("schedule-insns", "sched-pressure")
#endif

#pragma once

#include "internal/mem.h"
#include "internal/sha.h"
#include "internal/ymm_xor3.h"
#include "sha2_block.h"

#include <immintrin.h>

namespace {

using vnr::sha2::K512;

constexpr int kUnits = 40;  // schedule steps of two words: 80 words

// One round (FIPS 180-4 section 6.4.2, step 3) over wk[i] = W[t] + K[t]:
//   h += wk + Ch(e, f, g) + Sigma1(e); d += h; h += Sigma0(a) + Maj(a, b, c)
// with Maj = ((a ^ b) & (b ^ c)) ^ b.  ab and bc alternate from round to
// round: bc comes in as b ^ c and is spent on the majority, ab leaves as
// a ^ b, the next round's b ^ c.  y0 to y2 are scratch (Sigma1 and Sigma0 in
// y0 and y1, Ch in y2); the order puts the e-dependent work first.
#define VNR_SHA512_RND(a, b, c, d, e, f, g, h, i, ab, bc) \
    "rorx $14, %[" #e "], %[y0]\n\t"                      \
    "rorx $18, %[" #e "], %[y1]\n\t"                      \
    "add " #i "*8(%[wk]), %[" #h "]\n\t"                  \
    "mov %[" #f "], %[y2]\n\t"                            \
    "xor %[y1], %[y0]\n\t"                                \
    "xor %[" #g "], %[y2]\n\t"                            \
    "rorx $41, %[" #e "], %[y1]\n\t"                      \
    "and %[" #e "], %[y2]\n\t"                            \
    "xor %[y1], %[y0]\n\t"                                \
    "xor %[" #g "], %[y2]\n\t"                            \
    "add %[y2], %[" #h "]\n\t"                            \
    "add %[y0], %[" #h "]\n\t"                            \
    "rorx $28, %[" #a "], %[y0]\n\t"                      \
    "rorx $34, %[" #a "], %[y1]\n\t"                      \
    "mov %[" #a "], %[" #ab "]\n\t"                       \
    "add %[" #h "], %[" #d "]\n\t"                        \
    "xor %[y1], %[y0]\n\t"                                \
    "rorx $39, %[" #a "], %[y1]\n\t"                      \
    "xor %[" #b "], %[" #ab "]\n\t"                       \
    "xor %[y1], %[y0]\n\t"                                \
    "and %[" #ab "], %[" #bc "]\n\t"                      \
    "xor %[" #b "], %[" #bc "]\n\t"                       \
    "add %[y0], %[" #h "]\n\t"                            \
    "add %[" #bc "], %[" #h "]\n\t"

// Eight rounds over wk[0..7] on v = a..h and b ^ c (v[8], which leaves as
// b ^ c of the state after them).  One asm statement: compiled from C the
// rounds spend moves and flag-writing rotations, and the general-register
// operations (some 24 a round) are the bottleneck.
[[gnu::always_inline]] inline void rounds8(uint64_t (&v)[9], const uint64_t *wk) {
    uint64_t ab, y0, y1, y2;
    __asm__(VNR_SHA512_RND(a, b, c, d, e, f, g, h, 0, ab, bc)  //
            VNR_SHA512_RND(h, a, b, c, d, e, f, g, 1, bc, ab)  //
            VNR_SHA512_RND(g, h, a, b, c, d, e, f, 2, ab, bc)  //
            VNR_SHA512_RND(f, g, h, a, b, c, d, e, 3, bc, ab)  //
            VNR_SHA512_RND(e, f, g, h, a, b, c, d, 4, ab, bc)  //
            VNR_SHA512_RND(d, e, f, g, h, a, b, c, 5, bc, ab)  //
            VNR_SHA512_RND(c, d, e, f, g, h, a, b, 6, ab, bc)  //
            VNR_SHA512_RND(b, c, d, e, f, g, h, a, 7, bc, ab)
            : [a] "+r"(v[0]), [b] "+r"(v[1]), [c] "+r"(v[2]), [d] "+r"(v[3]), [e] "+r"(v[4]), [f] "+r"(v[5]),
              [g] "+r"(v[6]), [h] "+r"(v[7]), [bc] "+r"(v[8]), [ab] "=&r"(ab), [y0] "=&r"(y0), [y1] "=&r"(y1),
              [y2] "=&r"(y2)
            : [wk] "r"(wk)
            : "cc", "memory");
}
#undef VNR_SHA512_RND

template <int N>
inline __m256i rotr(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}


// The schedules of two blocks (a in the low lane, b in the high; a lone
// block in both), made a step at a time: step j gives words 2j and 2j + 1
// (steps 0 to 7 load them, 8 to 39 compute them), each stored in wa (block
// a) and, with Two, wb (block b) with the round constants added.  x[j % 8]
// holds step j's words; the steps of a loop pass are a run of eight or
// fewer from a multiple of eight, so that each one's registers are known
// when it is compiled and the eight vectors stay in registers.
template <bool Two>
struct Schedule {
    const unsigned char *a, *b;
    uint64_t *wa, *wb;
    __m256i x[8];

    template <int P>
    [[gnu::always_inline]] inline void load(int j) {
        const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                               2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16 * j));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * j));
        x[P] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
        store(x[P], j);
    }

    // W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16], t = 2j and 2j + 1.
    template <int P>
    [[gnu::always_inline]] inline void compute(int j) {
        const __m256i w2 = x[(P + 7) & 7], w16 = x[P];
        const __m256i w7 = _mm256_alignr_epi8(x[(P + 5) & 7], x[(P + 4) & 7], 8);
        const __m256i w15 = _mm256_alignr_epi8(x[(P + 1) & 7], x[P], 8);
        // A rotation by eight is a byte shuffle.
        const __m256i rot8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6,
                                              7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
        const __m256i s0 = xor3(rotr<1>(w15), _mm256_shuffle_epi8(w15, rot8), _mm256_srli_epi64(w15, 7));
        const __m256i s1 = xor3(rotr<19>(w2), rotr<61>(w2), _mm256_srli_epi64(w2, 6));
        x[P] = _mm256_add_epi64(_mm256_add_epi64(w16, s0), _mm256_add_epi64(w7, s1));
        store(x[P], j);
    }

    [[gnu::always_inline]] inline void store(__m256i w, int j) {
        const __m256i k =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(K512 + 2 * j)));
        const __m256i s = _mm256_add_epi64(w, k);
        _mm_store_si128(reinterpret_cast<__m128i *>(wa + 2 * j), _mm256_castsi256_si128(s));
        if constexpr (Two) _mm_store_si128(reinterpret_cast<__m128i *>(wb + 2 * j), _mm256_extracti128_si256(s, 1));
    }
};

// A word through a general register as it stands: the compiler can no
// longer merge the loads or stores around it into vector ones.
[[gnu::always_inline]] inline uint64_t in_reg(uint64_t x) {
    __asm__("" : "+r"(x));
    return x;
}

// Word i of h, loaded on its own into a general register.
[[gnu::always_inline]] inline uint64_t word(const uint64_t h[8], int i) {
    uint64_t x;
    __asm__("mov %1, %0" : "=r"(x) : "m"(h[i]));
    return x;
}

// The working variables of a block's rounds: a to h and b ^ c.  The sum
// into h is made word by word in general registers: merged by the
// compiler, it went through the stack as eight 8-byte stores read back
// as two 32-byte loads, and a load that spans several fresh stores cannot
// be served from them: it waits until every instruction before it has
// retired, at the end of every block, before the next block's rounds can
// start (a 16 KiB message some 7% slower on Zen 3).  The next block reads
// them back word by word for the same reason (merged, as one 64-byte or
// two 32-byte loads).
struct State {
    uint64_t v[9];
    explicit State(const uint64_t h[8])
        : v{word(h, 0), word(h, 1), word(h, 2), word(h, 3), word(h, 4), word(h, 5), word(h, 6), word(h, 7)} {
        v[8] = v[1] ^ v[2];
    }
    void add_to(uint64_t h[8]) const {
        for (int i = 0; i < 8; ++i) h[i] = in_reg(in_reg(h[i]) + v[i]);
    }
};

// Groups 8 and 9 of a block, rounds alone.  Out of line for a lone block:
// inline, its code grew by half and it ran some 25% slower on Zen 5 with
// AVX2 alone.
[[gnu::noinline]] void tail_groups(State &st, const uint64_t *wk) {
    rounds8(st.v, wk + 64);
    rounds8(st.v, wk + 72);
}

template <bool Two>
[[gnu::always_inline]] inline void load_all(Schedule<Two> &s) {
    s.template load<0>(0);
    s.template load<1>(1);
    s.template load<2>(2);
    s.template load<3>(3);
    s.template load<4>(4);
    s.template load<5>(5);
    s.template load<6>(6);
    s.template load<7>(7);
}

// A block's rounds over the schedule cur with the 40 steps of s made beside
// them: the eight loads ahead of the rounds, then four steps to each of
// groups 0 to 7.  cur may be s's wa (a block making its own schedule: the
// steps of group g + 2's words run beside group g); it is not const, as
// the schedule it names may not be written yet when the call is made.
template <bool Two>
[[gnu::always_inline]] inline void rounds_making(uint64_t h[8], uint64_t *cur, Schedule<Two> &s) {
    load_all(s);
    State st(h);
#pragma GCC unroll 1
    for (int j = 8; j < kUnits; j += 8) {  // groups j / 4 - 2 and j / 4 - 1
        rounds8(st.v, cur + 2 * j - 16);
        s.template compute<0>(j);
        s.template compute<1>(j + 1);
        s.template compute<2>(j + 2);
        s.template compute<3>(j + 3);
        rounds8(st.v, cur + 2 * j - 8);
        s.template compute<4>(j + 4);
        s.template compute<5>(j + 5);
        s.template compute<6>(j + 6);
        s.template compute<7>(j + 7);
    }
    if constexpr (Two) {
        rounds8(st.v, cur + 64);
        rounds8(st.v, cur + 72);
    } else {
        tail_groups(st, cur);
    }
    st.add_to(h);
}

// A block's 80 rounds over a schedule made before (wk), rounds alone.  Out
// of line: one copy serves every block of a run with no schedule to make
// beside it.
[[gnu::noinline]] void plain_block(uint64_t h[8], const uint64_t *wk) {
    State st(h);
#pragma GCC unroll 1
    for (int g = 0; g < 10; ++g) rounds8(st.v, wk + 8 * g);
    st.add_to(h);
}

// A block's rounds over the schedule cur with the schedules of blocks a
// and b (at wa and wb) made beside them.  One out-of-line copy serves every
// block of a run that makes a schedule, where a copy of each inline made a
// short run's code larger: a run of eight blocks after a lone block about
// 3% faster on Zen 3.
[[gnu::noinline]] void block_making(uint64_t h[8], uint64_t *cur, const unsigned char *a,
                                    const unsigned char *b, uint64_t *wa, uint64_t *wb) {
    // Local (its vectors in registers: the rounds' memory clobber would
    // send an escaped one through memory at every group).
    Schedule<true> s{a, b, wa, wb, {}};
    rounds_making(h, cur, s);
}

// A lone block: its schedule (in both lanes) made beside its own rounds.
// Out of line with a frame of one schedule, so that a single key-derived
// block (HMAC's pad blocks) leaves no more stack to burn than that.
[[gnu::noinline]] void lone_block(uint64_t h[8], const unsigned char *p) {
    alignas(32) uint64_t wk[80];
    Schedule<false> s{p, p, wk, wk, {}};
    rounds_making(h, wk, s);
}

// Two blocks or more, a pair at a time: the first pair's first block
// makes the schedules of both beside its rounds, its second block the
// next pair's; after that each pair's first block makes the schedules of
// what follows (the next pair, or a last odd block in both lanes) and its
// second runs its rounds alone.  No schedule is made without rounds beside
// it.  The schedules of a pair are made beside one block's rounds, not
// spread over both: spread, the first pairs of a run ran some 14% slower
// a block on Zen 5 (a 1 KiB message 11% slower), where a block with a
// pair's 40 steps beside it takes some 6% more than a plain block.
[[gnu::noinline]] void run(uint64_t h[8], const unsigned char *p, size_t blocks) {
    alignas(32) uint64_t wk[2][160];  // two pairs' schedules: the one in use, the next
    block_making(h, wk[0], p, p + 128, wk[0], wk[0] + 80);
    p += 256;
    blocks -= 2;
    if (blocks == 0) return plain_block(h, wk[0] + 80);
    block_making(h, wk[0] + 80, p, blocks >= 2 ? p + 128 : p, wk[1], wk[1] + 80);
    if (blocks == 1) return plain_block(h, wk[1]);
    for (size_t k = 1;; ++k) {
        uint64_t *cur = wk[k & 1];
        p += 256;
        blocks -= 2;
        if (blocks == 0) {
            plain_block(h, cur);
            return plain_block(h, cur + 80);
        }
        uint64_t *nw = wk[(k + 1) & 1];
        block_making(h, cur, p, blocks >= 2 ? p + 128 : p, nw, nw + 80);
        plain_block(h, cur + 80);
        if (blocks == 1) return plain_block(h, nw);
    }
}

}  // namespace

namespace {

// The run's frame (two pairs' schedules of 2560 bytes) with a block's frame
// below it (some 3 KiB in all from GCC 12 at -O3) is deeper than the burn
// that ends a message reaches, which covers a lone block's: a run of two
// blocks or more burns it, once per call (four times the default depth,
// sized on the sanitizer's frames there).
constexpr size_t kRunBurn = 4 * kVnrBurnDefault;
// The row's self_burnt: this burn also covers a lone block's frame (the
// row's depth), so that an update ending in a run burns nothing more.
static_assert(kRunBurn >= kVnrSha512Avx2Burn);

// Zeroes kRunBurn bytes of stack from the caller's frame down (where run's
// frame was), 32 bytes a store.  A memset of this length takes the string
// store, whose start-up costs as much as the stores (some 240 cycles for
// 4 KiB on Zen 3 against 130): a whole message of 1 KiB paid it.
[[gnu::noinline, gnu::no_sanitize_address]] void burn_run_frame() {
    alignas(32) unsigned char area[kRunBurn];
    const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 1
    for (size_t i = 0; i < kRunBurn; i += 128) {
        __m256i *q = reinterpret_cast<__m256i *>(area + i);
        _mm256_store_si256(q, zero);
        _mm256_store_si256(q + 1, zero);
        _mm256_store_si256(q + 2, zero);
        _mm256_store_si256(q + 3, zero);
        // Keeps the loop a loop of stores (not a call to memset).
        __asm__ __volatile__("" : : "r"(q) : "memory");
    }
}

// The block function of the AVX2 row.
inline void sha512_block_vec(uint64_t h[8], const unsigned char *p, size_t blocks) {
    if (blocks >= 2) {
        run(h, p, blocks);
        burn_run_frame();
    } else if (blocks == 1) {
        lone_block(h, p);
    }
}

}  // namespace

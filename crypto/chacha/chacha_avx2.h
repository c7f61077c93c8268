// The AVX2 vector form of the wide ChaCha20 steps (chacha_wide.h): eight
// blocks, one per 32-bit lane, shared by the keystream path and the
// ChaCha20-Poly1305 steps that run Poly1305 beside it.
//
// Constant time: in the key and data.
#pragma once

#include "chacha_local.h"
#include "chacha_wide.h"
#include "dravik/crypto.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

// File-local in each includer (an unnamed namespace): the files that use
// it are built with different instruction sets, and the link must not keep
// one file's copy of a shared inline function for the other's callers.
namespace vnr::chacha::avx2 {
namespace {

// The byte patterns of the rotations by 16 and 8 bits.
alignas(32) constexpr unsigned char kRot16[32] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                                  2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(32) constexpr unsigned char kRot8[32] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
                                                 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};

// The ChaCha20 double round on eight blocks, one state word per register
// (RFC 8439 section 2.3), written out four quarter rounds at a time (the
// four columns, then the four diagonals): each step of a quarter round is
// issued for all four before the next, so the processor always has four
// independent chains in flight.  Sixteen state words fill the sixteen
// registers; the rotations by 12 and 7 need one more, so the first
// quarter round's c word goes to the stack (%[sp]) for the span of those
// rotations and its register serves as the shift temporary.  From
// intrinsics, or as separate statements, the compiler spills several
// words every double round.
#define VNR_STEP4(op, s1, d1, s2, d2, s3, d3, s4, d4)                   \
    op " " s1 ", " d1 ", " d1 "\n\t" op " " s2 ", " d2 ", " d2 "\n\t" \
    op " " s3 ", " d3 ", " d3 "\n\t" op " " s4 ", " d4 ", " d4 "\n\t"
#define VNR_SHUF4(k, d1, d2, d3, d4) VNR_STEP4("vpshufb", k, d1, k, d2, k, d3, k, d4)
#define VNR_ROTL1(b, n, t) \
    "vpslld $" #n ", " b ", " t "\n\tvpsrld $(32-" #n "), " b ", " b "\n\tvpor " t ", " b ", " b "\n\t"
#define VNR_ROTL4(n, b1, b2, b3, b4, t) VNR_ROTL1(b1, n, t) VNR_ROTL1(b2, n, t) VNR_ROTL1(b3, n, t) VNR_ROTL1(b4, n, t)
// A quarter round in its four steps (to each rotation), for callers that
// put other work between them.
#define VNR_QR4_1(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_STEP4("vpaddd", b1, a1, b2, a2, b3, a3, b4, a4)                      \
    VNR_STEP4("vpxor", a1, d1, a2, d2, a3, d3, a4, d4) VNR_SHUF4("%[r16]", d1, d2, d3, d4)
#define VNR_QR4_2(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_STEP4("vpaddd", d1, c1, d2, c2, d3, c3, d4, c4)                      \
    VNR_STEP4("vpxor", c1, b1, c2, b2, c3, b3, c4, b4)                       \
    "vmovdqa " c1 ", %[sp]\n\t" VNR_ROTL4(12, b1, b2, b3, b4, c1) "vmovdqa %[sp], " c1 "\n\t"
#define VNR_QR4_3(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_STEP4("vpaddd", b1, a1, b2, a2, b3, a3, b4, a4)                      \
    VNR_STEP4("vpxor", a1, d1, a2, d2, a3, d3, a4, d4) VNR_SHUF4("%[r8]", d1, d2, d3, d4)
#define VNR_QR4_4(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_STEP4("vpaddd", d1, c1, d2, c2, d3, c3, d4, c4)                      \
    VNR_STEP4("vpxor", c1, b1, c2, b2, c3, b3, c4, b4)                       \
    "vmovdqa " c1 ", %[sp]\n\t" VNR_ROTL4(7, b1, b2, b3, b4, c1) "vmovdqa %[sp], " c1 "\n\t"
#define VNR_QR4(...) VNR_QR4_1(__VA_ARGS__) VNR_QR4_2(__VA_ARGS__) VNR_QR4_3(__VA_ARGS__) VNR_QR4_4(__VA_ARGS__)
// The same four steps where AVX-512VL is present: each rotation one
// VPROLD on the ymm register, in place of a byte shuffle (the port MULX
// also needs) or two shifts and an OR with the c word spilled for a
// temporary.
#define VNR_PROLD4(n, d1, d2, d3, d4) \
    "vprold $" #n ", " d1 ", " d1 "\n\tvprold $" #n ", " d2 ", " d2 "\n\t" \
    "vprold $" #n ", " d3 ", " d3 "\n\tvprold $" #n ", " d4 ", " d4 "\n\t"
// x += y, z ^= x, z <<<= n on four sets: every step of a quarter round
// has this form (x, y, z = a, b, d, then c, d, b).
#define VNR_ARX4_VL(n, x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4) \
    VNR_STEP4("vpaddd", y1, x1, y2, x2, y3, x3, y4, x4)                \
    VNR_STEP4("vpxor", x1, z1, x2, z2, x3, z3, x4, z4) VNR_PROLD4(n, z1, z2, z3, z4)
#define VNR_QR4_1_VL(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_ARX4_VL(16, a1, b1, d1, a2, b2, d2, a3, b3, d3, a4, b4, d4)
#define VNR_QR4_2_VL(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_ARX4_VL(12, c1, d1, b1, c2, d2, b2, c3, d3, b3, c4, d4, b4)
#define VNR_QR4_3_VL(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_ARX4_VL(8, a1, b1, d1, a2, b2, d2, a3, b3, d3, a4, b4, d4)
#define VNR_QR4_4_VL(a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4) \
    VNR_ARX4_VL(7, c1, d1, b1, c2, d2, b2, c3, d3, b3, c4, d4, b4)

// The pieces of a whole step in one assembly run, with the state at %[x]
// (16 words of 32 bytes) and word i in ymm i: loading it, one double
// round, and adding the input again from %[x] with the sum stored over it.
// The stitched ChaCha20-Poly1305 step (chacha20_poly1305_avx2.cpp) builds
// its run from them too.
#define VNR_LOAD16 \
    "vmovdqa 0(%[x]), %%ymm0\n\t" \
    "vmovdqa 32(%[x]), %%ymm1\n\t" \
    "vmovdqa 64(%[x]), %%ymm2\n\t" \
    "vmovdqa 96(%[x]), %%ymm3\n\t" \
    "vmovdqa 128(%[x]), %%ymm4\n\t" \
    "vmovdqa 160(%[x]), %%ymm5\n\t" \
    "vmovdqa 192(%[x]), %%ymm6\n\t" \
    "vmovdqa 224(%[x]), %%ymm7\n\t" \
    "vmovdqa 256(%[x]), %%ymm8\n\t" \
    "vmovdqa 288(%[x]), %%ymm9\n\t" \
    "vmovdqa 320(%[x]), %%ymm10\n\t" \
    "vmovdqa 352(%[x]), %%ymm11\n\t" \
    "vmovdqa 384(%[x]), %%ymm12\n\t" \
    "vmovdqa 416(%[x]), %%ymm13\n\t" \
    "vmovdqa 448(%[x]), %%ymm14\n\t" \
    "vmovdqa 480(%[x]), %%ymm15\n\t"
// The register sets of the column and the diagonal rounds.
#define VNR_COLUMNS8                                                                                           \
    "%%ymm0", "%%ymm4", "%%ymm8", "%%ymm12", "%%ymm1", "%%ymm5", "%%ymm9", "%%ymm13", "%%ymm2", "%%ymm6", "%%ymm10", \
        "%%ymm14", "%%ymm3", "%%ymm7", "%%ymm11", "%%ymm15"
#define VNR_DIAGONALS8                                                                                         \
    "%%ymm0", "%%ymm5", "%%ymm10", "%%ymm15", "%%ymm1", "%%ymm6", "%%ymm11", "%%ymm12", "%%ymm2", "%%ymm7", "%%ymm8", \
        "%%ymm13", "%%ymm3", "%%ymm4", "%%ymm9", "%%ymm14"
#define VNR_EXPAND(m, ...) m(__VA_ARGS__)
#define VNR_DOUBLE_ROUND8 VNR_EXPAND(VNR_QR4, VNR_COLUMNS8) VNR_EXPAND(VNR_QR4, VNR_DIAGONALS8)
// The double round with six runs of other work between its steps (after
// the first three of each quarter round), from the steps VNR_QR4_1 ## S
// to VNR_QR4_4 ## S.
#define VNR_DR8_WITH(S, w1, w2, w3, w4, w5, w6)                                                            \
    VNR_EXPAND(VNR_QR4_1##S, VNR_COLUMNS8) w1 VNR_EXPAND(VNR_QR4_2##S, VNR_COLUMNS8) w2                     \
    VNR_EXPAND(VNR_QR4_3##S, VNR_COLUMNS8) w3 VNR_EXPAND(VNR_QR4_4##S, VNR_COLUMNS8)                        \
    VNR_EXPAND(VNR_QR4_1##S, VNR_DIAGONALS8) w4 VNR_EXPAND(VNR_QR4_2##S, VNR_DIAGONALS8) w5                 \
    VNR_EXPAND(VNR_QR4_3##S, VNR_DIAGONALS8) w6 VNR_EXPAND(VNR_QR4_4##S, VNR_DIAGONALS8)
#define VNR_DOUBLE_ROUND8_WITH(...) VNR_DR8_WITH(, __VA_ARGS__)
// Both with AVX-512VL's rotations (the _VL steps above).
#define VNR_QR4_VL(...) \
    VNR_QR4_1_VL(__VA_ARGS__) VNR_QR4_2_VL(__VA_ARGS__) VNR_QR4_3_VL(__VA_ARGS__) VNR_QR4_4_VL(__VA_ARGS__)
#define VNR_DOUBLE_ROUND8_VL VNR_EXPAND(VNR_QR4_VL, VNR_COLUMNS8) VNR_EXPAND(VNR_QR4_VL, VNR_DIAGONALS8)
#define VNR_DOUBLE_ROUND8_WITH_VL(...) VNR_DR8_WITH(_VL, __VA_ARGS__)
#define VNR_ADD_STORE16 \
    "vpaddd 0(%[x]), %%ymm0, %%ymm0\n\tvmovdqa %%ymm0, 0(%[x])\n\t" \
    "vpaddd 32(%[x]), %%ymm1, %%ymm1\n\tvmovdqa %%ymm1, 32(%[x])\n\t" \
    "vpaddd 64(%[x]), %%ymm2, %%ymm2\n\tvmovdqa %%ymm2, 64(%[x])\n\t" \
    "vpaddd 96(%[x]), %%ymm3, %%ymm3\n\tvmovdqa %%ymm3, 96(%[x])\n\t" \
    "vpaddd 128(%[x]), %%ymm4, %%ymm4\n\tvmovdqa %%ymm4, 128(%[x])\n\t" \
    "vpaddd 160(%[x]), %%ymm5, %%ymm5\n\tvmovdqa %%ymm5, 160(%[x])\n\t" \
    "vpaddd 192(%[x]), %%ymm6, %%ymm6\n\tvmovdqa %%ymm6, 192(%[x])\n\t" \
    "vpaddd 224(%[x]), %%ymm7, %%ymm7\n\tvmovdqa %%ymm7, 224(%[x])\n\t" \
    "vpaddd 256(%[x]), %%ymm8, %%ymm8\n\tvmovdqa %%ymm8, 256(%[x])\n\t" \
    "vpaddd 288(%[x]), %%ymm9, %%ymm9\n\tvmovdqa %%ymm9, 288(%[x])\n\t" \
    "vpaddd 320(%[x]), %%ymm10, %%ymm10\n\tvmovdqa %%ymm10, 320(%[x])\n\t" \
    "vpaddd 352(%[x]), %%ymm11, %%ymm11\n\tvmovdqa %%ymm11, 352(%[x])\n\t" \
    "vpaddd 384(%[x]), %%ymm12, %%ymm12\n\tvmovdqa %%ymm12, 384(%[x])\n\t" \
    "vpaddd 416(%[x]), %%ymm13, %%ymm13\n\tvmovdqa %%ymm13, 416(%[x])\n\t" \
    "vpaddd 448(%[x]), %%ymm14, %%ymm14\n\tvmovdqa %%ymm14, 448(%[x])\n\t" \
    "vpaddd 480(%[x]), %%ymm15, %%ymm15\n\tvmovdqa %%ymm15, 480(%[x])\n\t"
// The same two for a run that keeps its input state apart, in the 16 words
// after the output at %[x] (512 bytes on): loaded from there, added again
// from there, the sum stored at %[x].  A run of steps then sets up the
// state once and moves only its counter word from step to step.
#define VNR_LOAD1_S(i, o) "vmovdqa 512+" #o "(%[x]), %%ymm" #i "\n\t"
#define VNR_ADD_STORE1_S(i, o) "vpaddd 512+" #o "(%[x]), %%ymm" #i ", %%ymm" #i "\n\tvmovdqa %%ymm" #i ", " #o "(%[x])\n\t"
#define VNR_EACH16_S(m)                                                                                      \
    m(0, 0) m(1, 32) m(2, 64) m(3, 96) m(4, 128) m(5, 160) m(6, 192) m(7, 224) m(8, 256) m(9, 288) m(10, 320) \
        m(11, 352) m(12, 384) m(13, 416) m(14, 448) m(15, 480)
#define VNR_LOAD16_S VNR_EACH16_S(VNR_LOAD1_S)
#define VNR_ADD_STORE16_S VNR_EACH16_S(VNR_ADD_STORE1_S)
#define VNR_YMM_CLOBBERS                                                                                  \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
        "xmm13", "xmm14", "xmm15"

// x = the keystream words of the eight-block input state x (in memory,
// 32-byte aligned, in place): loaded into ymm0 to ymm15 (word i in ymm i),
// the ten double rounds, the input added again from memory, the sum
// stored over it.  Vl: with AVX-512VL's rotations (VNR_DOUBLE_ROUND8_VL).
#define VNR_ROUNDS10_ADD(DR)                                                          \
    __asm__(VNR_LOAD16 "movl $10, %[n]\n\t"                                           \
                       "1:\n\t" DR "decl %[n]\n\t"                                   \
                       "jnz 1b\n\t" VNR_ADD_STORE16                                   \
            : "+m"(*reinterpret_cast<__m256i(*)[16]>(x)), [sp] "=m"(sp), [n] "=&r"(count) \
            : [x] "r"(x), [r16] "m"(kRot16), [r8] "m"(kRot8)                         \
            : "cc", VNR_YMM_CLOBBERS)
template <bool Vl = false>
[[gnu::always_inline]] inline void rounds10_add(__m256i x[16]) {
    __m256i sp;
    int count;
    if constexpr (Vl)
        VNR_ROUNDS10_ADD(VNR_DOUBLE_ROUND8_VL);
    else
        VNR_ROUNDS10_ADD(VNR_DOUBLE_ROUND8);
}
#undef VNR_ROUNDS10_ADD


struct Avx2 {
    using type = __m256i;
    static constexpr uint32_t kBlocks = 8;
    static type add(type a, type b) { return _mm256_add_epi32(a, b); }
    static type xor_(type a, type b) { return _mm256_xor_si256(a, b); }
    static type set1(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static type lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    template <int N>
    static type rotl(type v) {
        if constexpr (N == 16 || N == 8) {
            // The byte shuffle reads its pattern from memory: kept in
            // registers, the two patterns push two of the sixteen state
            // words of the eight-block step out to the stack.
            if constexpr (N == 16)
                __asm__("vpshufb %1, %0, %0" : "+x"(v) : "m"(kRot16));
            else
                __asm__("vpshufb %1, %0, %0" : "+x"(v) : "m"(kRot8));
            return v;
        } else {
            return _mm256_or_si256(_mm256_slli_epi32(v, N), _mm256_srli_epi32(v, 32 - N));
        }
    }
    // The whole step of chacha_wide.h's wide_block: the rounds and the
    // input added, in one assembly run.
    [[gnu::always_inline]] static void rounds_add(type x[16]) { rounds10_add(x); }
    static type unpacklo32(type a, type b) { return _mm256_unpacklo_epi32(a, b); }
    static type unpackhi32(type a, type b) { return _mm256_unpackhi_epi32(a, b); }
    static type unpacklo64(type a, type b) { return _mm256_unpacklo_epi64(a, b); }
    static type unpackhi64(type a, type b) { return _mm256_unpackhi_epi64(a, b); }
    static void xor32(unsigned char *out, const unsigned char *in, type k) {
        const type m = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_xor_si256(m, k));
    }
    // Blocks l and 4 + l: 128-bit lane 0 of a to d, then lane 1.
    static void put(type a, type b, type c, type d, int l, unsigned char *out, const unsigned char *in) {
        const size_t lo = 64 * l, hi = 64 * (4 + l);
        xor32(out + lo, in + lo, _mm256_permute2x128_si256(a, b, 0x20));
        xor32(out + lo + 32, in + lo + 32, _mm256_permute2x128_si256(c, d, 0x20));
        xor32(out + hi, in + hi, _mm256_permute2x128_si256(a, b, 0x31));
        xor32(out + hi + 32, in + hi + 32, _mm256_permute2x128_si256(c, d, 0x31));
    }
};

// Up to four blocks in row form: one block per 128-bit lane, state row i
// in register i of a set (two blocks a set, two sets side by side), the
// diagonal round reached by turning rows 0, 2 and 3 within each lane.  Short
// messages and the last blocks of a long run take it: its latency is one
// block's, where the eight-block step pays for eight.  V gives the
// quarter round's rotations: Avx2's, or on processors with AVX-512VL one
// VPROLD each (chacha_avx512.cpp), which shortens the rounds' chain.
// Four words from memory in both lanes.
inline __m256i row_of(const uint32_t *w) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
}

// The input rows of set k: blocks first + 2k and first + 2k + 1.
[[gnu::always_inline]] inline void rows_input(__m256i (&s)[4], const uint32_t key[8], const uint32_t counter[4],
                                              uint32_t first, int k) {
    const uint32_t c = first + 2 * static_cast<uint32_t>(k);
    s[0] = row_of(vnr::chacha::kSigma);
    s[1] = row_of(key);
    s[2] = row_of(key + 4);
    s[3] = _mm256_add_epi32(row_of(counter), _mm256_setr_epi32(static_cast<int>(c), 0, 0, 0,
                                                               static_cast<int>(c + 1), 0, 0, 0));
}

template <class V, int Sets>
[[gnu::always_inline]] inline void rows_step(__m256i (&x)[Sets][4], const uint32_t key[8], const uint32_t counter[4],
                                             uint32_t first) {
    for (int k = 0; k < Sets; ++k) rows_input(x[k], key, counter, first, k);
    for (int r = 0; r < 10; ++r) {
        // The diagonals lined up by turning rows 0, 2 and 3 (by -1, +1
        // and +2 words: lane i holds a[i-1], b[i], c[i+1], d[i+2], the
        // diagonal of column i-1) and not rows 1 to 3: row 1, the last
        // word a quarter round computes, then goes straight into the next
        // round's first addition, where a turn of it would add a cycle to
        // every round of the chain a short message waits on.
        for (int k = 0; k < Sets; ++k) vnr::chacha::wide_quarter<V>(x[k][0], x[k][1], x[k][2], x[k][3]);
        for (int k = 0; k < Sets; ++k) {
            x[k][0] = _mm256_shuffle_epi32(x[k][0], 0x93);
            x[k][2] = _mm256_shuffle_epi32(x[k][2], 0x39);
            x[k][3] = _mm256_shuffle_epi32(x[k][3], 0x4e);
        }
        for (int k = 0; k < Sets; ++k) vnr::chacha::wide_quarter<V>(x[k][0], x[k][1], x[k][2], x[k][3]);
        for (int k = 0; k < Sets; ++k) {
            x[k][0] = _mm256_shuffle_epi32(x[k][0], 0x39);
            x[k][2] = _mm256_shuffle_epi32(x[k][2], 0x93);
            x[k][3] = _mm256_shuffle_epi32(x[k][3], 0x4e);
        }
    }
    // The input added again from memory: the compiler keeps no copy of the
    // key rows through the rounds (no spill of key words to the stack).
    __asm__ __volatile__("" : : : "memory");
    for (int k = 0; k < Sets; ++k) {
        __m256i s[4];
        rows_input(s, key, counter, first, k);
        for (int i = 0; i < 4; ++i) x[k][i] = _mm256_add_epi32(x[k][i], s[i]);
    }
}

// The two blocks of a set, whole: block 0 from lane 0, block 1 from lane 1.
inline void rows_put(const __m256i (&x)[4], unsigned char *out, const unsigned char *in) {
    Avx2::xor32(out, in, _mm256_permute2x128_si256(x[0], x[1], 0x20));
    Avx2::xor32(out + 32, in + 32, _mm256_permute2x128_si256(x[2], x[3], 0x20));
    Avx2::xor32(out + 64, in + 64, _mm256_permute2x128_si256(x[0], x[1], 0x31));
    Avx2::xor32(out + 96, in + 96, _mm256_permute2x128_si256(x[2], x[3], 0x31));
}

template <class V, int Sets>
inline void rows_run(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                     const uint32_t counter[4], uint32_t first) {
    constexpr size_t kBytes = 128 * Sets;
    __m256i x[Sets][4];
    rows_step<V, Sets>(x, key, counter, first);
    if (len == kBytes) {
        for (int k = 0; k < Sets; ++k) rows_put(x[k], out + 128 * k, in + 128 * k);
    } else {
        alignas(32) unsigned char ks[kBytes] = {};
        for (int k = 0; k < Sets; ++k) rows_put(x[k], ks + 128 * k, ks + 128 * k);
        for (size_t i = 0; i < len; ++i) out[i] = in[i] ^ ks[i];
        VELNOR_wipe(ks, sizeof ks);
    }
}

// The keystream of fewer than kWideTailFrom bytes, four blocks at a time.
template <class V>
void rows_ctr32(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                const uint32_t counter[4]) {
    uint32_t first = 0;
    for (; len > 128; len -= std::min<size_t>(len, 256), in += 256, out += 256, first += 4)
        rows_run<V, 2>(out, in, std::min<size_t>(len, 256), key, counter, first);
    if (len != 0) rows_run<V, 1>(out, in, len, key, counter, first);
}

// A tail of at least this many bytes costs less as one more wide step
// (through a keystream buffer) than as rows.
constexpr size_t kWideTailFrom = 257;

}  // namespace
}  // namespace vnr::chacha::avx2

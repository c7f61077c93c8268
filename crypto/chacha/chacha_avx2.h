// The AVX2 vector form of the wide ChaCha20 steps (chacha_wide.h): eight
// blocks, one per 32-bit lane, shared by the keystream path and the
// ChaCha20-Poly1305 steps that run Poly1305 beside it.
//
// Constant time: in the key and data.
#pragma once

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
// (RFC 8439 section 2.3), written out two quarter rounds at a time, each
// pair with one register of its own for the rotations by 12 and 7: the
// compiler then keeps fifteen words in registers and moves one word out
// and back between the pairs, where from intrinsics it spills several
// times that (a tenth fewer instructions a step, the keystream about a
// tenth faster).
#define VNR_ROT16(d) "vpshufb %[r16], " d ", " d "\n\t"
#define VNR_ROT8(d) "vpshufb %[r8], " d ", " d "\n\t"
#define VNR_ROTL(b, n, t) "vpslld $" #n ", " b ", " t "\n\tvpsrld $(32-" #n "), " b ", " b "\n\tvpor " t ", " b ", " b "\n\t"
#define VNR_QR2(a1, b1, c1, d1, a2, b2, c2, d2, t)                                                             \
    "vpaddd " b1 ", " a1 ", " a1 "\n\tvpaddd " b2 ", " a2 ", " a2 "\n\t"                                   \
    "vpxor " a1 ", " d1 ", " d1 "\n\tvpxor " a2 ", " d2 ", " d2 "\n\t" VNR_ROT16(d1) VNR_ROT16(d2)         \
    "vpaddd " d1 ", " c1 ", " c1 "\n\tvpaddd " d2 ", " c2 ", " c2 "\n\t"                                   \
    "vpxor " c1 ", " b1 ", " b1 "\n\tvpxor " c2 ", " b2 ", " b2 "\n\t" VNR_ROTL(b1, 12, t) VNR_ROTL(b2, 12, t) \
    "vpaddd " b1 ", " a1 ", " a1 "\n\tvpaddd " b2 ", " a2 ", " a2 "\n\t"                                   \
    "vpxor " a1 ", " d1 ", " d1 "\n\tvpxor " a2 ", " d2 ", " d2 "\n\t" VNR_ROT8(d1) VNR_ROT8(d2)           \
    "vpaddd " d1 ", " c1 ", " c1 "\n\tvpaddd " d2 ", " c2 ", " c2 "\n\t"                                   \
    "vpxor " c1 ", " b1 ", " b1 "\n\tvpxor " c2 ", " b2 ", " b2 "\n\t" VNR_ROTL(b1, 7, t) VNR_ROTL(b2, 7, t)

// Quarter rounds (a1, b1, c1, d1) and (a2, b2, c2, d2).
[[gnu::always_inline]] inline void quarter2(__m256i &a1, __m256i &b1, __m256i &c1, __m256i &d1, __m256i &a2, __m256i &b2, __m256i &c2, __m256i &d2) {
    __m256i t;
    __asm__(VNR_QR2("%[a1]", "%[b1]", "%[c1]", "%[d1]", "%[a2]", "%[b2]", "%[c2]", "%[d2]", "%[t]")
            : [a1] "+x"(a1), [b1] "+x"(b1), [c1] "+x"(c1), [d1] "+x"(d1), [a2] "+x"(a2), [b2] "+x"(b2),
              [c2] "+x"(c2), [d2] "+x"(d2), [t] "=&x"(t)
            : [r16] "m"(kRot16), [r8] "m"(kRot8));
}

#undef VNR_QR2
#undef VNR_ROTL
#undef VNR_ROT8
#undef VNR_ROT16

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
    // The column and diagonal rounds of the wide step (chacha_wide.h).
    [[gnu::always_inline]] static void double_round(type x[16]) {
        quarter2(x[0], x[4], x[8], x[12], x[1], x[5], x[9], x[13]);
        quarter2(x[2], x[6], x[10], x[14], x[3], x[7], x[11], x[15]);
        quarter2(x[0], x[5], x[10], x[15], x[1], x[6], x[11], x[12]);
        quarter2(x[2], x[7], x[8], x[13], x[3], x[4], x[9], x[14]);
    }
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


}  // namespace
}  // namespace vnr::chacha::avx2

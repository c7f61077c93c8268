// AES rounds with VAES on 512-bit registers, four counter blocks to a
// register (x86-64; included only by files built with -mvaes -mavx512f
// -mavx512bw): what the CTR and the GCM bulk steps share, and the width
// the bulk steps of vaes_bulk_x86.h take.  The key is an
// AES-NI schedule (round keys as bytes), each round key in all four lanes.
//
// Constant time: in the key and data.
#pragma once

// GCC 12 takes the undefined starting register of several AVX-512
// intrinsics (casts, extracts, broadcasts, shuffles) for an uninitialised
// variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "vaes_bulk_x86.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include <immintrin.h>

namespace vnr::vaes {

using vnr::vaes_bulk::by_rounds;

constexpr int kRegs = 4;
constexpr size_t kWide = 4 * kRegs;  // blocks in flight

// A block in all four lanes.
inline __m512i broadcast(__m128i x) { return _mm512_broadcast_i32x4(x); }

inline __m512i round_key(const AES_KEY *key, int r) {
    return broadcast(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(reinterpret_cast<const unsigned char *>(key->rd_key) + 16 * r)));
}

// Each lane's bytes reversed: the big-endian counter in a counter block's
// last four bytes becomes the lane's low 32 bits, which count modulo 2^32
// with a 32-bit add.
inline __m512i reverse_lanes(__m512i x) {
    return _mm512_shuffle_epi8(
        x, broadcast(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
}

// The counters of the first four blocks from counter block y (lanes y, y +
// 1, y + 2, y + 3, reversed).
inline __m512i first_counters(const unsigned char y[16]) {
    const __m512i c = reverse_lanes(broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y))));
    return _mm512_add_epi32(c, _mm512_set_epi32(0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0));
}

// Sixteen counter blocks from the counters c (advanced by sixteen) with
// round key 0 added.
inline void start(__m512i (&s)[kRegs], __m512i &c, const AES_KEY *key) {
    const __m512i four = _mm512_set_epi32(0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4);
    const __m512i k0 = round_key(key, 0);
    for (int i = 0; i < kRegs; ++i) {
        s[i] = _mm512_xor_si512(reverse_lanes(c), k0);
        c = _mm512_add_epi32(c, four);
    }
}

inline void aes_round(__m512i (&s)[kRegs], const AES_KEY *key, int r) {
    const __m512i kr = round_key(key, r);
    for (int i = 0; i < kRegs; ++i) s[i] = _mm512_aesenc_epi128(s[i], kr);
}

// Rounds from on to the last (Nr the key's count), then out = in ^
// keystream (sixteen blocks).
template <int Nr>
inline void finish(__m512i (&s)[kRegs], const AES_KEY *key, int from, const unsigned char *in, unsigned char *out) {
#pragma GCC unroll 16
    for (int r = from; r < Nr; ++r) aes_round(s, key, r);
    const __m512i kl = round_key(key, Nr);
    for (int i = 0; i < kRegs; ++i) {
        s[i] = _mm512_aesenclast_epi128(s[i], kl);
        _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(s[i], _mm512_loadu_si512(in + 64 * i)));
    }
}

// The width for the bulk steps (vaes_bulk_x86.h).
struct Width {
    using reg = __m512i;
    static constexpr int kRegs = vaes::kRegs;
    static constexpr size_t kLanes = 4, kWide = vaes::kWide, kBytes = 64;
    static reg loadu(const unsigned char *p) { return _mm512_loadu_si512(p); }
    static void storeu(unsigned char *p, reg v) { _mm512_storeu_si512(p, v); }
    static reg xor_(reg a, reg b) { return _mm512_xor_si512(a, b); }
    static reg round_key(const AES_KEY *key, int r) { return vaes::round_key(key, r); }
    static reg enc(reg s, reg k) { return _mm512_aesenc_epi128(s, k); }
    static reg enclast(reg s, reg k) { return _mm512_aesenclast_epi128(s, k); }
    static reg dec(reg s, reg k) { return _mm512_aesdec_epi128(s, k); }
    static reg declast(reg s, reg k) { return _mm512_aesdeclast_epi128(s, k); }
    static reg first_counters(const unsigned char y[16]) { return vaes::first_counters(y); }
    static void start(reg (&s)[kRegs], reg &c, const AES_KEY *key) { vaes::start(s, c, key); }
    template <int Nr>
    static void finish(reg (&s)[kRegs], const AES_KEY *key, int from, const unsigned char *in, unsigned char *out) {
        vaes::finish<Nr>(s, key, from, in, out);
    }
    static reg loadu_last(const unsigned char *p) {
        return broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    // Lanes: the last of prev, then the first three of c.
    static reg first_chain(reg prev, reg c) { return _mm512_alignr_epi64(c, prev, 6); }
    static __m128i last_block(reg r) { return _mm512_extracti32x4_epi32(r, 3); }
    static __m128i first_block(reg r) { return _mm512_castsi512_si128(r); }
    // Each lane's tweak (IEEE Std 1619: a little-endian 128-bit number)
    // times x^k, 0 < k < 64: both halves shifted up by k bits, the low
    // half's top k bits carried into the high half, the high half's folded
    // back times x^128 = x^7 + x^2 + x + 1 (a product of at most k + 7
    // bits, so no further reduction).
    static reg mul_xk(reg t, int k) {
        const __m512i out = _mm512_srli_epi64(t, static_cast<unsigned>(64 - k));
        return _mm512_xor_si512(_mm512_xor_si512(_mm512_slli_epi64(t, static_cast<unsigned>(k)), _mm512_bslli_epi128(out, 8)),
                                _mm512_clmulepi64_epi128(_mm512_bsrli_epi128(out, 8), _mm512_set1_epi64(0x87), 0x00));
    }
    // From the tweak in all four lanes: lane j the tweak times x^j.
    static reg first_tweaks(reg t) {
        const __m512i t01 = _mm512_mask_blend_epi64(0x0c, t, mul_xk(t, 1));
        return _mm512_mask_blend_epi64(0xc0, _mm512_mask_blend_epi64(0x30, t01, mul_xk(t, 2)), mul_xk(t, 3));
    }
    // Each lane's tweak times x^16: the number shifted up by two bytes, the
    // two bytes pushed out folded back times x^128 = x^7 + x^2 + x + 1 (a
    // product of at most 23 bits, so no further reduction).
    static reg mul_xw(reg t) {
        const __m512i top = _mm512_bsrli_epi128(t, 14);
        return _mm512_xor_si512(_mm512_bslli_epi128(t, 2),
                                _mm512_clmulepi64_epi128(top, _mm512_set1_epi64(0x87), 0x00));
    }
    // GHASH (gcm_vaes_bulk_x86.h).
    static reg zero() { return _mm512_setzero_si512(); }
    template <int Imm>
    static reg clmul(reg a, reg b) {
        return _mm512_clmulepi64_epi128(a, b, Imm);
    }
    static __m128i fold(reg v) {
        const __m256i h = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
        return _mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    }
    static reg zext(__m128i x) { return _mm512_zextsi128_si512(x); }
    static reg reverse_lanes(reg x) { return vaes::reverse_lanes(x); }
    // Lane j holds H^(16 - 4q - j), the power block 4q + j of sixteen is
    // multiplied by (the table keeps H^1 ... H^16 in order: a load of four
    // neighbours, the lanes reversed).
    static reg powers(const GCM128_U128 Htable[16], int q) {
        const __m512i v = _mm512_loadu_si512(&Htable[12 - 4 * q]);
        return _mm512_shuffle_i64x2(v, v, 0x1b);
    }
    static void round(reg (&s)[kRegs], const AES_KEY *key, int r) { aes_round(s, key, r); }
};

}  // namespace vnr::vaes

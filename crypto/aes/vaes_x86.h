// AES rounds with VAES on 512-bit registers, four counter blocks to a
// register (x86-64; included only by files built with -mvaes -mavx512f
// -mavx512bw): what the CTR and the GCM bulk steps share.  The key is an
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

#include "dravik/aes.h"

#include <immintrin.h>

namespace vnr::vaes {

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

// Rounds from on to the last, then out = in ^ keystream (sixteen blocks).
inline void finish(__m512i (&s)[kRegs], const AES_KEY *key, int from, const unsigned char *in, unsigned char *out) {
    for (int r = from; r < key->rounds; ++r) aes_round(s, key, r);
    const __m512i kl = round_key(key, key->rounds);
    for (int i = 0; i < kRegs; ++i) {
        s[i] = _mm512_aesenclast_epi128(s[i], kl);
        _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(s[i], _mm512_loadu_si512(in + 64 * i)));
    }
}

}  // namespace vnr::vaes

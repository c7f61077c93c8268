// AES rounds with VAES on 256-bit registers, two blocks to a register
// (x86-64; included only by files built with -mvaes -mvpclmulqdq -mavx2 and
// no AVX-512 flag, so that every instruction has its VEX form and runs on
// processors with VAES but without AVX-512): what the CTR, ECB, CBC, XTS
// and GCM steps of that row share.  The key is an AES-NI schedule (round
// keys as bytes), each round key in both lanes.
//
// Constant time: in the key and data.
#pragma once

#include "dravik/aes.h"

#include <immintrin.h>

#include <cstddef>
#include <type_traits>

namespace vnr::vaes256 {

constexpr int kRegs = 8;
constexpr size_t kWide = 2 * kRegs;  // blocks in flight

inline __m256i loadu(const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void storeu(unsigned char *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// A block in both lanes.
inline __m256i broadcast(const unsigned char *p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

inline __m256i round_key(const AES_KEY *key, int r) {
    return broadcast(reinterpret_cast<const unsigned char *>(key->rd_key) + 16 * r);
}

// Each lane's bytes reversed: the big-endian counter in a counter block's
// last four bytes becomes the lane's low 32 bits, which count modulo 2^32
// with a 32-bit add.
inline __m256i reverse_lanes(__m256i x) {
    return _mm256_shuffle_epi8(x, _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                                                  5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The counters of the first two blocks from counter block y (lanes y and
// y + 1, reversed).
inline __m256i first_counters(const unsigned char y[16]) {
    return _mm256_add_epi32(reverse_lanes(broadcast(y)), _mm256_set_epi32(0, 0, 0, 1, 0, 0, 0, 0));
}

// f called with the round count of the key (10, 12 or 14; public) as a
// constant, so that the loops over the rounds unroll whole and every state
// stays in its register.
template <class F>
inline void by_rounds(const AES_KEY *key, F &&f) {
    switch (key->rounds) {
        case 10: f(std::integral_constant<int, 10>{}); break;
        case 12: f(std::integral_constant<int, 12>{}); break;
        default: f(std::integral_constant<int, 14>{}); break;
    }
}

// Sixteen counter blocks from the counters c (advanced by sixteen) with
// round key 0 added.
inline void start(__m256i (&s)[kRegs], __m256i &c, const AES_KEY *key) {
    const __m256i two = _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 2);
    const __m256i k0 = round_key(key, 0);
    for (int i = 0; i < kRegs; ++i) {
        s[i] = _mm256_xor_si256(reverse_lanes(c), k0);
        c = _mm256_add_epi32(c, two);
    }
}

inline void aes_round(__m256i (&s)[kRegs], const AES_KEY *key, int r) {
    const __m256i kr = round_key(key, r);
    for (int i = 0; i < kRegs; ++i) s[i] = _mm256_aesenc_epi128(s[i], kr);
}

// Rounds from on to the last (Nr the key's count), then out = in ^
// keystream (sixteen blocks).
template <int Nr>
inline void finish(__m256i (&s)[kRegs], const AES_KEY *key, int from, const unsigned char *in, unsigned char *out) {
#pragma GCC unroll 16
    for (int r = from; r < Nr; ++r) aes_round(s, key, r);
    const __m256i kl = round_key(key, Nr);
    for (int i = 0; i < kRegs; ++i) {
        s[i] = _mm256_aesenclast_epi128(s[i], kl);
        storeu(out + 32 * i, _mm256_xor_si256(s[i], loadu(in + 32 * i)));
    }
}

}  // namespace vnr::vaes256

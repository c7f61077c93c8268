// AES rounds with AES-NI on 128-bit registers (x86-64; included only by
// files built with -maes -mssse3): what the block, mode and AEAD bulk
// functions of the AES-NI path share.  The key is an AES-NI schedule
// (round keys as their bytes in FIPS 197 order).
//
// Constant time: in the key and data.
#pragma once

#include "dravik/aes.h"

#include <immintrin.h>

#include <cstddef>

namespace vnr::aesni {

inline __m128i load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

inline const unsigned char *round_keys(const void *key) {
    return reinterpret_cast<const unsigned char *>(static_cast<const AES_KEY *>(key)->rd_key);
}
inline int rounds(const void *key) { return static_cast<const AES_KEY *>(key)->rounds; }

// Round key r of a schedule made here.
inline __m128i rk(const unsigned char *keys, int r) { return load(keys + 16 * r); }

// The middle rounds run as loops that run at least once (every schedule
// has 10, 12 or 14 rounds).  Written as loops that may run no times, they
// make the compiler join the two ways past them through memory: it stores
// the states before and after the rounds below the stack pointer, where
// nothing clears them, and there a state after round key 0 is a public
// block (a counter, a ciphertext) XOR the key, and one before the last
// round gives the last round key beside the block's output.
template <bool Dec>
inline __m128i crypt1(__m128i s, const unsigned char *k, int nr) {
    s = _mm_xor_si128(s, rk(k, 0));
    int r = 1;
    do s = Dec ? _mm_aesdec_si128(s, rk(k, r)) : _mm_aesenc_si128(s, rk(k, r));
    while (++r < nr);
    return Dec ? _mm_aesdeclast_si128(s, rk(k, nr)) : _mm_aesenclast_si128(s, rk(k, nr));
}

// Rounds 1 to nr - 1 of N blocks side by side, as a loop (a bulk loop's
// body stays small; OCB's group of eight ran slower with them unrolled).
template <bool Dec, int N>
inline void middle_n(__m128i (&s)[N], const unsigned char *k, int nr) {
    int r = 1;
    do {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < N; ++i) s[i] = Dec ? _mm_aesdec_si128(s[i], kr) : _mm_aesenc_si128(s[i], kr);
    } while (++r < nr);
}

// N blocks side by side.
template <bool Dec, int N>
inline void crypt_n(__m128i (&s)[N], const unsigned char *k, int nr) {
    const __m128i k0 = rk(k, 0);
    for (int i = 0; i < N; ++i) s[i] = _mm_xor_si128(s[i], k0);
    middle_n<Dec>(s, k, nr);
    const __m128i kl = rk(k, nr);
    for (int i = 0; i < N; ++i) s[i] = Dec ? _mm_aesdeclast_si128(s[i], kl) : _mm_aesenclast_si128(s[i], kl);
}

constexpr int kWide = 8;

// step.template operator()<N>() for the run-time count n of 1 to 7
// (nothing for 0): the bulk loops' last blocks, fewer than kWide, each
// count through its own step with all of them side by side.
template <class Step>
[[gnu::always_inline]] inline void below_wide(size_t n, Step &&step) {
    static_assert(kWide == 8);
    switch (n) {
        case 7: step.template operator()<7>(); break;
        case 6: step.template operator()<6>(); break;
        case 5: step.template operator()<5>(); break;
        case 4: step.template operator()<4>(); break;
        case 3: step.template operator()<3>(); break;
        case 2: step.template operator()<2>(); break;
        case 1: step.template operator()<1>(); break;
        default: break;
    }
}

// The counter block with its bytes reversed, so that the big-endian 32-bit
// counter of the last four bytes is the low lane and counts (modulo 2^32,
// no carry into the other lanes) with a 32-bit add.
inline __m128i reverse(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

}  // namespace vnr::aesni

// Poly1305 in 64-bit limbs (x86-64): the accumulator as h0 + h1 * 2^64 +
// h2 * 2^128 (h2 a few bits), r as r0 + r1 * 2^64, and the products in 128
// bits.  Shared by the 64-bit-limb routine set and the vector sets, which
// run their short inputs and their last blocks through it.
//
// The clamp clears the top four bits of r0 and r1 and the two low bits of
// r1, so s1 = r1 + r1 / 4 = 5 * r1 / 4 is exact, and the partial products
// of weight 2^128 and above fold back through 2^130 = 5 (mod 2^130 - 5):
//
//     d0 = h0 r0 + h1 s1
//     d1 = h0 r1 + h1 r0 + h2 s1
//     d2 = h2 r0
//
// Each product is below 2^125 and the sums below 2^127; after the carries
// the bits of h2 above its two lowest fold back into h0 times 5, leaving
// h below 5 * 2^128 (the bound the shared emit step takes).
//
// Constant time: in the key and data.
#pragma once

#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/poly1305.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace vnr::poly1305 {

using u128 = unsigned __int128;

inline uint64_t lo64(u128 x) { return static_cast<uint64_t>(x); }
inline uint64_t hi64(u128 x) { return static_cast<uint64_t>(x >> 64); }

// r from the first 16 key bytes, clamped (RFC 8439 section 2.5), as one
// 16-byte store: the block routines may read r whole (a compiler pairs the
// two words into one load), and a load across two fresh 8-byte stores
// cannot be forwarded from them; it would wait until they have retired,
// some 10 to 17 ns of a 16-byte MAC on Zen 5.
inline void clamp64(uint64_t r[2], const unsigned char key[16]) {
    const __m128i clamp = _mm_set_epi64x(0x0ffffffc0ffffffcll, 0x0ffffffc0fffffffll);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r),
                     _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(key)), clamp));
}

inline void blocks64(uint64_t h[3], const uint64_t r[2], const unsigned char *in, size_t len, unsigned int padbit) {
    const uint64_t r0 = r[0], r1 = r[1], s1 = r1 + (r1 >> 2);
    uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
    for (; len >= VNR_POLY1305_BLOCK_SIZE; len -= VNR_POLY1305_BLOCK_SIZE, in += VNR_POLY1305_BLOCK_SIZE) {
        u128 t = static_cast<u128>(h0) + vnr::load_le64(in);
        h0 = lo64(t);
        t = static_cast<u128>(h1) + vnr::load_le64(in + 8) + hi64(t);
        h1 = lo64(t);
        h2 += hi64(t) + padbit;

        const u128 d0 = static_cast<u128>(h0) * r0 + static_cast<u128>(h1) * s1;
        u128 d1 = static_cast<u128>(h0) * r1 + static_cast<u128>(h1) * r0 + static_cast<u128>(h2) * s1;
        const uint64_t d2 = h2 * r0;

        h0 = lo64(d0);
        d1 += hi64(d0);
        h1 = lo64(d1);
        h2 = hi64(d1) + d2;

        // (h2 / 4) * 5 goes back into h0.
        const uint64_t c = (h2 >> 2) + (h2 & ~uint64_t{3});
        h2 &= 3;
        t = static_cast<u128>(h0) + c;
        h0 = lo64(t);
        t = static_cast<u128>(h1) + hi64(t);
        h1 = lo64(t);
        h2 += hi64(t);
    }
    h[0] = h0;
    h[1] = h1;
    h[2] = h2;
}

// The tag (RFC 8439 section 2.5.1): h below 5 * 2^128 < 2p, so h mod p is
// h or h - p; g = h + 5 reaches 2^130 exactly when h >= p, and then its
// low 128 bits are those of h - p.  Chosen by mask, then s added modulo
// 2^128: in 64-bit words, where the 32-bit limbs' carry chains took about
// twice the time of the tail of every message.
inline void emit64(const uint64_t h[3], unsigned char mac[16], const uint32_t nonce[4]) {
    u128 t = static_cast<u128>(h[0]) + 5;
    const uint64_t g0 = lo64(t);
    t = static_cast<u128>(h[1]) + hi64(t);
    const uint64_t g1 = lo64(t);
    const uint64_t g2 = h[2] + hi64(t);
    const uint64_t mask = 0 - (g2 >> 2);
    const uint64_t f0 = vnr::ct::select(mask, g0, h[0]), f1 = vnr::ct::select(mask, g1, h[1]);
    t = static_cast<u128>(f0) + (nonce[0] | static_cast<uint64_t>(nonce[1]) << 32);
    const uint64_t w0 = lo64(t);
    const uint64_t w1 = f1 + (nonce[2] | static_cast<uint64_t>(nonce[3]) << 32) + hi64(t);
    // The tag as one 16-byte store: its readers (the copy out, the
    // comparison of an open) load it whole or in 8-byte halves, and a load
    // across several fresh narrower stores waits until they have retired.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(mac),
                     _mm_set_epi64x(static_cast<long long>(w1), static_cast<long long>(w0)));
}

}  // namespace vnr::poly1305

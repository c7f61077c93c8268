// AES rounds with VAES on 256-bit registers, two blocks to a register
// (x86-64; included only by files built with -mvaes -mvpclmulqdq -mavx2 and
// no AVX-512 flag, so that every instruction has its VEX form and runs on
// processors with VAES but without AVX-512): what the CTR, ECB, CBC, XTS
// and GCM steps of that row share, and the width the bulk steps of
// vaes_bulk_x86.h take.  The key is an AES-NI schedule (round keys as
// bytes), each round key in both lanes.
//
// Constant time: in the key and data.
#pragma once

#include "vaes_bulk_x86.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include <immintrin.h>

#include <cstddef>

namespace vnr::vaes256 {

using vnr::vaes_bulk::by_rounds;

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

// The width for the bulk steps (vaes_bulk_x86.h).
struct Width {
    using reg = __m256i;
    static constexpr int kRegs = vaes256::kRegs;
    static constexpr size_t kLanes = 2, kWide = vaes256::kWide, kBytes = 32;
    // CBC decryption's long passes (vaes_bulk_x86.h): twelve registers, 24
    // blocks.  A pass of eight keeps only as many rounds in flight as the
    // units' latency times their rate, so that any late operand leaves them
    // idle; twelve leave four registers of the sixteen for the round key,
    // the last round's key with the chaining value, and the block before
    // the pass.
    static constexpr int kCbcRegs = 12;
    static reg loadu(const unsigned char *p) { return vaes256::loadu(p); }
    static void storeu(unsigned char *p, reg v) { vaes256::storeu(p, v); }
    static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
    static reg round_key(const AES_KEY *key, int r) { return vaes256::round_key(key, r); }
    static reg enc(reg s, reg k) { return _mm256_aesenc_epi128(s, k); }
    static reg enclast(reg s, reg k) { return _mm256_aesenclast_epi128(s, k); }
    static reg dec(reg s, reg k) { return _mm256_aesdec_epi128(s, k); }
    static reg declast(reg s, reg k) { return _mm256_aesdeclast_epi128(s, k); }
    static reg first_counters(const unsigned char y[16]) { return vaes256::first_counters(y); }
    static void start(reg (&s)[kRegs], reg &c, const AES_KEY *key) { vaes256::start(s, c, key); }
    template <int Nr>
    static void finish(reg (&s)[kRegs], const AES_KEY *key, int from, const unsigned char *in, unsigned char *out) {
        vaes256::finish<Nr>(s, key, from, in, out);
    }
    static reg loadu_last(const unsigned char *p) { return broadcast(p); }
    static reg first_chain(reg prev, reg c) { return _mm256_permute2x128_si256(prev, c, 0x21); }
    static __m128i last_block(reg r) { return _mm256_extracti128_si256(r, 1); }
    static __m128i first_block(reg r) { return _mm256_castsi256_si128(r); }
    // Register q's tweaks of a pass from the tweak t in both lanes (IEEE
    // Std 1619: a little-endian 128-bit number): t times x^(2q) in the low
    // lane, times x^(2q + 1) in the high one, each register straight from t
    // by shifts of its own count per lane (k = 2q or 2q + 1, below 16), so
    // that a unit's first pass waits on one product rather than a chain of
    // two.  Both halves shifted up by k bits, the low half's top k bits
    // carried into the high half, the high half's folded back times
    // x^128 = x^7 + x^2 + x + 1 (a product of at most k + 7 bits, so no
    // further reduction); a count of 64 shifts everything out.
    static reg lane_tweaks(reg t, int q) {
        const __m256i k = _mm256_set_epi64x(2 * q + 1, 2 * q + 1, 2 * q, 2 * q);
        const __m256i out = _mm256_srlv_epi64(t, _mm256_sub_epi64(_mm256_set1_epi64x(64), k));
        return _mm256_xor_si256(_mm256_xor_si256(_mm256_sllv_epi64(t, k), _mm256_bslli_epi128(out, 8)),
                                _mm256_clmulepi64_epi128(_mm256_bsrli_epi128(out, 8), _mm256_set1_epi64x(0x87), 0x00));
    }
    // Each lane's tweak times x^16: the number shifted up by two bytes, the
    // two bytes pushed out folded back times x^128 = x^7 + x^2 + x + 1 (a
    // product of at most 23 bits, so no further reduction).
    static reg mul_xw(reg t) {
        const __m256i top = _mm256_bsrli_epi128(t, 14);
        return _mm256_xor_si256(_mm256_bslli_epi128(t, 2),
                                _mm256_clmulepi64_epi128(top, _mm256_set1_epi64x(0x87), 0x00));
    }
    // GHASH (gcm_vaes_bulk_x86.h).
    static reg zero() { return _mm256_setzero_si256(); }
    template <int Imm>
    static reg clmul(reg a, reg b) {
        return _mm256_clmulepi64_epi128(a, b, Imm);
    }
    static __m128i fold(reg v) { return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }
    static reg zext(__m128i x) { return _mm256_zextsi128_si256(x); }
    static reg reverse_lanes(reg x) { return vaes256::reverse_lanes(x); }
    // H^(16 - 2q) in the low lane, H^(15 - 2q) in the high one: the powers
    // blocks 2q and 2q + 1 of sixteen are multiplied by (the table keeps
    // H^1 ... H^16 in order, so a load of two neighbours has them the other
    // way round).
    static reg powers(const GCM128_U128 Htable[16], int q) {
        return _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(&Htable[14 - 2 * q])),
                                        0x4e);
    }
    static void round(reg (&s)[kRegs], const AES_KEY *key, int r) { aes_round(s, key, r); }
};

}  // namespace vnr::vaes256

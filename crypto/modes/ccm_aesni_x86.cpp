// CCM's independent blocks side by side with AES-NI (x86-64, built with
// -maes -mssse3): see ccm_x86.h.
//
// Constant time: in the key and data (the lengths are public).

#include "ccm_x86.h"

#include "../aes/aesni_x86.h"
#include "dravik/crypto.h"
#include "internal/mem.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

using namespace vnr::aesni;

template <int N>
void encrypt_n(const void *key, unsigned char *(&b)[N]) {
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = load(b[i]);
    crypt_n<false, N>(s, round_keys(key), rounds(key));
    for (int i = 0; i < N; ++i) store(b[i], s[i]);
}

// The rounds spelt out for a key of NR rounds: a loop over them costs a
// load, an add, a compare and a branch beside each round, more than the
// round itself for the one to three blocks of a short record.
template <int NR, int N>
[[gnu::always_inline]] inline void rounds_n(__m128i (&s)[N], const unsigned char *k) {
    const __m128i k0 = rk(k, 0);
    for (auto &x : s) x = _mm_xor_si128(x, k0);
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r) {
        const __m128i kr = rk(k, r);
        for (auto &x : s) x = _mm_aesenc_si128(x, kr);
    }
    const __m128i kl = rk(k, NR);
    for (auto &x : s) x = _mm_aesenclast_si128(x, kl);
}

template <int NR>
[[gnu::always_inline]] inline __m128i rounds1(__m128i x, const unsigned char *k) {
    // Without an array, which the address sanitizer would keep in memory.
    x = _mm_xor_si128(x, rk(k, 0));
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r) x = _mm_aesenc_si128(x, rk(k, r));
    return _mm_aesenclast_si128(x, rk(k, NR));
}

// f called with the schedule's round count as a constant (10, 12 or 14:
// the key size, which is public).
template <class F>
inline void with_rounds(int nr, F &&f) {
    if (nr == 10) return f(std::integral_constant<int, 10>{});
    if (nr == 12) return f(std::integral_constant<int, 12>{});
    f(std::integral_constant<int, 14>{});
}

// Bytes 0 to r - 1 of p (r 1 to 16), the rest zero.
inline __m128i load_partial(const unsigned char *p, size_t r) {
    alignas(16) unsigned char b[16] = {};
    vnr_wipe_guard wipe(b, sizeof b);
    std::memcpy(b, p, r);
    return load(b);
}

// The first r bytes of v to p; v with the bytes from r on cleared.
inline __m128i store_partial(unsigned char *p, __m128i v, size_t r) {
    constexpr unsigned char kMask[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         0xff, 0xff, 0xff, 0xff, 0xff};
    alignas(16) unsigned char b[16];
    vnr_wipe_guard wipe(b, sizeof b);
    store(b, v);
    std::memcpy(p, b, r);
    return _mm_and_si128(v, load(kMask + 16 - r));
}

// A message of N - 1 blocks, the last of r = len - 16 (N - 2) bytes: the
// key stream of counter blocks 1 to N - 1 and counter block 0 through the
// rounds together, with B0 beside them when the MAC has not started, or
// else, encrypting, the MAC's step over the first block (the MAC runs over
// the input then); then the rest of the CBC-MAC over the plaintext, one
// block after another (SP 800-38C 6.1, 6.2).
template <bool Dec, int NR, int N>
void short_message(const unsigned char *in, unsigned char *out, size_t len, const unsigned char *k,
                   const unsigned char ctr1[16], unsigned char cmac[16], const unsigned char *b0) {
    constexpr int kBlocks = N - 1;
    const size_t r = len - 16 * static_cast<size_t>(kBlocks - 1);
    auto input = [&](int j) {
        return j + 1 < kBlocks || r == 16 ? load(in + 16 * j) : load_partial(in + 16 * j, r);
    };
    // Reversed, the counter (the low 64 bits, big-endian) is the low lane;
    // counter block 1's counter field is 1, so counter block 0 is one less.
    const __m128i c1 = reverse(load(ctr1));
    __m128i s[N + 1];
    for (int j = 0; j < kBlocks; ++j) s[j] = reverse(_mm_add_epi64(c1, _mm_set_epi64x(0, j)));
    s[kBlocks] = reverse(_mm_sub_epi64(c1, _mm_set_epi64x(0, 1)));
    __m128i m = load(cmac);
    const __m128i x0 = input(0);
    int mac_from = 0;  // the first block the MAC has still to take
    if (b0 != nullptr || !Dec) {
        s[N] = b0 != nullptr ? load(b0) : _mm_xor_si128(m, x0);
        mac_from = b0 != nullptr ? 0 : 1;
        rounds_n<NR>(s, k);
        m = s[N];
    } else {
        rounds_n<NR>(*reinterpret_cast<__m128i(*)[N]>(s), k);
    }
    for (int j = 0; j < kBlocks; ++j) {
        const __m128i x = j == 0 ? x0 : input(j);
        __m128i p;
        if (j + 1 < kBlocks || r == 16) {
            p = _mm_xor_si128(x, s[j]);
            store(out + 16 * j, p);
        } else {
            p = store_partial(out + 16 * j, _mm_xor_si128(x, s[j]), r);
        }
        if (j >= mac_from) m = rounds1<NR>(_mm_xor_si128(m, Dec ? p : x), k);
    }
    store(cmac, _mm_xor_si128(m, s[kBlocks]));
}

template <bool Dec, int NR>
void short_dispatch(const unsigned char *in, unsigned char *out, size_t len, const unsigned char *k,
                    const unsigned char ctr1[16], unsigned char cmac[16], const unsigned char *b0) {
    switch ((len + 15) / 16) {
        case 1: return short_message<Dec, NR, 2>(in, out, len, k, ctr1, cmac, b0);
        case 2: return short_message<Dec, NR, 3>(in, out, len, k, ctr1, cmac, b0);
        case 3: return short_message<Dec, NR, 4>(in, out, len, k, ctr1, cmac, b0);
        case 4: return short_message<Dec, NR, 5>(in, out, len, k, ctr1, cmac, b0);
        case 5: return short_message<Dec, NR, 6>(in, out, len, k, ctr1, cmac, b0);
        case 6: return short_message<Dec, NR, 7>(in, out, len, k, ctr1, cmac, b0);
        default: return short_message<Dec, NR, 8>(in, out, len, k, ctr1, cmac, b0);
    }
}

}  // namespace

void vnr_ccm_aesni_encrypt2(const void *key, unsigned char a[16], unsigned char b[16]) {
    unsigned char *blocks[2] = {a, b};
    encrypt_n(key, blocks);
}

void vnr_ccm_aesni_encrypt3(const void *key, unsigned char a[16], unsigned char b[16], unsigned char c[16]) {
    unsigned char *blocks[3] = {a, b, c};
    encrypt_n(key, blocks);
}

void vnr_ccm_aesni_b0(const void *key, uint64_t lo, uint64_t hi, unsigned char cmac[16]) {
    const unsigned char *k = round_keys(key);
    const __m128i b0 = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    // Spelt out without a lambda: the address sanitizer keeps what one
    // captures in memory, here the MAC's first block.
    switch (rounds(key)) {
        case 10: return store(cmac, rounds1<10>(b0, k));
        case 12: return store(cmac, rounds1<12>(b0, k));
        default: return store(cmac, rounds1<14>(b0, k));
    }
}

void vnr_ccm_aesni_aad(const void *key, const unsigned char first[16], const unsigned char *aad, size_t alen,
                       unsigned char cmac[16]) {
    const unsigned char *k = round_keys(key);
    with_rounds(rounds(key), [&](auto nr) {
        constexpr int NR = decltype(nr)::value;
        __m128i m = rounds1<NR>(_mm_xor_si128(load(cmac), load(first)), k);
        for (; alen >= 16; alen -= 16, aad += 16) m = rounds1<NR>(_mm_xor_si128(m, load(aad)), k);
        if (alen != 0) m = rounds1<NR>(_mm_xor_si128(m, load_partial(aad, alen)), k);
        store(cmac, m);
    });
}

void vnr_ccm_aesni_aad_short(const void *key, const unsigned char *aad, size_t alen, unsigned char cmac[16]) {
    // The data's bytes as a little-endian 128-bit number: the first eight
    // from one load, the rest from one load ending at the data's end,
    // shifted down over the bytes the first load took.
    uint64_t lo = 0, hi = 0;
    if (alen >= 8) {
        std::memcpy(&lo, aad, 8);
        if (alen > 8) {
            std::memcpy(&hi, aad + alen - 8, 8);
            hi >>= 8 * (16 - alen);
        }
    } else {
        for (size_t i = alen; i-- > 0;) lo = (lo << 8) | aad[i];
    }
    // The length encoding (SP 800-38C A.2.2), big-endian, in front.
    const __m128i data = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    const __m128i first = _mm_or_si128(_mm_slli_si128(data, 2),
                                       _mm_cvtsi32_si128(static_cast<int>(((alen & 0xff) << 8) | (alen >> 8))));
    const unsigned char *k = round_keys(key);
    const __m128i x = _mm_xor_si128(load(cmac), first);
    switch (rounds(key)) {
        case 10: return store(cmac, rounds1<10>(x, k));
        case 12: return store(cmac, rounds1<12>(x, k));
        default: return store(cmac, rounds1<14>(x, k));
    }
}

void vnr_ccm_aesni_short(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                         const unsigned char ctr1[16], unsigned char cmac[16], const unsigned char *b0, int dec) {
    const unsigned char *k = round_keys(key);
    with_rounds(rounds(key), [&](auto nr) {
        constexpr int NR = decltype(nr)::value;
        if (dec)
            short_dispatch<true, NR>(in, out, len, k, ctr1, cmac, b0);
        else
            short_dispatch<false, NR>(in, out, len, k, ctr1, cmac, b0);
    });
}

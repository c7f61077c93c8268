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

namespace {

using namespace vnr::aesni;

template <int N>
void encrypt_n(const void *key, unsigned char *(&b)[N]) {
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = load(b[i]);
    crypt_n<false, N>(s, round_keys(key), rounds(key));
    for (int i = 0; i < N; ++i) store(b[i], s[i]);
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
template <bool Dec, int N>
void short_message(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                   const unsigned char ctr1[16], unsigned char cmac[16], const unsigned char *b0) {
    constexpr int kBlocks = N - 1;
    const unsigned char *k = round_keys(key);
    const int nr = rounds(key);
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
        crypt_n<false, N + 1>(s, k, nr);
        m = s[N];
    } else {
        crypt_n<false, N>(*reinterpret_cast<__m128i(*)[N]>(s), k, nr);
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
        if (j >= mac_from) m = crypt1<false>(_mm_xor_si128(m, Dec ? p : x), k, nr);
    }
    store(cmac, _mm_xor_si128(m, s[kBlocks]));
}

template <bool Dec>
void short_dispatch(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                    const unsigned char ctr1[16], unsigned char cmac[16], const unsigned char *b0) {
    switch ((len + 15) / 16) {
        case 1: return short_message<Dec, 2>(in, out, len, key, ctr1, cmac, b0);
        case 2: return short_message<Dec, 3>(in, out, len, key, ctr1, cmac, b0);
        case 3: return short_message<Dec, 4>(in, out, len, key, ctr1, cmac, b0);
        case 4: return short_message<Dec, 5>(in, out, len, key, ctr1, cmac, b0);
        case 5: return short_message<Dec, 6>(in, out, len, key, ctr1, cmac, b0);
        case 6: return short_message<Dec, 7>(in, out, len, key, ctr1, cmac, b0);
        default: return short_message<Dec, 8>(in, out, len, key, ctr1, cmac, b0);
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

void vnr_ccm_aesni_aad(const void *key, const unsigned char b0[16], const unsigned char first[16],
                       const unsigned char *aad, size_t alen, unsigned char cmac[16]) {
    const unsigned char *k = round_keys(key);
    const int nr = rounds(key);
    __m128i m = crypt1<false>(load(b0), k, nr);
    m = crypt1<false>(_mm_xor_si128(m, load(first)), k, nr);
    for (; alen >= 16; alen -= 16, aad += 16) m = crypt1<false>(_mm_xor_si128(m, load(aad)), k, nr);
    if (alen != 0) m = crypt1<false>(_mm_xor_si128(m, load_partial(aad, alen)), k, nr);
    store(cmac, m);
}

void vnr_ccm_aesni_aad_short(const void *key, const unsigned char b0[16], const unsigned char *aad, size_t alen,
                             unsigned char cmac[16]) {
    const unsigned char *k = round_keys(key);
    const int nr = rounds(key);
    __m128i m = crypt1<false>(load(b0), k, nr);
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
    m = crypt1<false>(_mm_xor_si128(m, first), k, nr);
    store(cmac, m);
}

void vnr_ccm_aesni_short(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                         const unsigned char ctr1[16], unsigned char cmac[16], const unsigned char *b0, int dec) {
    if (dec)
        short_dispatch<true>(in, out, len, key, ctr1, cmac, b0);
    else
        short_dispatch<false>(in, out, len, key, ctr1, cmac, b0);
}

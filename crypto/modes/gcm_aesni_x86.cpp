// GCM's whole blocks with AES-NI and PCLMULQDQ (x86-64, built with -maes
// -mpclmul -mssse3): eight counter blocks through the AES rounds while the
// GHASH products of eight ciphertext blocks go between them, one reduction
// per eight blocks.  Encryption hashes the previous eight blocks it wrote,
// decryption the eight it is about to decrypt.  The key is an AES-NI
// schedule (round keys as bytes); the table is of the PCLMULQDQ form.
//
// Constant time: in the key and data.

#include "ghash_x86.h"
#include "internal/aes.h"
#include "internal/gcm.h"

using namespace vnr::ghash_x86;

namespace {

constexpr int kWide = 8;

inline const unsigned char *round_keys(const void *key) {
    return reinterpret_cast<const unsigned char *>(static_cast<const AES_KEY *>(key)->rd_key);
}

inline __m128i rk(const unsigned char *keys, int r) { return load(keys + 16 * r); }

// N blocks (fewer than a pass) from the byte-reversed counter c: the
// counter blocks through the rounds side by side, the text, and the GHASH
// of the ciphertext folded into x with one reduction (decryption hashes its
// input before the output may overwrite it).
template <bool Enc, int N>
inline __m128i tail_n(const unsigned char *in, unsigned char *out, __m128i c, const unsigned char *k, int nr,
                      __m128i x, const GCM128_U128 Htable[16]) {
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    const __m128i k0 = rk(k, 0);
    __m128i s[N];
    for (int i = 0; i < N; ++i) {
        s[i] = _mm_xor_si128(reverse(c), k0);
        c = _mm_add_epi32(c, one);
    }
    for (int r = 1; r < nr; ++r) {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < N; ++i) s[i] = _mm_aesenc_si128(s[i], kr);
    }
    const __m128i kl = rk(k, nr);
    for (int i = 0; i < N; ++i) s[i] = _mm_aesenclast_si128(s[i], kl);
    const unsigned char *ct = Enc ? out : in;
    if (!Enc) x = fold_tail(x, Htable, N, [&](size_t i) { return reverse(load(ct + 16 * i)); });
    for (int i = 0; i < N; ++i) store(out + 16 * i, _mm_xor_si128(s[i], load(in + 16 * i)));
    if (Enc) x = fold_tail(x, Htable, N, [&](size_t i) { return reverse(load(ct + 16 * i)); });
    return x;
}

// Eight counter blocks from the byte-reversed counter c (advanced), their
// keystream, and GHASH of the eight blocks at g folded into x between the
// rounds (g null: no hashing).  Every round count (10, 12, 14) has the
// eight rounds that carry the products.
inline void keystream8(__m128i (&s)[kWide], __m128i &c, const unsigned char *k, int nr, const unsigned char *g,
                       __m128i &x, const GCM128_U128 Htable[16]) {
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    const __m128i k0 = rk(k, 0);
    for (int i = 0; i < kWide; ++i) {
        s[i] = _mm_xor_si128(reverse(c), k0);
        c = _mm_add_epi32(c, one);
    }
    Acc a;
    for (int r = 1; r <= kWide; ++r) {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < kWide; ++i) s[i] = _mm_aesenc_si128(s[i], kr);
        if (g) {
            const int j = r - 1;
            __m128i b = reverse(load(g + 16 * j));
            if (j == 0) b = _mm_xor_si128(b, x);
            mul_add(a, b, power(Htable, kWide - 1 - j));
        }
    }
    if (g) x = reduce(a);
    for (int r = kWide + 1; r < nr; ++r) {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < kWide; ++i) s[i] = _mm_aesenc_si128(s[i], kr);
    }
    const __m128i kl = rk(k, nr);
    for (int i = 0; i < kWide; ++i) s[i] = _mm_aesenclast_si128(s[i], kl);
}

template <bool Enc>
void gcm_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                const unsigned char Yi[16], unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    const unsigned char *k = round_keys(key);
    const int nr = static_cast<const AES_KEY *>(key)->rounds;
    __m128i x = reverse(load(Xi));
    __m128i c = reverse(load(Yi));
    const unsigned char *pending = nullptr;  // ciphertext written, not yet hashed
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m128i s[kWide];
        keystream8(s, c, k, nr, Enc ? pending : in, x, Htable);
        for (int i = 0; i < kWide; ++i) store(out + 16 * i, _mm_xor_si128(s[i], load(in + 16 * i)));
        if (Enc) pending = out;
    }
    if (pending) x = hash_blocks(x, Htable, pending, kWide);
    // Fewer than eight blocks left: their counter blocks through the rounds
    // side by side, then their GHASH with one reduction.
    switch (blocks) {
        case 7: x = tail_n<Enc, 7>(in, out, c, k, nr, x, Htable); break;
        case 6: x = tail_n<Enc, 6>(in, out, c, k, nr, x, Htable); break;
        case 5: x = tail_n<Enc, 5>(in, out, c, k, nr, x, Htable); break;
        case 4: x = tail_n<Enc, 4>(in, out, c, k, nr, x, Htable); break;
        case 3: x = tail_n<Enc, 3>(in, out, c, k, nr, x, Htable); break;
        case 2: x = tail_n<Enc, 2>(in, out, c, k, nr, x, Htable); break;
        case 1: x = tail_n<Enc, 1>(in, out, c, k, nr, x, Htable); break;
        default: break;
    }
    store(Xi, reverse(x));
}

}  // namespace

extern const vnr_gcm_bulk vnr_gcm_bulk_aesni = {gcm_blocks<true>, gcm_blocks<false>};

// AES-GCM-SIV's key derivation and counter mode with AES-NI, and the powers
// of the POLYVAL key with PCLMULQDQ (x86-64, built with -maes -mpclmul
// -mssse3).  The six derivation blocks go through the rounds together; the
// keystream eight blocks at a time, its counter the first 32-bit lane
// (RFC 8452 section 4: little-endian, modulo 2^32).
//
// Constant time: in the key and data.

#include "../aes/aesni_x86.h"
#include "dravik/crypto.h"
#include "ghash_x86.h"
#include "internal/gcm_siv.h"

#include <cstring>

namespace {

template <int N>
void ctr_blocks(__m128i &c, const unsigned char *k, int nr, const unsigned char *in, unsigned char *out,
                size_t len) {
    __m128i s[N];
    for (int i = 0; i < N; ++i) {
        s[i] = c;
        c = _mm_add_epi32(c, _mm_set_epi32(0, 0, 0, 1));
    }
    vnr::aesni::crypt_n<false, N>(s, k, nr);
    int i = 0;
    for (; len >= 16; ++i, len -= 16, in += 16, out += 16)
        vnr::aesni::store(out, _mm_xor_si128(s[i], vnr::aesni::load(in)));
    if (len > 0) {
        unsigned char ks[16];
        vnr::aesni::store(ks, s[i]);
        for (size_t j = 0; j < len; ++j) out[j] = static_cast<unsigned char>(in[j] ^ ks[j]);
        VELNOR_wipe(ks, sizeof ks);
    }
}

// The block 0 || nonce made in a register from the nonce read as 8 and
// 4 bytes (the pieces it was stored in): a 16-byte load of a block just
// written as a 4-byte counter and the nonce's pieces waits until those
// stores have retired.  The six derivation blocks E(kgk, LE32(i) || nonce)
// into s.
inline void derive_blocks(const AES_KEY *kgk, const unsigned char nonce[12], __m128i (&s)[6]) {
    uint64_t lo;
    uint32_t hi;
    std::memcpy(&lo, nonce, 8);
    std::memcpy(&hi, nonce + 8, 4);
    const __m128i b = _mm_slli_si128(_mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(lo)),
                                                        _mm_cvtsi32_si128(static_cast<int>(hi))),
                                     4);
    for (int i = 0; i < 6; ++i) s[i] = _mm_add_epi32(b, _mm_set_epi32(0, 0, 0, i));
    vnr::aesni::crypt_n<false, 6>(s, vnr::aesni::round_keys(kgk), kgk->rounds);
}

// The next AES-128 round key (FIPS 197 section 5.2): RotWord then SubWord
// of the last word and the round constant, from AESENCLAST on that word
// rotated into every lane (ShiftRows moves nothing when the four columns
// are equal), whose latency is a fraction of AESKEYGENASSIST's; plus every
// word summed with the words before it.
inline __m128i next_round_key128(__m128i k, __m128i rcon) {
    const __m128i rot = _mm_shuffle_epi8(k, _mm_set1_epi32(0x0c0f0e0d));
    const __m128i t = _mm_aesenclast_si128(rot, rcon);
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, t);
}

}  // namespace

void vnr_gcm_siv_derive_schedule128_aesni(const AES_KEY *kgk, const unsigned char nonce[12], unsigned char auth[16],
                                          AES_KEY *enc) {
    __m128i s[6];
    derive_blocks(kgk, nonce, s);
    // The first eight bytes of blocks 0 and 1, then of blocks 2 and 3
    // (RFC 8452 section 4): the keys made in registers, not stored in
    // eight-byte pieces and loaded back whole.
    vnr::aesni::store(auth, _mm_unpacklo_epi64(s[0], s[1]));
    __m128i k = _mm_unpacklo_epi64(s[2], s[3]);
    unsigned char *out = reinterpret_cast<unsigned char *>(enc->rd_key);
    vnr::aesni::store(out, k);
    __m128i rcon = _mm_set1_epi32(1);
    for (int r = 1; r <= 8; ++r) {
        k = next_round_key128(k, rcon);
        vnr::aesni::store(out + 16 * r, k);
        rcon = _mm_slli_epi32(rcon, 1);
    }
    rcon = _mm_set1_epi32(0x1b);
    k = next_round_key128(k, rcon);
    vnr::aesni::store(out + 144, k);
    vnr::aesni::store(out + 160, next_round_key128(k, _mm_set1_epi32(0x36)));
    enc->rounds = 10;
}

void vnr_gcm_siv_derive_aesni(const AES_KEY *kgk, const unsigned char nonce[12], unsigned char out[48]) {
    __m128i s[6];
    derive_blocks(kgk, nonce, s);
    for (int i = 0; i < 6; ++i) _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 8 * i), s[i]);
}

void vnr_gcm_siv_ctr_aesni(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                           const unsigned char ctr[16]) {
    const unsigned char *k = vnr::aesni::round_keys(key);
    const int nr = key->rounds;
    __m128i c = vnr::aesni::load(ctr);
    for (; len >= 128; len -= 128, in += 128, out += 128) ctr_blocks<8>(c, k, nr, in, out, 128);
    if (len > 64)
        ctr_blocks<8>(c, k, nr, in, out, len);
    else if (len > 32)
        ctr_blocks<4>(c, k, nr, in, out, len);
    else if (len > 16)
        ctr_blocks<2>(c, k, nr, in, out, len);
    else if (len > 0)
        ctr_blocks<1>(c, k, nr, in, out, len);
}

void vnr_polyval_clmul_powers(GCM128_U128 Htable[16], const uint64_t H[2], size_t have, size_t want) {
    using namespace vnr::ghash_x86;
    if (want > 16) want = 16;
    if (have == 0) {
        // H's block, bytes reversed, as vnr_gcm_init_clmul stores it.
        store(&Htable[0], _mm_set_epi64x(static_cast<long long>(H[0]), static_cast<long long>(H[1])));
        have = 1;
    }
    // By doubling: H^(have + j) = H^have H^j for j = 1 .. have, the
    // products of one step independent of each other (four dependent
    // steps to sixteen powers in place of fifteen).
    while (have < want) {
        const __m128i top = power(Htable, static_cast<int>(have) - 1);
        const size_t to = want < 2 * have ? want : 2 * have;
        for (size_t i = have; i < to; ++i) store(&Htable[i], mul(top, power(Htable, static_cast<int>(i - have))));
        have = to;
    }
}

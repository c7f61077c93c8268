// AES-CTR, ECB, CBC decryption and AES-XTS with VAES on 256-bit registers
// (x86-64, built with -mvaes -mvpclmulqdq -mavx2 and no AVX-512 flag: the
// row for processors with VAES but without AVX-512): sixteen blocks in
// flight, two to a register.  A run's last blocks (fewer than sixteen, and
// for XTS the blocks of ciphertext stealing) go through the AES-NI
// functions, as does CBC encryption (serial by nature).
//
// Constant time: in the key and data.

#include "vaes256_x86.h"

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/endian.h"

#include <cstring>

using namespace vnr::vaes256;

void vnr_vaes256_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                       const unsigned char ivec[16]) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    const size_t wide = blocks / kWide * kWide;
    __m256i c = first_counters(ivec);
    by_rounds(ks, [&](auto nr) {
        for (size_t done = 0; done < wide; done += kWide, in += 16 * kWide, out += 16 * kWide) {
            __m256i s[kRegs];
            start(s, c, ks);
            finish<nr>(s, ks, 1, in, out);
        }
    });
    if (blocks == wide) return;
    unsigned char iv[16];
    std::memcpy(iv, ivec, 16);
    vnr::store_be32(iv + 12, vnr::load_be32(iv + 12) + static_cast<uint32_t>(wide));
    vnr_aesni_ctr32(in, out, blocks - wide, key, iv);
}

namespace {

// Sixteen blocks through the cipher or the equivalent inverse cipher (Nr
// the key's round count).
template <bool Dec, int Nr>
inline void crypt16(__m256i (&s)[kRegs], const AES_KEY *key) {
    const __m256i k0 = round_key(key, 0);
    for (int q = 0; q < kRegs; ++q) s[q] = _mm256_xor_si256(s[q], k0);
#pragma GCC unroll 16
    for (int r = 1; r < Nr; ++r) {
        const __m256i kr = round_key(key, r);
        for (int q = 0; q < kRegs; ++q) s[q] = Dec ? _mm256_aesdec_epi128(s[q], kr) : _mm256_aesenc_epi128(s[q], kr);
    }
    const __m256i kl = round_key(key, Nr);
    for (int q = 0; q < kRegs; ++q)
        s[q] = Dec ? _mm256_aesdeclast_epi128(s[q], kl) : _mm256_aesenclast_epi128(s[q], kl);
}

template <bool Dec>
void ecb16(const unsigned char *&in, unsigned char *&out, size_t &blocks, const AES_KEY *key) {
    by_rounds(key, [&](auto nr) {
        for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
            __m256i s[kRegs];
            for (int q = 0; q < kRegs; ++q) s[q] = loadu(in + 32 * q);
            crypt16<Dec, nr>(s, key);
            for (int q = 0; q < kRegs; ++q) storeu(out + 32 * q, s[q]);
        }
    });
}

// CBC decryption sixteen blocks at a time (in place or to a separate
// buffer).
void cbc_decrypt16(const unsigned char *&in, unsigned char *&out, size_t &blocks, const AES_KEY *key,
                   unsigned char ivec[16]) {
    __m256i prev = broadcast(ivec);
    by_rounds(key, [&](auto nr) {
        for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
            __m256i s[kRegs];
            for (int q = 0; q < kRegs; ++q) s[q] = loadu(in + 32 * q);
            crypt16<true, nr>(s, key);
            // The chaining values of register q are the sixteen bytes
            // before it in the input, read there; the stores go from the
            // last register down, so that in place no input still to be
            // read is written over.
            const __m256i next = loadu(in + 32 * (kRegs - 1));
            for (int q = kRegs - 1; q > 0; --q)
                storeu(out + 32 * q, _mm256_xor_si256(s[q], loadu(in + 32 * q - 16)));
            storeu(out, _mm256_xor_si256(s[0], _mm256_permute2x128_si256(prev, loadu(in), 0x21)));
            prev = next;
        }
    });
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ivec), _mm256_extracti128_si256(prev, 1));
}

// The tweak times x (IEEE Std 1619), as the AES-NI path does it.
inline __m128i mul_x(__m128i t) {
    __m128i carry = _mm_shuffle_epi32(_mm_srai_epi32(t, 31), 0x93);
    carry = _mm_and_si128(carry, _mm_set_epi32(1, 1, 1, 0x87));
    return _mm_xor_si128(_mm_slli_epi32(t, 1), carry);
}

// Each lane's tweak times x^16: the number shifted up by two bytes, the two
// bytes pushed out folded back times x^128 = x^7 + x^2 + x + 1 (a product
// of at most 23 bits, so no further reduction).
inline __m256i mul_x16(__m256i t) {
    const __m256i top = _mm256_bsrli_epi128(t, 14);
    return _mm256_xor_si256(_mm256_bslli_epi128(t, 2),
                            _mm256_clmulepi64_epi128(top, _mm256_set1_epi64x(0x87), 0x00));
}

template <bool Dec>
void xts(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1, const AES_KEY *key2,
         const unsigned char iv[16]) {
    alignas(16) unsigned char tweak[16];
    vnr_aesni_encrypt(iv, tweak, key2);
    // Ciphertext stealing needs the last whole block and the partial one
    // together: those stay for the AES-NI function.
    const size_t r = len % 16, keep = r ? 16 + r : 0;
    if (len >= 16 * kWide + keep) {
        // The tweaks of the first sixteen blocks, two to a register.
        alignas(32) __m128i first[kWide];
        first[0] = _mm_load_si128(reinterpret_cast<const __m128i *>(tweak));
        for (size_t j = 1; j < kWide; ++j) first[j] = mul_x(first[j - 1]);
        __m256i tw[kRegs];
        for (int q = 0; q < kRegs; ++q) tw[q] = _mm256_load_si256(reinterpret_cast<const __m256i *>(&first[2 * q]));
        VELNOR_wipe(first, sizeof first);
        by_rounds(key1, [&](auto nr) {
            for (; len >= 16 * kWide + keep; len -= 16 * kWide, in += 16 * kWide, out += 16 * kWide) {
                __m256i s[kRegs];
                for (int q = 0; q < kRegs; ++q) s[q] = _mm256_xor_si256(loadu(in + 32 * q), tw[q]);
                crypt16<Dec, nr>(s, key1);
                for (int q = 0; q < kRegs; ++q) {
                    storeu(out + 32 * q, _mm256_xor_si256(s[q], tw[q]));
                    tw[q] = mul_x16(tw[q]);
                }
            }
        });
        _mm_store_si128(reinterpret_cast<__m128i *>(tweak), _mm256_castsi256_si128(tw[0]));
    }
    if (len) vnr_aesni_xts_from(in, out, len, key1, tweak, Dec);
    VELNOR_wipe(tweak, sizeof tweak);
}

}  // namespace

void vnr_vaes256_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                             const AES_KEY *key2, const unsigned char iv[16]) {
    xts<false>(in, out, len, key1, key2, iv);
}

void vnr_vaes256_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                             const AES_KEY *key2, const unsigned char iv[16]) {
    xts<true>(in, out, len, key1, key2, iv);
}

void vnr_vaes256_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    size_t blocks = len / 16;
    if (enc)
        ecb16<false>(in, out, blocks, ks);
    else
        ecb16<true>(in, out, blocks, ks);
    if (blocks) vnr_aesni_ecb(in, out, 16 * blocks, key, enc);
}

void vnr_vaes256_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                     int enc) {
    size_t blocks = len / 16;
    if (!enc && blocks >= kWide) {
        cbc_decrypt16(in, out, blocks, static_cast<const AES_KEY *>(key), ivec);
        len = 16 * blocks + len % 16;
    }
    vnr_aesni_cbc(in, out, len, key, ivec, enc);
}

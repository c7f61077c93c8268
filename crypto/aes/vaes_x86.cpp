// AES-CTR, AES-XTS and OCB's whole blocks with VAES on 512-bit registers
// (x86-64, built with -mvaes -mvpclmulqdq -mavx512f -mavx512bw
// -mavx512vl): sixteen blocks in flight.  A run's last blocks (fewer than
// sixteen, and for XTS the blocks of ciphertext stealing) go through the
// AES-NI functions.
//
// Constant time: in the key and data.

#include "vaes_x86.h"

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/endian.h"

#include <cstring>

using namespace vnr::vaes;

void vnr_vaes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                    const unsigned char ivec[16]) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    const size_t wide = blocks / kWide * kWide;
    __m512i c = first_counters(ivec);
    for (size_t done = 0; done < wide; done += kWide, in += 16 * kWide, out += 16 * kWide) {
        __m512i s[kRegs];
        start(s, c, ks);
        finish(s, ks, 1, in, out);
    }
    if (blocks == wide) return;
    unsigned char iv[16];
    std::memcpy(iv, ivec, 16);
    vnr::store_be32(iv + 12, vnr::load_be32(iv + 12) + static_cast<uint32_t>(wide));
    vnr_aesni_ctr32(in, out, blocks - wide, key, iv);
}

namespace {

// Sixteen blocks through the cipher or the equivalent inverse cipher.
template <bool Dec>
inline void crypt16(__m512i (&s)[kRegs], const AES_KEY *key) {
    const __m512i k0 = round_key(key, 0);
    for (int q = 0; q < kRegs; ++q) s[q] = _mm512_xor_si512(s[q], k0);
    for (int r = 1; r < key->rounds; ++r) {
        const __m512i kr = round_key(key, r);
        for (int q = 0; q < kRegs; ++q) s[q] = Dec ? _mm512_aesdec_epi128(s[q], kr) : _mm512_aesenc_epi128(s[q], kr);
    }
    const __m512i kl = round_key(key, key->rounds);
    for (int q = 0; q < kRegs; ++q)
        s[q] = Dec ? _mm512_aesdeclast_epi128(s[q], kl) : _mm512_aesenclast_epi128(s[q], kl);
}

template <bool Dec>
void ecb16(const unsigned char *&in, unsigned char *&out, size_t &blocks, const AES_KEY *key) {
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m512i s[kRegs];
        for (int q = 0; q < kRegs; ++q) s[q] = _mm512_loadu_si512(in + 64 * q);
        crypt16<Dec>(s, key);
        for (int q = 0; q < kRegs; ++q) _mm512_storeu_si512(out + 64 * q, s[q]);
    }
}

// CBC decryption sixteen blocks at a time: each register of ciphertext
// shifted by one block gives the chaining values (every input block is
// read before any output of its sixteen is written, so in place is safe).
void cbc_decrypt16(const unsigned char *&in, unsigned char *&out, size_t &blocks, const AES_KEY *key,
                   unsigned char ivec[16]) {
    __m512i prev = broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ivec)));
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m512i c[kRegs], s[kRegs];
        for (int q = 0; q < kRegs; ++q) s[q] = c[q] = _mm512_loadu_si512(in + 64 * q);
        crypt16<true>(s, key);
        for (int q = 0; q < kRegs; ++q) {
            // Lanes: the block before each of register q's four.
            const __m512i chain = _mm512_alignr_epi64(c[q], q ? c[q - 1] : prev, 6);
            _mm512_storeu_si512(out + 64 * q, _mm512_xor_si512(s[q], chain));
        }
        prev = c[kRegs - 1];
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ivec), _mm512_extracti32x4_epi32(prev, 3));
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
inline __m512i mul_x16(__m512i t) {
    const __m512i top = _mm512_bsrli_epi128(t, 14);
    return _mm512_xor_si512(_mm512_bslli_epi128(t, 2), _mm512_clmulepi64_epi128(top, _mm512_set1_epi64(0x87), 0x00));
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
        // The tweaks of the first sixteen blocks, four to a register.
        alignas(64) __m128i first[kWide];
        first[0] = _mm_load_si128(reinterpret_cast<const __m128i *>(tweak));
        for (size_t j = 1; j < kWide; ++j) first[j] = mul_x(first[j - 1]);
        __m512i tw[kRegs];
        for (int q = 0; q < kRegs; ++q) tw[q] = _mm512_load_si512(&first[4 * q]);
        VELNOR_wipe(first, sizeof first);
        for (; len >= 16 * kWide + keep; len -= 16 * kWide, in += 16 * kWide, out += 16 * kWide) {
            __m512i s[kRegs];
            for (int q = 0; q < kRegs; ++q) s[q] = _mm512_xor_si512(_mm512_loadu_si512(in + 64 * q), tw[q]);
            crypt16<Dec>(s, key1);
            for (int q = 0; q < kRegs; ++q) {
                _mm512_storeu_si512(out + 64 * q, _mm512_xor_si512(s[q], tw[q]));
                tw[q] = mul_x16(tw[q]);
            }
        }
        _mm_store_si128(reinterpret_cast<__m128i *>(tweak), _mm512_castsi512_si128(tw[0]));
    }
    if (len) vnr_aesni_xts_from(in, out, len, key1, tweak, Dec);
    VELNOR_wipe(tweak, sizeof tweak);
}

// OCB (RFC 7253 4.2, 4.3) sixteen blocks at a time: the offsets made one
// by one from the L table by the number of trailing zeros of the (public)
// block index and gathered four to a register, the checksum summed in a
// register and folded at the end; the last blocks through the AES-NI step.
template <bool Dec>
void ocb(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
         unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    __m128i off = load(offset_i);
    __m512i sum = _mm512_setzero_si512();
    size_t i = start;
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide, i += kWide) {
        __m512i o[kRegs], s[kRegs];
        for (int q = 0; q < kRegs; ++q) {
            __m128i lane[4];
            for (int j = 0; j < 4; ++j) {
                off = _mm_xor_si128(off, load(L[__builtin_ctzll(i + static_cast<size_t>(4 * q + j))]));
                lane[j] = off;
            }
            o[q] = _mm512_inserti32x4(
                _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(lane[0]), lane[1], 1), lane[2], 2),
                lane[3], 3);
            const __m512i p = _mm512_loadu_si512(in + 64 * q);
            if (!Dec) sum = _mm512_xor_si512(sum, p);
            s[q] = _mm512_xor_si512(p, o[q]);
        }
        crypt16<Dec>(s, ks);
        for (int q = 0; q < kRegs; ++q) {
            s[q] = _mm512_xor_si512(s[q], o[q]);
            if (Dec) sum = _mm512_xor_si512(sum, s[q]);
            _mm512_storeu_si512(out + 64 * q, s[q]);
        }
    }
    __m128i c = _mm_xor_si128(load(checksum), _mm512_castsi512_si128(sum));
    c = _mm_xor_si128(c, _mm512_extracti32x4_epi32(sum, 1));
    c = _mm_xor_si128(c, _mm512_extracti32x4_epi32(sum, 2));
    c = _mm_xor_si128(c, _mm512_extracti32x4_epi32(sum, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(checksum), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(offset_i), off);
    if (blocks == 0) return;
    if (Dec)
        vnr_aesni_ocb_decrypt(in, out, blocks, key, i, offset_i, L, checksum);
    else
        vnr_aesni_ocb_encrypt(in, out, blocks, key, i, offset_i, L, checksum);
}

}  // namespace

void vnr_vaes_ocb_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
                          unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]) {
    ocb<false>(in, out, blocks, key, start, offset_i, L, checksum);
}

void vnr_vaes_ocb_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
                          unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]) {
    ocb<true>(in, out, blocks, key, start, offset_i, L, checksum);
}

void vnr_vaes_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                          const AES_KEY *key2, const unsigned char iv[16]) {
    xts<false>(in, out, len, key1, key2, iv);
}

void vnr_vaes_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                          const AES_KEY *key2, const unsigned char iv[16]) {
    xts<true>(in, out, len, key1, key2, iv);
}

void vnr_vaes_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    size_t blocks = len / 16;
    if (enc)
        ecb16<false>(in, out, blocks, ks);
    else
        ecb16<true>(in, out, blocks, ks);
    if (blocks) vnr_aesni_ecb(in, out, 16 * blocks, key, enc);
}

void vnr_vaes_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                  int enc) {
    size_t blocks = len / 16;
    if (!enc && blocks >= kWide) {
        cbc_decrypt16(in, out, blocks, static_cast<const AES_KEY *>(key), ivec);
        len = 16 * blocks + len % 16;
    }
    vnr_aesni_cbc(in, out, len, key, ivec, enc);
}

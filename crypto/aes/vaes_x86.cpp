// AES-CTR, AES-XTS, ECB, CBC decryption and OCB's whole blocks with VAES on
// 512-bit registers (x86-64, built with -mvaes -mvpclmulqdq -mavx512f
// -mavx512bw -mavx512vl): sixteen blocks in flight, four to a register
// (CTR, XTS, ECB and CBC through the steps of vaes_bulk_x86.h).  A run's
// last blocks (fewer than sixteen, and for XTS the blocks of ciphertext
// stealing) go through the AES-NI functions.
//
// Constant time: in the key and data.

#include "vaes_x86.h"

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/mem.h"

using namespace vnr::vaes;
namespace bulk = vnr::vaes_bulk;

void vnr_vaes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                    const unsigned char ivec[16]) {
    bulk::ctr32<Width>(in, out, blocks, key, ivec);
}

namespace {

// Sixteen blocks through the cipher or the equivalent inverse cipher.
template <bool Dec>
inline void crypt16(__m512i (&s)[kRegs], const AES_KEY *key) {
    by_rounds(key, [&](auto nr) { bulk::crypt<Width, Dec, nr>(s, key); });
}

// OCB (RFC 7253 4.2, 4.3) sixteen blocks at a time: the offsets made one
// by one from the L table by the number of trailing zeros of the (public)
// block index and gathered four to a register, the checksum summed in a
// register and folded at the end; the last blocks through the AES-NI step.
// The offsets of a run go in a table of the step's own, cleared before it
// returns: where the compiler keeps them in memory (the sanitized builds,
// whose checks keep the loops over the registers rolled) they would
// otherwise stay in the frame, and where it keeps them in registers the
// clearing is four stores a call.
template <bool Dec>
void ocb(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
         unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    auto next = [&](__m128i &off, size_t at) { return off = _mm_xor_si128(off, load(L[__builtin_ctzll(at)])); };
    __m128i off = load(offset_i);
    __m512i sum = _mm512_setzero_si512();
    size_t i = start;
    __m512i o[kRegs];
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide, i += kWide) {
        __m512i s[kRegs];
        for (int q = 0; q < kRegs; ++q) {
            const size_t at = i + static_cast<size_t>(4 * q);
            __m512i v = _mm512_castsi128_si512(next(off, at));
            v = _mm512_inserti32x4(v, next(off, at + 1), 1);
            v = _mm512_inserti32x4(v, next(off, at + 2), 2);
            o[q] = _mm512_inserti32x4(v, next(off, at + 3), 3);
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
    vnr_clear_vectors(o);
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
    bulk::xts<Width, false>(in, out, len, key1, key2, iv);
}

void vnr_vaes_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                          const AES_KEY *key2, const unsigned char iv[16]) {
    bulk::xts<Width, true>(in, out, len, key1, key2, iv);
}

void vnr_vaes_xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                       const unsigned char tweak[16], int dec) {
    bulk::xts_from<Width>(in, out, len, key1, tweak, dec);
}

void vnr_vaes_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    bulk::ecb<Width>(in, out, len, key, enc);
}

void vnr_vaes_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                  int enc) {
    bulk::cbc<Width>(in, out, len, key, ivec, enc);
}

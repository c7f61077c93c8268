// AES-GCM-SIV's counter mode with VAES and POLYVAL with VPCLMULQDQ on
// 256-bit registers (x86-64, built with -mvaes -mvpclmulqdq -mavx2 -maes
// -mpclmul -mssse3; no AVX-512).  CTR: sixteen blocks in flight, two to a
// register, the counter the first 32-bit lane of each block
// (little-endian, modulo 2^32, RFC 8452 section 4); fewer than sixteen
// left go through the AES-NI row.  POLYVAL: the 256-bit width of the VAES
// rows' shared POLYVAL step (gcm_vaes_bulk_x86.h).
//
// Constant time: in the key and data.

#include "../aes/vaes256_x86.h"
#include "dravik/crypto.h"
#include "gcm_vaes_bulk_x86.h"
#include "internal/gcm.h"
#include "internal/gcm_siv.h"

#include <immintrin.h>

namespace {

constexpr int kRegs = 8;

inline __m256i round_key(const AES_KEY *key, int r) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i *>(reinterpret_cast<const unsigned char *>(key->rd_key) + 16 * r)));
}

}  // namespace

void vnr_gcm_siv_ctr_vaes(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                          const unsigned char ctr[16]) {
    const size_t wide = len / (16 * 2 * kRegs) * (16 * 2 * kRegs);
    if (wide > 0) {
        const int nr = key->rounds;
        __m256i c = _mm256_add_epi32(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ctr))),
                                     _mm256_set_epi32(0, 0, 0, 1, 0, 0, 0, 0));
        const __m256i two = _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 2);
        for (size_t done = 0; done < wide; done += 16 * 2 * kRegs, in += 16 * 2 * kRegs, out += 16 * 2 * kRegs) {
            __m256i s[kRegs];
            const __m256i k0 = round_key(key, 0);
            for (int i = 0; i < kRegs; ++i) {
                s[i] = _mm256_xor_si256(c, k0);
                c = _mm256_add_epi32(c, two);
            }
            for (int r = 1; r < nr; ++r) {
                const __m256i kr = round_key(key, r);
                for (int i = 0; i < kRegs; ++i) s[i] = _mm256_aesenc_epi128(s[i], kr);
            }
            const __m256i kl = round_key(key, nr);
            for (int i = 0; i < kRegs; ++i) {
                s[i] = _mm256_aesenclast_epi128(s[i], kl);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * i),
                                    _mm256_xor_si256(s[i], _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * i))));
            }
        }
        len -= wide;
        if (len == 0) return;
        unsigned char next[16];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(next), _mm256_castsi256_si128(c));
        vnr_gcm_siv_ctr_aesni(in, out, len, key, next);
        return;
    }
    vnr_gcm_siv_ctr_aesni(in, out, len, key, ctr);
}

void vnr_polyval_hash_vpclmul256(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                                 size_t len) {
    vnr::gcm_vaes_bulk::polyval_hash<vnr::vaes256::Width>(acc, Htable, in, len);
}

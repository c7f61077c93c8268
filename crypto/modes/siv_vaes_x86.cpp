// AES-GCM-SIV's counter mode with VAES and POLYVAL with VPCLMULQDQ on
// 256-bit registers (x86-64, built with -mvaes -mvpclmulqdq -mavx2 -maes
// -mpclmul -mssse3; no AVX-512).  CTR: sixteen blocks in flight, two to a
// register, the counter the first 32-bit lane of each block
// (little-endian, modulo 2^32, RFC 8452 section 4); fewer than sixteen
// left go through the AES-NI row.  POLYVAL: sixteen blocks times H^16 ..
// H summed unreduced and reduced once (ghash_x86.h); fewer than sixteen
// through the 128-bit row.
//
// Constant time: in the key and data.

#include "dravik/crypto.h"
#include "ghash_x86.h"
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
    using namespace vnr::ghash_x86;
    size_t blocks = len / 16;
    if (blocks >= 16) {
        // Register q carries blocks 2q and 2q + 1: H^(16 - 2q) and H^(15 - 2q),
        // and for Karatsuba's middle product the sums of their halves; read
        // from memory in the loop (sixteen registers hold the products).
        alignas(32) __m256i h[kRegs], hk[kRegs];
        for (int q = 0; q < kRegs; ++q) {
            h[q] = _mm256_inserti128_si256(_mm256_castsi128_si256(power(Htable, 15 - 2 * q)), power(Htable, 14 - 2 * q), 1);
            hk[q] = _mm256_xor_si256(h[q], _mm256_shuffle_epi32(h[q], 0x4e));
        }
        __m128i x = load(acc);
        for (; blocks >= 16; blocks -= 16, in += 256) {
            __m256i lo = _mm256_setzero_si256(), mid = lo, hi = lo;
            for (int q = 0; q < kRegs; ++q) {
                __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * q));
                if (q == 0) b = _mm256_xor_si256(b, _mm256_zextsi128_si256(x));
                const __m256i hq = _mm256_load_si256(&h[q]);
                lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(b, hq, 0x00));
                hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(b, hq, 0x11));
                const __m256i bk = _mm256_xor_si256(b, _mm256_shuffle_epi32(b, 0x4e));
                mid = _mm256_xor_si256(mid, _mm256_clmulepi64_epi128(bk, _mm256_load_si256(&hk[q]), 0x00));
            }
            // Karatsuba: the middle term less the outer ones.
            mid = _mm256_xor_si256(mid, _mm256_xor_si256(lo, hi));
            auto fold = [](__m256i v) { return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); };
            Acc a;
            a.lo = fold(lo);
            a.mid = fold(mid);
            a.hi = fold(hi);
            x = reduce(a);
        }
        store(acc, x);
        VELNOR_wipe(h, sizeof h);
        VELNOR_wipe(hk, sizeof hk);
    }
    if (blocks) vnr_polyval_hash_clmul(acc, Htable, in, 16 * blocks);
}

// AES-GCM-SIV's counter mode with VAES and POLYVAL with VPCLMULQDQ on
// 256-bit registers (x86-64, built with -mvaes -mvpclmulqdq -mavx2 -maes
// -mpclmul -mssse3; no AVX-512).  CTR: sixteen blocks in flight, two to a
// register, the counter the first 32-bit lane of each block
// (little-endian, modulo 2^32, RFC 8452 section 4); fewer than sixteen
// left go through the AES-NI row.  POLYVAL: sixteen blocks to a
// reduction, three multiplications to a register (Karatsuba), the rest
// through the 128-bit row; the key's powers two to a register.
//
// Constant time: in the key and data.

#include "../aes/vaes256_x86.h"
#include "dravik/crypto.h"
#include "gcm_vaes_bulk_x86.h"
#include "internal/gcm.h"
#include "internal/gcm_siv.h"
#include "internal/mem.h"

#include <immintrin.h>

namespace {

constexpr int kRegs = 8;

inline __m256i round_key(const AES_KEY *key, int r) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i *>(reinterpret_cast<const unsigned char *>(key->rd_key) + 16 * r)));
}

// Two products of the PCLMULQDQ form at once, one to a lane: the
// reduction of ghash_x86.h's reduce on each lane.
inline __m256i mul2(__m256i x, __m256i h) {
    const __m256i mid = _mm256_xor_si256(_mm256_clmulepi64_epi128(x, h, 0x01), _mm256_clmulepi64_epi128(x, h, 0x10));
    __m256i lo = _mm256_xor_si256(_mm256_clmulepi64_epi128(x, h, 0x00), _mm256_bslli_epi128(mid, 8));
    __m256i hi = _mm256_xor_si256(_mm256_clmulepi64_epi128(x, h, 0x11), _mm256_bsrli_epi128(mid, 8));
    __m256i c_lo = _mm256_srli_epi32(lo, 31), c_hi = _mm256_srli_epi32(hi, 31);
    lo = _mm256_slli_epi32(lo, 1);
    hi = _mm256_slli_epi32(hi, 1);
    const __m256i top = _mm256_bsrli_epi128(c_lo, 12);
    lo = _mm256_or_si256(lo, _mm256_bslli_epi128(c_lo, 4));
    hi = _mm256_or_si256(_mm256_or_si256(hi, _mm256_bslli_epi128(c_hi, 4)), top);
    const __m256i poly = _mm256_set_epi64x(0, static_cast<long long>(0xC200000000000000u), 0,
                                           static_cast<long long>(0xC200000000000000u));
    lo = _mm256_xor_si256(_mm256_shuffle_epi32(lo, 0x4E), _mm256_clmulepi64_epi128(lo, poly, 0x00));
    lo = _mm256_xor_si256(_mm256_shuffle_epi32(lo, 0x4E), _mm256_clmulepi64_epi128(lo, poly, 0x00));
    return _mm256_xor_si256(hi, lo);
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
            // At least once (see aesni_x86.h).
            int r = 1;
            do {
                const __m256i kr = round_key(key, r);
                for (int i = 0; i < kRegs; ++i) s[i] = _mm256_aesenc_epi128(s[i], kr);
            } while (++r < nr);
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
    using W = vnr::vaes256::Width;
    size_t blocks = len / 16;
    if (blocks >= W::kWide) {
        // Karatsuba: a register's middle product is (b_lo + b_hi)(h_lo +
        // h_hi) + lo + hi, one multiplication in place of two (three to a
        // register).  The powers in the order a pass reads them and their
        // halves' sums (two registers' to one: register q's in qword
        // q mod 2 of each lane) are made once for the run, into a frame
        // wiped on return; each register's products are added into the
        // sums before the next one's are made (the empty asm), so that few
        // registers are live and none is spilled.
        struct {
            __m256i h[kRegs], k[kRegs / 2];
        } t;
        vnr_wipe_guard wipe(&t, sizeof t);
        for (int q = 0; q < kRegs; ++q) t.h[q] = W::powers(Htable, q);
        for (int j = 0; j < kRegs / 2; ++j) {
            const __m256i a = t.h[2 * j], b = t.h[2 * j + 1];
            t.k[j] = _mm256_unpacklo_epi64(_mm256_xor_si256(a, _mm256_shuffle_epi32(a, 0x4e)),
                                           _mm256_xor_si256(b, _mm256_shuffle_epi32(b, 0x4e)));
        }
        __m128i x = vnr::ghash_x86::load(acc);
        for (; blocks >= W::kWide; blocks -= W::kWide, in += 16 * W::kWide) {
            // The tables are read from the frame every pass (kept from
            // being held in registers, which would spill copies of the
            // powers outside it).
            __asm__("" : : "m"(t) : "memory");
            __m256i lo = _mm256_setzero_si256(), mid = lo, hi = lo;
#pragma GCC unroll 8
            for (int q = 0; q < kRegs; ++q) {
                __m256i b = W::loadu(in + W::kBytes * q);
                if (q == 0) b = _mm256_xor_si256(b, _mm256_zextsi128_si256(x));
                const __m256i bk = _mm256_xor_si256(b, _mm256_shuffle_epi32(b, 0x4e));
                lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(b, t.h[q], 0x00));
                hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(b, t.h[q], 0x11));
                mid = _mm256_xor_si256(mid, q % 2 == 0 ? _mm256_clmulepi64_epi128(bk, t.k[q / 2], 0x00)
                                                       : _mm256_clmulepi64_epi128(bk, t.k[q / 2], 0x10));
                __asm__("" : "+x"(lo), "+x"(mid), "+x"(hi));
            }
            vnr::gcm_vaes_bulk::Acc<W> a;
            a.lo = lo;
            a.hi = hi;
            a.mid = _mm256_xor_si256(mid, _mm256_xor_si256(lo, hi));
            x = vnr::gcm_vaes_bulk::reduce(a);
        }
        vnr::ghash_x86::store(acc, x);
    }
    if (blocks) vnr_polyval_hash_clmul(acc, Htable, in, 16 * blocks);
}

void vnr_polyval_clmul_powers_vpclmul256(GCM128_U128 Htable[16], const uint64_t H[2], size_t have, size_t want) {
    if (want > 16) want = 16;
    if (have < 2) {
        // H and H^2 through the 128-bit row.
        const size_t to = want < 2 ? want : 2;
        vnr_polyval_clmul_powers(Htable, H, have, to);
        have = to;
    }
    // By doubling as the 128-bit row does, two products to a register:
    // H^(have + j) and H^(have + j + 1) from H^have and the pair
    // H^j, H^(j + 1).
    while (have < want) {
        const size_t to = want < 2 * have ? want : 2 * have;
        const __m256i top = _mm256_broadcastsi128_si256(vnr::ghash_x86::load(&Htable[have - 1]));
        size_t i = have;
        // The pair read as the two 16-byte entries it may have been
        // stored as: a 32-byte load across two fresh stores waits until
        // they have retired.
        for (; i + 2 <= to; i += 2)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(&Htable[i]),
                                mul2(top, _mm256_inserti128_si256(
                                              _mm256_castsi128_si256(vnr::ghash_x86::load(&Htable[i - have])),
                                              vnr::ghash_x86::load(&Htable[i - have + 1]), 1)));
        if (i < to)
            vnr::ghash_x86::store(&Htable[i], vnr::ghash_x86::mul(_mm256_castsi256_si128(top),
                                                                  vnr::ghash_x86::load(&Htable[i - have])));
        have = to;
    }
}

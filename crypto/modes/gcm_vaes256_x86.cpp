// GCM's whole blocks with VAES and VPCLMULQDQ on 256-bit registers (x86-64,
// built with -mvaes -mvpclmulqdq -mavx2 -mpclmul -mssse3 and no AVX-512
// flag: the row for processors with VAES but without AVX-512): sixteen
// counter blocks (two to a register) through the AES rounds while the
// GHASH products of sixteen ciphertext blocks by H^16 ... H go between
// them, the two lanes of the sums added and reduced once per sixteen
// blocks (NIST SP 800-38D 6.4 with the aggregated reduction of Gueron and
// Kounavis).  Encryption hashes the sixteen blocks it wrote before,
// decryption the sixteen it is about to decrypt; fewer than sixteen left go
// through the AES-NI step.  The key is an AES-NI schedule.
//
// Constant time: in the key and data.

#include "../aes/vaes256_x86.h"
#include "ghash_x86.h"
#include "internal/aes.h"
#include "internal/endian.h"
#include "internal/gcm.h"

#include <cstring>

using namespace vnr::ghash_x86;
using namespace vnr::vaes256;

namespace {

// The powers for sixteen blocks: register q holds H^(16 - 2q) in its low
// lane and H^(15 - 2q) in its high one, the powers blocks 2q and 2q + 1 of
// sixteen are multiplied by (the table keeps H^1 ... H^16 in order, so a
// load of two neighbours has them the other way round).
struct Powers {
    explicit Powers(const GCM128_U128 Htable[16]) {
        for (int q = 0; q < kRegs; ++q)
            h[q] = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(&Htable[14 - 2 * q])),
                                            0x4e);
    }
    __m256i h[kRegs];
};

struct Acc256 {
    __m256i lo = _mm256_setzero_si256(), mid = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
};

inline void mul_add(Acc256 &a, __m256i x, __m256i h) {
    a.lo = _mm256_xor_si256(a.lo, _mm256_clmulepi64_epi128(x, h, 0x00));
    a.hi = _mm256_xor_si256(a.hi, _mm256_clmulepi64_epi128(x, h, 0x11));
    a.mid = _mm256_xor_si256(a.mid, _mm256_xor_si256(_mm256_clmulepi64_epi128(x, h, 0x01),
                                                     _mm256_clmulepi64_epi128(x, h, 0x10)));
}

inline __m128i fold_lanes(__m256i v) {
    return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Register q of the sixteen blocks at g into the sums (x, the accumulator,
// added to the first block).
inline void hash_reg(Acc256 &a, const unsigned char *g, int q, __m128i x, const Powers &p) {
    __m256i b = reverse_lanes(loadu(g + 32 * q));
    if (q == 0) b = _mm256_xor_si256(b, _mm256_zextsi128_si256(x));
    mul_add(a, b, p.h[q]);
}

inline __m128i reduce(const Acc256 &a) { return reduce(Acc{fold_lanes(a.lo), fold_lanes(a.mid), fold_lanes(a.hi)}); }

template <bool Enc>
void gcm_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                const unsigned char Yi[16], unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    const size_t wide = blocks / kWide * kWide;
    if (wide) {
        const Powers p(Htable);
        __m128i x = reverse(load(Xi));
        __m256i c = first_counters(Yi);
        by_rounds(ks, [&](auto nr) {
            size_t done = 0;
            if (Enc) {
                // Encryption's first sixteen have nothing written before
                // them to hash.
                __m256i s[kRegs];
                start(s, c, ks);
                finish<nr>(s, ks, 1, in, out);
                done = kWide, in += 16 * kWide, out += 16 * kWide;
            }
            for (; done < wide; done += kWide, in += 16 * kWide, out += 16 * kWide) {
                // The sixteen blocks of ciphertext hashed in this pass.
                const unsigned char *g = Enc ? out - 16 * kWide : in;
                __m256i s[kRegs];
                start(s, c, ks);
                // Every round count (10, 12, 14) has the eight rounds that
                // carry the products.
                Acc256 a;
#pragma GCC unroll 8
                for (int r = 1; r <= kRegs; ++r) {
                    aes_round(s, ks, r);
                    hash_reg(a, g, r - 1, x, p);
                }
                x = reduce(a);
                finish<nr>(s, ks, kRegs + 1, in, out);
            }
            if (Enc) {
                Acc256 a;
                for (int q = 0; q < kRegs; ++q) hash_reg(a, out - 16 * kWide, q, x, p);
                x = reduce(a);
            }
        });
        store(Xi, reverse(x));
    }
    if (blocks == wide) return;
    unsigned char y[16];
    std::memcpy(y, Yi, 16);
    vnr::store_be32(y + 12, vnr::load_be32(y + 12) + static_cast<uint32_t>(wide));
    (Enc ? vnr_gcm_bulk_aesni.encrypt : vnr_gcm_bulk_aesni.decrypt)(in, out, blocks - wide, key, y, Xi, Htable);
}

}  // namespace

extern const vnr_gcm_bulk vnr_gcm_bulk_vaes256 = {gcm_blocks<true>, gcm_blocks<false>};

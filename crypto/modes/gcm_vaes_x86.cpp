// GCM's whole blocks with VAES and VPCLMULQDQ on 512-bit registers (x86-64,
// built with -mvaes -mvpclmulqdq -mavx512f -mavx512bw -mpclmul -mssse3):
// sixteen counter blocks (four to a register) through the AES rounds while
// the GHASH products of sixteen ciphertext blocks by H^16 ... H go between
// them, the four lanes of the sums added and reduced once per sixteen
// blocks.  Encryption hashes the sixteen blocks it wrote before,
// decryption the sixteen it is about to decrypt; fewer than sixteen left
// go through the AES-NI step.  The key is an AES-NI schedule.  POLYVAL
// (AES-GCM-SIV) sixteen blocks at a time likewise.
//
// Constant time: in the key and data.

#include "../aes/vaes_x86.h"
#include "ghash_x86.h"
#include "internal/aes.h"
#include "internal/endian.h"
#include "internal/gcm.h"

#include <cstring>

using namespace vnr::ghash_x86;
using namespace vnr::vaes;

namespace {

inline __m128i fold_lanes(__m512i v) {
    const __m256i h = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

// The powers for sixteen blocks: register q lane j holds H^(16 - 4q - j),
// the power block 4q + j of sixteen is multiplied by.
struct Powers {
    explicit Powers(const GCM128_U128 Htable[16]) {
        for (int q = 0; q < kRegs; ++q) {
            __m512i v = _mm512_castsi128_si512(power(Htable, 15 - 4 * q));
            v = _mm512_inserti32x4(v, power(Htable, 14 - 4 * q), 1);
            v = _mm512_inserti32x4(v, power(Htable, 13 - 4 * q), 2);
            h[q] = _mm512_inserti32x4(v, power(Htable, 12 - 4 * q), 3);
        }
    }
    __m512i h[kRegs];
};

struct Acc512 {
    __m512i lo = _mm512_setzero_si512(), mid = _mm512_setzero_si512(), hi = _mm512_setzero_si512();
};

inline void mul_add(Acc512 &a, __m512i x, __m512i h) {
    a.lo = _mm512_xor_si512(a.lo, _mm512_clmulepi64_epi128(x, h, 0x00));
    a.hi = _mm512_xor_si512(a.hi, _mm512_clmulepi64_epi128(x, h, 0x11));
    a.mid = _mm512_xor_si512(a.mid, _mm512_xor_si512(_mm512_clmulepi64_epi128(x, h, 0x01),
                                                     _mm512_clmulepi64_epi128(x, h, 0x10)));
}

template <bool Enc>
void gcm_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                const unsigned char Yi[16], unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    const size_t wide = blocks / kWide * kWide;
    if (wide) {
        const Powers p(Htable);
        __m128i x = reverse(load(Xi));
        __m512i c = first_counters(Yi);
        const unsigned char *pending = nullptr;  // ciphertext written, not yet hashed
        for (size_t done = 0; done < wide; done += kWide, in += 16 * kWide, out += 16 * kWide) {
            const unsigned char *g = Enc ? pending : in;
            __m512i s[kRegs];
            start(s, c, ks);
            Acc512 a;
            for (int r = 1; r <= kRegs; ++r) {
                aes_round(s, ks, r);
                if (g) {
                    const int q = r - 1;
                    __m512i b = reverse_lanes(_mm512_loadu_si512(g + 64 * q));
                    if (q == 0) b = _mm512_xor_si512(b, _mm512_zextsi128_si512(x));
                    mul_add(a, b, p.h[q]);
                }
            }
            if (g) x = reduce({fold_lanes(a.lo), fold_lanes(a.mid), fold_lanes(a.hi)});
            finish(s, ks, kRegs + 1, in, out);
            if (Enc) pending = out;
        }
        if (pending) x = hash_blocks(x, Htable, pending, kWide);
        store(Xi, reverse(x));
    }
    if (blocks == wide) return;
    unsigned char y[16];
    std::memcpy(y, Yi, 16);
    vnr::store_be32(y + 12, vnr::load_be32(y + 12) + static_cast<uint32_t>(wide));
    (Enc ? vnr_gcm_bulk_aesni.encrypt : vnr_gcm_bulk_aesni.decrypt)(in, out, blocks - wide, key, y, Xi, Htable);
}

}  // namespace

extern const vnr_gcm_bulk vnr_gcm_bulk_vaes = {gcm_blocks<true>, gcm_blocks<false>};

// POLYVAL sixteen blocks to a reduction, the blocks and the accumulator as
// POLYVAL has them (see vnr_polyval_hash_clmul, which takes the rest).
extern "C" void vnr_polyval_hash_vpclmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                                         size_t len) {
    size_t blocks = len / 16;
    if (blocks >= kWide) {
        const Powers p(Htable);
        __m128i x = load(acc);
        for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide) {
            Acc512 a;
            for (int q = 0; q < kRegs; ++q) {
                __m512i b = _mm512_loadu_si512(in + 64 * q);
                if (q == 0) b = _mm512_xor_si512(b, _mm512_zextsi128_si512(x));
                mul_add(a, b, p.h[q]);
            }
            x = reduce({fold_lanes(a.lo), fold_lanes(a.mid), fold_lanes(a.hi)});
        }
        store(acc, x);
    }
    if (blocks) vnr_polyval_hash_clmul(acc, Htable, in, 16 * blocks);
}

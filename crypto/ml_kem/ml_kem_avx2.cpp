// The AVX2 row of the ML-KEM kernels (FIPS 203 sections 4.2 and 4.3),
// sixteen coefficients to a register.
//
// Inside a kernel the coefficients are signed 16-bit representatives,
// multiplied in Montgomery form (R = 2^16): montmul(a, b) = a b R^-1 mod q,
// with |result| < q for the inputs met here, and the constants stored as
// c R mod q (centred) beside c R q^-1 mod 2^16.  Every kernel takes values
// in [0, q) and reduces its results back into [0, q) before it stores them,
// so the row gives the portable row's bytes.
//
// The NTT's layers of distance 128 to 16 pair whole registers; the layers
// of distance 8, 4 and 2 pair lanes of two registers (32 coefficients),
// brought together by a 128-bit, 64-bit or 32-bit interleave and put back
// after the butterflies; the roots of those layers are per-lane vectors,
// made at compile time from the same interleave.
//
// Constant time in the coefficients and the PRF bytes (no branch or index
// on them); SampleNTT's rejection branches on and indexes by its public
// SHAKE-128 output, as the portable row does.

#include "ml_kem_avx2.h"

#include "ml_kem_poly.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace vnr::mlkem::avx2 {
namespace {

constexpr int32_t kQi = 3329;
constexpr int16_t kQinv = -3327;   // q^-1 mod 2^16
constexpr int32_t kRmodQ = 2285;   // 2^16 mod q
constexpr int16_t kBarrettV = 20159;  // round(2^26 / q)

constexpr int16_t centred(int32_t x) {
    x %= kQi;
    if (x < 0) x += kQi;
    return static_cast<int16_t>(x > kQi / 2 ? x - kQi : x);
}
// c R mod q, centred.
constexpr int16_t mont(uint32_t c) { return centred(static_cast<int32_t>(c % kQi * kRmodQ % kQi)); }
// Its low half times q^-1, for montmul's first product.
constexpr int16_t mont_qinv(uint32_t c) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(mont(c))) *
                                                      static_cast<uint16_t>(kQinv)));
}

// The coefficient (within a 32-coefficient block) in lane l of the first
// register of the pair at distance len (8, 4 or 2); its partner is len on.
constexpr unsigned pair_lane(unsigned len, unsigned l) {
    const unsigned h = l / 8, w = l % 8;
    if (len == 8) return l < 8 ? l : 16 + (l - 8);
    if (len == 4) return w < 4 ? 8 * h + w : 16 + 8 * h + (w - 4);
    const unsigned e = w / 2;  // len 2: 32-bit elements a0 a2 b0 b2 of each half
    return (e < 2 ? 0 : 16) + 8 * h + (e % 2) * 4 + (w % 2);
}

struct lane_roots {
    // [layer: distance 8, 4, 2][block][lane]: the root and its q^-1 product.
    alignas(32) int16_t fwd[3][8][16];
    alignas(32) int16_t fwd_q[3][8][16];
    alignas(32) int16_t inv[3][8][16];
    alignas(32) int16_t inv_q[3][8][16];
    // The whole-register layers (distance 128 ... 16, then 16 ... 128).
    int16_t fwd_reg[15], fwd_reg_q[15], inv_reg[15], inv_reg_q[15];
    // gamma_i R in the odd lane of pair i, 0 in the even lane.
    alignas(32) int16_t gamma[256];
    alignas(32) int16_t gamma_q[256];
};

constexpr lane_roots make_roots() {
    lane_roots r{};
    constexpr unsigned lens[3] = {8, 4, 2};
    for (unsigned li = 0; li < 3; ++li) {
        const unsigned len = lens[li];
        for (unsigned b = 0; b < 8; ++b)
            for (unsigned l = 0; l < 16; ++l) {
                const unsigned c = 32 * b + pair_lane(len, l);
                const uint32_t z = kTables.zetas[128 / len + c / (2 * len)];
                const uint32_t iz = kTables.izetas[128 - 256 / len + 1 + c / (2 * len)];
                r.fwd[li][b][l] = mont(z);
                r.fwd_q[li][b][l] = mont_qinv(z);
                r.inv[li][b][l] = mont(iz);
                r.inv_q[li][b][l] = mont_qinv(iz);
            }
    }
    for (unsigned i = 0; i < 15; ++i) {
        r.fwd_reg[i] = mont(kTables.zetas[1 + i]);
        r.fwd_reg_q[i] = mont_qinv(kTables.zetas[1 + i]);
        // Inverse layers of distance 16 ... 128 use izetas[113 ... 127].
        r.inv_reg[i] = mont(kTables.izetas[113 + i]);
        r.inv_reg_q[i] = mont_qinv(kTables.izetas[113 + i]);
    }
    for (unsigned i = 0; i < 128; ++i) {
        r.gamma[2 * i + 1] = mont(kTables.gammas[i]);
        r.gamma_q[2 * i + 1] = mont_qinv(kTables.gammas[i]);
    }
    return r;
}

constexpr lane_roots kRoots = make_roots();

// Left-packing shuffles of SampleNTT: for each mask of eight accepted
// 16-bit lanes, the byte order that moves them to the front.
struct pack_table {
    alignas(16) uint8_t idx[256][16];
    uint8_t count[256];
};

constexpr pack_table make_pack() {
    pack_table t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i)
            if ((m >> i) & 1) {
                t.idx[m][2 * n] = static_cast<uint8_t>(2 * i);
                t.idx[m][2 * n + 1] = static_cast<uint8_t>(2 * i + 1);
                ++n;
            }
        for (unsigned j = 2 * n; j < 16; ++j) t.idx[m][j] = 0x80;
        t.count[m] = static_cast<uint8_t>(n);
    }
    return t;
}

constexpr pack_table kPack = make_pack();

inline __m256i vq() { return _mm256_set1_epi16(static_cast<int16_t>(kQi)); }

inline __m256i load(const uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void store(uint16_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
inline __m256i load_a(const int16_t *p) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(p)); }

// a c R^-1 for a constant c given as (c R, c R q^-1).
inline __m256i montmul_c(__m256i a, __m256i c, __m256i cq) {
    const __m256i t = _mm256_mulhi_epi16(_mm256_mullo_epi16(a, cq), vq());
    return _mm256_sub_epi16(_mm256_mulhi_epi16(a, c), t);
}

// a b R^-1 for two variables.
inline __m256i montmul(__m256i a, __m256i b) {
    const __m256i lo = _mm256_mullo_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(kQinv));
    return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b), _mm256_mulhi_epi16(lo, vq()));
}

// A representative of a in about (-q/2, q/2] (Barrett, round(a / q)).
inline __m256i barrett(__m256i a) {
    __m256i t = _mm256_mulhi_epi16(a, _mm256_set1_epi16(kBarrettV));
    t = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(512)), 10);
    return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, vq()));
}

// a mod q in [0, q), for any signed 16-bit a.
inline __m256i canonical(__m256i a) {
    a = barrett(a);
    a = _mm256_add_epi16(a, _mm256_and_si256(_mm256_srai_epi16(a, 15), vq()));
    const __m256i s = _mm256_sub_epi16(a, vq());
    return _mm256_add_epi16(s, _mm256_and_si256(_mm256_srai_epi16(s, 15), vq()));
}

// Cooley-Tukey: (x, y) -> (x + z y, x - z y).
inline void ct_bfly(__m256i &x, __m256i &y, __m256i z, __m256i zq) {
    const __m256i t = montmul_c(y, z, zq);
    y = _mm256_sub_epi16(x, t);
    x = _mm256_add_epi16(x, t);
}

// Gentleman-Sande: (x, y) -> (x + y, z (x - y)), the sum reduced.
inline void gs_bfly(__m256i &x, __m256i &y, __m256i z, __m256i zq) {
    const __m256i d = _mm256_sub_epi16(x, y);
    x = barrett(_mm256_add_epi16(x, y));
    y = montmul_c(d, z, zq);
}

// The pairings of two registers a, b (32 coefficients) at distance 8, 4
// and 2, and their inverses.
inline void split8(__m256i a, __m256i b, __m256i &x, __m256i &y) {
    x = _mm256_permute2x128_si256(a, b, 0x20);
    y = _mm256_permute2x128_si256(a, b, 0x31);
}
inline void split4(__m256i a, __m256i b, __m256i &x, __m256i &y) {
    x = _mm256_unpacklo_epi64(a, b);
    y = _mm256_unpackhi_epi64(a, b);
}
inline void split2(__m256i a, __m256i b, __m256i &x, __m256i &y) {
    a = _mm256_shuffle_epi32(a, 0xD8);
    b = _mm256_shuffle_epi32(b, 0xD8);
    x = _mm256_unpacklo_epi64(a, b);
    y = _mm256_unpackhi_epi64(a, b);
}
inline void join2(__m256i x, __m256i y, __m256i &a, __m256i &b) {
    a = _mm256_unpacklo_epi32(x, y);
    b = _mm256_unpackhi_epi32(x, y);
}

template <typename Bfly>
inline void lane_layer(__m256i &a, __m256i &b, unsigned li, unsigned blk, const int16_t (*z)[8][16],
                       const int16_t (*zq)[8][16], Bfly bfly) {
    __m256i x, y;
    const __m256i zv = load_a(z[li][blk]), zqv = load_a(zq[li][blk]);
    if (li == 0) {
        split8(a, b, x, y);
        bfly(x, y, zv, zqv);
        split8(x, y, a, b);  // the 128-bit interleave is its own inverse
    } else if (li == 1) {
        split4(a, b, x, y);
        bfly(x, y, zv, zqv);
        split4(x, y, a, b);  // so is the 64-bit one
    } else {
        split2(a, b, x, y);
        bfly(x, y, zv, zqv);
        join2(x, y, a, b);
    }
}

// A layer of whole-register butterflies at distance L registers (16 L
// coefficients), one root per block read from z, zq at *zi on.
template <typename Bfly>
inline void register_layer(uint16_t *f, unsigned L, const int16_t *z, const int16_t *zq, unsigned &zi, Bfly bfly) {
    for (unsigned b = 0; b < 16; b += 2 * L, ++zi) {
        const __m256i zv = _mm256_set1_epi16(z[zi]), zqv = _mm256_set1_epi16(zq[zi]);
        for (unsigned j = b; j < b + L; ++j) {
            __m256i x = load(f + 16 * j), y = load(f + 16 * (j + L));
            bfly(x, y, zv, zqv);
            store(f + 16 * j, x);
            store(f + 16 * (j + L), y);
        }
    }
}

}  // namespace

// Both transforms work in place, a pair of registers at a time, so that
// no copy of the (possibly secret) coefficients is left on the stack.
void ntt(uint16_t *f) {
    unsigned zi = 0;
    for (unsigned L = 8; L >= 1; L >>= 1) register_layer(f, L, kRoots.fwd_reg, kRoots.fwd_reg_q, zi, ct_bfly);
    // Seven layers of growth by less than q each from [0, q): below 2^15.
    for (unsigned blk = 0; blk < 8; ++blk) {
        __m256i a = load(f + 32 * blk), b = load(f + 32 * blk + 16);
        for (unsigned li = 0; li < 3; ++li) lane_layer(a, b, li, blk, kRoots.fwd, kRoots.fwd_q, ct_bfly);
        store(f + 32 * blk, canonical(a));
        store(f + 32 * blk + 16, canonical(b));
    }
}

void inverse_ntt(uint16_t *f) {
    for (unsigned blk = 0; blk < 8; ++blk) {
        __m256i a = load(f + 32 * blk), b = load(f + 32 * blk + 16);
        for (unsigned li = 3; li-- > 0;) lane_layer(a, b, li, blk, kRoots.inv, kRoots.inv_q, gs_bfly);
        store(f + 32 * blk, a);
        store(f + 32 * blk + 16, b);
    }
    unsigned zi = 0;
    for (unsigned L = 1; L <= 8; L <<= 1) register_layer(f, L, kRoots.inv_reg, kRoots.inv_reg_q, zi, gs_bfly);
    const __m256i n = _mm256_set1_epi16(mont(kNInv)), nq = _mm256_set1_epi16(mont_qinv(kNInv));
    for (unsigned i = 0; i < 16; ++i) store(f + 16 * i, canonical(montmul_c(load(f + 16 * i), n, nq)));
}

void inner_product(uint16_t *c, const uint16_t *a, size_t a_stride, const uint16_t *b, int k) {
    // Each term is below 2 q in magnitude (a R^-1-scaled product pair), k
    // of them below 2^15; the sum times R undoes the scaling.
    const __m256i r2 = _mm256_set1_epi16(mont(kRmodQ)), r2q = _mm256_set1_epi16(mont_qinv(kRmodQ));
    for (unsigned v = 0; v < 16; ++v) {
        const __m256i g = load_a(kRoots.gamma + 16 * v), gq = load_a(kRoots.gamma_q + 16 * v);
        __m256i acc = _mm256_setzero_si256();
        for (int j = 0; j < k; ++j) {
            const __m256i x = load(a + static_cast<size_t>(j) * a_stride + 16 * v);
            const __m256i y = load(b + static_cast<size_t>(j) * ML_KEM_N + 16 * v);
            const __m256i ys = _mm256_or_si256(_mm256_slli_epi32(y, 16), _mm256_srli_epi32(y, 16));
            const __m256i p = montmul(x, y);          // even lanes a0 b0, odd a1 b1
            const __m256i pg = montmul_c(p, g, gq);   // odd lanes a1 b1 gamma
            const __m256i m = montmul(x, ys);         // even lanes a0 b1, odd a1 b0
            const __m256i even = _mm256_add_epi16(p, _mm256_srli_epi32(pg, 16));
            const __m256i odd = _mm256_add_epi16(m, _mm256_slli_epi32(m, 16));
            acc = _mm256_add_epi16(acc, _mm256_blend_epi16(even, odd, 0xAA));
        }
        store(c + 16 * v, canonical(montmul_c(acc, r2, r2q)));
    }
}

namespace {

// Signed coefficients (|v| < q) into [0, q).
inline __m256i from_signed16(__m256i v) { return _mm256_add_epi16(v, _mm256_and_si256(_mm256_srai_epi16(v, 15), vq())); }

}  // namespace

void cbd2(uint16_t *f, const uint8_t *bytes) {
    const __m128i m55 = _mm_set1_epi8(0x55), m3 = _mm_set1_epi8(3);
    for (unsigned i = 0; i < 8; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * i));
        const __m128i s = _mm_add_epi8(_mm_and_si128(x, m55), _mm_and_si128(_mm_srli_epi16(x, 1), m55));
        // Per byte: s & 3 - (s >> 2) & 3, then (s >> 4) & 3 - (s >> 6) & 3.
        const __m128i d0 = _mm_sub_epi8(_mm_and_si128(s, m3), _mm_and_si128(_mm_srli_epi16(s, 2), m3));
        const __m128i d1 =
            _mm_sub_epi8(_mm_and_si128(_mm_srli_epi16(s, 4), m3), _mm_and_si128(_mm_srli_epi16(s, 6), m3));
        const __m128i lo = _mm_unpacklo_epi8(d0, d1), hi = _mm_unpackhi_epi8(d0, d1);
        store(f + 32 * i, from_signed16(_mm256_cvtepi8_epi16(lo)));
        store(f + 32 * i + 16, from_signed16(_mm256_cvtepi8_epi16(hi)));
    }
}

void cbd3(uint16_t *f, const uint8_t *bytes) {
    // Each 128-bit half takes four 24-bit groups, one to a 32-bit lane.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                                            4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i m249 = _mm256_set1_epi32(0x249249), m7 = _mm256_set1_epi32(7), low = _mm256_set1_epi32(0xFFFF);
    for (unsigned i = 0; i < 8; ++i) {
        const uint8_t *p = bytes + 24 * i;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // The last half reads the buffer's final 16 bytes and drops the first four.
        const __m128i hi = i < 7 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12))
                                 : _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)), 4);
        __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        x = _mm256_shuffle_epi8(x, spread);
        const __m256i s = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_and_si256(x, m249), _mm256_and_si256(_mm256_srli_epi32(x, 1), m249)),
            _mm256_and_si256(_mm256_srli_epi32(x, 2), m249));
        __m256i d[4];
        for (unsigned j = 0; j < 4; ++j) {
            const __m256i a = _mm256_and_si256(_mm256_srli_epi32(s, static_cast<int>(6 * j)), m7);
            const __m256i b = _mm256_and_si256(_mm256_srli_epi32(s, static_cast<int>(6 * j + 3)), m7);
            d[j] = _mm256_sub_epi32(a, b);
        }
        const __m256i t01 = _mm256_or_si256(_mm256_and_si256(d[0], low), _mm256_slli_epi32(d[1], 16));
        const __m256i t23 = _mm256_or_si256(_mm256_and_si256(d[2], low), _mm256_slli_epi32(d[3], 16));
        const __m256i g0 = _mm256_unpacklo_epi32(t01, t23), g1 = _mm256_unpackhi_epi32(t01, t23);
        store(f + 32 * i, from_signed16(_mm256_permute2x128_si256(g0, g1, 0x20)));
        store(f + 32 * i + 16, from_signed16(_mm256_permute2x128_si256(g0, g1, 0x31)));
    }
}

void compress(uint16_t *f, int d) {
    // round(2^d x / q) = floor((2^(d+1) x + q) / 2q); the numerator is below
    // 2^24 for d <= 11, where floor(n M / 2^37), M = ceil(2^37 / 2q), is
    // exact (its error n / 2^37 < 2^-13 stays below 1 / 2q).
    constexpr uint64_t kM = ((uint64_t{1} << 37) + 2 * kQi - 1) / (2 * kQi);
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(kM));
    const __m256i qv = _mm256_set1_epi32(kQi), keep = _mm256_set1_epi16(static_cast<int16_t>((1u << d) - 1));
    const __m128i sh = _mm_cvtsi32_si128(d + 1);
    auto quot = [&](__m256i x32) {
        const __m256i n = _mm256_add_epi32(_mm256_sll_epi32(x32, sh), qv);
        const __m256i ev = _mm256_srli_epi64(_mm256_mul_epu32(n, m), 37);
        const __m256i od = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), m), 37);
        return _mm256_or_si256(ev, _mm256_slli_epi64(od, 32));
    };
    for (unsigned i = 0; i < 16; ++i) {
        const __m256i x = load(f + 16 * i);
        const __m256i a = quot(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(x)));
        const __m256i b = quot(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1)));
        // packus works within halves: put the quarters back in order.
        const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        store(f + 16 * i, _mm256_and_si256(r, keep));
    }
}

void decompress(uint16_t *f, int d) {
    // (q y + 2^(d-1)) >> d, q y < 2^23, in 32-bit lanes.
    const __m256i qv = _mm256_set1_epi32(kQi), half = _mm256_set1_epi32(1 << (d - 1));
    const __m128i sh = _mm_cvtsi32_si128(d);
    auto scale = [&](__m128i y) {
        const __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvtepu16_epi32(y), qv), half);
        return _mm256_srl_epi32(p, sh);
    };
    for (unsigned i = 0; i < 16; ++i) {
        const __m256i y = load(f + 16 * i);
        const __m256i a = scale(_mm256_castsi256_si128(y)), b = scale(_mm256_extracti128_si256(y, 1));
        store(f + 16 * i, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
    }
}

unsigned sample_ntt_block(uint16_t *f, unsigned count, const uint8_t *b, size_t len) {
    // Eight 12-bit candidates from 12 bytes: lane 2i takes bytes 3i, 3i + 1
    // (low 12 bits), lane 2i + 1 bytes 3i + 1, 3i + 2 (high 12 bits).
    const __m128i spread = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i m12 = _mm_set1_epi16(0x0FFF), q = _mm_set1_epi16(static_cast<int16_t>(kQi));
    size_t i = 0;
    for (; i + 16 <= len && count + 8 <= ML_KEM_N; i += 12) {
        __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)), spread);
        x = _mm_blend_epi16(_mm_and_si128(x, m12), _mm_srli_epi16(x, 4), 0xAA);
        const __m128i ok = _mm_cmpgt_epi16(q, x);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ok, _mm_setzero_si128())));
        const __m128i idx = _mm_load_si128(reinterpret_cast<const __m128i *>(kPack.idx[mask]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(f + count), _mm_shuffle_epi8(x, idx));
        count += kPack.count[mask];
    }
    for (; i + 3 <= len && count < ML_KEM_N; i += 3) {
        const uint32_t d1 = b[i] | ((static_cast<uint32_t>(b[i + 1]) & 15) << 8);
        const uint32_t d2 = (b[i + 1] >> 4) | (static_cast<uint32_t>(b[i + 2]) << 4);
        if (d1 < kQ) f[count++] = static_cast<uint16_t>(d1);
        if (d2 < kQ && count < ML_KEM_N) f[count++] = static_cast<uint16_t>(d2);
    }
    return count;
}

}  // namespace vnr::mlkem::avx2

// ML-DSA polynomial kernels in AVX2 registers, eight coefficients at a time
// (FIPS 204 section 7.5 and Appendix B): the NTT and its inverse, the
// coefficient-wise Montgomery products and their sums over a row of A, the
// decompositions (Power2Round, HighBits, LowBits, MakeHint, UseHint), the
// infinity norms, RejNTTPoly's and RejBoundedPoly's parses and
// ExpandMask's unpacking.  Every kernel takes and returns fully reduced
// residues in [0, q), as the portable kernels do, so that every result is
// the portable one to the byte: the same Montgomery reduction (R = 2^32) in
// 64-bit lanes, the conditional subtraction as an unsigned minimum (the
// inverse NTT alone lets its values grow inside, reduced by its scaling).  The last three levels of each transform run on eight
// groups of eight coefficients transposed, so that each butterfly pairs
// whole registers.
// Constant time: no branch or index on a coefficient; the parses' compaction
// indexes its table by the acceptance mask, the decisions the portable
// parses take per candidate (on A's public bytes, and on the discarded
// nibbles of s1 and s2).
#include "internal/avx2_transpose.h"
#include "internal/ml_dsa.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace {

using vec = __m256i;

constexpr uint32_t kQ = kMlDsaQ;
constexpr uint32_t kQinvNeg = 4236238847u;  // -q^-1 mod 2^32
constexpr uint32_t kGamma2Wide = (kQ - 1) / 32;
constexpr std::array<uint32_t, 256> kZetas = vnr_ml_dsa_make_zetas();

// The zetas of the last three forward levels (len 4, 2, 1) for each block
// of 64 coefficients, lane i serving group i of the block: len 4 one
// vector, len 2 two (first and second pair), len 1 four.  The inverse's in
// the same layout, negated, in the order the inverse takes them.
struct tail_zetas {
    std::array<uint32_t, 4 * 56> fwd;
    std::array<uint32_t, 4 * 56> inv;
};

constexpr tail_zetas make_tail_zetas() {
    tail_zetas t{};
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t g = 8 * c + i;  // the group of eight coefficients
            uint32_t *f = &t.fwd[56 * c], *v = &t.inv[56 * c];
            f[i] = kZetas[32 + g];
            v[i] = kQ - kZetas[63 - g];
            for (uint32_t h = 0; h < 2; ++h) {
                f[8 + 8 * h + i] = kZetas[64 + 2 * g + h];
                v[8 + 8 * h + i] = kQ - kZetas[127 - 2 * g - h];
            }
            for (uint32_t r = 0; r < 4; ++r) {
                f[24 + 8 * r + i] = kZetas[128 + 4 * g + r];
                v[24 + 8 * r + i] = kQ - kZetas[255 - 4 * g - r];
            }
        }
    }
    return t;
}
constexpr tail_zetas kTail = make_tail_zetas();

// For each acceptance mask of eight candidates, the accepted lanes'
// indices packed low (RejNTTPoly's compaction).
constexpr std::array<uint64_t, 256> make_pack() {
    std::array<uint64_t, 256> t{};
    for (uint32_t m = 0; m < 256; ++m) {
        uint64_t v = 0;
        int o = 0;
        for (uint32_t i = 0; i < 8; ++i)
            if ((m >> i) & 1u) v |= static_cast<uint64_t>(i) << (8 * o++);
        t[m] = v;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kPack = make_pack();

inline vec load(const uint32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const vec *>(p)); }
inline void store(uint32_t *p, vec v) { _mm256_storeu_si256(reinterpret_cast<vec *>(p), v); }

struct consts {
    vec q = _mm256_set1_epi32(static_cast<int>(kQ));
    vec qinv = _mm256_set1_epi32(static_cast<int>(kQinvNeg));
};

// x - q when x >= q, for x < 2q: the unsigned minimum of x and x - q.
inline vec reduce_once(vec x, const consts &k) { return _mm256_min_epu32(x, _mm256_sub_epi32(x, k.q)); }
inline vec add(vec a, vec b, const consts &k) { return reduce_once(_mm256_add_epi32(a, b), k); }
inline vec sub(vec a, vec b, const consts &k) {
    return reduce_once(_mm256_add_epi32(_mm256_sub_epi32(a, b), k.q), k);
}

// a * b * 2^-32 mod q in [0, 2q), for any 32-bit a and b < q (a * b below
// q * 2^32): the portable kernels' reduction, the even lanes and the odd
// lanes in 64-bit halves.
inline vec mont_lazy(vec a, vec b, const consts &k) {
    vec pe = _mm256_mul_epu32(a, b);
    vec po = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    vec te = _mm256_mul_epu32(_mm256_mul_epu32(pe, k.qinv), k.q);
    vec to = _mm256_mul_epu32(_mm256_mul_epu32(po, k.qinv), k.q);
    vec re = _mm256_srli_epi64(_mm256_add_epi64(pe, te), 32);
    vec ro = _mm256_add_epi64(po, to);
    return _mm256_blend_epi32(re, ro, 0xAA);
}

// The same, fully reduced.
inline vec mont(vec a, vec b, const consts &k) { return reduce_once(mont_lazy(a, b, k), k); }

// 8x8 transpose of 32-bit words.
inline void transpose(vec (&v)[8]) { vnr::avx2::transpose_8x8_u32(v); }

inline void fwd_butterfly(vec &x, vec &y, vec z, const consts &k) {
    vec t = mont(y, z, k);
    y = sub(x, t, k);
    x = add(x, t, k);
}

// The inverse's butterfly without reductions: with both inputs below
// bound = 2^(level-1) * q, x + y stays below 2^level * q, x - y + bound is
// not negative, and the product is below 2q; after the eighth level
// (2^8 * q < 2^32) the scaling's reduction brings every value into [0, q).
inline void inv_butterfly(vec &x, vec &y, vec z, vec bound, const consts &k) {
    vec s = _mm256_add_epi32(x, y);
    y = mont_lazy(_mm256_add_epi32(_mm256_sub_epi32(x, y), bound), z, k);
    x = s;
}

inline vec level_bound(int level) { return _mm256_set1_epi32(static_cast<int>(kQ << (level - 1))); }

// The largest lane.
inline uint32_t hmax(vec v) {
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
}

// HighBits of eight residues (FIPS 204 Algorithm 37 by the portable
// kernel's multiply-and-shift).
inline vec high_bits(vec r, bool wide) {
    vec c = _mm256_srli_epi32(_mm256_add_epi32(r, _mm256_set1_epi32(127)), 7);
    if (wide) {
        vec t = _mm256_add_epi32(_mm256_mullo_epi32(c, _mm256_set1_epi32(1025)), _mm256_set1_epi32(1 << 21));
        return _mm256_and_si256(_mm256_srli_epi32(t, 22), _mm256_set1_epi32(15));
    }
    vec t = _mm256_add_epi32(_mm256_mullo_epi32(c, _mm256_set1_epi32(11275)), _mm256_set1_epi32(1 << 23));
    t = _mm256_srli_epi32(t, 24);
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(t, _mm256_set1_epi32(43)), t);  // 44 wraps to 0
}

// LowBits from r and its HighBits r1, signed in (-gamma2, gamma2].
inline vec low_bits(vec r, vec r1, uint32_t gamma2, const consts &k) {
    vec r0 = _mm256_sub_epi32(r, _mm256_mullo_epi32(r1, _mm256_set1_epi32(static_cast<int>(2 * gamma2))));
    vec over = _mm256_cmpgt_epi32(r0, _mm256_set1_epi32(4190208));  // r0 > (q-1)/2
    return _mm256_sub_epi32(r0, _mm256_and_si256(over, k.q));
}

}  // namespace

void vnr_ml_dsa_avx2_ntt(ML_DSA_POLY *p) {
    const consts k;
    uint32_t *a = p->coeff;
    for (int len = 128, nb = 1; len >= 8; len >>= 1, nb <<= 1) {
        for (int b = 0; b < nb; ++b) {
            const vec z = _mm256_set1_epi32(static_cast<int>(kZetas[static_cast<size_t>(nb + b)]));
            for (int j = 2 * len * b; j < 2 * len * b + len; j += 8) {
                vec x = load(a + j), y = load(a + j + len);
                fwd_butterfly(x, y, z, k);
                store(a + j, x);
                store(a + j + len, y);
            }
        }
    }
    for (int c = 0; c < 4; ++c) {
        vec v[8];
        for (int i = 0; i < 8; ++i) v[i] = load(a + 64 * c + 8 * i);
        transpose(v);
        const uint32_t *z = &kTail.fwd[56 * static_cast<size_t>(c)];
        for (int i = 0; i < 4; ++i) fwd_butterfly(v[i], v[i + 4], load(z), k);
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 2; ++i) fwd_butterfly(v[4 * h + i], v[4 * h + i + 2], load(z + 8 + 8 * h), k);
        for (int r = 0; r < 4; ++r) fwd_butterfly(v[2 * r], v[2 * r + 1], load(z + 24 + 8 * r), k);
        transpose(v);
        for (int i = 0; i < 8; ++i) store(a + 64 * c + 8 * i, v[i]);
    }
}

void vnr_ml_dsa_avx2_ntt_inverse(ML_DSA_POLY *p) {
    const consts k;
    uint32_t *a = p->coeff;
    for (int c = 0; c < 4; ++c) {
        vec v[8];
        for (int i = 0; i < 8; ++i) v[i] = load(a + 64 * c + 8 * i);
        transpose(v);
        const uint32_t *z = &kTail.inv[56 * static_cast<size_t>(c)];
        const vec b1 = level_bound(1), b2 = level_bound(2), b3 = level_bound(3);
        for (int r = 0; r < 4; ++r) inv_butterfly(v[2 * r], v[2 * r + 1], load(z + 24 + 8 * r), b1, k);
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 2; ++i) inv_butterfly(v[4 * h + i], v[4 * h + i + 2], load(z + 8 + 8 * h), b2, k);
        for (int i = 0; i < 4; ++i) inv_butterfly(v[i], v[i + 4], load(z), b3, k);
        transpose(v);
        for (int i = 0; i < 8; ++i) store(a + 64 * c + 8 * i, v[i]);
    }
    for (int len = 8, nb = 16, level = 4; len < kMlDsaN; len <<= 1, nb >>= 1, ++level) {
        const vec bound = level_bound(level);
        for (int b = 0; b < nb; ++b) {
            const vec z = _mm256_set1_epi32(static_cast<int>(kQ - kZetas[static_cast<size_t>(2 * nb - 1 - b)]));
            for (int j = 2 * len * b; j < 2 * len * b + len; j += 8) {
                vec x = load(a + j), y = load(a + j + len);
                inv_butterfly(x, y, z, bound, k);
                store(a + j, x);
                store(a + j + len, y);
            }
        }
    }
    const vec scale = _mm256_set1_epi32(41978);  // 2^64 / 256 mod q
    for (int i = 0; i < kMlDsaN; i += 8) store(a + i, mont(load(a + i), scale, k));
}

void vnr_ml_dsa_avx2_ntt_mult(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out) {
    const consts k;
    for (int i = 0; i < kMlDsaN; i += 8) store(out->coeff + i, mont(load(a->coeff + i), load(b->coeff + i), k));
}

void vnr_ml_dsa_avx2_matrix_mult_vector(const ML_DSA_MATRIX *a, const ML_DSA_VECTOR *v, ML_DSA_VECTOR *out) {
    const consts k;
    if (out->poly != nullptr) memset(out->poly, 0, sizeof(ML_DSA_POLY) * out->num_poly);
    for (uint32_t i = 0; i < a->k; ++i) {
        const ML_DSA_POLY *row = &a->m_poly[i * a->l];
        for (int c = 0; c < kMlDsaN; c += 8) {
            vec acc = _mm256_setzero_si256();
            for (uint32_t j = 0; j < a->l; ++j)
                acc = add(acc, mont(load(row[j].coeff + c), load(v->poly[j].coeff + c), k), k);
            store(out->poly[i].coeff + c, acc);
        }
    }
}

void vnr_ml_dsa_avx2_poly_add(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out) {
    const consts k;
    for (int i = 0; i < kMlDsaN; i += 8) store(out->coeff + i, add(load(a->coeff + i), load(b->coeff + i), k));
}

void vnr_ml_dsa_avx2_poly_sub(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out) {
    const consts k;
    for (int i = 0; i < kMlDsaN; i += 8) store(out->coeff + i, sub(load(a->coeff + i), load(b->coeff + i), k));
}

void vnr_ml_dsa_avx2_power2round(const ML_DSA_POLY *t, ML_DSA_POLY *t1, ML_DSA_POLY *t0) {
    const vec low = _mm256_set1_epi32(8191), half = _mm256_set1_epi32(4096);
    const vec wrap = _mm256_set1_epi32(static_cast<int>(kQ - 8192));
    for (int i = 0; i < kMlDsaN; i += 8) {
        vec x = load(t->coeff + i);
        vec lo = _mm256_and_si256(x, low);
        vec up = _mm256_cmpgt_epi32(lo, half);  // lo > 4096: round up
        store(t1->coeff + i, _mm256_sub_epi32(_mm256_srli_epi32(x, kMlDsaD), up));
        store(t0->coeff + i, _mm256_add_epi32(lo, _mm256_and_si256(up, wrap)));
    }
}

void vnr_ml_dsa_avx2_high_bits(const ML_DSA_POLY *r, ML_DSA_POLY *r1, uint32_t gamma2) {
    const bool wide = gamma2 == kGamma2Wide;
    for (int i = 0; i < kMlDsaN; i += 8) store(r1->coeff + i, high_bits(load(r->coeff + i), wide));
}

uint32_t vnr_ml_dsa_avx2_low_bits_norm(const ML_DSA_POLY *w, const ML_DSA_POLY *cs2, uint32_t gamma2) {
    const consts k;
    const bool wide = gamma2 == kGamma2Wide;
    vec max = _mm256_setzero_si256();
    for (int i = 0; i < kMlDsaN; i += 8) {
        vec r = sub(load(w->coeff + i), load(cs2->coeff + i), k);
        max = _mm256_max_epu32(max, _mm256_abs_epi32(low_bits(r, high_bits(r, wide), gamma2, k)));
    }
    return hmax(max);
}

uint32_t vnr_ml_dsa_avx2_make_hint(const ML_DSA_POLY *ct0, const ML_DSA_POLY *cs2, const ML_DSA_POLY *w,
                                   uint32_t gamma2, ML_DSA_POLY *h) {
    const consts k;
    const bool wide = gamma2 == kGamma2Wide;
    const vec one = _mm256_set1_epi32(1);
    vec ones = _mm256_setzero_si256();
    for (int i = 0; i < kMlDsaN; i += 8) {
        vec r = sub(load(w->coeff + i), load(cs2->coeff + i), k);
        vec same = _mm256_cmpeq_epi32(high_bits(add(r, load(ct0->coeff + i), k), wide), high_bits(r, wide));
        vec bit = _mm256_andnot_si256(same, one);
        store(h->coeff + i, bit);
        ones = _mm256_add_epi32(ones, bit);
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(ones), _mm256_extracti128_si256(ones, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

void vnr_ml_dsa_avx2_use_hint(const ML_DSA_POLY *h, ML_DSA_POLY *r, uint32_t gamma2) {
    const consts k;
    const bool wide = gamma2 == kGamma2Wide;
    const vec zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    for (int i = 0; i < kMlDsaN; i += 8) {
        vec x = load(r->coeff + i);
        vec r1 = high_bits(x, wide);
        vec up = _mm256_cmpgt_epi32(low_bits(x, r1, gamma2, k), zero);  // r0 > 0
        vec next = _mm256_add_epi32(r1, one), prev = _mm256_sub_epi32(r1, one);
        if (wide) {
            next = _mm256_and_si256(next, _mm256_set1_epi32(15));
            prev = _mm256_and_si256(prev, _mm256_set1_epi32(15));
        } else {
            next = _mm256_andnot_si256(_mm256_cmpeq_epi32(r1, _mm256_set1_epi32(43)), next);
            prev = _mm256_blendv_epi8(prev, _mm256_set1_epi32(43), _mm256_cmpeq_epi32(r1, zero));
        }
        vec hinted = _mm256_blendv_epi8(prev, next, up);
        vec none = _mm256_cmpeq_epi32(load(h->coeff + i), zero);
        store(r->coeff + i, _mm256_blendv_epi8(hinted, r1, none));
    }
}

uint32_t vnr_ml_dsa_avx2_vector_norm(const ML_DSA_VECTOR *v) {
    const consts k;
    const vec half = _mm256_set1_epi32(static_cast<int>((kQ - 1) / 2));
    vec max = _mm256_setzero_si256();
    for (uint32_t p = 0; p < v->num_poly; ++p) {
        for (int i = 0; i < kMlDsaN; i += 8) {
            vec x = load(v->poly[p].coeff + i);
            vec neg = _mm256_cmpgt_epi32(x, half);  // x >= (q+1)/2: taken as x - q
            max = _mm256_max_epu32(max, _mm256_blendv_epi8(x, _mm256_sub_epi32(k.q, x), neg));
        }
    }
    return hmax(max);
}

int vnr_ml_dsa_avx2_rej_ntt(uint32_t *a, int n, const uint8_t *buf, size_t len) {
    const vec spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                        4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const vec bits = _mm256_set1_epi32(0x7FFFFF), q = _mm256_set1_epi32(static_cast<int>(kQ));
    size_t b = 0;
    // Eight candidates (24 bytes) per step while a whole 32-byte load fits
    // and eight more coefficients fit.
    for (; b + 32 <= len && n + 8 <= kMlDsaN; b += 24) {
        vec raw = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const vec *>(buf + b)), 0x94);
        vec v = _mm256_and_si256(_mm256_shuffle_epi8(raw, spread), bits);
        const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, v))));
        vec idx = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kPack[mask])));
        store(a + n, _mm256_permutevar8x32_epi32(v, idx));  // past the count: overwritten later
        n += __builtin_popcount(mask);
    }
    return vnr_ml_dsa_rej_ntt(a, n, buf + b, len - b);
}

// Eight coefficients from each 18 or 20 bytes: the three bytes that hold
// each value gathered into its lane by one shuffle (the second half of the
// bytes moved up into the upper lane first), shifted and masked.
void vnr_ml_dsa_avx2_mask_decode(ML_DSA_POLY *y, const uint8_t *in, uint32_t gamma1) {
    const consts k;
    const bool wide = gamma1 == (1u << 19);
    const size_t step = wide ? 20 : 18;
    const vec gather = wide ? _mm256_setr_epi8(0, 1, 2, -1, 2, 3, 4, -1, 5, 6, 7, -1, 7, 8, 9, -1,  //
                                               2, 3, 4, -1, 4, 5, 6, -1, 7, 8, 9, -1, 9, 10, 11, -1)
                            : _mm256_setr_epi8(0, 1, 2, -1, 2, 3, 4, -1, 4, 5, 6, -1, 6, 7, 8, -1,  //
                                               1, 2, 3, -1, 3, 4, 5, -1, 5, 6, 7, -1, 7, 8, 9, -1);
    const vec shift = wide ? _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4) : _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const vec bits = _mm256_set1_epi32(wide ? 0xFFFFF : 0x3FFFF);
    const vec g1 = _mm256_set1_epi32(static_cast<int>(gamma1));
    for (int i = 0; i < kMlDsaN; i += 8, in += step) {
        vec raw = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const vec *>(in)), 0x94);
        vec v = _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(raw, gather), shift), bits);
        store(y->coeff + i, sub(g1, v, k));
    }
}

namespace {

// RejBoundedPoly's coefficient of one nibble without a branch on it:
// eta - (nibble mod 5 for eta 2), as a residue, with the acceptance mask.
template <int Eta>
inline uint32_t bounded_coeff(uint32_t v, uint32_t *accept) {
    constexpr uint32_t kLimit = Eta == 4 ? 9 : 15;
    *accept = 0u - ((v - kLimit) >> 31);  // v < limit
    const uint32_t m = Eta == 4 ? v : v - ((v * 205) >> 10) * 5;
    const uint32_t c = static_cast<uint32_t>(Eta) - m;
    return c + (kQ & (0u - (c >> 31)));
}

template <int Eta>
int rej_bounded(uint32_t *a, int n, const uint8_t *buf, size_t len) {
    for (size_t b = 0; b < len && n < kMlDsaN; ++b) {
        for (uint32_t v : {buf[b] & 15u, static_cast<uint32_t>(buf[b] >> 4)}) {
            if (n == kMlDsaN) break;
            uint32_t accept;
            const uint32_t c = bounded_coeff<Eta>(v, &accept);
            a[n] = c;  // kept only when accepted (past the count: unspecified)
            n += static_cast<int>(accept & 1u);
        }
    }
    return n;
}

}  // namespace

namespace {

// Eight nibbles' coefficients (eta - v, or eta - v mod 5, as residues) and
// their acceptance, packed to the front of a + n; returns the accepted.
template <int Eta>
inline int bounded_eight(uint32_t *a, vec v, const consts &k) {
    const vec accept = _mm256_cmpgt_epi32(_mm256_set1_epi32(Eta == 4 ? 9 : 15), v);
    vec m = v;
    if (Eta == 2) {  // v mod 5 = v - ((v * 205) >> 10) * 5 for v < 16
        vec quo = _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(205)), 10);
        m = _mm256_sub_epi32(v, _mm256_mullo_epi32(quo, _mm256_set1_epi32(5)));
    }
    const vec c = sub(_mm256_set1_epi32(Eta), m, k);
    const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(accept)));
    const vec idx = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kPack[mask])));
    store(a, _mm256_permutevar8x32_epi32(c, idx));
    return __builtin_popcount(mask);
}

template <int Eta>
int rej_bounded_avx2(uint32_t *a, int n, const uint8_t *buf, size_t len) {
    const consts k;
    const __m128i low = _mm_set1_epi8(15);
    size_t b = 0;
    // Sixteen nibbles (eight bytes) per step while both stores fit.
    for (; b + 8 <= len && n + 16 <= kMlDsaN; b += 8) {
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(buf + b));
        __m128i nib = _mm_unpacklo_epi8(_mm_and_si128(bytes, low), _mm_and_si128(_mm_srli_epi16(bytes, 4), low));
        n += bounded_eight<Eta>(a + n, _mm256_cvtepu8_epi32(nib), k);
        n += bounded_eight<Eta>(a + n, _mm256_cvtepu8_epi32(_mm_srli_si128(nib, 8)), k);
    }
    return rej_bounded<Eta>(a, n, buf + b, len - b);
}

}  // namespace

// The nibbles' coefficients and acceptance computed without branches, the
// accepted ones packed by a table indexed with the acceptance mask: the
// decisions the portable parse takes per nibble, on discarded values.
int vnr_ml_dsa_avx2_rej_bounded(uint32_t *a, int n, const uint8_t *buf, size_t len, int eta) {
    return eta == 4 ? rej_bounded_avx2<4>(a, n, buf, len) : rej_bounded_avx2<2>(a, n, buf, len);
}

// ML-DSA ring arithmetic over Z_q[X]/(X^256 + 1), q = 8380417 (FIPS 204
// section 7.5 and Appendix B): the NTT and its inverse with Montgomery
// zetas (R = 2^32), coefficient-wise products, the product of A with a
// vector, Power2Round, Decompose (HighBits, LowBits), MakeHint, UseHint and
// the infinity norm.  Every operation returns fully reduced coefficients.
// Constant time: in every coefficient (masks instead of branches, the
// conditional subtraction after each reduction included).
#include "internal/ct.h"
#include "internal/ml_dsa.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kQ = kMlDsaQ;
constexpr uint32_t kQinvNeg = 4236238847u;  // -q^-1 mod 2^32
constexpr uint32_t kGamma2Wide = (kQ - 1) / 32;

constexpr std::array<uint32_t, 256> kZetas = vnr_ml_dsa_make_zetas();
static_assert(kZetas[0] == 4193792, "Montgomery form of 1");
static_assert(kZetas[1] == 25847, "1753^128 * 2^32 mod q");

// x - q when x >= q, for x < 2q.  Plain arithmetic on the sign bit (no
// optimiser barrier, so that the transforms' loops vectorise); the
// constant-time test under memcheck checks that no branch comes of it.
inline uint32_t reduce_once(uint32_t x) { return vnr_ml_dsa_reduce_once(x); }

// a * b / 2^32 mod q in [0, 2q), for any a < 2^32 and b < q: the product
// and t * q are each below q * 2^32.
inline uint32_t mont_mul_lazy(uint32_t a, uint32_t b) {
    uint64_t p = static_cast<uint64_t>(a) * b;
    uint32_t t = static_cast<uint32_t>(p) * kQinvNeg;
    return static_cast<uint32_t>((p + static_cast<uint64_t>(t) * kQ) >> 32);
}

inline uint32_t mont_mul(uint32_t a, uint32_t b) { return reduce_once(mont_mul_lazy(a, b)); }

// x mod q for x < 2^28: 2^23 = 8191 mod q folds the high bits into a value
// below 2q, then one conditional subtraction.
inline uint32_t reduce_small(uint32_t x) { return reduce_once((x & 0x7FFFFFu) + (x >> 23) * 8191u); }

// All ones when x has its top bit set: plain arithmetic on the sign bit,
// as reduce_once (no optimiser barrier, so that the norm loops vectorise;
// the constant-time test under memcheck checks that no branch comes of
// it).
inline uint32_t sign_mask(uint32_t x) { return 0u - (x >> 31); }

// |x| of a residue taken as a signed value in (-(q-1)/2, (q-1)/2].
inline uint32_t abs_residue(uint32_t x) {
    uint32_t neg = sign_mask((kQ - 1) / 2 - x);  // x > (q-1)/2
    return (neg & (kQ - x)) | (~neg & x);
}

// The larger of a and b, both below 2^31.
inline uint32_t max_of(uint32_t a, uint32_t b) {
    uint32_t b_larger = sign_mask(a - b);
    return (b_larger & b) | (~b_larger & a);
}

}  // namespace


// Both transforms reduce lazily: the products stay in [0, 2q) and the
// coefficients grow through the layers (below 17q forward, 256q inverse,
// well inside 32 bits); the last step reduces them fully, so the results
// are the reduced residues exactly.
namespace {

// One forward butterfly: each call adds below 2q to both coefficients.
inline void ct_butterfly(uint32_t &x, uint32_t &y, uint32_t z) {
    uint32_t t = mont_mul_lazy(z, y);
    y = x + 2 * kQ - t;
    x = x + t;
}

// One inverse butterfly on coefficients below bound.
inline void gs_butterfly(uint32_t &x, uint32_t &y, uint32_t z, uint32_t bound) {
    uint32_t u = x, v = y;
    x = u + v;
    y = mont_mul_lazy(u + bound - v, z);
}

}  // namespace

void vnr_ml_dsa_poly_ntt(ML_DSA_POLY *p) {
    uint32_t *a = p->coeff;
    int m = 0;
    for (int len = 128; len >= 4; len >>= 1) {
        for (int start = 0; start < kMlDsaN; start += 2 * len) {
            uint32_t z = kZetas[++m];
            for (int j = start; j < start + len; ++j) ct_butterfly(a[j], a[j + len], z);
        }
    }
    // The layers of widths 2 and 1 on each group of four coefficients in
    // registers, then the full reduction.
    for (int g = 0; g < kMlDsaN / 4; ++g) {
        uint32_t *c = a + 4 * g;
        uint32_t c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
        const uint32_t z2 = kZetas[64 + g];
        ct_butterfly(c0, c2, z2);
        ct_butterfly(c1, c3, z2);
        ct_butterfly(c0, c1, kZetas[128 + 2 * g]);
        ct_butterfly(c2, c3, kZetas[129 + 2 * g]);
        c[0] = reduce_small(c0);
        c[1] = reduce_small(c1);
        c[2] = reduce_small(c2);
        c[3] = reduce_small(c3);
    }
}

void vnr_ml_dsa_poly_ntt_inverse(ML_DSA_POLY *p) {
    constexpr uint32_t kScale = 41978;  // 2^64 / 256 mod q
    uint32_t *a = p->coeff;
    // The layers of widths 1 and 2 on each group of four coefficients in
    // registers: inputs below q, so below 2q after the first.
    for (int g = 0; g < kMlDsaN / 4; ++g) {
        uint32_t *c = a + 4 * g;
        uint32_t c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
        gs_butterfly(c0, c1, kQ - kZetas[255 - 2 * g], 2 * kQ);
        gs_butterfly(c2, c3, kQ - kZetas[254 - 2 * g], 2 * kQ);
        const uint32_t z2 = kQ - kZetas[127 - g];
        gs_butterfly(c0, c2, z2, 2 * kQ);
        gs_butterfly(c1, c3, z2, 2 * kQ);
        c[0] = c0;
        c[1] = c1;
        c[2] = c2;
        c[3] = c3;
    }
    // Before the layer of half-width len every coefficient is below
    // len * q (sums double it, differences come back below 2q), so
    // x + len * q - y is not negative and below 2^32.
    int m = 64;
    for (int len = 4; len < kMlDsaN / 2; len <<= 1) {
        const uint32_t bound = static_cast<uint32_t>(len) * kQ;
        for (int start = 0; start < kMlDsaN; start += 2 * len) {
            uint32_t z = kQ - kZetas[--m];
            for (int j = start; j < start + len; ++j) gs_butterfly(a[j], a[j + len], z, bound);
        }
    }
    // The last layer with the scaling by 1/256 folded in: the sum times
    // the scale, the difference times zeta and the scale at once, both
    // fully reduced.  The inputs are below 128q.
    constexpr uint32_t kLastBound = (kMlDsaN / 2) * kQ;
    const uint32_t zs = mont_mul(kQ - kZetas[--m], kScale);
    for (int j = 0; j < kMlDsaN / 2; ++j) {
        uint32_t x = a[j], y = a[j + kMlDsaN / 2];
        a[j] = mont_mul(x + y, kScale);
        a[j + kMlDsaN / 2] = mont_mul(x + kLastBound - y, zs);
    }
}

void vnr_ml_dsa_poly_ntt_mult(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out) {
    for (int i = 0; i < kMlDsaN; ++i) out->coeff[i] = mont_mul(a->coeff[i], b->coeff[i]);
}

// Each row's products summed unreduced (each below 2q, at most seven of
// them: below 14q) and reduced once: no zeroing pass, no product buffer.
void vnr_ml_dsa_matrix_mult_vector(const ML_DSA_MATRIX *a, const ML_DSA_VECTOR *v, ML_DSA_VECTOR *out) {
    for (uint32_t i = 0; i < a->k; ++i) {
        uint32_t *dst = out->poly[i].coeff;
        const ML_DSA_POLY *row = &a->m_poly[i * a->l];
        memset(dst, 0, sizeof(ML_DSA_POLY));
        for (uint32_t j = 0; j < a->l; ++j) {
            const uint32_t *x = row[j].coeff, *y = v->poly[j].coeff;
            for (int c = 0; c < kMlDsaN; ++c) dst[c] += mont_mul_lazy(x[c], y[c]);
        }
        for (int c = 0; c < kMlDsaN; ++c) dst[c] = reduce_small(dst[c]);
    }
}

void vnr_ml_dsa_power2round(uint32_t t, uint32_t *t1, uint32_t *t0) {
    uint32_t lo = t & 8191u;
    uint32_t hi = t >> kMlDsaD;
    uint32_t up = vnr::ct::mask_lt<uint32_t>(4096u, lo);  // lo > 4096
    *t1 = hi + (up & 1u);
    *t0 = vnr::ct::select<uint32_t>(up, lo - 8192u + kQ, lo);
}

// HighBits of each of the two gamma2 of FIPS 204 (Algorithm 36 with the
// division by 2*gamma2 done by multiplication): (q-1)/32 gives r1 in
// 0..15, (q-1)/88 in 0..43 (44 wraps to 0).
namespace {
inline uint32_t high_bits_wide(uint32_t r) {
    uint32_t c = (r + 127) >> 7;
    return ((c * 1025 + (1u << 21)) >> 22) & 15u;
}
inline uint32_t high_bits_narrow(uint32_t r) {
    uint32_t c = (r + 127) >> 7;
    uint32_t r1 = (c * 11275 + (1u << 23)) >> 24;
    return r1 & ~sign_mask(43u - r1);  // r1 > 43
}
}  // namespace

uint32_t vnr_ml_dsa_high_bits(uint32_t r, uint32_t gamma2) {
    uint32_t wide = vnr::ct::mask_eq<uint32_t>(gamma2, kGamma2Wide);
    return vnr::ct::select<uint32_t>(wide, high_bits_wide(r), high_bits_narrow(r));
}

namespace {

// LowBits of r given its HighBits r1, in (-gamma2, gamma2].
inline int32_t low_bits_of(uint32_t r, uint32_t r1, uint32_t gamma2) {
    int32_t r0 = static_cast<int32_t>(r) - static_cast<int32_t>(r1 * 2 * gamma2);
    // r0 > (q-1)/2: take it modulo q downwards.
    r0 -= static_cast<int32_t>(sign_mask(static_cast<uint32_t>(4190208 - r0)) & kQ);
    return r0;
}

}  // namespace

int32_t vnr_ml_dsa_low_bits(uint32_t r, uint32_t gamma2) {
    return low_bits_of(r, vnr_ml_dsa_high_bits(r, gamma2), gamma2);
}

int32_t vnr_ml_dsa_make_hint(uint32_t ct0, uint32_t cs2, uint32_t gamma2, uint32_t w) {
    uint32_t r = vnr_ml_dsa_mod_sub(w, cs2);
    uint32_t a = vnr_ml_dsa_high_bits(vnr_ml_dsa_mod_add(r, ct0), gamma2);
    uint32_t b = vnr_ml_dsa_high_bits(r, gamma2);
    return static_cast<int32_t>(vnr::ct::mask_nonzero<uint32_t>(a ^ b) & 1u);
}

// Verification data only (the hint and w' are public): plain branches.
uint32_t vnr_ml_dsa_use_hint(uint32_t hint, uint32_t r, uint32_t gamma2) {
    uint32_t r1 = vnr_ml_dsa_high_bits(r, gamma2);
    if (hint == 0) return r1;
    int32_t r0 = vnr_ml_dsa_low_bits(r, gamma2);
    if (gamma2 == kGamma2Wide) return (r0 > 0 ? r1 + 1 : r1 - 1) & 15u;
    if (r0 > 0) return r1 == 43 ? 0 : r1 + 1;
    return r1 == 0 ? 43 : r1 - 1;
}

uint32_t vnr_ml_dsa_vector_norm(const ML_DSA_VECTOR *v) {
    uint32_t max = 0;
    for (uint32_t i = 0; i < v->num_poly; ++i) {
        for (int c = 0; c < kMlDsaN; ++c) {
            max = max_of(max, abs_residue(v->poly[i].coeff[c]));
        }
    }
    return max;
}

// ---- the portable row's polynomial kernels ----------------------------------

void vnr_ml_dsa_poly_add(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out) {
    for (int i = 0; i < kMlDsaN; ++i) out->coeff[i] = vnr_ml_dsa_mod_add(a->coeff[i], b->coeff[i]);
}

void vnr_ml_dsa_poly_sub(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out) {
    for (int i = 0; i < kMlDsaN; ++i) out->coeff[i] = vnr_ml_dsa_mod_sub(a->coeff[i], b->coeff[i]);
}

void vnr_ml_dsa_poly_power2round(const ML_DSA_POLY *t, ML_DSA_POLY *t1, ML_DSA_POLY *t0) {
    for (int i = 0; i < kMlDsaN; ++i) vnr_ml_dsa_power2round(t->coeff[i], &t1->coeff[i], &t0->coeff[i]);
}

// The polynomial loops below pick the HighBits of the set's gamma2 once
// (a parameter of the set, public) and run a loop of that one form.
namespace {
template <uint32_t (*High)(uint32_t)>
void high_bits_loop(const ML_DSA_POLY *r, ML_DSA_POLY *r1) {
    for (int i = 0; i < kMlDsaN; ++i) r1->coeff[i] = High(r->coeff[i]);
}
}  // namespace

void vnr_ml_dsa_poly_high_bits(const ML_DSA_POLY *r, ML_DSA_POLY *r1, uint32_t gamma2) {
    if (gamma2 == kGamma2Wide)
        high_bits_loop<high_bits_wide>(r, r1);
    else
        high_bits_loop<high_bits_narrow>(r, r1);
}

namespace {
template <uint32_t (*High)(uint32_t)>
uint32_t low_bits_norm_loop(const ML_DSA_POLY *w, const ML_DSA_POLY *cs2, uint32_t gamma2) {
    uint32_t max = 0;
    for (int i = 0; i < kMlDsaN; ++i) {
        const uint32_t r = vnr_ml_dsa_mod_sub(w->coeff[i], cs2->coeff[i]);
        int32_t r0 = low_bits_of(r, High(r), gamma2);
        uint32_t sign = sign_mask(static_cast<uint32_t>(r0));
        max = max_of(max, (static_cast<uint32_t>(r0) ^ sign) - sign);
    }
    return max;
}
}  // namespace

uint32_t vnr_ml_dsa_poly_low_bits_norm(const ML_DSA_POLY *w, const ML_DSA_POLY *cs2, uint32_t gamma2) {
    return gamma2 == kGamma2Wide ? low_bits_norm_loop<high_bits_wide>(w, cs2, gamma2)
                                 : low_bits_norm_loop<high_bits_narrow>(w, cs2, gamma2);
}

namespace {
template <uint32_t (*High)(uint32_t)>
uint32_t make_hint_loop(const ML_DSA_POLY *ct0, const ML_DSA_POLY *cs2, const ML_DSA_POLY *w, ML_DSA_POLY *h) {
    uint32_t ones = 0;
    for (int i = 0; i < kMlDsaN; ++i) {
        const uint32_t r = vnr_ml_dsa_mod_sub(w->coeff[i], cs2->coeff[i]);
        const uint32_t a = High(vnr_ml_dsa_mod_add(r, ct0->coeff[i])), b = High(r);
        h->coeff[i] = vnr::ct::mask_nonzero<uint32_t>(a ^ b) & 1u;
        ones += h->coeff[i];
    }
    return ones;
}
}  // namespace

uint32_t vnr_ml_dsa_poly_make_hint(const ML_DSA_POLY *ct0, const ML_DSA_POLY *cs2, const ML_DSA_POLY *w,
                                   uint32_t gamma2, ML_DSA_POLY *h) {
    return gamma2 == kGamma2Wide ? make_hint_loop<high_bits_wide>(ct0, cs2, w, h)
                                 : make_hint_loop<high_bits_narrow>(ct0, cs2, w, h);
}

void vnr_ml_dsa_poly_use_hint(const ML_DSA_POLY *h, ML_DSA_POLY *r, uint32_t gamma2) {
    for (int i = 0; i < kMlDsaN; ++i) r->coeff[i] = vnr_ml_dsa_use_hint(h->coeff[i], r->coeff[i], gamma2);
}

int vnr_ml_dsa_rej_ntt(uint32_t *a, int n, const uint8_t *buf, size_t len) {
    for (size_t b = 0; b + 3 <= len && n < kMlDsaN; b += 3) {
        uint32_t v = buf[b] | (static_cast<uint32_t>(buf[b + 1]) << 8) |
                     (static_cast<uint32_t>(buf[b + 2] & 0x7f) << 16);
        if (v < kMlDsaQ) a[n++] = v;
    }
    return n;
}

// AVX2 first on x86-64 (several times the portable kernels' speed there),
// the portable kernels everywhere.  Of external linkage, as the other row
// tables: the PowerPC compiler anchors a local one in a writable section.
extern const vnr::impl<vnr_ml_dsa_fns> kMlDsaRows[kMlDsaRowCount];
constexpr vnr::impl<vnr_ml_dsa_fns> kMlDsaRows[kMlDsaRowCount] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX2,
     {vnr_ml_dsa_avx2_ntt, vnr_ml_dsa_avx2_ntt_inverse, vnr_ml_dsa_avx2_ntt_mult, vnr_ml_dsa_avx2_matrix_mult_vector,
      vnr_ml_dsa_avx2_poly_add, vnr_ml_dsa_avx2_poly_sub, vnr_ml_dsa_avx2_power2round, vnr_ml_dsa_avx2_high_bits,
      vnr_ml_dsa_avx2_low_bits_norm, vnr_ml_dsa_avx2_make_hint, vnr_ml_dsa_avx2_use_hint, vnr_ml_dsa_avx2_vector_norm,
      vnr_ml_dsa_avx2_rej_ntt, vnr_ml_dsa_avx2_rej_bounded, vnr_ml_dsa_avx2_mask_decode, 1},
     "avx2"},
#endif
    {0,
     {vnr_ml_dsa_poly_ntt, vnr_ml_dsa_poly_ntt_inverse, vnr_ml_dsa_poly_ntt_mult, vnr_ml_dsa_matrix_mult_vector,
      vnr_ml_dsa_poly_add, vnr_ml_dsa_poly_sub, vnr_ml_dsa_poly_power2round, vnr_ml_dsa_poly_high_bits,
      vnr_ml_dsa_poly_low_bits_norm, vnr_ml_dsa_poly_make_hint, vnr_ml_dsa_poly_use_hint, vnr_ml_dsa_vector_norm,
      vnr_ml_dsa_rej_ntt, vnr_ml_dsa_rej_bounded, vnr_ml_dsa_mask_decode, 0},
     "portable"},
};
static_assert(vnr::impl_table_ok(kMlDsaRows));
static_assert(sizeof(kMlDsaRows) / sizeof(kMlDsaRows[0]) == kMlDsaRowCount);

const vnr_ml_dsa_rows_t &vnr_ml_dsa_rows(void) { return kMlDsaRows; }
const vnr_ml_dsa_fns *vnr_ml_dsa_choose(void) { return &vnr::impl_select(kMlDsaRows)->fns; }

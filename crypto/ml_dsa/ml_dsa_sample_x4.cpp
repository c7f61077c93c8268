// ML-DSA's samplers four instances at a time (FIPS 204 section 7.3):
// ExpandA four entries of A at once over SHAKE-128, ExpandS four of s1 and
// s2 and ExpandMask four of y over SHAKE-256, each through the four-way
// sponge (sha3_x4.h).  The keys whose arithmetic row asks for it take these
// samplers when both their fetched SHAKE digests are the library's own; the
// output streams are those of the one-instance samplers, parsed by the same
// row kernels, so every coefficient is theirs.  A group short of four
// entries fills its last lanes with a copy of its first, into a spare
// polynomial.
// Constant time as the one-instance samplers: the sponge is, the bounded
// parse decides per nibble as RejBoundedPoly does, and the mask's decoding
// has no branch.  The buffers and states of s1, s2 and y are wiped.
#include "internal/ml_dsa.h"

#include "internal/endian.h"
#include "internal/mem.h"
#include "internal/sha3_x4.h"
#include "internal/shake_md.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kShake128Rate = 168;
constexpr size_t kShake256Rate = 136;

// Four outputs of up to Blocks rate blocks each.
template <size_t Rate, size_t Blocks>
struct x4_out {
    uint8_t buf[4][Rate * Blocks];
    unsigned char *at(size_t t) { return buf[t]; }
    void read(VNR_SHAKE_X4 *x, size_t blocks) {
        unsigned char *out[4] = {buf[0], buf[1], buf[2], buf[3]};
        vnr_shake_x4_squeezeblocks(x, out, blocks);
    }
};

// The seeds of one group: lanes past `count` repeat lane 0.
template <size_t Len>
void absorb_group(VNR_SHAKE_X4 *x, size_t bits, const uint8_t (&seeds)[4][Len], uint32_t count) {
    vnr_shake_x4_init(x, bits);
    const unsigned char *in[4];
    for (uint32_t t = 0; t < 4; ++t) in[t] = seeds[t < count ? t : 0];
    vnr_shake_x4_absorb(x, in, Len);
}

// Fills polynomials 0..total-1 four at a time: seed(r, bytes) writes the
// seed of polynomial r, poly(r) names it, parse(a, n, buf, len) is the row's
// rejection parse.  Each group reads Blocks blocks of every lane, then one
// more at a time until every lane's polynomial is full.
template <size_t Rate, size_t Blocks, size_t Len, class Seed, class Poly, class Parse>
void sample_groups(VNR_SHAKE_X4 *x, size_t bits, uint8_t (&seeds)[4][Len], x4_out<Rate, Blocks> &o, ML_DSA_POLY &spare,
                   uint32_t total, Seed seed, Poly poly, Parse parse) {
    for (uint32_t r0 = 0; r0 < total; r0 += 4) {
        const uint32_t count = std::min<uint32_t>(4, total - r0);
        uint32_t *a[4];
        int n[4];
        for (uint32_t t = 0; t < 4; ++t) {
            seed(r0 + (t < count ? t : 0), seeds[t]);
            a[t] = t < count ? poly(r0 + t)->coeff : spare.coeff;
        }
        absorb_group(x, bits, seeds, count);
        o.read(x, Blocks);
        for (uint32_t t = 0; t < 4; ++t) n[t] = parse(a[t], 0, o.at(t), Rate * Blocks);
        while (*std::min_element(n, n + 4) < kMlDsaN) {
            o.read(x, 1);
            for (uint32_t t = 0; t < 4; ++t) n[t] = parse(a[t], n[t], o.at(t), Rate);
        }
    }
}

}  // namespace

int vnr_ml_dsa_key_shake_x4(const ML_DSA_KEY *key) {
    return key->fns->shake_x4 && vnr_md_builtin_shake(key->shake128) == 128 &&
           vnr_md_builtin_shake(key->shake256) == 256;
}

void vnr_ml_dsa_matrix_expand_A_x4(const uint8_t *rho, const vnr_ml_dsa_fns *fns, ML_DSA_MATRIX *out) {
    uint8_t seeds[4][kMlDsaSeedBytes + 2];
    x4_out<kShake128Rate, 5> o;  // 280 candidates: one read for nearly every entry
    ML_DSA_POLY spare;
    VNR_SHAKE_X4 x;
    const uint32_t l = out->l;
    sample_groups(
        &x, 128, seeds, o, spare, out->k * l,
        [&](uint32_t e, uint8_t *seed) {
            memcpy(seed, rho, kMlDsaSeedBytes);
            seed[kMlDsaSeedBytes] = static_cast<uint8_t>(e % l);
            seed[kMlDsaSeedBytes + 1] = static_cast<uint8_t>(e / l);
        },
        [&](uint32_t e) { return &out->m_poly[e]; },
        [&](uint32_t *a, int n, const uint8_t *buf, size_t len) { return fns->rej_ntt(a, n, buf, len); });
}

void vnr_ml_dsa_vector_expand_S_x4(const vnr_ml_dsa_fns *fns, int eta, const uint8_t *rho_prime, ML_DSA_VECTOR *s1,
                                   ML_DSA_VECTOR *s2) {
    uint8_t seeds[4][kMlDsaTrBytes + 2];
    x4_out<kShake256Rate, 2> o;
    ML_DSA_POLY spare;
    VNR_SHAKE_X4 x;
    vnr_wipe_guard wipe_seeds(seeds, sizeof(seeds)), wipe_out(o.buf, sizeof(o.buf)), wipe_spare(&spare, sizeof(spare));
    sample_groups(
        &x, 256, seeds, o, spare, s1->num_poly + s2->num_poly,
        [&](uint32_t r, uint8_t *seed) {
            memcpy(seed, rho_prime, kMlDsaTrBytes);
            vnr::store_le16(seed + kMlDsaTrBytes, static_cast<uint16_t>(r));
        },
        [&](uint32_t r) { return r < s1->num_poly ? &s1->poly[r] : &s2->poly[r - s1->num_poly]; },
        [&](uint32_t *a, int n, const uint8_t *buf, size_t len) { return fns->rej_bounded(a, n, buf, len, eta); });
    vnr_shake_x4_cleanse(&x);
}

void vnr_ml_dsa_vector_expand_mask_x4(const vnr_ml_dsa_fns *fns, ML_DSA_POLY *y, uint32_t l, const uint8_t *rho_pp,
                                      uint32_t kappa, uint32_t gamma1) {
    uint8_t seeds[4][kMlDsaMuBytes + 2];
    x4_out<kShake256Rate, 5> o;  // 680 bytes: the 640 of the wider range and the decoder's slack
    VNR_SHAKE_X4 x;
    vnr_wipe_guard wipe_seeds(seeds, sizeof(seeds)), wipe_out(o.buf, sizeof(o.buf));
    for (uint32_t r0 = 0; r0 < l; r0 += 4) {
        const uint32_t count = std::min<uint32_t>(4, l - r0);
        for (uint32_t t = 0; t < count; ++t) {
            memcpy(seeds[t], rho_pp, kMlDsaMuBytes);
            vnr::store_le16(seeds[t] + kMlDsaMuBytes, static_cast<uint16_t>(kappa + r0 + t));
        }
        absorb_group(&x, 256, seeds, count);
        o.read(&x, 5);
        for (uint32_t t = 0; t < count; ++t) fns->mask_decode(&y[r0 + t], o.at(t), gamma1);
    }
    vnr_shake_x4_cleanse(&x);
}

// ML-DSA sampling (FIPS 204 section 7.3): ExpandA with RejNTTPoly over
// SHAKE-128, ExpandS with RejBoundedPoly, ExpandMask and SampleInBall over
// SHAKE-256.  Every sampler reinitialises the caller's one digest context
// and reads the output in blocks of the SHAKE rate; the parses are the key's
// row's kernels, and the keys whose row asks for it (with the library's own
// SHAKE) take the four-way ExpandA, ExpandS and ExpandMask
// (ml_dsa_sample_x4.cpp).
// Not constant time: the rejection steps of RejNTTPoly, RejBoundedPoly and
// SampleInBall depend on the hash output, as FIPS 204 defines them (A, c and
// the positions of c are public; the number of rejected nibbles of s1 and
// s2 is the leak FIPS 204 accepts); ExpandMask's unpacking is constant time.
#include "internal/ml_dsa.h"

#include "internal/endian.h"
#include "internal/mem.h"

#include <cstring>

namespace {

constexpr size_t kShake128Rate = 168;
constexpr size_t kShake256Rate = 136;

int xof_start(EVP_MD_CTX *ctx, const EVP_MD *md, const uint8_t *in, size_t in_len) {
    return EVP_DigestInit_ex2(ctx, md, nullptr) && EVP_DigestUpdate(ctx, in, in_len);
}

}  // namespace

int vnr_ml_dsa_matrix_expand_A(EVP_MD_CTX *ctx, const ML_DSA_KEY *key, ML_DSA_MATRIX *out) {
    const vnr_ml_dsa_fns *fns = key->fns;
    const EVP_MD *shake128 = key->shake128;
    const uint8_t *rho = key->rho;
    if (key->shake_x4) {
        vnr_ml_dsa_matrix_expand_A_x4(rho, fns, out);
        return 1;
    }
    uint8_t seed[kMlDsaSeedBytes + 2];
    uint8_t buf[kShake128Rate];
    memcpy(seed, rho, kMlDsaSeedBytes);
    for (uint32_t i = 0; i < out->k; ++i) {
        for (uint32_t j = 0; j < out->l; ++j) {
            seed[kMlDsaSeedBytes] = static_cast<uint8_t>(j);
            seed[kMlDsaSeedBytes + 1] = static_cast<uint8_t>(i);
            if (!xof_start(ctx, shake128, seed, sizeof(seed))) return 0;
            uint32_t *a = out->m_poly[i * out->l + j].coeff;
            int n = 0;
            while (n < kMlDsaN) {
                if (!EVP_DigestSqueeze(ctx, buf, sizeof(buf))) return 0;
                n = fns->rej_ntt(a, n, buf, sizeof(buf));
            }
        }
    }
    return 1;
}

int vnr_ml_dsa_coeff_from_nibble_4(uint32_t nibble, uint32_t *out) {
    if (nibble > 8) return 0;
    *out = vnr_ml_dsa_mod_sub(4, nibble);
    return 1;
}

int vnr_ml_dsa_coeff_from_nibble_2(uint32_t nibble, uint32_t *out) {
    if (nibble > 14) return 0;
    // nibble mod 5 for nibble < 15, without a division: (nibble * 205) >> 10.
    uint32_t m = nibble - ((nibble * 205) >> 10) * 5;
    *out = vnr_ml_dsa_mod_sub(2, m);
    return 1;
}

int vnr_ml_dsa_rej_bounded(uint32_t *a, int n, const uint8_t *buf, size_t len, int eta) {
    vnr_ml_dsa_coeff_fn map = eta == 4 ? vnr_ml_dsa_coeff_from_nibble_4 : vnr_ml_dsa_coeff_from_nibble_2;
    for (size_t b = 0; b < len && n < kMlDsaN; ++b) {
        if (map(buf[b] & 15u, &a[n])) ++n;
        if (n < kMlDsaN && map(buf[b] >> 4, &a[n])) ++n;
    }
    return n;
}

int vnr_ml_dsa_rej_bounded_poly(EVP_MD_CTX *ctx, const EVP_MD *shake256, const vnr_ml_dsa_fns *fns, int eta,
                                const uint8_t *seed, size_t seed_len, ML_DSA_POLY *out) {
    uint8_t buf[kShake256Rate];
    vnr_wipe_guard wipe(buf, sizeof(buf));
    if (!xof_start(ctx, shake256, seed, seed_len)) return 0;
    int n = 0;
    while (n < kMlDsaN) {
        if (!EVP_DigestSqueeze(ctx, buf, sizeof(buf))) return 0;
        n = fns->rej_bounded(out->coeff, n, buf, sizeof(buf), eta);
    }
    return 1;
}

int vnr_ml_dsa_vector_expand_S(EVP_MD_CTX *ctx, const ML_DSA_KEY *key, const uint8_t *rho_prime, ML_DSA_VECTOR *s1,
                               ML_DSA_VECTOR *s2) {
    const vnr_ml_dsa_fns *fns = key->fns;
    const EVP_MD *shake256 = key->shake256;
    const int eta = key->params->eta;
    if (key->shake_x4) {
        vnr_ml_dsa_vector_expand_S_x4(fns, eta, rho_prime, s1, s2);
        return 1;
    }
    uint8_t seed[kMlDsaTrBytes + 2];
    vnr_wipe_guard wipe(seed, sizeof(seed));
    memcpy(seed, rho_prime, kMlDsaTrBytes);
    seed[kMlDsaTrBytes + 1] = 0;
    uint32_t counter = 0;
    for (uint32_t r = 0; r < s1->num_poly; ++r, ++counter) {
        seed[kMlDsaTrBytes] = static_cast<uint8_t>(counter);
        if (!vnr_ml_dsa_rej_bounded_poly(ctx, shake256, fns, eta, seed, sizeof(seed), &s1->poly[r])) return 0;
    }
    for (uint32_t r = 0; r < s2->num_poly; ++r, ++counter) {
        seed[kMlDsaTrBytes] = static_cast<uint8_t>(counter);
        if (!vnr_ml_dsa_rej_bounded_poly(ctx, shake256, fns, eta, seed, sizeof(seed), &s2->poly[r])) return 0;
    }
    return 1;
}

int vnr_ml_dsa_poly_expand_mask(ML_DSA_POLY *out, const uint8_t *seed, size_t seed_len, uint32_t gamma1,
                                EVP_MD_CTX *ctx, const EVP_MD *shake256) {
    uint8_t buf[640];
    vnr_wipe_guard wipe(buf, sizeof(buf));
    memset(buf, 0, sizeof(buf));
    size_t n = gamma1 == (1u << 19) ? 640 : 576;
    if (!xof_start(ctx, shake256, seed, seed_len) || !EVP_DigestSqueeze(ctx, buf, n)) return 0;
    return vnr_ml_dsa_poly_decode_gamma1(out, buf, n, gamma1);
}

void vnr_ml_dsa_mask_decode(ML_DSA_POLY *y, const uint8_t *in, uint32_t gamma1) {
    const size_t n = gamma1 == (1u << 19) ? 640 : 576;
    vnr_ml_dsa_poly_decode_gamma1(y, in, n, gamma1);  // cannot fail with n bytes
}

int vnr_ml_dsa_poly_sample_in_ball(ML_DSA_POLY *out, const uint8_t *c_tilde, size_t c_tilde_len,
                                   EVP_MD_CTX *ctx, const EVP_MD *shake256, int tau) {
    uint8_t buf[kShake256Rate];
    if (!xof_start(ctx, shake256, c_tilde, c_tilde_len) || !EVP_DigestSqueeze(ctx, buf, sizeof(buf))) return 0;
    uint64_t signs = vnr::load_le64(buf);
    size_t pos = 8;
    memset(out, 0, sizeof(*out));
    for (int i = kMlDsaN - tau; i < kMlDsaN; ++i) {
        uint32_t j;
        for (;;) {
            if (pos == sizeof(buf)) {
                if (!EVP_DigestSqueeze(ctx, buf, sizeof(buf))) return 0;
                pos = 0;
            }
            j = buf[pos++];
            if (j <= static_cast<uint32_t>(i)) break;
        }
        out->coeff[i] = out->coeff[j];
        out->coeff[j] = (signs & 1) ? kMlDsaQ - 1 : 1;
        signs >>= 1;
    }
    return 1;
}

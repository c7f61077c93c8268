// ML-DSA (FIPS 204): the three parameter sets, the key record, the ring
// arithmetic, the samplers, the byte encodings, key generation with the key
// checks, and signing and verification in pure, raw and external-mu form.
// Internal interface for the provider's key manager, signature code and key
// encoders (crypto/ml_dsa/).
#pragma once

#include "dravik/context.h"
#include "dravik/evp.h"
#include "internal/cpu_caps.h"
#include "internal/packet.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint32_t kMlDsaQ = 8380417;      // the modulus q
constexpr int kMlDsaN = 256;               // coefficients per polynomial
constexpr int kMlDsaD = 13;                // bits dropped from t
constexpr size_t kMlDsaSeedBytes = 32;     // xi, rho and K
constexpr size_t kMlDsaTrBytes = 64;       // tr and mu
constexpr size_t kMlDsaRndBytes = 32;      // the signing randomness
constexpr size_t kMlDsaMaxContext = 255;   // FIPS 204 section 5.2
constexpr size_t kMlDsaMuBytes = 64;
constexpr size_t kMlDsaStackMessage = 1024;  // M' on the stack up to this size

// One parameter set of FIPS 204 Table 1 with the encoding lengths.
struct ML_DSA_PARAMS {
    const char *name;
    int32_t evp_type;
    int32_t tau;
    int32_t bit_strength;
    int32_t gamma1;
    int32_t gamma2;
    int32_t k;
    int32_t l;
    int32_t eta;
    int32_t beta;
    int32_t omega;
    int32_t security_category;
    int32_t sk_len;
    int32_t pk_len;
    int32_t sig_len;
};

constexpr int32_t kMlDsa44Type = 1457;
constexpr int32_t kMlDsa65Type = 1458;
constexpr int32_t kMlDsa87Type = 1459;

// zeta[i] = 1753^brv8(i) * 2^32 mod q: FIPS 204's zetas (Appendix B) in
// Montgomery form, for every row's transforms.
constexpr std::array<uint32_t, 256> vnr_ml_dsa_make_zetas() {
    std::array<uint32_t, 256> z{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t e = 0;
        for (int b = 0; b < 8; ++b) e |= ((i >> b) & 1u) << (7 - b);
        uint64_t v = 1;
        for (uint32_t j = 0; j < e; ++j) v = v * 1753 % kMlDsaQ;
        z[i] = static_cast<uint32_t>((v << 32) % kMlDsaQ);
    }
    return z;
}

// 256 coefficients, each held as a residue in [0, q).
struct ML_DSA_POLY {
    uint32_t coeff[kMlDsaN];
};

struct ML_DSA_VECTOR {
    ML_DSA_POLY *poly;
    uint32_t num_poly;
};

// k by l polynomials, row-major (row i, column j at i*l + j), NTT domain.
struct ML_DSA_MATRIX {
    ML_DSA_POLY *m_poly;
    uint32_t k;
    uint32_t l;
};

// The parts of one signature; the caller owns the storage.
struct ML_DSA_SIG {
    ML_DSA_VECTOR z;
    ML_DSA_VECTOR hint;
    uint8_t *c_tilde;
    size_t c_tilde_len;
};

constexpr uint32_t ML_DSA_KEY_PREFER_SEED = 1u;
constexpr uint32_t ML_DSA_KEY_RETAIN_SEED = 2u;

// Selection bits, as in the key-management interface.
constexpr int kMlDsaSelectPrivate = 1;
constexpr int kMlDsaSelectPublic = 2;

struct vnr_ml_dsa_fns;

struct ML_DSA_KEY {
    VNR_LIB_CTX *libctx;
    const struct vnr_ml_dsa_fns *fns;  // the arithmetic row, chosen when the key is made
    int shake_x4;                      // the four-way samplers (vnr_ml_dsa_key_shake_x4)
    const ML_DSA_PARAMS *params;
    EVP_MD *shake128;
    EVP_MD *shake256;
    uint8_t rho[kMlDsaSeedBytes];
    uint8_t tr[kMlDsaTrBytes];
    uint8_t K[kMlDsaSeedBytes];
    uint8_t *pub_encoding;
    uint8_t *priv_encoding;
    uint8_t *seed;
    uint32_t flags;
    ML_DSA_VECTOR t1;
    ML_DSA_VECTOR t0;
    ML_DSA_VECTOR s2;
    ML_DSA_VECTOR s1;  // owns the block of s1, s2 and t0
};

// ---- parameter sets and keys ----------------------------------------------
const ML_DSA_PARAMS *vnr_ml_dsa_params_get(int evp_type);
ML_DSA_KEY *vnr_ml_dsa_key_new(VNR_LIB_CTX *libctx, const char *propq, int evp_type);
void vnr_ml_dsa_key_free(ML_DSA_KEY *key);
void vnr_ml_dsa_key_reset(ML_DSA_KEY *key);
int vnr_ml_dsa_set_prekey(ML_DSA_KEY *key, uint32_t flags_set, uint32_t flags_clr, const uint8_t *seed,
                          size_t seed_len, const uint8_t *sk, size_t sk_len);
ML_DSA_KEY *vnr_ml_dsa_key_dup(const ML_DSA_KEY *key, int selection);
int vnr_ml_dsa_key_equal(const ML_DSA_KEY *a, const ML_DSA_KEY *b, int selection);
int vnr_ml_dsa_key_has(const ML_DSA_KEY *key, int selection);
const ML_DSA_PARAMS *vnr_ml_dsa_key_params(const ML_DSA_KEY *key);
const char *vnr_ml_dsa_key_get_name(const ML_DSA_KEY *key);
int vnr_ml_dsa_key_matches(const ML_DSA_KEY *key, int evp_type);
const uint8_t *vnr_ml_dsa_key_get_pub(const ML_DSA_KEY *key);
const uint8_t *vnr_ml_dsa_key_get_priv(const ML_DSA_KEY *key);
const uint8_t *vnr_ml_dsa_key_get_seed(const ML_DSA_KEY *key);
uint32_t vnr_ml_dsa_key_get_flags(const ML_DSA_KEY *key);
size_t vnr_ml_dsa_key_get_pub_len(const ML_DSA_KEY *key);
size_t vnr_ml_dsa_key_get_priv_len(const ML_DSA_KEY *key);
size_t vnr_ml_dsa_key_get_sig_len(const ML_DSA_KEY *key);
int vnr_ml_dsa_key_get_security_bits(const ML_DSA_KEY *key);
VNR_LIB_CTX *vnr_ml_dsa_key_get0_libctx(const ML_DSA_KEY *key);
int vnr_ml_dsa_key_pub_alloc(ML_DSA_KEY *key);
int vnr_ml_dsa_key_priv_alloc(ML_DSA_KEY *key);

// ---- key generation and key checks ----------------------------------------
int vnr_ml_dsa_generate_key(ML_DSA_KEY *key);
int vnr_ml_dsa_keygen_from_seed(ML_DSA_KEY *key);
int vnr_ml_dsa_public_from_private(const ML_DSA_KEY *key, EVP_MD_CTX *mdctx, ML_DSA_VECTOR *t1,
                                   ML_DSA_VECTOR *t0);
int vnr_ml_dsa_key_derive_public(ML_DSA_KEY *key);
int vnr_ml_dsa_key_pairwise_check(const ML_DSA_KEY *key);

// ---- polynomial arithmetic -------------------------------------------------
void vnr_ml_dsa_poly_ntt(ML_DSA_POLY *p);
void vnr_ml_dsa_poly_ntt_inverse(ML_DSA_POLY *p);
void vnr_ml_dsa_poly_ntt_mult(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
void vnr_ml_dsa_matrix_mult_vector(const ML_DSA_MATRIX *a, const ML_DSA_VECTOR *v, ML_DSA_VECTOR *out);
void vnr_ml_dsa_power2round(uint32_t t, uint32_t *t1, uint32_t *t0);
uint32_t vnr_ml_dsa_high_bits(uint32_t r, uint32_t gamma2);
int32_t vnr_ml_dsa_low_bits(uint32_t r, uint32_t gamma2);
int32_t vnr_ml_dsa_make_hint(uint32_t ct0, uint32_t cs2, uint32_t gamma2, uint32_t w);
uint32_t vnr_ml_dsa_use_hint(uint32_t hint, uint32_t r, uint32_t gamma2);
// Helpers shared by the key checks and the signer.
// a + b and a - b mod q for residues (inline: the encoders call them per
// coefficient); the conditional subtraction from the sign bit, no branch.
inline uint32_t vnr_ml_dsa_reduce_once(uint32_t x) {
    uint32_t d = x - kMlDsaQ;
    return d + (kMlDsaQ & (0u - (d >> 31)));
}
inline uint32_t vnr_ml_dsa_mod_add(uint32_t a, uint32_t b) { return vnr_ml_dsa_reduce_once(a + b); }
inline uint32_t vnr_ml_dsa_mod_sub(uint32_t a, uint32_t b) { return vnr_ml_dsa_reduce_once(a - b + kMlDsaQ); }
// The infinity norm of a vector (coefficients as residues), without branches.
uint32_t vnr_ml_dsa_vector_norm(const ML_DSA_VECTOR *v);

// ---- the arithmetic rows ----------------------------------------------------
// The polynomial kernels of key generation, signing and verification, one
// row per code path: AVX2 on x86-64, the portable kernels above everywhere.
// Every row gives the same coefficients (fully reduced residues) and the
// same counts; a key keeps a pointer to the row selected when it was made.
struct vnr_ml_dsa_fns {
    void (*ntt)(ML_DSA_POLY *p);
    void (*ntt_inverse)(ML_DSA_POLY *p);
    void (*ntt_mult)(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
    void (*matrix_mult_vector)(const ML_DSA_MATRIX *a, const ML_DSA_VECTOR *v, ML_DSA_VECTOR *out);
    // out = a + b, a - b (mod q).
    void (*poly_add)(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
    void (*poly_sub)(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
    // Power2Round of every coefficient of t.
    void (*power2round)(const ML_DSA_POLY *t, ML_DSA_POLY *t1, ML_DSA_POLY *t0);
    // HighBits of every coefficient.
    void (*high_bits)(const ML_DSA_POLY *r, ML_DSA_POLY *r1, uint32_t gamma2);
    // max |LowBits(w - cs2)| over the coefficients.
    uint32_t (*low_bits_norm)(const ML_DSA_POLY *w, const ML_DSA_POLY *cs2, uint32_t gamma2);
    // h = MakeHint(-ct0, w - cs2 + ct0) per coefficient; returns the ones.
    uint32_t (*make_hint)(const ML_DSA_POLY *ct0, const ML_DSA_POLY *cs2, const ML_DSA_POLY *w, uint32_t gamma2,
                          ML_DSA_POLY *h);
    // r = UseHint(h, r) per coefficient (public data).
    void (*use_hint)(const ML_DSA_POLY *h, ML_DSA_POLY *r, uint32_t gamma2);
    uint32_t (*vector_norm)(const ML_DSA_VECTOR *v);
    // RejNTTPoly's parse of len bytes (a multiple of 3) into a[n..256):
    // returns the new count (the coefficients past it are unspecified).
    int (*rej_ntt)(uint32_t *a, int n, const uint8_t *buf, size_t len);
    // RejBoundedPoly's parse of len bytes for eta 2 or 4, likewise (the
    // coefficients past the count unspecified).
    int (*rej_bounded)(uint32_t *a, int n, const uint8_t *buf, size_t len, int eta);
    // ExpandMask's unpacking of gamma1 - y (FIPS 204 Algorithm 34 step 4)
    // from 32 * (18 or 20) bytes; in must stay readable 14 bytes further.
    void (*mask_decode)(ML_DSA_POLY *y, const uint8_t *in, uint32_t gamma1);
    // Non-zero: the samplers run four instances at once (ml_dsa_sample_x4)
    // for the keys whose SHAKE digests are the library's own.
    int shake_x4;
};

void vnr_ml_dsa_poly_add(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
void vnr_ml_dsa_poly_sub(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
void vnr_ml_dsa_poly_power2round(const ML_DSA_POLY *t, ML_DSA_POLY *t1, ML_DSA_POLY *t0);
void vnr_ml_dsa_poly_high_bits(const ML_DSA_POLY *r, ML_DSA_POLY *r1, uint32_t gamma2);
uint32_t vnr_ml_dsa_poly_low_bits_norm(const ML_DSA_POLY *w, const ML_DSA_POLY *cs2, uint32_t gamma2);
uint32_t vnr_ml_dsa_poly_make_hint(const ML_DSA_POLY *ct0, const ML_DSA_POLY *cs2, const ML_DSA_POLY *w,
                                   uint32_t gamma2, ML_DSA_POLY *h);
void vnr_ml_dsa_poly_use_hint(const ML_DSA_POLY *h, ML_DSA_POLY *r, uint32_t gamma2);
int vnr_ml_dsa_rej_ntt(uint32_t *a, int n, const uint8_t *buf, size_t len);
int vnr_ml_dsa_rej_bounded(uint32_t *a, int n, const uint8_t *buf, size_t len, int eta);
void vnr_ml_dsa_mask_decode(ML_DSA_POLY *y, const uint8_t *in, uint32_t gamma1);

#if defined(__x86_64__)
void vnr_ml_dsa_avx2_ntt(ML_DSA_POLY *p);
void vnr_ml_dsa_avx2_ntt_inverse(ML_DSA_POLY *p);
void vnr_ml_dsa_avx2_ntt_mult(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
void vnr_ml_dsa_avx2_matrix_mult_vector(const ML_DSA_MATRIX *a, const ML_DSA_VECTOR *v, ML_DSA_VECTOR *out);
void vnr_ml_dsa_avx2_poly_add(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
void vnr_ml_dsa_avx2_poly_sub(const ML_DSA_POLY *a, const ML_DSA_POLY *b, ML_DSA_POLY *out);
void vnr_ml_dsa_avx2_power2round(const ML_DSA_POLY *t, ML_DSA_POLY *t1, ML_DSA_POLY *t0);
void vnr_ml_dsa_avx2_high_bits(const ML_DSA_POLY *r, ML_DSA_POLY *r1, uint32_t gamma2);
uint32_t vnr_ml_dsa_avx2_low_bits_norm(const ML_DSA_POLY *w, const ML_DSA_POLY *cs2, uint32_t gamma2);
uint32_t vnr_ml_dsa_avx2_make_hint(const ML_DSA_POLY *ct0, const ML_DSA_POLY *cs2, const ML_DSA_POLY *w,
                                   uint32_t gamma2, ML_DSA_POLY *h);
void vnr_ml_dsa_avx2_use_hint(const ML_DSA_POLY *h, ML_DSA_POLY *r, uint32_t gamma2);
uint32_t vnr_ml_dsa_avx2_vector_norm(const ML_DSA_VECTOR *v);
int vnr_ml_dsa_avx2_rej_ntt(uint32_t *a, int n, const uint8_t *buf, size_t len);
int vnr_ml_dsa_avx2_rej_bounded(uint32_t *a, int n, const uint8_t *buf, size_t len, int eta);
void vnr_ml_dsa_avx2_mask_decode(ML_DSA_POLY *y, const uint8_t *in, uint32_t gamma1);
constexpr size_t kMlDsaRowCount = 2;
#else
constexpr size_t kMlDsaRowCount = 1;
#endif

// The rows, best first (the portable row last), and the calling opener's.
using vnr_ml_dsa_rows_t = vnr::impl<vnr_ml_dsa_fns>[kMlDsaRowCount];
const vnr_ml_dsa_rows_t &vnr_ml_dsa_rows(void);
const vnr_ml_dsa_fns *vnr_ml_dsa_choose(void);

// ---- the four-way samplers (ml_dsa_sample_x4) ------------------------------
// Whether the key's row takes them and both its SHAKE digests are built in.
int vnr_ml_dsa_key_shake_x4(const ML_DSA_KEY *key);
void vnr_ml_dsa_matrix_expand_A_x4(const uint8_t *rho, const vnr_ml_dsa_fns *fns, ML_DSA_MATRIX *out);
void vnr_ml_dsa_vector_expand_S_x4(const vnr_ml_dsa_fns *fns, int eta, const uint8_t *rho_prime, ML_DSA_VECTOR *s1,
                                   ML_DSA_VECTOR *s2);
// y[0..l) = ExpandMask(rho'', kappa) (FIPS 204 Algorithm 34).
void vnr_ml_dsa_vector_expand_mask_x4(const vnr_ml_dsa_fns *fns, ML_DSA_POLY *y, uint32_t l, const uint8_t *rho_pp,
                                      uint32_t kappa, uint32_t gamma1);

// ---- sampling ---------------------------------------------------------------
typedef int (*vnr_ml_dsa_coeff_fn)(uint32_t nibble, uint32_t *out);
// A from the key's rho, and s1, s2 from rho' with the key's eta, through
// the key's row and digests.
int vnr_ml_dsa_matrix_expand_A(EVP_MD_CTX *ctx, const ML_DSA_KEY *key, ML_DSA_MATRIX *out);
int vnr_ml_dsa_vector_expand_S(EVP_MD_CTX *ctx, const ML_DSA_KEY *key, const uint8_t *rho_prime, ML_DSA_VECTOR *s1,
                               ML_DSA_VECTOR *s2);
int vnr_ml_dsa_rej_bounded_poly(EVP_MD_CTX *ctx, const EVP_MD *shake256, const vnr_ml_dsa_fns *fns, int eta,
                                const uint8_t *seed, size_t seed_len, ML_DSA_POLY *out);
int vnr_ml_dsa_coeff_from_nibble_4(uint32_t nibble, uint32_t *out);
int vnr_ml_dsa_coeff_from_nibble_2(uint32_t nibble, uint32_t *out);
int vnr_ml_dsa_poly_expand_mask(ML_DSA_POLY *out, const uint8_t *seed, size_t seed_len, uint32_t gamma1,
                                EVP_MD_CTX *ctx, const EVP_MD *shake256);
int vnr_ml_dsa_poly_sample_in_ball(ML_DSA_POLY *out, const uint8_t *c_tilde, size_t c_tilde_len,
                                   EVP_MD_CTX *ctx, const EVP_MD *shake256, int tau);

// ---- encodings --------------------------------------------------------------
int vnr_ml_dsa_pk_encode(ML_DSA_KEY *key);
int vnr_ml_dsa_sk_encode(ML_DSA_KEY *key);
int vnr_ml_dsa_pk_decode(ML_DSA_KEY *key, const uint8_t *in, size_t in_len);
int vnr_ml_dsa_sk_decode(ML_DSA_KEY *key, const uint8_t *in, size_t in_len);
int vnr_ml_dsa_sig_encode(const ML_DSA_SIG *sig, const ML_DSA_PARAMS *params, uint8_t *out);
int vnr_ml_dsa_sig_decode(ML_DSA_SIG *sig, const uint8_t *in, size_t in_len, const ML_DSA_PARAMS *params);
int vnr_ml_dsa_w1_encode(const ML_DSA_VECTOR *w1, uint32_t gamma2, uint8_t *out, size_t out_len);
int vnr_ml_dsa_poly_decode_gamma1(ML_DSA_POLY *p, const uint8_t *in, size_t in_len, uint32_t gamma1);

int vnr_ml_dsa_poly_encode_eta_2(const ML_DSA_POLY *p, PACKET_WRITER *w);
int vnr_ml_dsa_poly_encode_eta_4(const ML_DSA_POLY *p, PACKET_WRITER *w);
int vnr_ml_dsa_poly_decode_eta_2(ML_DSA_POLY *p, PACKET_READER *r);
int vnr_ml_dsa_poly_decode_eta_4(ML_DSA_POLY *p, PACKET_READER *r);
int vnr_ml_dsa_poly_encode_gamma1_17(const ML_DSA_POLY *p, PACKET_WRITER *w);
int vnr_ml_dsa_poly_encode_gamma1_19(const ML_DSA_POLY *p, PACKET_WRITER *w);
int vnr_ml_dsa_poly_decode_gamma1_17(ML_DSA_POLY *p, PACKET_READER *r);
int vnr_ml_dsa_poly_decode_gamma1_19(ML_DSA_POLY *p, PACKET_READER *r);
int vnr_ml_dsa_poly_encode_w1_4(const ML_DSA_POLY *p, PACKET_WRITER *w);
int vnr_ml_dsa_poly_encode_w1_6(const ML_DSA_POLY *p, PACKET_WRITER *w);

// ---- signing and verification ----------------------------------------------
int vnr_ml_dsa_sign(const ML_DSA_KEY *key, int msg_is_mu, const uint8_t *msg, size_t msg_len,
                    const uint8_t *context, size_t context_len, const uint8_t *rand, size_t rand_len,
                    int encode, uint8_t *sig, size_t *sig_len, size_t sig_size);
int vnr_ml_dsa_verify(const ML_DSA_KEY *key, int msg_is_mu, const uint8_t *msg, size_t msg_len,
                      const uint8_t *context, size_t context_len, int encode, const uint8_t *sig,
                      size_t sig_len);

// ML-DSA keys: the three parameter sets of FIPS 204 Table 1, the key record
// with its pre-key material and flags, duplication, comparison and reset;
// key generation from a seed (ML-DSA.KeyGen_internal, FIPS 204 Algorithm 6)
// with the check of a supplied private encoding, the recomputation of the
// public part after a private import, and the pairwise check.
// Constant time in s1, s2 and the seed (the comparisons of t0, t1 and the
// encodings go through CRYPTO_compare_const_time); the samplers it calls
// answer for themselves (ml_dsa_sample.cpp).
#include "internal/ml_dsa.h"

#include "dravik/rand.h"
#include "internal/mem.h"
#include "internal/err_prov.h"

#include <cstring>

namespace {

// Rows are positional, so the column order must match the fields of ML_DSA_PARAMS. The last row
// has a null name and ends the scans in lengths_hold() and vnr_ml_dsa_params_get(); new sets go
// before it. Keys point straight into this table, and vnr_ml_dsa_key_equal() compares those
// pointers.
constexpr ML_DSA_PARAMS kParams[] = {
    {"ML-DSA-44", kMlDsa44Type, 39, 128, 1 << 17, (kMlDsaQ - 1) / 88, 4, 4, 2, 78, 80, 2, 2560, 1312, 2420},
    {"ML-DSA-65", kMlDsa65Type, 49, 192, 1 << 19, (kMlDsaQ - 1) / 32, 6, 5, 4, 196, 55, 3, 4032, 1952, 3309},
    {"ML-DSA-87", kMlDsa87Type, 60, 256, 1 << 19, (kMlDsaQ - 1) / 32, 8, 7, 2, 120, 75, 5, 4896, 2592, 4627},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The encoding lengths follow from the layouts of FIPS 204 section 7.2.
constexpr bool lengths_hold() {
    for (const ML_DSA_PARAMS &p : kParams) {
        // The sentinel has to be skipped: with k = 0 its pk_len of 0 would be tested against 32
        // and fail the build.
        if (p.name == nullptr) break;
        // Coefficients in [-eta, eta] take 2 * eta + 1 values: 9 values for eta 4 need 4 bits, 5
        // values for eta 2 need 3 bits.
        int eta_bits = p.eta == 4 ? 4 : 3;
        int z_bits = p.gamma1 == (1 << 19) ? 20 : 18;
        // For ML-DSA-44: pk 32 + 320 * 4 = 1312, sk 128 + 32 * 3 * 8 + 416 * 4 = 2560, sig 128 / 4
        // + 32 * 18 * 4 + 80 + 4 = 2420, beta 39 * 2 = 78.
        if (p.pk_len != 32 + 320 * p.k || p.sk_len != 128 + 32 * eta_bits * (p.k + p.l) + 416 * p.k ||
            p.sig_len != p.bit_strength / 4 + 32 * z_bits * p.l + p.omega + p.k || p.beta != p.tau * p.eta)
            return false;
    }
    return true;
}
static_assert(lengths_hold(), "ML-DSA parameter table");

size_t poly_bytes(uint32_t n) { return sizeof(ML_DSA_POLY) * n; }

// The caller owns the copy and must release it with the same n; null means the allocation failed.
// Secret copies have to go through VNR_clear_free.
uint8_t *copy_of(const uint8_t *src, size_t n) {
    auto *p = static_cast<uint8_t *>(VNR_alloc(n));
    if (p != nullptr) memcpy(p, src, n);
    return p;
}

// Leaves the pointer null, so it may be called again, as happens when a key without RETAIN_SEED is
// reset after key generation.
void free_seed(ML_DSA_KEY *key) {
    if (key->seed != nullptr) VNR_clear_free(key->seed, kMlDsaSeedBytes);
    key->seed = nullptr;
}

// t = NTT^-1(A * NTT(s1)) + s2 split by Power2Round into t1 and t0
// (FIPS 204 Algorithm 6 steps 5 to 6), A sampled into the scratch block.
int compute_t(const ML_DSA_KEY *key, EVP_MD_CTX *ctx, ML_DSA_VECTOR *t1, ML_DSA_VECTOR *t0) {
    // One allocation holds t (k polynomials), s1 (l) and A (k * l), in that order. The secret
    // parts come first so that a single wipe of the leading k + l covers them: for ML-DSA-44 that
    // is 8 of 24 polynomials. Reordering the views below means changing the wipe too.
    uint32_t k = static_cast<uint32_t>(key->params->k), l = static_cast<uint32_t>(key->params->l);
    size_t bytes = poly_bytes(k + l + k * l);
    auto *block = static_cast<ML_DSA_POLY *>(VNR_alloc(bytes));
    if (block == nullptr) return 0;
    ML_DSA_VECTOR t{block, k};
    ML_DSA_VECTOR s1{block + k, l};
    ML_DSA_MATRIX a{block + k + l, k, l};
    const vnr_ml_dsa_fns *f = key->fns;
    // Reads rho from the key, so rho must be in place before any caller gets here.
    int ok = vnr_ml_dsa_matrix_expand_A(ctx, key, &a);
    if (ok) {
        // The NTT works in place, so it runs on a copy; key->s1 has to keep its plain
        // coefficients.
        memcpy(s1.poly, key->s1.poly, poly_bytes(l));
        for (uint32_t j = 0; j < l; ++j) f->ntt(&s1.poly[j]);
        f->matrix_mult_vector(&a, &s1, &t);
        for (uint32_t i = 0; i < k; ++i) {
            // The product is still in the NTT domain while s2 is not, so the inverse transform
            // must come before the addition, and the rounding after both.
            f->ntt_inverse(&t.poly[i]);
            f->poly_add(&t.poly[i], &key->s2.poly[i], &t.poly[i]);
            f->power2round(&t.poly[i], &t1->poly[i], &t0->poly[i]);
        }
    }
    // The s1 copy and t are key-derived; A, the rest, is public (it comes
    // from rho) and is not worth wiping.
    VELNOR_wipe(block, poly_bytes(k + l));
    VNR_free(block);
    return ok;
}

// Each call initialises the context afresh, so key generation can pass the same ctx through
// several hashes in a row.
int shake256_to(EVP_MD_CTX *ctx, const EVP_MD *md, const uint8_t *in, size_t in_len, uint8_t *out,
                size_t out_len) {
    return EVP_DigestInit_ex2(ctx, md, nullptr) && EVP_DigestUpdate(ctx, in, in_len) &&
           EVP_DigestSqueeze(ctx, out, out_len);
}

// All 256 coefficients of each polynomial compared at once, without branches.
bool vectors_equal(const ML_DSA_VECTOR *a, const ML_DSA_VECTOR *b) {
    // The early return depends only on the vector lengths, which are fixed by the public parameter
    // set.
    if (a->num_poly != b->num_poly) return false;
    int diff = 0;
    // Differences are ORed together rather than returned at once, so the running time does not
    // tell which polynomial differs.
    for (uint32_t i = 0; i < a->num_poly; ++i)
        diff |= CRYPTO_compare_const_time(&a->poly[i], &b->poly[i], sizeof(ML_DSA_POLY));
    return diff == 0;
}

}  // namespace

const ML_DSA_PARAMS *vnr_ml_dsa_params_get(int evp_type) {
    // The name is tested before the type, so the sentinel's type 0 can never be returned as a
    // match; an unknown type gives null.
    for (const ML_DSA_PARAMS *p = kParams; p->name != nullptr; ++p)
        if (p->evp_type == evp_type) return p;
    return nullptr;
}

ML_DSA_KEY *vnr_ml_dsa_key_new(VNR_LIB_CTX *libctx, const char *propq, int evp_type) {
    const ML_DSA_PARAMS *params = vnr_ml_dsa_params_get(evp_type);
    if (params == nullptr) return nullptr;
    // Zeroed memory lets vnr_ml_dsa_key_free() run on a half-built key: pointers not yet set are
    // null.
    auto *key = static_cast<ML_DSA_KEY *>(VNR_zalloc(sizeof(ML_DSA_KEY)));
    if (key == nullptr) return nullptr;
    key->libctx = libctx;
    // Must be set before the first failure path below, because freeing the key goes through the
    // reset, which reads the sizes from params.
    key->params = params;
    key->flags = ML_DSA_KEY_PREFER_SEED | ML_DSA_KEY_RETAIN_SEED;
    key->shake128 = EVP_MD_fetch(libctx, "SHAKE-128", propq);
    key->shake256 = EVP_MD_fetch(libctx, "SHAKE-256", propq);
    if (key->shake128 == nullptr || key->shake256 == nullptr) {
        vnr_ml_dsa_key_free(key);
        return nullptr;
    }
    key->fns = vnr_ml_dsa_choose();  // after the fetches, which initialise the library
    key->shake_x4 = vnr_ml_dsa_key_shake_x4(key);
    return key;
}

// Drops all key material but keeps the parameter set, flags, library context and digests, so the
// record can be filled again. Pointers are nulled as they are freed, which the allocation helpers
// and vnr_ml_dsa_set_prekey() rely on to see an empty key.
void vnr_ml_dsa_key_reset(ML_DSA_KEY *key) {
    const ML_DSA_PARAMS *p = key->params;
    // s1, s2 and t0 share one block that starts at s1.poly, so only that pointer is freed, with
    // the full l + 2k size (23 polynomials for ML-DSA-87). Freeing s2 or t0 separately would be an
    // error.
    if (key->s1.poly != nullptr)
        VNR_clear_free(key->s1.poly, poly_bytes(static_cast<uint32_t>(p->l + 2 * p->k)));
    VNR_free(key->t1.poly);
    key->s1 = key->s2 = key->t0 = key->t1 = ML_DSA_VECTOR{nullptr, 0};
    VELNOR_wipe(key->K, sizeof(key->K));
    VNR_free(key->pub_encoding);
    key->pub_encoding = nullptr;
    if (key->priv_encoding != nullptr) VNR_clear_free(key->priv_encoding, static_cast<size_t>(p->sk_len));
    key->priv_encoding = nullptr;
    free_seed(key);
}

void vnr_ml_dsa_key_free(ML_DSA_KEY *key) {
    if (key == nullptr) return;
    EVP_MD_free(key->shake128);
    EVP_MD_free(key->shake256);
    // Needs key->params, so it has to run before the record itself is released.
    vnr_ml_dsa_key_reset(key);
    VNR_free(key);
}

// Fails if t1 already exists, so a filled key is never overwritten and its block never leaked. The
// new polynomials are uninitialised.
int vnr_ml_dsa_key_pub_alloc(ML_DSA_KEY *key) {
    if (key->t1.poly != nullptr) return 0;
    uint32_t k = static_cast<uint32_t>(key->params->k);
    key->t1.poly = static_cast<ML_DSA_POLY *>(VNR_alloc(poly_bytes(k)));
    if (key->t1.poly == nullptr) return 0;
    key->t1.num_poly = k;
    return 1;
}

// Allocates s1, s2 and t0 as one block in that order. The reset and the duplication depend on this
// layout, since both treat it as l + 2k polynomials starting at s1.poly. Like the public variant,
// it refuses a key that already has them.
int vnr_ml_dsa_key_priv_alloc(ML_DSA_KEY *key) {
    if (key->s1.poly != nullptr) return 0;
    uint32_t k = static_cast<uint32_t>(key->params->k), l = static_cast<uint32_t>(key->params->l);
    auto *block = static_cast<ML_DSA_POLY *>(VNR_alloc(poly_bytes(l + 2 * k)));
    if (block == nullptr) return 0;
    key->s1 = ML_DSA_VECTOR{block, l};
    key->s2 = ML_DSA_VECTOR{block + l, k};
    key->t0 = ML_DSA_VECTOR{block + l + k, k};
    return 1;
}

// Stores raw material for a later vnr_ml_dsa_generate_key() without decoding it. The seed and the
// private encoding are each optional, but one that is given must have the exact length. A key that
// already holds an encoding or a seed is refused, and on failure the key is left as it was.
int vnr_ml_dsa_set_prekey(ML_DSA_KEY *key, uint32_t flags_set, uint32_t flags_clr, const uint8_t *seed,
                          size_t seed_len, const uint8_t *sk, size_t sk_len) {
    if (key == nullptr || key->pub_encoding != nullptr || key->priv_encoding != nullptr || key->seed != nullptr)
        return 0;
    if ((sk != nullptr && sk_len != static_cast<size_t>(key->params->sk_len)) ||
        (seed != nullptr && seed_len != kMlDsaSeedBytes))
        return 0;
    if (sk != nullptr && (key->priv_encoding = copy_of(sk, sk_len)) == nullptr) return 0;
    if (seed != nullptr && (key->seed = copy_of(seed, seed_len)) == nullptr) {
        // Undoes the first copy, so that a failed call does not leave a private encoding without
        // its seed.
        if (key->priv_encoding != nullptr) VNR_clear_free(key->priv_encoding, sk_len);
        key->priv_encoding = nullptr;
        return 0;
    }
    // Clearing is applied last: a flag named in both masks ends up cleared.
    key->flags = (key->flags | flags_set) & ~flags_clr;
    return 1;
}

ML_DSA_KEY *vnr_ml_dsa_key_dup(const ML_DSA_KEY *src, int selection) {
    // A key that still holds only pre-key material, a seed or private encoding with no public
    // encoding, cannot be duplicated.
    if (src == nullptr || (src->pub_encoding == nullptr && (src->priv_encoding != nullptr || src->seed != nullptr)))
        return nullptr;
    auto *key = static_cast<ML_DSA_KEY *>(VNR_zalloc(sizeof(ML_DSA_KEY)));
    if (key == nullptr) return nullptr;
    key->libctx = src->libctx;
    key->fns = src->fns;
    key->shake_x4 = src->shake_x4;
    key->params = src->params;
    key->flags = src->flags;
    const ML_DSA_PARAMS *p = src->params;
    bool ok = true;
    // Selecting only the private part copies the public part as well, so a duplicate with a
    // private encoding also has the public one, as vnr_ml_dsa_key_has() expects. With neither
    // selected, the result carries just the parameters, flags and digests.
    if ((selection & (kMlDsaSelectPrivate | kMlDsaSelectPublic)) != 0 && src->pub_encoding != nullptr) {
        memcpy(key->rho, src->rho, sizeof(key->rho));
        memcpy(key->tr, src->tr, sizeof(key->tr));
        if (src->t1.poly != nullptr) {
            ok = vnr_ml_dsa_key_pub_alloc(key) != 0;
            if (ok) memcpy(key->t1.poly, src->t1.poly, poly_bytes(src->t1.num_poly));
        }
        ok = ok && (key->pub_encoding = copy_of(src->pub_encoding, static_cast<size_t>(p->pk_len))) != nullptr;
    }
    if (ok && (selection & kMlDsaSelectPrivate) != 0) {
        if (src->priv_encoding != nullptr) {
            memcpy(key->K, src->K, sizeof(key->K));
            if (src->s1.poly != nullptr) {
                ok = vnr_ml_dsa_key_priv_alloc(key) != 0;
                // One copy from s1.poly takes s2 and t0 along, because the three are contiguous.
                if (ok) memcpy(key->s1.poly, src->s1.poly, poly_bytes(static_cast<uint32_t>(p->l + 2 * p->k)));
            }
            ok = ok && (key->priv_encoding = copy_of(src->priv_encoding, static_cast<size_t>(p->sk_len))) != nullptr;
        }
        if (ok && src->seed != nullptr) ok = (key->seed = copy_of(src->seed, kMlDsaSeedBytes)) != nullptr;
    }
    // The digest references are taken only after this point, so the cleanup resets and frees the
    // record without releasing any digest.
    if (!ok) {
        vnr_ml_dsa_key_reset(key);
        VNR_free(key);
        return nullptr;
    }
    // The duplicate shares the digests; each key drops its own reference when it is freed.
    EVP_MD_up_ref(src->shake128);
    EVP_MD_up_ref(src->shake256);
    key->shake128 = src->shake128;
    key->shake256 = src->shake256;
    return key;
}

int vnr_ml_dsa_key_equal(const ML_DSA_KEY *a, const ML_DSA_KEY *b, int selection) {
    // Comparing pointers is enough, since params always comes from the one static table.
    if (a->params != b->params) return 0;
    if ((selection & (kMlDsaSelectPrivate | kMlDsaSelectPublic)) == 0) return 1;
    // When the public part is selected and both keys have it, it alone decides the result. The
    // private encodings are compared only if that test did not apply, and keys with no selected
    // part in common count as unequal.
    if ((selection & kMlDsaSelectPublic) != 0 && a->pub_encoding != nullptr && b->pub_encoding != nullptr)
        return memcmp(a->pub_encoding, b->pub_encoding, static_cast<size_t>(a->params->pk_len)) == 0;
    if ((selection & kMlDsaSelectPrivate) != 0 && a->priv_encoding != nullptr && b->priv_encoding != nullptr)
        return CRYPTO_compare_const_time(a->priv_encoding, b->priv_encoding,
                                         static_cast<size_t>(a->params->sk_len)) == 0;
    return 0;
}

int vnr_ml_dsa_key_has(const ML_DSA_KEY *key, int selection) {
    if ((selection & (kMlDsaSelectPrivate | kMlDsaSelectPublic)) == 0) return 0;
    // The public encoding is required even when only the private part is asked for.
    if (key->pub_encoding == nullptr) return 0;
    return (selection & kMlDsaSelectPrivate) == 0 || key->priv_encoding != nullptr;
}

const ML_DSA_PARAMS *vnr_ml_dsa_key_params(const ML_DSA_KEY *key) { return key->params; }
const char *vnr_ml_dsa_key_get_name(const ML_DSA_KEY *key) { return key->params->name; }
int vnr_ml_dsa_key_matches(const ML_DSA_KEY *key, int evp_type) { return key->params->evp_type == evp_type; }
// This and the next two accessors return pointers still owned by the key. They are null when the
// part is absent and become invalid on reset or free.
const uint8_t *vnr_ml_dsa_key_get_pub(const ML_DSA_KEY *key) { return key->pub_encoding; }
const uint8_t *vnr_ml_dsa_key_get_priv(const ML_DSA_KEY *key) { return key->priv_encoding; }
const uint8_t *vnr_ml_dsa_key_get_seed(const ML_DSA_KEY *key) { return key->seed; }
uint32_t vnr_ml_dsa_key_get_flags(const ML_DSA_KEY *key) { return key->flags; }
// The lengths come from the parameter set, so they are valid even before the key holds any
// material.
size_t vnr_ml_dsa_key_get_pub_len(const ML_DSA_KEY *key) { return static_cast<size_t>(key->params->pk_len); }
size_t vnr_ml_dsa_key_get_priv_len(const ML_DSA_KEY *key) { return static_cast<size_t>(key->params->sk_len); }
size_t vnr_ml_dsa_key_get_sig_len(const ML_DSA_KEY *key) { return static_cast<size_t>(key->params->sig_len); }
int vnr_ml_dsa_key_get_security_bits(const ML_DSA_KEY *key) { return key->params->bit_strength; }
VNR_LIB_CTX *vnr_ml_dsa_key_get0_libctx(const ML_DSA_KEY *key) { return key ? key->libctx : nullptr; }

// The caller provides t1 and t0 with room for k polynomials each; the key itself is not changed.
int vnr_ml_dsa_public_from_private(const ML_DSA_KEY *key, EVP_MD_CTX *mdctx, ML_DSA_VECTOR *t1,
                                   ML_DSA_VECTOR *t0) {
    return compute_t(key, mdctx, t1, t0);
}

// Needs a seed and a key with neither t1 nor s1 allocated; otherwise it returns 0. On success the
// key holds the vectors, rho, K, tr and both encodings.
int vnr_ml_dsa_keygen_from_seed(ML_DSA_KEY *key) {
    const ML_DSA_PARAMS *p = key->params;
    uint8_t in[kMlDsaSeedBytes + 2];
    uint8_t expanded[128];  // rho || rho' || K
    vnr_wipe_guard wipe_in(in, sizeof(in)), wipe_out(expanded, sizeof(expanded));
    EVP_MD_CTX *ctx = nullptr;
    int ok = 0;
    if (key->seed != nullptr && key->t1.poly == nullptr && key->s1.poly == nullptr &&
        (ctx = EVP_MD_CTX_new()) != nullptr && vnr_ml_dsa_key_pub_alloc(key) && vnr_ml_dsa_key_priv_alloc(key)) {
        memcpy(in, key->seed, kMlDsaSeedBytes);
        // k and l are hashed after the seed, so the same seed gives unrelated keys in different
        // sets; ML-DSA-65 appends the bytes 6 and 5.
        in[kMlDsaSeedBytes] = static_cast<uint8_t>(p->k);
        in[kMlDsaSeedBytes + 1] = static_cast<uint8_t>(p->l);
        ok = shake256_to(ctx, key->shake256, in, sizeof(in), expanded, sizeof(expanded));
        if (ok) {
            // The 128 bytes split into rho at 0 to 31, rho' at 32 to 95 and K at 96 to 127. rho
            // must be stored first because compute_t() expands A from it.
            memcpy(key->rho, expanded, sizeof(key->rho));
            memcpy(key->K, expanded + 96, sizeof(key->K));
            // The order of this chain matters: t needs s1 and s2, the public encoding needs t1, tr
            // is the hash of that encoding, and the private encoding contains K, tr and t0.
            ok = vnr_ml_dsa_vector_expand_S(ctx, key, expanded + 32, &key->s1, &key->s2) &&
                 compute_t(key, ctx, &key->t1, &key->t0) && vnr_ml_dsa_pk_encode(key) &&
                 shake256_to(ctx, key->shake256, key->pub_encoding, static_cast<size_t>(p->pk_len), key->tr,
                             sizeof(key->tr)) &&
                 vnr_ml_dsa_sk_encode(key);
        }
    }
    // Runs on failure too, so a seed that is not to be retained is gone whatever the outcome.
    if ((key->flags & ML_DSA_KEY_RETAIN_SEED) == 0) free_seed(key);
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Uses the stored seed or draws a random one, then runs the deterministic generation. A private
// encoding stored earlier is not used as input, only compared with the result.
int vnr_ml_dsa_generate_key(ML_DSA_KEY *key) {
    const ML_DSA_PARAMS *p = key->params;
    if (key->seed == nullptr) {
        auto *seed = static_cast<uint8_t *>(VNR_alloc(kMlDsaSeedBytes));
        if (seed == nullptr) return 0;
        if (RAND_priv_bytes_ex(key->libctx, seed, kMlDsaSeedBytes, 0) <= 0) {
            VNR_clear_free(seed, kMlDsaSeedBytes);
            return 0;
        }
        // From here the key owns the seed and is responsible for wiping it.
        key->seed = seed;
    }
    // The supplied encoding is detached because key generation writes its own into the same field;
    // both are needed for the comparison.
    uint8_t *supplied = key->priv_encoding;
    size_t sk_len = static_cast<size_t>(p->sk_len);
    key->priv_encoding = nullptr;
    int ok = vnr_ml_dsa_keygen_from_seed(key);
    if (ok && supplied != nullptr && CRYPTO_compare_const_time(supplied, key->priv_encoding, sk_len) != 0) {
        // A mismatch discards everything, including the seed, so the caller is not left with a
        // usable key that differs from the one supplied.
        vnr_ml_dsa_key_reset(key);
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "explicit %s private key does not match seed", p->name);
        ok = 0;
    }
    if (supplied != nullptr) VNR_clear_free(supplied, sk_len);
    return ok;
}

// Expects rho, s1, s2 and t0 to be loaded and t1 to be unset. Fills in t1, the public encoding and
// tr.
int vnr_ml_dsa_key_derive_public(ML_DSA_KEY *key) {
    uint32_t k = static_cast<uint32_t>(key->params->k);
    size_t bytes = poly_bytes(k);
    auto *scratch = static_cast<ML_DSA_POLY *>(VNR_alloc(bytes));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ML_DSA_VECTOR t0{scratch, k};
    // t0 is recomputed into scratch and must equal the loaded one before anything is encoded,
    // which rejects a private key whose t0 does not belong to its s1, s2 and rho. tr is hashed
    // last because its input is the public encoding.
    int ok = scratch != nullptr && ctx != nullptr && vnr_ml_dsa_key_pub_alloc(key) &&
             compute_t(key, ctx, &key->t1, &t0) && vectors_equal(&t0, &key->t0) && vnr_ml_dsa_pk_encode(key) &&
             shake256_to(ctx, key->shake256, key->pub_encoding, static_cast<size_t>(key->params->pk_len), key->tr,
                         sizeof(key->tr));
    // The scratch holds t0, which is part of the private key, so it is wiped before release.
    if (scratch != nullptr) VNR_clear_free(scratch, bytes);
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Recomputes t1 and t0 from rho, s1 and s2 and compares both with the stored vectors, leaving the
// key unchanged. Returns 0 for a mismatch, a missing half or a failed allocation alike.
int vnr_ml_dsa_key_pairwise_check(const ML_DSA_KEY *key) {
    if (key->pub_encoding == nullptr || key->priv_encoding == nullptr) return 0;
    uint32_t k = static_cast<uint32_t>(key->params->k);
    size_t bytes = poly_bytes(2 * k);
    auto *scratch = static_cast<ML_DSA_POLY *>(VNR_alloc(bytes));
    if (scratch == nullptr) return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ML_DSA_VECTOR t1{scratch, k}, t0{scratch + k, k};
    int ok = ctx != nullptr && compute_t(key, ctx, &t1, &t0) && vectors_equal(&t1, &key->t1) &&
             vectors_equal(&t0, &key->t0);
    VNR_clear_free(scratch, bytes);
    EVP_MD_CTX_free(ctx);
    return ok;
}

// ML-DSA key managers (FIPS 204), one per parameter set (ML-DSA-44, -65,
// -87), over the ML-DSA key record.  A key is full (public encoding and
// vectors, with or without the private part), a pre-key holding a 32-byte
// seed and/or a private encoding waiting to be expanded, or empty.  The
// provider configuration values "ml-dsa.retain_seed" and
// "ml-dsa.prefer_seed" (both true when absent) decide whether the seed
// stays in a key after expansion and which of seed and private key wins
// when both are given.
#include "internal/ml_dsa.h"

#include "internal/err.h"
#include "ml_dsa_kmgmt.h"
#include "pq_sig_kmgmt.h"
#include "tables/keymgmt.h"

#include <cstring>

// A new empty key of the set with the provider's seed flags (the key
// decoders make theirs through it too).
ML_DSA_KEY *vnr_prov_ml_dsa_new(PROV_CTX *provctx, const char *propq, int evp_type) {
    // The key starts without key material, and the configuration values are read again for each
    // key, so a key keeps the flags it was made with.
    if (!vnr_prov_is_running(provctx)) return nullptr;
    ML_DSA_KEY *key = vnr_ml_dsa_key_new(vnr_prov_ctx_get0_libctx(provctx), propq, evp_type);
    if (key == nullptr) return nullptr;
    constexpr const char *kNames[] = {"ml-dsa.retain_seed", "ml-dsa.prefer_seed"};
    // Null defaults leave an absent value null, and the second argument of vnr_prov_ctx_bool_value
    // then decides, which is 1 for both.
    constexpr const char *kDefaults[] = {nullptr, nullptr};
    const char *values[2];
    vnr_prov_ctx_get_params(provctx, 2, kNames, kDefaults, values);
    // Each flag lands in exactly one of the two masks. With retain_seed absent and prefer_seed
    // configured as false, set holds ML_DSA_KEY_RETAIN_SEED and clr holds ML_DSA_KEY_PREFER_SEED.
    uint32_t set = 0, clr = 0;
    (vnr_prov_ctx_bool_value(values[0], 1) ? set : clr) |= ML_DSA_KEY_RETAIN_SEED;
    (vnr_prov_ctx_bool_value(values[1], 1) ? set : clr) |= ML_DSA_KEY_PREFER_SEED;
    // Called with neither seed nor private encoding, this only applies the flags.
    if (!vnr_ml_dsa_set_prekey(key, set, clr, nullptr, 0, nullptr, 0)) {
        vnr_ml_dsa_key_free(key);
        return nullptr;
    }
    return key;
}

namespace {

using namespace vnr_kmgmt;
using namespace vnr_pqsig;

// What generation keeps between init and the final call. The provider context is held because the
// key itself is made only in ml_dsa_gen, which needs it for the library context and the seed
// flags.
struct vnr_ml_dsa_gen_context {
    PROV_CTX *provctx;
    vnr_pqsig::gen_seed<kMlDsaSeedBytes> s;
};

// The dispatch entry receives nothing but the provider context, so the parameter set has to be
// fixed at compile time, one instance per table.
template <int Type>
void *ml_dsa_new(void *provctx) {
    return vnr_prov_ml_dsa_new(static_cast<PROV_CTX *>(provctx), nullptr, Type);
}

// An octet string of the array: present (possibly empty) or absent.
struct octets {
    const uint8_t *data = nullptr;
    size_t len = 0;
    // Separates an empty string from a missing one: an empty "pub" has len 0 and present true, so
    // it fails the length check instead of counting as not given.
    bool present = false;
};
using import_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), vnr_pqsig::kKeyParams));
// Returns 0 only when the parameter is there but cannot be read as an octet string; absence is a
// success that leaves out untouched. The pointer borrows the caller's array, so it must not
// outlive the import call.
int find_octets(const import_picked &f, vnr_pqsig::key_p tag, octets *out) {
    const VNR_PARAM *p = f[tag];
    if (p == nullptr) return 1;
    const void *v = nullptr;
    if (!VNR_PARAM_get_octet_string_ptr(p, &v, &out->len)) return 0;
    out->data = static_cast<const uint8_t *>(v);
    out->present = true;
    return 1;
}

// Import in two stages: all lengths are checked against the key's own parameter set before the key
// is changed, then one source is chosen to fill it. The seed is used if it is alone or preferred,
// otherwise the private encoding, otherwise the public key.
int ml_dsa_key_fromdata(void *keydata, int selection, const VNR_PARAM params[]) {
    auto *key = static_cast<ML_DSA_KEY *>(keydata);
    if (key == nullptr || (selection & kKeyPair) == 0) return 0;
    const ML_DSA_PARAMS *set = vnr_ml_dsa_key_params(key);
    const size_t pk_len = static_cast<size_t>(set->pk_len), sk_len = static_cast<size_t>(set->sk_len);
    using vnr_pqsig::key_p;
    const auto f = vnr::pick(params, vnr_pqsig::kKeyParams);
    octets pub, seed, sk;
    if (!find_octets(f, key_p::pub, &pub)) return 0;
    if (pub.present && pub.len != pk_len) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, "Invalid %s public key length", set->name);
        return 0;
    }
    // Without the private bit the seed and private encoding are not even looked up, so an array
    // holding only those ends in the missing-key error.
    if ((selection & kPrivate) != 0) {
        if (!find_octets(f, key_p::seed, &seed)) return 0;
        if (seed.present && seed.len != kMlDsaSeedBytes) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH, 0);
        if (!find_octets(f, key_p::priv, &sk)) return 0;
        if (sk.present && sk.len != sk_len) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, "Invalid %s private key length", set->name);
            return 0;
        }
    }
    // With both given and ML_DSA_KEY_PREFER_SEED clear, this test fails and the private encoding
    // is decoded; the seed is then ignored.
    if (seed.present && (!sk.present || (vnr_ml_dsa_key_get_flags(key) & ML_DSA_KEY_PREFER_SEED) != 0)) {
        // The zero masks ask for no flag change, so the choices made when the key was created
        // still apply during expansion.
        if (!vnr_ml_dsa_set_prekey(key, 0, 0, seed.data, seed.len, sk.data, sk.len)) return 0;
        if (!vnr_ml_dsa_generate_key(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY, 0);
    } else if (sk.present) {
        if (!vnr_ml_dsa_sk_decode(key, sk.data, sk.len)) {
            // The key belongs to the caller, so a failed decode resets it rather than freeing it.
            vnr_ml_dsa_key_reset(key);
            return 0;
        }
    } else if (pub.present) {
        // A lone public key returns here, so the comparison further down is reached only after
        // private material has produced a public key.
        if (vnr_ml_dsa_pk_decode(key, pub.data, pub.len)) return 1;
        vnr_ml_dsa_key_reset(key);
        return 0;
    } else {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    }
    // A public key given beside the private material must be the derived one.
    if (pub.present && memcmp(vnr_ml_dsa_key_get_pub(key), pub.data, pk_len) != 0) {
        vnr_ml_dsa_key_reset(key);
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "explicit %s public key does not match private", set->name);
        return 0;
    }
    return 1;
}

constexpr auto kKeyTypes = vnr::param_list<vnr_pqsig::kKeyParams, vnr_pqsig::kMlDsaIo>();

// A selection with no key-pair bit gets no list, matching import and export, which both refuse
// such a selection.
const VNR_PARAM *ml_dsa_key_types(int selection) {
    return (selection & kKeyPair) != 0 ? kKeyTypes.data() : nullptr;
}

// The array points into the key itself; the callback copies what it keeps.
// A key with private parts exports them without its public key.
int ml_dsa_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    auto *key = static_cast<ML_DSA_KEY *>(keydata);
    if (key == nullptr || (selection & kKeyPair) == 0) return 0;
    // At most two entries and the end marker are used, because "pub" is added only when neither
    // "seed" nor "priv" was.
    VNR_PARAM params[4];
    int n = 0;
    auto add = [&](const char *name, const uint8_t *data, size_t len) {
        params[n++] = VNR_PARAM_make_octet_string(name, const_cast<uint8_t *>(data), len);
    };
    if ((selection & kPrivate) != 0) {
        if (const uint8_t *seed = vnr_ml_dsa_key_get_seed(key)) add("seed", seed, kMlDsaSeedBytes);
        if (const uint8_t *sk = vnr_ml_dsa_key_get_priv(key)) add("priv", sk, vnr_ml_dsa_key_get_priv_len(key));
    }
    // Reached with n at 0 either because the private bit was not selected or because the key has
    // no private parts. A private selection on a public-only key therefore still exports "pub".
    if (n == 0 && vnr_ml_dsa_key_get_pub(key) != nullptr)
        add("pub", vnr_ml_dsa_key_get_pub(key), vnr_ml_dsa_key_get_pub_len(key));
    // An empty key fails here without the callback being run.
    if (n == 0) return 0;
    params[n] = VNR_PARAM_make_end();
    return cb(params, cbarg);
}

// The size is given in bits of the encoded public key: for ML-DSA-44, 8 * 1312 = 10496. The chain
// stops at the first failure, so entries handled earlier may already be filled in when 0 is
// returned.
int ml_dsa_get_params(void *keydata, VNR_PARAM params[]) {
    const auto *key = static_cast<const ML_DSA_KEY *>(keydata);
    if (key == nullptr) return 0;
    const ML_DSA_PARAMS *set = vnr_ml_dsa_key_params(key);
    using vnr_pqsig::key_p;
    const auto f = vnr::pick(params, vnr_pqsig::kKeyParams);
    return vnr_pqsig::get_size_params(f, 8 * set->pk_len, set->bit_strength, set->sig_len) &&
           vnr_pqsig::get_octets(f, key_p::seed, vnr_ml_dsa_key_get_seed(key), kMlDsaSeedBytes) &&
           vnr_pqsig::get_octets(f, key_p::priv, vnr_ml_dsa_key_get_priv(key), vnr_ml_dsa_key_get_priv_len(key)) &&
           vnr_pqsig::get_octets(f, key_p::pub, vnr_ml_dsa_key_get_pub(key), vnr_ml_dsa_key_get_pub_len(key)) &&
           vnr_pqsig::get_mandatory_digest(f);
}

constexpr auto kGettable = vnr::param_list<vnr_pqsig::kKeyParams, vnr_pqsig::kMlDsaGet>();

const VNR_PARAM *ml_dsa_gettable_params(void *) { return kGettable.data(); }

// Passed to the shared gen_init as a template argument, to store the one field that the common
// seed state lacks.
void ml_dsa_gen_bind(vnr_ml_dsa_gen_context &gctx, PROV_CTX *provctx) { gctx.provctx = provctx; }

// Makes a fresh key on each call and leaves the context's seed in place. Every failure after
// creation frees the key, so the caller gets either an expanded key or null.
template <int Type>
void *ml_dsa_gen(void *genctx, VNR_CALLBACK *, void *) {
    auto *gctx = static_cast<vnr_ml_dsa_gen_context *>(genctx);
    if (gctx == nullptr) return nullptr;
    ML_DSA_KEY *key = vnr_prov_ml_dsa_new(gctx->provctx, gctx->s.propq, Type);
    if (key == nullptr) return nullptr;
    // A seed_len of 0 means no seed was set; the key then goes to generation without one.
    if (gctx->s.seed_len != 0 &&
        !vnr_ml_dsa_set_prekey(key, 0, 0, gctx->s.seed, gctx->s.seed_len, nullptr, 0)) {
        // Only a seed of exactly 32 bytes is stored.
        VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
        vnr_ml_dsa_key_free(key);
        return nullptr;
    }
    if (!vnr_ml_dsa_generate_key(key)) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
        vnr_ml_dsa_key_free(key);
        return nullptr;
    }
    return key;
}

// A decoder's record: a full key as it is; a pre-key expanded from its seed
// (unless a private key alone is to win) or decoded from its private key.
void *ml_dsa_load(const void *reference, size_t reference_sz) {
    // From here on this function owns the record: it is either returned to the caller or freed at
    // the end.
    ML_DSA_KEY *key = nullptr;
    if (!vnr_pqsig::take_reference(reference, reference_sz, &key)) return nullptr;
    // A public key marks a record that is already full, so expansion is skipped.
    if (key == nullptr || vnr_ml_dsa_key_get_pub(key) != nullptr) return key;
    const uint8_t *seed = vnr_ml_dsa_key_get_seed(key);
    const uint8_t *sk = vnr_ml_dsa_key_get_priv(key);
    // Same rule as import: seed alone, or both with the prefer flag, expands the seed; both
    // without the flag, or a private encoding alone, is decoded.
    if (seed != nullptr && (sk == nullptr || (vnr_ml_dsa_key_get_flags(key) & ML_DSA_KEY_PREFER_SEED) != 0)) {
        if (vnr_ml_dsa_generate_key(key)) return key;
    } else if (sk != nullptr) {
        // The record's own encoding is decoded in place.
        int ok = vnr_ml_dsa_sk_decode(key, sk, vnr_ml_dsa_key_get_priv_len(key));
        if (ok) return key;
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "error parsing %s private key", vnr_ml_dsa_key_get_name(key));
    } else {
        // A record with neither seed nor private encoding is handed on as it is, still empty.
        return key;
    }
    // Both failed expansions end here.
    vnr_ml_dsa_key_free(key);
    return nullptr;
}

// Builds one table per parameter set; bits is pasted into the table's name and type selects the
// instances of new and gen. The other entries are the same in all tables, since they work from a
// key or context that already exists. The zero entry ends the table.
#define VNR_ML_DSA_KEYMGMT(bits, type)                                                   \
    const VNR_DISPATCH vnr_ml_dsa_##bits##_keymgmt_functions[] = {                       \
        VNR_FN(KEYMGMT_NEW, ml_dsa_new<type>),                                           \
        VNR_FN(KEYMGMT_GEN_INIT, gen_init<vnr_ml_dsa_gen_context, ml_dsa_gen_bind>),     \
        VNR_FN(KEYMGMT_GEN_SET_PARAMS, gen_set_params<vnr_ml_dsa_gen_context>),          \
        VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, gen_settable_params),                        \
        VNR_FN(KEYMGMT_GEN, ml_dsa_gen<type>),                                           \
        VNR_FN(KEYMGMT_GEN_CLEANUP, gen_cleanup<vnr_ml_dsa_gen_context>),                \
        VNR_FN(KEYMGMT_LOAD, ml_dsa_load),                                               \
        VNR_FN(KEYMGMT_FREE, free_key<ML_DSA_KEY, vnr_ml_dsa_key_free>),                 \
        VNR_FN(KEYMGMT_GET_PARAMS, ml_dsa_get_params),                                   \
        VNR_FN(KEYMGMT_GETTABLE_PARAMS, ml_dsa_gettable_params),                         \
        VNR_FN(KEYMGMT_HAS, has<ML_DSA_KEY, vnr_ml_dsa_key_has>),                        \
        VNR_FN(KEYMGMT_VALIDATE,                                                         \
               validate<ML_DSA_KEY, vnr_ml_dsa_key_has, vnr_ml_dsa_key_pairwise_check>), \
        VNR_FN(KEYMGMT_MATCH, match<ML_DSA_KEY, vnr_ml_dsa_key_equal>),                  \
        VNR_FN(KEYMGMT_IMPORT, ml_dsa_key_fromdata),                                     \
        VNR_FN(KEYMGMT_IMPORT_TYPES, ml_dsa_key_types),                                  \
        VNR_FN(KEYMGMT_EXPORT, ml_dsa_export),                                           \
        VNR_FN(KEYMGMT_EXPORT_TYPES, ml_dsa_key_types),                                  \
        VNR_FN(KEYMGMT_DUP, dup<ML_DSA_KEY, vnr_ml_dsa_key_dup>),                        \
        {0, nullptr},                                                                    \
    }

}  // namespace

// Expanded outside the unnamed namespace, because names declared inside it have internal linkage.
VNR_ML_DSA_KEYMGMT(44, kMlDsa44Type);
VNR_ML_DSA_KEYMGMT(65, kMlDsa65Type);
VNR_ML_DSA_KEYMGMT(87, kMlDsa87Type);

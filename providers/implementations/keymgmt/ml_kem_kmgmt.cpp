// ML-KEM key managers (FIPS 203): ML-KEM-512, ML-KEM-768 and ML-KEM-1024
// over the key record of crypto/ml_kem.  A key is made from the 64-byte seed
// d || z (FIPS 203 Algorithm 16, ML-KEM.KeyGen_internal), from a
// decapsulation key or from an encapsulation key; the pieces a caller
// supplies together must agree (the public key inside the private one, z of
// the private key and of the seed, the private key and the seed's
// expansion), and an imported key with private parts passes a pairwise
// consistency test (an encapsulation to the key decapsulated by it) before
// it is used.  Keys are immutable once they hold key material.
// Constant time in the seed and the private key where they are compared
// (CRYPTO_compare_const_time); the key operations are those of
// crypto/ml_kem.

#include "ml_kem_kmgmt.h"

#include "kmgmt_common.h"

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "tables/keymgmt.h"

#include <cstring>

using namespace vnr_kmgmt;

namespace {

// Any fixed value serves as the fixed test's encapsulation randomness.
constexpr uint8_t kFixedPctByte = 0x5c;
constexpr size_t kMaxCtext = 1568;

const char *set_name(const ML_KEM_KEY *key) { return key->vinfo->name; }

// A key holds key material once it has a public key, a seed waiting to be
// expanded or a decoder's private encoding waiting to be loaded.
bool holds_material(const ML_KEM_KEY *key) {
    return vnr_ml_kem_have_pubkey(key) || vnr_ml_kem_have_seed(key) || key->encoded_dk != nullptr;
}

// z, the last 32 bytes of the private key, must be the seed's last 32.
int check_seed(const uint8_t *seed_z, const uint8_t *prvenc, const ML_KEM_KEY *key) {
    if (CRYPTO_compare_const_time(seed_z, prvenc + key->vinfo->prvkey_bytes - 32, 32) == 0) return 1;
    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "private %s key implicit rejection secret does not match seed",
                   set_name(key));
    return 0;
}

// The private key expanded from the seed must be the one supplied; a
// mismatch empties the key.
int check_prvenc(const uint8_t *prvenc, ML_KEM_KEY *key) {
    secret_bytes mine(key->vinfo->prvkey_bytes);
    if (mine.p == nullptr) return 0;
    if (vnr_ml_kem_encode_private_key(mine.p, mine.n, key) &&
        CRYPTO_compare_const_time(mine.p, prvenc, mine.n) == 0)
        return 1;
    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "explicit %s private key does not match seed", set_name(key));
    vnr_ml_kem_key_clear(key);
    return 0;
}

// Expands the key's stored seed (or a fresh one).
int expand(ML_KEM_KEY *key) {
    if (vnr_ml_kem_generate_key(nullptr, 0, key)) return 1;
    VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
}

int parse_private(const uint8_t *prvenc, size_t len, ML_KEM_KEY *key) {
    if (vnr_ml_kem_parse_private_key(prvenc, len, key)) return 1;
    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "error parsing %s private key", set_name(key));
    return 0;
}

int parse_public(const uint8_t *pubenc, size_t len, ML_KEM_KEY *key) {
    if (vnr_ml_kem_parse_public_key(pubenc, len, key)) return 1;
    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "error parsing %s public key", set_name(key));
    return 0;
}

// ---------------------------------------------------------------------------
// Creation, free, load, dup
// ---------------------------------------------------------------------------

template <int Nid>
void *ml_kem_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    return vnr_prov_ml_kem_new(static_cast<PROV_CTX *>(provctx), nullptr, Nid);
}

void ml_kem_free(void *vkey) { vnr_ml_kem_key_free(static_cast<ML_KEM_KEY *>(vkey)); }

// Takes over the key a decoder made: a seed, a private encoding or both,
// still unchecked.  The encoding is detached and freed on every exit.
void *ml_kem_load(const void *reference, size_t reference_sz) {
    if (!vnr_prov_is_running(nullptr) || reference == nullptr || reference_sz != sizeof(ML_KEM_KEY *))
        return nullptr;
    auto **slot = static_cast<ML_KEM_KEY **>(const_cast<void *>(reference));
    vnr::handle<ML_KEM_KEY, vnr_ml_kem_key_free> key(*slot);
    if (!key) return nullptr;
    *slot = nullptr;
    ML_KEM_KEY *k = key.get();
    secret_bytes enc;
    enc.p = k->encoded_dk;
    enc.n = k->vinfo->prvkey_bytes;
    k->encoded_dk = nullptr;
    if (enc.p != nullptr && vnr_ml_kem_have_seed(k) && !check_seed(k->z, enc.p, k)) return nullptr;
    if (vnr_ml_kem_have_seed(k) && (enc.p == nullptr || (k->prov_flags & ML_KEM_KEY_PREFER_SEED) != 0)) {
        if (!expand(k)) return nullptr;
        if (enc.p != nullptr && !check_prvenc(enc.p, k)) return nullptr;
    } else if (enc.p != nullptr) {
        if (!parse_private(enc.p, enc.n, k) || !vnr_prov_ml_kem_pairwise_test(k, k->prov_flags)) return nullptr;
    }
    return key.release();
}

void *ml_kem_dup(const void *vkey, int selection) {
    if (!vnr_prov_is_running(nullptr) || vkey == nullptr) return nullptr;
    return vnr_ml_kem_key_duplicate(static_cast<const ML_KEM_KEY *>(vkey), selection);
}

// ---------------------------------------------------------------------------
// has, match, validate
// ---------------------------------------------------------------------------

int ml_kem_has(const void *vkey, int selection) {
    const auto *key = static_cast<const ML_KEM_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || key == nullptr) return 0;
    if ((selection & kKeyPair) == 0) return 1;
    if ((selection & kPrivate) != 0) return vnr_ml_kem_have_prvkey(key);
    return vnr_ml_kem_have_pubkey(key);
}

int ml_kem_match(const void *vkey1, const void *vkey2, int selection) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    if ((selection & kKeyPair) == 0) return 1;
    return vnr_ml_kem_public_equal(static_cast<const ML_KEM_KEY *>(vkey1), static_cast<const ML_KEM_KEY *>(vkey2));
}

int ml_kem_validate(const void *vkey, int selection, int /*checktype*/) {
    if (!ml_kem_has(vkey, selection)) return 0;
    if ((selection & kKeyPair) != kKeyPair) return 1;
    return vnr_prov_ml_kem_pairwise_test(static_cast<const ML_KEM_KEY *>(vkey), kMlKemPctRandom);
}

// ---------------------------------------------------------------------------
// Import and export
// ---------------------------------------------------------------------------

// The keys' parameters: the gettable list (1), the import and export list
// (2) and the settable list (4).
enum class key_p { bits, security_bits, max_size, seed, priv, pub, encoded_pub_key, n_ };
constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::bits, "bits", VNR_PARAM_INTEGER, 1),
    vnr::pd(key_p::security_bits, "security-bits", VNR_PARAM_INTEGER, 1),
    vnr::pd(key_p::max_size, "max-size", VNR_PARAM_INTEGER, 1),
    vnr::pd(key_p::seed, "seed", VNR_PARAM_OCTET_STRING, 1 | 2),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_OCTET_STRING, 1 | 2),
    vnr::pd(key_p::pub, "pub", VNR_PARAM_OCTET_STRING, 1 | 2),
    vnr::pd(key_p::encoded_pub_key, "encoded-pub-key", VNR_PARAM_OCTET_STRING, 1 | 4),
};
static_assert(vnr::param_table_ok(kKeyParams));

// An octet-string parameter as a reference; an absent one is empty.
int octets(const VNR_PARAM *p, const uint8_t **val, size_t *len) {
    *val = nullptr;
    *len = 0;
    if (p == nullptr) return 1;
    const void *v = nullptr;
    if (!VNR_PARAM_get_octet_string_ptr(p, &v, len)) return 0;
    *val = static_cast<const uint8_t *>(v);
    return 1;
}

int ml_kem_key_fromdata(void *vkey, int selection, const VNR_PARAM params[]) {
    auto *key = static_cast<ML_KEM_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || key == nullptr || (selection & kKeyPair) == 0) return 0;
    // Keys are immutable: a second import fails without a reason of its own.
    if (holds_material(key)) return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    const uint8_t *seed = nullptr, *prv = nullptr, *pub = nullptr;
    size_t seedlen = 0, prvlen = 0, publen = 0;
    const auto f = vnr::pick(params, kKeyParams);
    if ((selection & kPrivate) != 0) {
        if (!octets(f[key_p::seed], &seed, &seedlen)) return 0;
        if (seedlen != 0 && seedlen != ML_KEM_SEED_BYTES)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH, 0);
        if (!octets(f[key_p::priv], &prv, &prvlen)) return 0;
        if (prvlen != 0 && prvlen != v->prvkey_bytes) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    }
    if (!octets(f[key_p::pub], &pub, &publen)) return 0;
    if (publen != 0 && publen != v->pubkey_bytes) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    if (seedlen == 0 && prvlen == 0 && publen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    // The decapsulation key is dk_PKE || ek || H(ek) || z.
    if (publen != 0 && prvlen != 0 && std::memcmp(pub, prv + prvlen - 64 - publen, publen) != 0) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "explicit %s public key does not match private", v->name);
        return 0;
    }
    if (seedlen != 0 && (prvlen == 0 || (key->prov_flags & ML_KEM_KEY_PREFER_SEED) != 0)) {
        if (prvlen != 0 && !check_seed(seed + 32, prv, key)) return 0;
        if (vnr_ml_kem_set_seed(seed, seedlen, key) == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
        if (!expand(key)) return 0;
        if (prvlen != 0 && !check_prvenc(prv, key)) return 0;
    } else if (prvlen != 0) {
        if (!parse_private(prv, prvlen, key)) return 0;
    } else if (!parse_public(pub, publen, key)) {
        return 0;
    }
    if ((selection & kPrivate) != 0 && !vnr_prov_ml_kem_pairwise_test(key, key->prov_flags)) {
        vnr_ml_kem_key_clear(key);
        return 0;
    }
    return 1;
}

int ml_kem_export(void *vkey, int selection, VNR_CALLBACK *cb, void *cbarg) {
    const auto *key = static_cast<const ML_KEM_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || key == nullptr || (selection & kKeyPair) == 0) return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    const bool want_prv = (selection & kPrivate) != 0;
    const bool pending = key->encoded_dk != nullptr || (vnr_ml_kem_have_seed(key) && !vnr_ml_kem_have_prvkey(key));
    if (!vnr_ml_kem_have_pubkey(key) && !(want_prv && pending))
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    secret_bytes seed, prv;
    uint8_t pub[1568];
    bool have_pub = false;
    if ((selection & kPublic) != 0 && vnr_ml_kem_have_pubkey(key)) {
        if (!vnr_ml_kem_encode_public_key(pub, v->pubkey_bytes, key)) return 0;
        have_pub = true;
    }
    if (want_prv && vnr_ml_kem_have_seed(key)) {
        if (!seed.alloc(ML_KEM_SEED_BYTES) || !vnr_ml_kem_encode_seed(seed.p, seed.n, key)) return 0;
    }
    if (want_prv && (vnr_ml_kem_have_prvkey(key) || key->encoded_dk != nullptr)) {
        if (!prv.alloc(v->prvkey_bytes)) return 0;
        if (vnr_ml_kem_have_prvkey(key)) {
            if (!vnr_ml_kem_encode_private_key(prv.p, prv.n, key)) return 0;
        } else {
            std::memcpy(prv.p, key->encoded_dk, prv.n);
        }
    }
    if (seed.p == nullptr && prv.p == nullptr && !have_pub) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) {
            return (seed.p == nullptr || VNR_PARAM_BLD_push_octet_string(bld, "seed", seed.p, seed.n)) &&
                   (prv.p == nullptr || VNR_PARAM_BLD_push_octet_string(bld, "priv", prv.p, prv.n)) &&
                   (!have_pub || VNR_PARAM_BLD_push_octet_string(bld, "pub", pub, v->pubkey_bytes));
        },
        cb, cbarg);
}

constexpr auto kKeyTypes = vnr::param_list<kKeyParams, 2>();

const VNR_PARAM *ml_kem_key_types(int selection) {
    return (selection & kKeyPair) != 0 ? kKeyTypes.data() : nullptr;
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

// The generation settings; a change of the property query drops the
// context's template key.
enum class gen_p { seed, properties, n_ };
constexpr vnr::param_desc<gen_p> kGenParams[] = {
    vnr::pd(gen_p::seed, "seed", VNR_PARAM_OCTET_STRING),
    vnr::pd(gen_p::properties, "properties", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kGenParams));

constexpr auto kGettable = vnr::param_list<kKeyParams, 1>();
constexpr auto kSettable = vnr::param_list<kKeyParams, 4>();
constexpr auto kGenSettable = vnr::param_list<kGenParams>();

const VNR_PARAM *ml_kem_gettable_params(void *) { return kGettable.data(); }
const VNR_PARAM *ml_kem_settable_params(void *) { return kSettable.data(); }
const VNR_PARAM *ml_kem_gen_settable_params(void *, void *) { return kGenSettable.data(); }

using encoder = int (*)(uint8_t *out, size_t len, const ML_KEM_KEY *key);

using key_picked = decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kKeyParams));

// Fills the records first and second (either may be null) with one len-byte
// value: each must be an octet string; each reports len; a record with a
// buffer needs len bytes of room; the first filled one is written by
// encode, the second is a copy.
int fill_octets(VNR_PARAM *first, VNR_PARAM *second, size_t len, encoder encode, const ML_KEM_KEY *key) {
    const uint8_t *written = nullptr;
    for (VNR_PARAM *p : {first, second}) {
        if (p == nullptr) continue;
        if (p->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        p->return_size = len;
        if (p->data == nullptr) continue;
        if (p->data_size < len) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
        auto *out = static_cast<uint8_t *>(p->data);
        if (written != nullptr)
            std::memcpy(out, written, len);
        else if (!encode(out, len, key))
            return 0;
        written = out;
    }
    return 1;
}

int ml_kem_get_params(void *vkey, VNR_PARAM params[]) {
    const auto *key = static_cast<const ML_KEM_KEY *>(vkey);
    if (key == nullptr) return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    // One walk (the key front end asks for the three sizes after every
    // generation).
    const key_picked f = vnr::pick(params, kKeyParams);
    VNR_PARAM *p;
    if ((p = f[key_p::bits]) && !VNR_PARAM_set_int(p, v->bits)) return 0;
    if ((p = f[key_p::security_bits]) && !VNR_PARAM_set_int(p, v->secbits)) return 0;
    if ((p = f[key_p::max_size]) && !VNR_PARAM_set_int(p, static_cast<int>(v->ctext_bytes))) return 0;
    if (vnr_ml_kem_have_pubkey(key) && !fill_octets(f[key_p::pub], f[key_p::encoded_pub_key], v->pubkey_bytes,
                                                    vnr_ml_kem_encode_public_key, key))
        return 0;
    if (vnr_ml_kem_have_prvkey(key) &&
        !fill_octets(f[key_p::priv], nullptr, v->prvkey_bytes, vnr_ml_kem_encode_private_key, key))
        return 0;
    if (vnr_ml_kem_have_seed(key) &&
        !fill_octets(f[key_p::seed], nullptr, ML_KEM_SEED_BYTES, vnr_ml_kem_encode_seed, key))
        return 0;
    return 1;
}

int ml_kem_set_params(void *vkey, const VNR_PARAM params[]) {
    auto *key = static_cast<ML_KEM_KEY *>(vkey);
    if (key == nullptr) return 0;
    if (params == nullptr || params->key == nullptr) return 1;
    const VNR_PARAM *p = vnr::pick(params, kKeyParams)[key_p::encoded_pub_key];
    if (p == nullptr) return 1;
    const void *pub = nullptr;
    size_t len = 0;
    if (p->data_type != VNR_PARAM_OCTET_STRING || !VNR_PARAM_get_octet_string_ptr(p, &pub, &len) ||
        len != key->vinfo->pubkey_bytes)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    if (holds_material(key)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "ML-KEM keys cannot be mutated");
        return 0;
    }
    return parse_public(static_cast<const uint8_t *>(pub), len, key);
}

// ---------------------------------------------------------------------------
// Generation
// ---------------------------------------------------------------------------

// template: an empty key made at the context's first generation (its
// digests fetched, its arithmetic row chosen); each later key is a copy of it,
// so a context that makes many keys fetches the digests once.  A change of
// "properties" drops it.
struct vnr_ml_kem_gen_context {
    PROV_CTX *provctx;
    char *propq;
    int selection;
    int nid;
    uint8_t seedbuf[ML_KEM_SEED_BYTES];
    uint8_t *seed;  // seedbuf once a seed is stored
    ML_KEM_KEY *tmpl;
};

// An empty key for the context: a copy of its template, under the provider
// configuration of now (a template made just now already carries it).
ML_KEM_KEY *gen_new_key(vnr_ml_kem_gen_context *gctx) {
    const bool fresh = gctx->tmpl == nullptr;
    if (fresh && (gctx->tmpl = vnr_prov_ml_kem_new(gctx->provctx, gctx->propq, gctx->nid)) == nullptr)
        return nullptr;
    ML_KEM_KEY *key = vnr_ml_kem_key_duplicate(gctx->tmpl, 0);
    if (key != nullptr && !fresh) vnr_prov_ml_kem_apply_config(gctx->provctx, key);
    return key;
}

int ml_kem_gen_set_params(void *vgctx, const VNR_PARAM params[]) {
    auto *gctx = static_cast<vnr_ml_kem_gen_context *>(vgctx);
    if (gctx == nullptr) return 0;
    if (params == nullptr || params->key == nullptr) return 1;
    const auto f = vnr::pick(params, kGenParams);
    const VNR_PARAM *p;
    if ((p = f[gen_p::properties]) != nullptr) {
        char *copy = nullptr;
        if (!VNR_PARAM_get_utf8_string(p, &copy, 0)) return 0;
        VNR_free(gctx->propq);
        gctx->propq = copy;
        vnr_ml_kem_key_free(gctx->tmpl);
        gctx->tmpl = nullptr;
    }
    if ((p = f[gen_p::seed]) != nullptr) {
        void *buf = gctx->seedbuf;
        size_t len = 0;
        gctx->seed = nullptr;
        if (!VNR_PARAM_get_octet_string(p, &buf, sizeof gctx->seedbuf, &len) || len != sizeof gctx->seedbuf) {
            VELNOR_wipe(gctx->seedbuf, sizeof gctx->seedbuf);
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH, 0);
        }
        gctx->seed = gctx->seedbuf;
    }
    return 1;
}

void ml_kem_gen_cleanup(void *vgctx) {
    auto *gctx = static_cast<vnr_ml_kem_gen_context *>(vgctx);
    if (gctx == nullptr) return;
    if (gctx->seed != nullptr) VELNOR_wipe(gctx->seedbuf, sizeof gctx->seedbuf);
    vnr_ml_kem_key_free(gctx->tmpl);
    VNR_free(gctx->propq);
    VNR_free(gctx);
}

template <int Nid>
void *ml_kem_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx) || (selection & (kPrivate | kDomain)) == 0) return nullptr;
    auto *gctx = static_cast<vnr_ml_kem_gen_context *>(VNR_zalloc(sizeof(vnr_ml_kem_gen_context)));
    if (gctx == nullptr) return nullptr;
    gctx->provctx = static_cast<PROV_CTX *>(provctx);
    gctx->selection = selection;
    gctx->nid = Nid;
    if (!ml_kem_gen_set_params(gctx, params)) {
        ml_kem_gen_cleanup(gctx);
        return nullptr;
    }
    return gctx;
}

void *ml_kem_gen(void *vgctx, VNR_CALLBACK *, void *) {
    auto *gctx = static_cast<vnr_ml_kem_gen_context *>(vgctx);
    if (gctx == nullptr || (gctx->selection & kKeyPair) == kPublic) return nullptr;
    vnr::handle<ML_KEM_KEY, vnr_ml_kem_key_free> key(gen_new_key(gctx));
    if (!key) return nullptr;
    if ((gctx->selection & kKeyPair) == 0) return key.release();
    const bool seeded = gctx->seed == nullptr || vnr_ml_kem_set_seed(gctx->seed, ML_KEM_SEED_BYTES, key.get());
    // The context's seed serves one key only (without one the buffer is
    // clear already).
    if (gctx->seed != nullptr) VELNOR_wipe(gctx->seedbuf, sizeof gctx->seedbuf);
    gctx->seed = nullptr;
    if (!seeded) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, nullptr);
    if (!expand(key.get())) return nullptr;
    return key.release();
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the hybrid key managers
// ---------------------------------------------------------------------------

ML_KEM_KEY *vnr_prov_ml_kem_new(PROV_CTX *provctx, const char *propq, int nid) {
    ML_KEM_KEY *key = vnr_ml_kem_key_new(vnr_prov_ctx_get0_libctx(provctx), propq, nid);
    if (key != nullptr) vnr_prov_ml_kem_apply_config(provctx, key);
    return key;
}

void vnr_prov_ml_kem_apply_config(PROV_CTX *provctx, ML_KEM_KEY *key) {
    constexpr const char *kNames[] = {"ml-kem.retain_seed", "ml-kem.prefer_seed", "ml-kem.import_pct_type"};
    constexpr const char *kDefaults[] = {nullptr, nullptr, "random"};
    const char *values[3];
    vnr_prov_ctx_get_params(provctx, 3, kNames, kDefaults, values);
    uint32_t flags = key->prov_flags & ~(kMlKemPctMask | ML_KEM_KEY_PREFER_SEED | ML_KEM_KEY_RETAIN_SEED);
    if (vnr_prov_ctx_bool_value(values[0], 1)) flags |= ML_KEM_KEY_RETAIN_SEED;
    if (vnr_prov_ctx_bool_value(values[1], 1)) flags |= ML_KEM_KEY_PREFER_SEED;
    const char *pct = values[2];
    if (VELNOR_compare_nocase(pct, "random") == 0)
        flags |= kMlKemPctRandom;
    else if (VELNOR_compare_nocase(pct, "fixed") == 0)
        flags |= kMlKemPctFixed;
    key->prov_flags = flags;
}

int vnr_prov_ml_kem_pairwise_test(const ML_KEM_KEY *key, uint32_t flags) {
    if (!vnr_ml_kem_have_prvkey(key) || !vnr_ml_kem_have_pubkey(key) || (flags & kMlKemPctMask) == 0) return 1;
    const size_t clen = key->vinfo->ctext_bytes;
    uint8_t ctext[kMaxCtext];
    uint8_t sent[ML_KEM_SHARED_SECRET_BYTES], got[ML_KEM_SHARED_SECRET_BYTES] = {};
    vnr_wipe_guard wipe_sent(sent, sizeof sent), wipe_got(got, sizeof got);
    int ok;
    if ((flags & kMlKemPctRandom) != 0) {
        ok = vnr_ml_kem_encapsulate(ctext, clen, sent, sizeof sent, key);
    } else {
        uint8_t entropy[ML_KEM_RANDOM_BYTES];
        std::memset(entropy, kFixedPctByte, sizeof entropy);
        ok = vnr_ml_kem_encapsulate_with_entropy(ctext, clen, sent, sizeof sent, entropy, sizeof entropy, key);
    }
    if (ok && vnr_ml_kem_decapsulate(got, sizeof got, ctext, clen, key) &&
        CRYPTO_compare_const_time(sent, got, sizeof sent) == 0)
        return 1;
    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "public part of %s private key fails to match private",
                   set_name(key));
    return 0;
}

#define VNR_ML_KEM_KEYMGMT(bits, nid)                                        \
    const VNR_DISPATCH vnr_ml_kem_##bits##_keymgmt_functions[] = {           \
        VNR_FN(KEYMGMT_NEW, ml_kem_new<nid>),                                \
        VNR_FN(KEYMGMT_GEN_INIT, ml_kem_gen_init<nid>),                      \
        VNR_FN(KEYMGMT_GEN_SET_PARAMS, ml_kem_gen_set_params),               \
        VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, ml_kem_gen_settable_params),     \
        VNR_FN(KEYMGMT_GEN, ml_kem_gen),                                     \
        VNR_FN(KEYMGMT_GEN_CLEANUP, ml_kem_gen_cleanup),                     \
        VNR_FN(KEYMGMT_LOAD, ml_kem_load),                                   \
        VNR_FN(KEYMGMT_FREE, ml_kem_free),                                   \
        VNR_FN(KEYMGMT_GET_PARAMS, ml_kem_get_params),                       \
        VNR_FN(KEYMGMT_GETTABLE_PARAMS, ml_kem_gettable_params),             \
        VNR_FN(KEYMGMT_SET_PARAMS, ml_kem_set_params),                       \
        VNR_FN(KEYMGMT_SETTABLE_PARAMS, ml_kem_settable_params),             \
        VNR_FN(KEYMGMT_HAS, ml_kem_has),                                     \
        VNR_FN(KEYMGMT_VALIDATE, ml_kem_validate),                           \
        VNR_FN(KEYMGMT_MATCH, ml_kem_match),                                 \
        VNR_FN(KEYMGMT_IMPORT, ml_kem_key_fromdata),                         \
        VNR_FN(KEYMGMT_IMPORT_TYPES, ml_kem_key_types),                      \
        VNR_FN(KEYMGMT_EXPORT, ml_kem_export),                               \
        VNR_FN(KEYMGMT_EXPORT_TYPES, ml_kem_key_types),                      \
        VNR_FN(KEYMGMT_DUP, ml_kem_dup),                                     \
        {0, nullptr},                                                        \
    }

VNR_ML_KEM_KEYMGMT(512, ML_KEM_NID_512);
VNR_ML_KEM_KEYMGMT(768, ML_KEM_NID_768);
VNR_ML_KEM_KEYMGMT(1024, ML_KEM_NID_1024);

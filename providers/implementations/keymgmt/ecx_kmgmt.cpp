// The X25519 and X448 (RFC 7748) and Ed25519 and Ed448 (RFC 8032) key
// managers of the default provider, over the ECX_KEY record: one set of
// operations for the four types, which differ in the key type and length,
// the numbers get_params answers, the TLS point of the two Montgomery
// types and the DHKEM input keying material their generation takes
// (RFC 9180 section 7.1.3).
//
// Constant time in the key bytes: private keys are copied, compared with
// CRYPTO_compare_const_time and handed to the curve functions, which are.

#include "kmgmt_common.h"

#include <cstring>

#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/rand.h"
#include "internal/ctype.h"
#include "internal/ecx.h"
#include "internal/ecx_kem.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "tables/keymgmt.h"

namespace {

using namespace vnr_kmgmt;
using Key = vnr::handle<ECX_KEY, vnr_ecx_key_free>;

// What the four key managers differ in: bits, security bits and the
// maximum size (of a signature for the Edwards types, of a shared secret
// for the Montgomery types).
struct TypeInfo {
    int bits;
    int security_bits;
    int max_size;
};
constexpr TypeInfo kInfo[] = {
    {253, 128, 32},   // X25519 (RFC 7748 section 5: the scalar's top bit is 254)
    {448, 224, 56},   // X448
    {256, 128, 64},   // Ed25519
    {456, 224, 114},  // Ed448
};

constexpr bool is_montgomery(ECX_KEY_TYPE t) { return t == ECX_KEY_TYPE_X25519 || t == ECX_KEY_TYPE_X448; }

constexpr size_t keylen_of(ECX_KEY_TYPE t) {
    return t == ECX_KEY_TYPE_X25519 ? X25519_KEYLEN
           : t == ECX_KEY_TYPE_X448 ? X448_KEYLEN
           : t == ECX_KEY_TYPE_ED25519 ? ED25519_KEYLEN
                                       : ED448_KEYLEN;
}

bool empty_params(const VNR_PARAM params[]) { return params == nullptr || params->key == nullptr; }

bool equal_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (vnr_char_to_lower(static_cast<unsigned char>(*a)) != vnr_char_to_lower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Replaces *slot by a copy of the UTF-8 string p holds (a null string
// clears it).
int take_properties(char **slot, const VNR_PARAM *p) {
    if (p->data_type != VNR_PARAM_UTF8_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
    char *copy = nullptr;
    if (p->data) {
        const char *s = nullptr;
        if (!VNR_PARAM_get_utf8_string_ptr(p, &s)) return 0;
        if (!(copy = VNR_strdup(s))) return 0;
    }
    VNR_free(*slot);
    *slot = copy;
    return 1;
}

// ---- key records -------------------------------------------------------------

template <ECX_KEY_TYPE T>
void *ecx_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    return vnr_ecx_key_new(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), T, 0, nullptr);
}

void ecx_free(void *keydata) { vnr_ecx_key_free(static_cast<ECX_KEY *>(keydata)); }

// The reference is the address of a pointer to a key record, which is
// taken over; the key type is not examined.
void *ecx_load(const void *reference, size_t reference_sz) {
    if (!vnr_prov_is_running(nullptr) || !reference || reference_sz != sizeof(ECX_KEY *)) return nullptr;
    auto **slot = static_cast<ECX_KEY **>(const_cast<void *>(reference));
    ECX_KEY *key = *slot;
    *slot = nullptr;
    return key;
}

int ecx_has(const void *keydata, int selection) {
    const auto *key = static_cast<const ECX_KEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key) return 0;
    if ((selection & kPublic) && !key->haspubkey) return 0;
    if ((selection & kPrivate) && !key->privkey) return 0;
    return 1;
}

// Same type and length and equal bytes over the key length.
bool same_bytes(const ECX_KEY *a, const ECX_KEY *b, const unsigned char *pa, const unsigned char *pb) {
    return a->type == b->type && a->keylen == b->keylen && CRYPTO_compare_const_time(pa, pb, a->keylen) == 0;
}

int ecx_match(const void *keydata1, const void *keydata2, int selection) {
    const auto *a = static_cast<const ECX_KEY *>(keydata1);
    const auto *b = static_cast<const ECX_KEY *>(keydata2);
    if (!vnr_prov_is_running(nullptr) || !a || !b) return 0;
    bool ok = true;
    if (selection & kDomain) ok = a->type == b->type;
    if (selection & kKeyPair) {
        // The public keys when both have one, else the private keys when
        // both have one; with neither the keys cannot be said to match.
        if ((selection & kPublic) && a->haspubkey && b->haspubkey)
            ok = ok && same_bytes(a, b, a->pubkey, b->pubkey);
        else if ((selection & kPrivate) && a->privkey && b->privkey)
            ok = ok && same_bytes(a, b, a->privkey, b->privkey);
        else
            ok = false;
    }
    return ok ? 1 : 0;
}

int ecx_import(void *keydata, int selection, const VNR_PARAM params[]) {
    auto *key = static_cast<ECX_KEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key || !(selection & kKeyPair)) return 0;
    return vnr_ecx_key_fromdata(key, params, (selection & kPrivate) != 0);
}

// "pub" when the key has its public key (a key without one has no bytes
// to give: its buffer is zero), "priv" when the private bit is selected
// and the key has its private key; a key with neither exports nothing and
// the callback is not called.
int ecx_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    const auto *key = static_cast<const ECX_KEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key || !(selection & kKeyPair)) return 0;
    const bool with_pub = key->haspubkey;
    const bool with_priv = (selection & kPrivate) && key->privkey;
    if (!with_pub && !with_priv) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) {
            return (!with_pub || VNR_PARAM_BLD_push_octet_string(bld, "pub", key->pubkey, key->keylen)) &&
                   (!with_priv || VNR_PARAM_BLD_push_octet_string(bld, "priv", key->privkey, key->keylen));
        },
        cb, cbarg);
}


void *ecx_dup(const void *keydata, int selection) {
    const auto *key = static_cast<const ECX_KEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key) return nullptr;
    return vnr_ecx_key_dup(key, selection);
}

// ---- parameters --------------------------------------------------------------

// The keys' parameters: the Montgomery types' gettable list (1), the
// Edwards types' (2), the Montgomery types' settable list (4), and the
// import and export list of all four (8).
constexpr unsigned int kMontGet = 1;
constexpr unsigned int kEdGet = 2;
constexpr unsigned int kMontSet = 4;
constexpr unsigned int kIo = 8;

enum class key_p { bits, security_bits, max_size, encoded_pub_key, mandatory_digest, pub, priv, properties, n_ };
constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::bits, "bits", VNR_PARAM_INTEGER, kMontGet | kEdGet),
    vnr::pd(key_p::security_bits, "security-bits", VNR_PARAM_INTEGER, kMontGet | kEdGet),
    vnr::pd(key_p::max_size, "max-size", VNR_PARAM_INTEGER, kMontGet | kEdGet),
    vnr::pd(key_p::encoded_pub_key, "encoded-pub-key", VNR_PARAM_OCTET_STRING, kMontGet | kMontSet),
    vnr::pd(key_p::mandatory_digest, "mandatory-digest", VNR_PARAM_UTF8_STRING, kEdGet),
    vnr::pd(key_p::pub, "pub", VNR_PARAM_OCTET_STRING, kMontGet | kEdGet | kIo),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_OCTET_STRING, kMontGet | kEdGet | kIo),
    vnr::pd(key_p::properties, "properties", VNR_PARAM_UTF8_STRING, kMontSet),
};
static_assert(vnr::param_table_ok(kKeyParams));

constexpr auto kKeyTypes = vnr::param_list<kKeyParams, kIo>();

const VNR_PARAM *ecx_key_types(int selection) { return (selection & kKeyPair) ? kKeyTypes.data() : nullptr; }

// The numbers of the type, the TLS point of the Montgomery types, the key
// bytes the key has, and for the Edwards types the empty mandatory digest
// (they sign the message itself).
template <ECX_KEY_TYPE T>
int ecx_get_params(void *keydata, VNR_PARAM params[]) {
    const auto *key = static_cast<const ECX_KEY *>(keydata);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    constexpr TypeInfo info = kInfo[T];
    const auto f = vnr::pick(params, kKeyParams);
    VNR_PARAM *p;
    if ((p = f[key_p::bits]) && !VNR_PARAM_set_int(p, info.bits)) return 0;
    if ((p = f[key_p::security_bits]) && !VNR_PARAM_set_int(p, info.security_bits)) return 0;
    if ((p = f[key_p::max_size]) && !VNR_PARAM_set_int(p, info.max_size)) return 0;
    // The public bytes only when the key has them (as export).
    if (key->haspubkey) {
        if (is_montgomery(T) && (p = f[key_p::encoded_pub_key]) &&
            !VNR_PARAM_set_octet_string(p, key->pubkey, key->keylen))
            return 0;
        if ((p = f[key_p::pub]) && !VNR_PARAM_set_octet_string(p, key->pubkey, key->keylen)) return 0;
    }
    if (key->privkey && (p = f[key_p::priv]) && !VNR_PARAM_set_octet_string(p, key->privkey, key->keylen))
        return 0;
    if (!is_montgomery(T) && (p = f[key_p::mandatory_digest]) && !VNR_PARAM_set_utf8_string(p, "")) return 0;
    return 1;
}

constexpr auto kMontGettable = vnr::param_list<kKeyParams, kMontGet>();
constexpr auto kEdGettable = vnr::param_list<kKeyParams, kEdGet>();
const VNR_PARAM *x_gettable_params(void *) { return kMontGettable.data(); }
const VNR_PARAM *ed_gettable_params(void *) { return kEdGettable.data(); }

// X25519 and X448: the TLS point (RFC 8446 section 4.2.8.2: the raw
// public key) replaces the key, private key included; the property query.
int x_set_params(void *keydata, const VNR_PARAM params[]) {
    auto *key = static_cast<ECX_KEY *>(keydata);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kKeyParams);
    const VNR_PARAM *p;
    if ((p = f[key_p::encoded_pub_key])) {
        unsigned char buf[MAX_KEYLEN];
        void *out = buf;
        size_t used = 0;
        if (p->data_size != key->keylen || !VNR_PARAM_get_octet_string(p, &out, sizeof buf, &used) ||
            used != key->keylen)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
        std::memcpy(key->pubkey, buf, key->keylen);
        CRYPTO_secheap_dealloc_wiped(key->privkey, key->keylen, VNR_ERR_FILE, __LINE__);
        key->privkey = nullptr;
        key->haspubkey = 1;
    }
    if ((p = f[key_p::properties]) && !take_properties(&key->propq, p)) return 0;
    return 1;
}

int ed_set_params(void *, const VNR_PARAM[]) { return 1; }

constexpr auto kMontSettable = vnr::param_list<kKeyParams, kMontSet>();
constexpr VNR_PARAM kNone[] = {{nullptr, 0, nullptr, 0, 0}};
const VNR_PARAM *x_settable_params(void *) { return kMontSettable.data(); }
const VNR_PARAM *ed_settable_params(void *) { return kNone; }

// ---- validation --------------------------------------------------------------

// The key must be of the key manager's length; the selected parts must be
// there; an Edwards public key must pass the full validation (a point of
// small order would let a signature of zeros verify every message under
// RFC 8032's equations, which verification keeps); with both parts, the
// public key must be the one the private key gives.  The quick check is
// the full one: without the order test the small-order points pass.
template <ECX_KEY_TYPE T>
int ecx_validate(const void *keydata, int selection, int /*checktype*/) {
    const auto *key = static_cast<const ECX_KEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key) return 0;
    if (!(selection & kKeyPair)) return 1;
    if (key->keylen != keylen_of(T)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ALGORITHM_MISMATCH, 0);
    if ((selection & kPublic) && !key->haspubkey) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, 0);
    if ((selection & kPrivate) && !key->privkey) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, 0);
    if ((selection & kPublic) && !vnr_ecx_key_public_check(key)) return 0;
    if ((selection & kKeyPair) != kKeyPair) return 1;
    unsigned char pub[MAX_KEYLEN];
    if (!vnr_ecx_public_from_private_into(key, pub)) return 0;
    if (CRYPTO_compare_const_time(pub, key->pubkey, key->keylen) != 0)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    return 1;
}

// ---- generation --------------------------------------------------------------

struct vnr_ecx_gen_context {
    VNR_LIB_CTX *libctx;
    char *propq;
    ECX_KEY_TYPE type;
    int selection;
    unsigned char *dhkem_ikm;  // wiped when freed
    size_t dhkem_ikmlen;
};

void ecx_gen_cleanup(void *genctx) {
    auto *gctx = static_cast<vnr_ecx_gen_context *>(genctx);
    if (!gctx) return;
    VNR_clear_free(gctx->dhkem_ikm, gctx->dhkem_ikmlen);
    VNR_free(gctx->propq);
    VNR_free(gctx);
}

enum class gen_p { group, properties, dhkem_ikm, n_ };
constexpr vnr::param_desc<gen_p> kGenParams[] = {
    vnr::pd(gen_p::group, "group", VNR_PARAM_UTF8_STRING),
    vnr::pd(gen_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(gen_p::dhkem_ikm, "dhkem-ikm", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kGenParams));

int ecx_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *gctx = static_cast<vnr_ecx_gen_context *>(genctx);
    if (!gctx) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kGenParams);
    const VNR_PARAM *p;
    if ((p = f[gen_p::group])) {
        const char *want = gctx->type == ECX_KEY_TYPE_X25519 ? "x25519"
                           : gctx->type == ECX_KEY_TYPE_X448 ? "x448"
                                                             : nullptr;
        if (p->data_type != VNR_PARAM_UTF8_STRING || !p->data || !want ||
            !equal_nocase(static_cast<const char *>(p->data), want))
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    }
    if ((p = f[gen_p::properties]) && !take_properties(&gctx->propq, p)) return 0;
    if ((p = f[gen_p::dhkem_ikm]) && p->data_size != 0 && p->data) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        auto *copy = static_cast<unsigned char *>(CRYPTO_dup_bytes(p->data, p->data_size, VNR_ERR_FILE, __LINE__));
        if (!copy) return 0;
        VNR_clear_free(gctx->dhkem_ikm, gctx->dhkem_ikmlen);
        gctx->dhkem_ikm = copy;
        gctx->dhkem_ikmlen = p->data_size;
    }
    return 1;
}

constexpr auto kGenSettable = vnr::param_list<kGenParams>();
const VNR_PARAM *ecx_gen_settable_params(void *, void *) { return kGenSettable.data(); }

template <ECX_KEY_TYPE T>
void *ecx_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *gctx = static_cast<vnr_ecx_gen_context *>(VNR_zalloc(sizeof(vnr_ecx_gen_context)));
    if (!gctx) return nullptr;
    gctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    gctx->type = T;
    gctx->selection = selection;
    if (!ecx_gen_set_params(gctx, params)) {
        ecx_gen_cleanup(gctx);
        return nullptr;
    }
    return gctx;
}

// A private key of random bytes, or derived from the DHKEM input keying
// material (X25519 and X448 only), clamped for the Montgomery types
// (RFC 7748 section 5), and its public key.  Without a key-pair bit in the
// selection the key is left empty.
void *ecx_gen(void *genctx, VNR_CALLBACK *, void *) {
    auto *gctx = static_cast<vnr_ecx_gen_context *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !gctx) return nullptr;
    Key key(vnr_ecx_key_new(gctx->libctx, gctx->type, 0, gctx->propq));
    if (!key) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EC_LIB, nullptr);
    if (!(gctx->selection & kKeyPair)) return key.release();
    unsigned char *priv = vnr_ecx_key_allocate_privkey(key.get());
    if (!priv) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EC_LIB, nullptr);
    if (gctx->dhkem_ikm && gctx->dhkem_ikmlen) {
        if (!is_montgomery(gctx->type))
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, nullptr);
        if (vnr_ecx_dhkem_derive_private(key.get(), priv, gctx->dhkem_ikm, gctx->dhkem_ikmlen) <= 0) return nullptr;
    } else if (RAND_priv_bytes_ex(gctx->libctx, priv, key->keylen, 0) <= 0) {
        return nullptr;
    }
    vnr_ecx_clamp_privkey(key.get());
    if (!vnr_ecx_public_from_private(key.get())) return nullptr;
    key->haspubkey = 1;
    return key.release();
}

}  // namespace

// The four dispatch tables differ in the type the per-type entries carry
// and in the parameter entries of the Montgomery and Edwards types.
#define ECX_KEYMGMT_TABLE(T, fam)                                              \
    {                                                                          \
        VNR_FN(KEYMGMT_NEW, ecx_new<T>),                                       \
        VNR_FN(KEYMGMT_FREE, ecx_free),                                        \
        VNR_FN(KEYMGMT_GET_PARAMS, ecx_get_params<T>),                         \
        VNR_FN(KEYMGMT_GETTABLE_PARAMS, fam##_gettable_params),                \
        VNR_FN(KEYMGMT_SET_PARAMS, fam##_set_params),                          \
        VNR_FN(KEYMGMT_SETTABLE_PARAMS, fam##_settable_params),                \
        VNR_FN(KEYMGMT_HAS, ecx_has),                                          \
        VNR_FN(KEYMGMT_MATCH, ecx_match),                                      \
        VNR_FN(KEYMGMT_VALIDATE, ecx_validate<T>),                             \
        VNR_FN(KEYMGMT_IMPORT, ecx_import),                                    \
        VNR_FN(KEYMGMT_IMPORT_TYPES, ecx_key_types),                           \
        VNR_FN(KEYMGMT_EXPORT, ecx_export),                                    \
        VNR_FN(KEYMGMT_EXPORT_TYPES, ecx_key_types),                           \
        VNR_FN(KEYMGMT_GEN_INIT, ecx_gen_init<T>),                             \
        VNR_FN(KEYMGMT_GEN_SET_PARAMS, ecx_gen_set_params),                    \
        VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, ecx_gen_settable_params),          \
        VNR_FN(KEYMGMT_GEN, ecx_gen),                                          \
        VNR_FN(KEYMGMT_GEN_CLEANUP, ecx_gen_cleanup),                          \
        VNR_FN(KEYMGMT_LOAD, ecx_load),                                        \
        VNR_FN(KEYMGMT_DUP, ecx_dup),                                          \
        {0, nullptr},                                                          \
    }

const VNR_DISPATCH vnr_x25519_keymgmt_functions[] = ECX_KEYMGMT_TABLE(ECX_KEY_TYPE_X25519, x);
const VNR_DISPATCH vnr_x448_keymgmt_functions[] = ECX_KEYMGMT_TABLE(ECX_KEY_TYPE_X448, x);
const VNR_DISPATCH vnr_ed25519_keymgmt_functions[] = ECX_KEYMGMT_TABLE(ECX_KEY_TYPE_ED25519, ed);
const VNR_DISPATCH vnr_ed448_keymgmt_functions[] = ECX_KEYMGMT_TABLE(ECX_KEY_TYPE_ED448, ed);

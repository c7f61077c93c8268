// The MAC pseudo-key managers: "HMAC", "SIPHASH" and "POLY1305" share one
// dispatch table, "CMAC" has its own (its keys also carry a cipher).  A key
// is the secret bytes (kept on the secure heap and wiped when freed), an
// optional property query and, for CMAC, the cipher holder.  "Generation"
// makes no key material: it moves the bytes set on the generation context
// into a new key.

#include "kmgmt_common.h"
#include "mac_kdf_keys.h"

#include "dravik/engine.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "tables/keymgmt.h"

#include <cstring>

namespace {

using namespace vnr_kmgmt;

// A secure-heap copy of n bytes; at least one byte is allocated so that an
// empty key is still a present key.
unsigned char *secure_copy(const void *src, size_t n) {
    auto *p = static_cast<unsigned char *>(CRYPTO_secheap_alloc(n > 0 ? n : 1, VNR_ERR_FILE, __LINE__));
    if (p && n > 0) std::memcpy(p, src, n);
    return p;
}

void secure_release(unsigned char *&p, size_t &n) {
    if (p) CRYPTO_secheap_dealloc_wiped(p, n, VNR_ERR_FILE, __LINE__);
    p = nullptr;
    n = 0;
}

// ---- reading and writing key parameters ------------------------------------------------------

// The keys' parameters and the lists they are in: the secret alone (1), the
// import and export list of the MAC keys (2), and CMAC's import and export
// and generation list (4), which adds the cipher, and its gettable list (8).
// The cipher, its engine and its query are read by
// vnr_prov_cipher_load_from_params.
enum class mac_p { priv, cipher, engine, properties, n_ };
constexpr vnr::param_desc<mac_p> kMacParams[] = {
    vnr::pd(mac_p::priv, "priv", VNR_PARAM_OCTET_STRING, 1 | 2 | 4 | 8),
    vnr::pd(mac_p::cipher, "cipher", VNR_PARAM_UTF8_STRING, 4 | 8),
    vnr::pd(mac_p::engine, "engine", VNR_PARAM_UTF8_STRING, 4 | 8),
    vnr::pd(mac_p::properties, "properties", VNR_PARAM_UTF8_STRING, 2 | 4),
};
static_assert(vnr::param_table_ok(kMacParams));

constexpr auto kPrivOnly = vnr::param_list<kMacParams, 1>();
constexpr auto kMacTypes = vnr::param_list<kMacParams, 2>();
constexpr auto kCmacTypes = vnr::param_list<kMacParams, 4>();
constexpr auto kCmacGettable = vnr::param_list<kMacParams, 8>();

int mac_key_fromdata(MAC_KEY *key, const VNR_PARAM params[]) {
    const auto f = vnr::pick(params, kMacParams);
    if (const VNR_PARAM *p = f[mac_p::priv]) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        secure_release(key->priv_key, key->priv_key_len);
        if (!(key->priv_key = secure_copy(p->data, p->data_size))) return 0;
        key->priv_key_len = p->data_size;
    }
    if (const VNR_PARAM *p = f[mac_p::properties]) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        char *props = VNR_strdup(static_cast<const char *>(p->data));
        if (!props) return 0;
        VNR_free(key->properties);
        key->properties = props;
    }
    if (key->cmac && !vnr_prov_cipher_load_from_params(&key->cipher, params, key->libctx))
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return key->priv_key != nullptr;
}

// The parameters a key gives out: "priv" when it has a secret, "cipher" and
// "engine" when it holds them.  Put is called as put.octet(tag, data, len)
// and put.utf8(tag, text).
template <class Put>
int mac_key_todata(const MAC_KEY *key, Put &&put) {
    if (key->priv_key && !put.octet(mac_p::priv, key->priv_key, key->priv_key_len)) return 0;
    if (const EVP_CIPHER *c = vnr_prov_cipher_cipher(&key->cipher)) {
        if (!put.utf8(mac_p::cipher, EVP_CIPHER_get0_name(c))) return 0;
    }
    if (ENGINE *e = vnr_prov_cipher_engine(&key->cipher)) {
        if (!put.utf8(mac_p::engine, ENGINE_get_id(e))) return 0;
    }
    return 1;
}

constexpr const char *name_of(mac_p t) { return vnr::name_of(kMacParams, t); }

struct builder_put {
    VNR_PARAM_BLD *bld;
    int octet(mac_p t, const unsigned char *d, size_t n) const {
        return VNR_PARAM_BLD_push_octet_string(bld, name_of(t), d, n);
    }
    int utf8(mac_p t, const char *s) const { return VNR_PARAM_BLD_push_utf8_string(bld, name_of(t), s, 0); }
};

struct array_put {
    decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kMacParams)) f;
    int octet(mac_p t, const unsigned char *d, size_t n) const {
        VNR_PARAM *p = f[t];
        return !p || VNR_PARAM_set_octet_string(p, d, n);
    }
    int utf8(mac_p t, const char *s) const {
        VNR_PARAM *p = f[t];
        return !p || VNR_PARAM_set_utf8_string(p, s);
    }
};

// ---- key data ---------------------------------------------------------------------------------

void *mac_new(void *provctx) { return vnr_mac_key_new(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), 0); }
void *cmac_new(void *provctx) {
    return vnr_mac_key_new(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), 1);
}

void mac_free(void *keydata) { vnr_mac_key_free(static_cast<MAC_KEY *>(keydata)); }

// MAC keys have no parameters and no public part: only the private bit asks
// for something.
int mac_has(const void *keydata, int selection) {
    const auto *key = static_cast<const MAC_KEY *>(keydata);
    if (!key) return 0;
    return (selection & kPrivate) == 0 || key->priv_key != nullptr;
}

int mac_match(const void *keydata1, const void *keydata2, int selection) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    // A MAC key is its secret: a comparison of either key-pair part
    // compares the secrets.  (With the private bit alone, EVP_PKEY_eq --
    // which compares public parts when both keys "have" one, as every MAC
    // key does -- called any two MAC keys equal.)
    if ((selection & kKeyPair) == 0) return 1;
    const auto *k1 = static_cast<const MAC_KEY *>(keydata1);
    const auto *k2 = static_cast<const MAC_KEY *>(keydata2);
    if (!k1 || !k2) return 0;
    const EVP_CIPHER *c1 = vnr_prov_cipher_cipher(&k1->cipher);
    const EVP_CIPHER *c2 = vnr_prov_cipher_cipher(&k2->cipher);
    if ((k1->priv_key == nullptr) != (k2->priv_key == nullptr) || k1->priv_key_len != k2->priv_key_len ||
        (c1 == nullptr) != (c2 == nullptr))
        return 0;
    if (k1->priv_key && CRYPTO_compare_const_time(k1->priv_key, k2->priv_key, k1->priv_key_len) != 0) return 0;
    return !c1 || EVP_CIPHER_is_a(c1, EVP_CIPHER_get0_name(c2));
}

int mac_import(void *keydata, int selection, const VNR_PARAM params[]) {
    auto *key = static_cast<MAC_KEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key || (selection & kPrivate) == 0) return 0;
    return mac_key_fromdata(key, params);
}

int mac_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    const auto *key = static_cast<const MAC_KEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key || (selection & kPrivate) == 0) return 0;
    return export_through_builder([key](VNR_PARAM_BLD *bld) { return mac_key_todata(key, builder_put{bld}); }, cb,
                                  cbarg);
}

int mac_get_params(void *keydata, VNR_PARAM params[]) {
    const auto *key = static_cast<const MAC_KEY *>(keydata);
    if (!key) return 0;
    return mac_key_todata(key, array_put{vnr::pick(params, kMacParams)});
}

int mac_set_params(void *keydata, const VNR_PARAM params[]) {
    auto *key = static_cast<MAC_KEY *>(keydata);
    if (!key) return 0;
    if (!vnr::pick(params, kMacParams)[mac_p::priv]) return 1;
    return mac_key_fromdata(key, params);
}

// The import and export lists answer the private bit only.
const VNR_PARAM *mac_types(int selection) { return (selection & kPrivate) ? kMacTypes.data() : nullptr; }
const VNR_PARAM *cmac_types(int selection) { return (selection & kPrivate) ? kCmacTypes.data() : nullptr; }
const VNR_PARAM *priv_only(void *) { return kPrivOnly.data(); }
const VNR_PARAM *priv_only_gen(void *, void *) { return kPrivOnly.data(); }
const VNR_PARAM *cmac_gettable(void *) { return kCmacGettable.data(); }
// CMAC generation reads the cipher, its engine and its query beside the
// secret, as import does.
const VNR_PARAM *cmac_gen_settable(void *, void *) { return kCmacTypes.data(); }

// ---- generation ------------------------------------------------------------------------------

struct vnr_mac_gen_context {
    VNR_LIB_CTX *libctx;
    int selection;
    unsigned char *priv_key;
    size_t priv_key_len;
    PROV_CIPHER cipher;
};

int mac_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *gctx = static_cast<vnr_mac_gen_context *>(genctx);
    if (!gctx) return 0;
    if (const VNR_PARAM *p = vnr::pick(params, kMacParams)[mac_p::priv]) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
        // A second "priv" replaces the first (which is wiped).
        secure_release(gctx->priv_key, gctx->priv_key_len);
        if (!(gctx->priv_key = secure_copy(p->data, p->data_size))) return 0;
        gctx->priv_key_len = p->data_size;
    }
    return 1;
}

int cmac_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *gctx = static_cast<vnr_mac_gen_context *>(genctx);
    if (!mac_gen_set_params(genctx, params)) return 0;
    if (!vnr_prov_cipher_load_from_params(&gctx->cipher, params, gctx->libctx))
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return 1;
}

void mac_gen_cleanup(void *genctx) {
    auto *gctx = static_cast<vnr_mac_gen_context *>(genctx);
    if (!gctx) return;
    secure_release(gctx->priv_key, gctx->priv_key_len);
    vnr_prov_cipher_reset(&gctx->cipher);
    VNR_free(gctx);
}

template <int (*SetParams)(void *, const VNR_PARAM[])>
void *mac_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *gctx = static_cast<vnr_mac_gen_context *>(VNR_zalloc(sizeof(vnr_mac_gen_context)));
    if (!gctx) return nullptr;
    gctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    gctx->selection = selection;
    if (!SetParams(gctx, params)) {
        mac_gen_cleanup(gctx);
        return nullptr;
    }
    return gctx;
}

void *mac_gen(void *genctx, VNR_CALLBACK *, void *) {
    auto *gctx = static_cast<vnr_mac_gen_context *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !gctx) return nullptr;
    // The key is made with the CMAC flag 0 even by the CMAC key manager: the
    // cipher it needs travels in the holder copied below.
    MAC_KEY *key = vnr_mac_key_new(gctx->libctx, 0);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PROV_LIB, nullptr);
    if ((gctx->selection & kKeyPair) == 0) return key;
    if (!gctx->priv_key) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        vnr_mac_key_free(key);
        return nullptr;
    }
    if (!vnr_prov_cipher_copy(&key->cipher, &gctx->cipher)) {
        VNR_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        vnr_mac_key_free(key);
        return nullptr;
    }
    vnr_prov_cipher_reset(&gctx->cipher);
    key->priv_key = gctx->priv_key;
    key->priv_key_len = gctx->priv_key_len;
    gctx->priv_key = nullptr;
    gctx->priv_key_len = 0;
    return key;
}

}  // namespace

// ---- the record's routines -------------------------------------------------------------------

MAC_KEY *vnr_mac_key_new(VNR_LIB_CTX *libctx, int cmac) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    auto *key = static_cast<MAC_KEY *>(VNR_zalloc(sizeof(MAC_KEY)));
    if (!key) return nullptr;
    key->refcnt.init(1);
    key->libctx = libctx;
    key->cmac = cmac;
    return key;
}

int vnr_mac_key_up_ref(MAC_KEY *mackey) {
    if (!vnr_prov_is_running(nullptr) || !mackey) return 0;
    mackey->refcnt.up();
    return 1;
}

void vnr_mac_key_free(MAC_KEY *mackey) {
    if (!mackey || mackey->refcnt.down() > 0) return;
    secure_release(mackey->priv_key, mackey->priv_key_len);
    VNR_free(mackey->properties);
    vnr_prov_cipher_reset(&mackey->cipher);
    VNR_free(mackey);
}

// ---- dispatch tables -------------------------------------------------------------------------

const VNR_DISPATCH vnr_mac_legacy_keymgmt_functions[] = {
    VNR_FN(KEYMGMT_NEW, mac_new),
    VNR_FN(KEYMGMT_GEN_INIT, mac_gen_init<mac_gen_set_params>),
    VNR_FN(KEYMGMT_GEN_SET_PARAMS, mac_gen_set_params),
    VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, priv_only_gen),
    VNR_FN(KEYMGMT_GEN, mac_gen),
    VNR_FN(KEYMGMT_GEN_CLEANUP, mac_gen_cleanup),
    VNR_FN(KEYMGMT_FREE, mac_free),
    VNR_FN(KEYMGMT_GET_PARAMS, mac_get_params),
    VNR_FN(KEYMGMT_GETTABLE_PARAMS, priv_only),
    VNR_FN(KEYMGMT_SET_PARAMS, mac_set_params),
    VNR_FN(KEYMGMT_SETTABLE_PARAMS, priv_only),
    VNR_FN(KEYMGMT_HAS, mac_has),
    VNR_FN(KEYMGMT_MATCH, mac_match),
    VNR_FN(KEYMGMT_IMPORT, mac_import),
    VNR_FN(KEYMGMT_IMPORT_TYPES, mac_types),
    VNR_FN(KEYMGMT_EXPORT, mac_export),
    VNR_FN(KEYMGMT_EXPORT_TYPES, mac_types),
    {0, nullptr},
};

const VNR_DISPATCH vnr_cmac_legacy_keymgmt_functions[] = {
    VNR_FN(KEYMGMT_NEW, cmac_new),
    VNR_FN(KEYMGMT_GEN_INIT, mac_gen_init<cmac_gen_set_params>),
    VNR_FN(KEYMGMT_GEN_SET_PARAMS, cmac_gen_set_params),
    VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, cmac_gen_settable),
    VNR_FN(KEYMGMT_GEN, mac_gen),
    VNR_FN(KEYMGMT_GEN_CLEANUP, mac_gen_cleanup),
    VNR_FN(KEYMGMT_FREE, mac_free),
    VNR_FN(KEYMGMT_GET_PARAMS, mac_get_params),
    VNR_FN(KEYMGMT_GETTABLE_PARAMS, cmac_gettable),
    VNR_FN(KEYMGMT_SET_PARAMS, mac_set_params),
    VNR_FN(KEYMGMT_SETTABLE_PARAMS, priv_only),
    VNR_FN(KEYMGMT_HAS, mac_has),
    VNR_FN(KEYMGMT_MATCH, mac_match),
    VNR_FN(KEYMGMT_IMPORT, mac_import),
    VNR_FN(KEYMGMT_IMPORT_TYPES, cmac_types),
    VNR_FN(KEYMGMT_EXPORT, mac_export),
    VNR_FN(KEYMGMT_EXPORT_TYPES, cmac_types),
    {0, nullptr},
};

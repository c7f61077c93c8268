// Opaque symmetric keys: a handle on secret key data that a provider's
// symmetric key manager holds.  Keys are made by import (parameters or raw
// bytes) or generation through a fetched key manager, handed out through
// the key manager's export, and moved to another provider by export into
// that provider's import.  A key never changes once made; it is shared by
// counted references.

#include "internal/err.h"
#include "internal/evp.h"
#include "internal/evp_skey.h"
#include "internal/mem.h"

#include "dravik/provider.h"

namespace {

// The key manager every provider may offer for secrets of no particular
// algorithm: the fallback of a fetch by name.
constexpr const char *kGenericSecret = "GENERIC-SECRET";

struct raw_key_view {
    const unsigned char **key;
    size_t *len;
    bool found;
};

// Points the caller at the exported secret without copying it: the bytes
// stay in the provider's key data.
int take_raw_bytes(const VNR_PARAM params[], void *arg) {
    auto *view = static_cast<raw_key_view *>(arg);
    const VNR_PARAM *p = VNR_PARAM_find_const(params, VNR_SKEY_PARAM_RAW_BYTES);
    if (!p) return 0;
    const void *bytes = nullptr;
    size_t len = 0;
    if (!VNR_PARAM_get_octet_string_ptr(p, &bytes, &len)) return 0;
    *view->key = static_cast<const unsigned char *>(bytes);
    *view->len = len;
    view->found = true;
    return 1;
}

struct move_target {
    EVP_SKEYMGMT *skeymgmt;
    void *keydata;
};

// Hands each exported array to the target key manager's import.  A key
// manager that exports in several arrays leaves the last key data made;
// an earlier one is freed rather than lost.
int import_into_target(const VNR_PARAM params[], void *arg) {
    auto *t = static_cast<move_target *>(arg);
    void *made = evp_skeymgmt_import(t->skeymgmt, VNR_SKEYMGMT_SELECT_ALL, params);
    if (made) {
        if (t->keydata) evp_skeymgmt_freedata(t->skeymgmt, t->keydata);
        t->keydata = made;
    }
    return 1;
}

// A new key of a fetched key manager holding the key data that make
// returns; null (the key freed) when make gives none.
template <typename Make>
EVP_SKEY *make_key(VNR_LIB_CTX *libctx, const char *skeymgmtname, const char *propquery, Make make) {
    EVP_SKEY *skey = evp_skey_alloc_fetch(libctx, skeymgmtname, propquery);
    if (!skey) return nullptr;
    skey->keydata = make(skey->skeymgmt);
    if (!skey->keydata) {
        EVP_SKEY_free(skey);
        return nullptr;
    }
    return skey;
}

}  // namespace

EVP_SKEY *evp_skey_alloc(EVP_SKEYMGMT *skeymgmt) {
    if (!skeymgmt) return nullptr;
    auto *skey = static_cast<EVP_SKEY *>(VNR_zalloc(sizeof(EVP_SKEY)));
    if (!skey) return nullptr;
    skey->references.init(1);
    skey->lock = CRYPTO_lock_create();
    if (!skey->lock) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_CRYPTO_LIB);
        VNR_free(skey);
        return nullptr;
    }
    skey->skeymgmt = skeymgmt;
    return skey;
}

EVP_SKEY *evp_skey_alloc_fetch(VNR_LIB_CTX *libctx, const char *skeymgmtname, const char *propquery) {
    // The failed fetch of the name is no failure when the fallback serves:
    // its entries go with the mark.
    ERR_place_mark();
    EVP_SKEYMGMT *skeymgmt = EVP_SKEYMGMT_fetch(libctx, skeymgmtname, propquery);
    if (!skeymgmt) skeymgmt = EVP_SKEYMGMT_fetch(libctx, kGenericSecret, propquery);
    if (!skeymgmt) {
        ERR_drop_mark();
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_FETCH_FAILED, nullptr);
    }
    ERR_unwind_to_mark();
    EVP_SKEY *skey = evp_skey_alloc(skeymgmt);
    if (!skey) EVP_SKEYMGMT_free(skeymgmt);
    return skey;
}

void *vnr_skey_keydata(const EVP_SKEY *skey) { return skey ? skey->keydata : nullptr; }

const VNR_PROVIDER *vnr_skey_provider(const EVP_SKEY *skey) {
    return skey ? EVP_SKEYMGMT_get0_provider(skey->skeymgmt) : nullptr;
}

extern "C" {

EVP_SKEY *EVP_SKEY_import(VNR_LIB_CTX *libctx, const char *skeymgmtname, const char *propquery, int selection,
                          const VNR_PARAM *params) {
    return make_key(libctx, skeymgmtname, propquery,
                    [&](EVP_SKEYMGMT *skm) { return evp_skeymgmt_import(skm, selection, params); });
}

EVP_SKEY *EVP_SKEY_import_raw_key(VNR_LIB_CTX *libctx, const char *skeymgmtname, const unsigned char *key,
                                  size_t keylen, const char *propquery) {
    // A length without bytes would send the key manager reading from null.
    if (!key && keylen) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // The key manager only reads the bytes the parameter points at.
    const VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string(VNR_SKEY_PARAM_RAW_BYTES, const_cast<unsigned char *>(key), keylen),
        VNR_PARAM_make_end(),
    };
    return make_key(libctx, skeymgmtname, propquery, [&](EVP_SKEYMGMT *skm) {
        return evp_skeymgmt_import(skm, VNR_SKEYMGMT_SELECT_SECRET_KEY, params);
    });
}

EVP_SKEY *EVP_SKEY_generate(VNR_LIB_CTX *libctx, const char *skeymgmtname, const char *propquery,
                            const VNR_PARAM *params) {
    return make_key(libctx, skeymgmtname, propquery,
                    [&](EVP_SKEYMGMT *skm) { return evp_skeymgmt_generate(skm, params); });
}

int EVP_SKEY_export(const EVP_SKEY *skey, int selection, int (*export_cb)(const VNR_PARAM params[], void *arg),
                    void *export_cbarg) {
    // The key manager calls the callback unchecked: a null one is refused
    // here rather than called there.
    if (!skey || !export_cb) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    return evp_skeymgmt_export(skey->skeymgmt, skey->keydata, selection, export_cb, export_cbarg);
}

int EVP_SKEY_get0_raw_key(const EVP_SKEY *skey, const unsigned char **key, size_t *len) {
    if (!skey || !key || !len) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    // An export that reports success without handing over "raw-bytes"
    // (one that ignores what the callback answers) gives no view either:
    // the out arguments are never left as they came.
    *key = nullptr;
    *len = 0;
    raw_key_view view = {key, len, false};
    int ret = evp_skeymgmt_export(skey->skeymgmt, skey->keydata, VNR_SKEYMGMT_SELECT_SECRET_KEY, take_raw_bytes,
                                  &view);
    return view.found ? ret : 0;
}

const char *EVP_SKEY_get0_key_id(const EVP_SKEY *skey) {
    if (!skey || !skey->skeymgmt->get_key_id) return nullptr;
    return skey->skeymgmt->get_key_id(skey->keydata);
}

const char *EVP_SKEY_get0_skeymgmt_name(const EVP_SKEY *skey) {
    return skey ? EVP_SKEYMGMT_get0_name(skey->skeymgmt) : nullptr;
}

const char *EVP_SKEY_get0_provider_name(const EVP_SKEY *skey) {
    return skey ? VNR_PROVIDER_get0_name(EVP_SKEYMGMT_get0_provider(skey->skeymgmt)) : nullptr;
}

int EVP_SKEY_is_a(const EVP_SKEY *skey, const char *name) {
    return skey ? EVP_SKEYMGMT_is_a(skey->skeymgmt, name) : 0;
}

int EVP_SKEY_up_ref(EVP_SKEY *skey) { return skey->references.up() > 1 ? 1 : 0; }

void EVP_SKEY_free(EVP_SKEY *skey) {
    if (!skey || skey->references.down() > 0) return;
    if (skey->keydata) evp_skeymgmt_freedata(skey->skeymgmt, skey->keydata);
    EVP_SKEYMGMT_free(skey->skeymgmt);
    CRYPTO_lock_destroy(skey->lock);
    VNR_free(skey);
}

EVP_SKEY *EVP_SKEY_to_provider(EVP_SKEY *skey, VNR_LIB_CTX *libctx, VNR_PROVIDER *prov, const char *propquery) {
    if (!skey) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    EVP_SKEYMGMT *own = skey->skeymgmt;
    EVP_SKEYMGMT *target = nullptr;
    if (prov && prov == own->prov) {
        EVP_SKEYMGMT_up_ref(own);
        target = own;
    } else if (prov) {
        target = evp_skeymgmt_fetch_from_prov(prov, own->type_name, propquery);
    } else {
        target = EVP_SKEYMGMT_fetch(libctx, own->type_name, propquery);
    }
    if (!target) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_FETCH_FAILED, nullptr);

    // The same key manager of the same provider serves the key as it is.
    if (target->name_id == own->name_id && target->prov == own->prov) {
        EVP_SKEYMGMT_free(target);
        return EVP_SKEY_up_ref(skey) ? skey : nullptr;
    }

    move_target moved = {target, nullptr};
    int exported = evp_skeymgmt_export(own, skey->keydata, VNR_SKEYMGMT_SELECT_ALL, import_into_target, &moved);
    EVP_SKEY *ret = nullptr;
    if (exported && moved.keydata && (ret = evp_skey_alloc(target))) {
        ret->keydata = moved.keydata;
        return ret;
    }
    // A failed export may still have made key data in the target before it
    // failed: nothing is kept of a failed move.
    if (moved.keydata) evp_skeymgmt_freedata(target, moved.keydata);
    EVP_SKEYMGMT_free(target);
    return nullptr;
}

}  // extern "C"

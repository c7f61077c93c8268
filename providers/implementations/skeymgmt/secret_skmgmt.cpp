// The opaque symmetric key managers: "GENERIC-SECRET" holds any secret byte
// string, "AES" an AES key of 16, 24 or 32 bytes (FIPS 197, section 5).
// Key data is made by import only, handed out through export as the
// "raw-bytes" parameter and wiped when freed.

#include "internal/skeymgmt.h"

#include "dravik/evp_pkey.h"
#include "internal/dispatch.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "tables/skeymgmt.h"

namespace {

constexpr int kSecretKey = VNR_SKEYMGMT_SELECT_SECRET_KEY;

// What import reads: the secret's bytes.
enum class skey_p { raw_bytes, n_ };
constexpr vnr::param_desc<skey_p> kSkeyParams[] = {
    vnr::pd(skey_p::raw_bytes, VNR_SKEY_PARAM_RAW_BYTES, VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kSkeyParams));

void skey_free(void *keydata) {
    auto *key = static_cast<PROV_SKEY *>(keydata);
    if (!key) return;
    if (key->data) VNR_clear_free(key->data, key->length);
    VNR_free(key);
}

void *generic_import(void *provctx, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx) || (selection & kSecretKey) == 0) return nullptr;
    const VNR_PARAM *raw = vnr::pick(params, kSkeyParams)[skey_p::raw_bytes];
    if (!raw) return nullptr;
    const void *bytes = nullptr;
    size_t len = 0;
    if (!VNR_PARAM_get_octet_string_ptr(raw, &bytes, &len)) return nullptr;
    auto *key = static_cast<PROV_SKEY *>(VNR_zalloc(sizeof(PROV_SKEY)));
    if (!key) return nullptr;
    key->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    key->type = VNR_SKEY_TYPE_GENERIC;
    // An empty secret is copied as a one-byte block so that the record
    // always owns its bytes.
    key->data = static_cast<unsigned char *>(CRYPTO_dup_bytes(len ? bytes : "", len ? len : 1, VNR_ERR_FILE, __LINE__));
    if (!key->data) {
        VNR_free(key);
        return nullptr;
    }
    key->length = len;
    return key;
}

void *aes_import(void *provctx, int selection, const VNR_PARAM params[]) {
    auto *key = static_cast<PROV_SKEY *>(generic_import(provctx, selection, params));
    if (!key) return nullptr;
    if (key->length != 16 && key->length != 24 && key->length != 32) {
        skey_free(key);
        return nullptr;
    }
    key->type = VNR_SKEY_TYPE_AES;
    return key;
}

int generic_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    const auto *key = static_cast<const PROV_SKEY *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !key || (selection & kSecretKey) == 0) return 0;
    VNR_PARAM params[2] = {
        VNR_PARAM_make_octet_string(VNR_SKEY_PARAM_RAW_BYTES, key->data, key->length),
        VNR_PARAM_make_end(),
    };
    return cb(params, cbarg);
}

int aes_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    const auto *key = static_cast<const PROV_SKEY *>(keydata);
    if (!key || key->type != VNR_SKEY_TYPE_AES) return 0;
    return generic_export(keydata, selection, cb, cbarg);
}

}  // namespace

const VNR_DISPATCH vnr_generic_skeymgmt_functions[] = {
    VNR_FN(SKEYMGMT_FREE, skey_free),
    VNR_FN(SKEYMGMT_IMPORT, generic_import),
    VNR_FN(SKEYMGMT_EXPORT, generic_export),
    {0, nullptr},
};

const VNR_DISPATCH vnr_aes_skeymgmt_functions[] = {
    VNR_FN(SKEYMGMT_FREE, skey_free),
    VNR_FN(SKEYMGMT_IMPORT, aes_import),
    VNR_FN(SKEYMGMT_EXPORT, aes_export),
    {0, nullptr},
};

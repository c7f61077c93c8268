// The KDF pseudo-key manager behind "TLS1-PRF", "HKDF" and "SCRYPT": its
// key record holds no material and only exists so that a key derivation can
// be driven through the key-exchange interface.  It offers new, free and a
// has that is always satisfied.

#include "kmgmt_common.h"
#include "mac_kdf_keys.h"

#include "internal/mem.h"
#include "tables/keymgmt.h"

KDF_KEY *vnr_kdf_data_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *kdfdata = static_cast<KDF_KEY *>(VNR_zalloc(sizeof(KDF_KEY)));
    if (!kdfdata) return nullptr;
    kdfdata->refcnt.init(1);
    kdfdata->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return kdfdata;
}

int vnr_kdf_data_up_ref(KDF_KEY *kdfdata) {
    if (!vnr_prov_is_running(nullptr) || !kdfdata) return 0;
    kdfdata->refcnt.up();
    return 1;
}

void vnr_kdf_data_free(KDF_KEY *kdfdata) {
    if (!kdfdata || kdfdata->refcnt.down() > 0) return;
    VNR_free(kdfdata);
}

namespace {

void *kdf_new(void *provctx) { return vnr_kdf_data_new(provctx); }
void kdf_free(void *kdfdata) { vnr_kdf_data_free(static_cast<KDF_KEY *>(kdfdata)); }

// The record has nothing to be missing, so every selection is satisfied,
// even without a record.
int kdf_has(const void *, int) { return 1; }

}  // namespace

const VNR_DISPATCH vnr_kdf_keymgmt_functions[] = {
    VNR_FN(KEYMGMT_NEW, kdf_new),
    VNR_FN(KEYMGMT_FREE, kdf_free),
    VNR_FN(KEYMGMT_HAS, kdf_has),
    {0, nullptr},
};

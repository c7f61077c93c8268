// The provider choice of an asymmetric operation start (signature, key
// exchange, asymmetric cipher, key encapsulation): the method of the
// operation is looked up first where the library context's property query
// prefers, then in the provider of the key's own key manager, and the key
// is exported to the provider of whichever method was found; when neither
// provider can take the key, the caller falls back to the legacy key
// method.  The errors of the attempts are discarded once the choice is
// made (an error mark set at the start).

#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include "internal/err.h"

namespace {

template <typename M, M *(*Fetch)(VNR_LIB_CTX *, const char *, const char *),
          M *(*FromProv)(VNR_PROVIDER *, const char *, const char *), void (*Free)(M *),
          const VNR_PROVIDER *(*Prov)(const M *)>
constexpr evp_op_family family(int operation_id) {
    return {operation_id,
            [](VNR_LIB_CTX *l, const char *n, const char *p) -> void * { return Fetch(l, n, p); },
            [](VNR_PROVIDER *pv, const char *n, const char *p) -> void * { return FromProv(pv, n, p); },
            [](void *m) { Free(static_cast<M *>(m)); },
            [](const void *m) { return Prov(static_cast<const M *>(m)); }};
}

}  // namespace

const evp_op_family evp_signature_family =
    family<EVP_SIGNATURE, EVP_SIGNATURE_fetch, evp_signature_fetch_from_prov, EVP_SIGNATURE_free,
           EVP_SIGNATURE_get0_provider>(12);
const evp_op_family evp_keyexch_family =
    family<EVP_KEYEXCH, EVP_KEYEXCH_fetch, evp_keyexch_fetch_from_prov, EVP_KEYEXCH_free, EVP_KEYEXCH_get0_provider>(
        11);
const evp_op_family evp_asym_cipher_family =
    family<EVP_ASYM_CIPHER, EVP_ASYM_CIPHER_fetch, evp_asym_cipher_fetch_from_prov, EVP_ASYM_CIPHER_free,
           EVP_ASYM_CIPHER_get0_provider>(13);
const evp_op_family evp_kem_family =
    family<EVP_KEM, EVP_KEM_fetch, evp_kem_fetch_from_prov, EVP_KEM_free, EVP_KEM_get0_provider>(14);

void *evp_pkey_ctx_export_to_prov(EVP_PKEY_CTX *ctx, const VNR_PROVIDER *prov, EVP_KEYMGMT **tmp_keymgmt) {
    return evp_pkey_ctx_export_key_to_prov(ctx, ctx->pkey, prov, tmp_keymgmt);
}

void *evp_pkey_ctx_export_key_to_prov(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey, const VNR_PROVIDER *prov,
                                      EVP_KEYMGMT **tmp_keymgmt) {
    *tmp_keymgmt = nullptr;
    // A context without a key manager has no name to look a key manager up
    // by: nothing is exported (the start fails through its export step).
    if (!ctx->keymgmt || !pkey) return nullptr;
    EVP_KEYMGMT *km = evp_keymgmt_fetch_from_prov(const_cast<VNR_PROVIDER *>(prov),
                                                  EVP_KEYMGMT_get0_name(ctx->keymgmt), ctx->propquery);
    if (!km) return nullptr;
    EVP_KEYMGMT *handed = km;
    void *provkey = evp_pkey_export_to_provider(pkey, ctx->libctx, &handed, ctx->propquery);
    if (!handed) {
        // The export did not keep the key manager: it goes here.
        EVP_KEYMGMT_free(km);
        km = nullptr;
    }
    *tmp_keymgmt = km;
    return provkey;
}

int evp_pkey_op_choose(EVP_PKEY_CTX *ctx, const evp_op_family &fam, void **method, EVP_KEYMGMT **tmp_keymgmt,
                       void **provkey, bool *key_refused) {
    if (key_refused) *key_refused = false;
    *method = nullptr;
    *tmp_keymgmt = nullptr;
    *provkey = nullptr;
    ERR_place_mark();
    if (!ctx->keymgmt) {
        ERR_unwind_to_mark();
        return EVP_OP_CHOICE_LEGACY;
    }
    if (!ctx->pkey) {
        ERR_drop_mark();
        VNR_RAISE(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        return EVP_OP_CHOICE_FAILED;
    }
    if (ctx->pkey->keymgmt && ctx->pkey->keymgmt != ctx->keymgmt) {
        ERR_drop_mark();
        VNR_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return EVP_OP_CHOICE_FAILED;
    }
    const char *name = evp_keymgmt_util_query_operation_name(ctx->keymgmt, fam.operation_id);
    if (!name) {
        ERR_drop_mark();
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return EVP_OP_CHOICE_FAILED;
    }
    void *m = nullptr;
    EVP_KEYMGMT *tmp = nullptr;
    void *pk = nullptr;
    for (int attempt = 1; attempt <= 2 && !pk; ++attempt) {
        // Whatever the previous attempt took goes before the next one, so
        // that every reference is released exactly once.
        if (m) fam.free(m);
        EVP_KEYMGMT_free(tmp);
        m = nullptr;
        tmp = nullptr;
        if (attempt == 1)
            m = fam.fetch(ctx->libctx, name, ctx->propquery);
        else
            m = fam.fetch_from_prov(const_cast<VNR_PROVIDER *>(EVP_KEYMGMT_get0_provider(ctx->keymgmt)), name,
                                    ctx->propquery);
        if (!m) continue;
        pk = evp_pkey_ctx_export_to_prov(ctx, fam.provider(m), &tmp);
    }
    if (!pk) {
        if (key_refused) *key_refused = m != nullptr;
        if (m) fam.free(m);
        EVP_KEYMGMT_free(tmp);
        ERR_unwind_to_mark();
        return EVP_OP_CHOICE_LEGACY;
    }
    ERR_unwind_to_mark();
    *method = m;
    *tmp_keymgmt = tmp;
    *provkey = pk;
    return EVP_OP_CHOICE_PROVIDER;
}

// The parameters and initialisation of the CBC-CTS members, shared by the
// cipher families that offer them: the variant "cts_mode" beside the
// generic parameters.

#include "cipher_tables.h"

#include "internal/err.h"
#include "prov/proverr.h"

namespace {

// The variant, listed after the generic names (but the extracted TLS MAC,
// and of the settable ones padding and position only).
enum class cts_p { cts_mode };
// One entry gives both the lookup key for pick and the advertised name and type, so the setter,
// the getter and the two lists below share the same spelling.
constexpr vnr::param_desc<cts_p> kCtsDesc[] = {
    vnr::pd(cts_p::cts_mode, "cts_mode", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kCtsDesc));
using namespace vnr_cipher_list;
constexpr auto kCtsGettableCtxParams = vnr::param_list_join<kGetParams, kPlainGet, kCtsDesc, ~0u, VNR_PARAM_UNSET>();
constexpr auto kCtsSettableCtxParams = vnr::param_list_join<kSetParams, kPlainSet, kCtsDesc, ~0u, VNR_PARAM_UNSET>();

}  // namespace

// The variant is stored first, then the whole array goes on to the generic setter, so one call can
// carry both kinds. An array without cts_mode leaves the variant as it was. If the generic setter
// then fails, the new variant stays in the context.
int vnr_cipher_cbc_cts_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    const VNR_PARAM *p = vnr::pick(params, kCtsDesc)[cts_p::cts_mode];
    if (p != nullptr) {
        const char *name = nullptr;
        int id;
        // The order matters: the type is checked before the pointer is fetched, and the name is
        // looked up once the fetch has worked. An unknown name gives -1, which must be caught
        // here, before the cast to unsigned. Case is ignored, so "cs3" stores 2.
        if (p->data_type != VNR_PARAM_UTF8_STRING || !VNR_PARAM_get_utf8_string_ptr(p, &name) ||
            (id = vnr_cipher_cbc_cts_mode_name2id(name)) < 0) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, 0);
        }
        ctx->cts_mode = static_cast<unsigned int>(id);
    }
    return vnr_cipher_generic_set_ctx_params(vctx, params);
}

int vnr_cipher_cbc_cts_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    VNR_PARAM *p = vnr::pick(params, kCtsDesc)[cts_p::cts_mode];
    if (p != nullptr) {
        // An id outside 0 to 2 has no name and fails the read.
        const char *name = vnr_cipher_cbc_cts_mode_id2name(ctx->cts_mode);
        if (name == nullptr || !VNR_PARAM_set_utf8_string(p, name)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, 0);
        }
    }
    return vnr_cipher_generic_get_ctx_params(vctx, params);
}

int vnr_cipher_cbc_cts_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]) {
    // Null goes in place of the parameters because the call below handles the whole array, the
    // generic entries included, once key and IV are in.
    if (!vnr_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return vnr_cipher_cbc_cts_set_ctx_params(vctx, params);
}

int vnr_cipher_cbc_cts_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                             size_t ivlen, const VNR_PARAM params[]) {
    if (!vnr_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return vnr_cipher_cbc_cts_set_ctx_params(vctx, params);
}

const VNR_PARAM *vnr_cipher_cbc_cts_gettable_ctx_params(void *, void *) { return kCtsGettableCtxParams.data(); }
const VNR_PARAM *vnr_cipher_cbc_cts_settable_ctx_params(void *, void *) { return kCtsSettableCtxParams.data(); }

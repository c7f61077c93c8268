// The provider CMAC: the CMAC core over a held CBC-mode cipher.

#include "held_mac.h"
#include "internal/cmac.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

namespace {

// The held cipher is only a waiting place between the "cipher" parameter and the key. Once keyed,
// the CMAC core has what it needs for restarts, updates and the final.
struct PROV_CMAC_CTX {
    PROV_CTX *provctx;
    CMAC_CTX *ctx;
    PROV_CIPHER cipher;
};

// Asks the core's cipher context, because the held cipher is already released after keying. The
// answer is 0 until a cipher has reached the core.
size_t cmac_size(PROV_CMAC_CTX *macctx) {
    const EVP_CIPHER_CTX *cctx = CMAC_CTX_get0_cipher_ctx(macctx->ctx);
    if (!EVP_CIPHER_CTX_get0_cipher(cctx)) return 0;
    int bs = EVP_CIPHER_CTX_get_block_size(cctx);
    return bs > 0 ? static_cast<size_t>(bs) : 0;
}

// Hands the held cipher and the key to the core together. The result is saved first because the
// held cipher is released on failure as well as on success.
int cmac_setkey(PROV_CMAC_CTX *macctx, const unsigned char *key, size_t keylen) {
    int rv = vnr_cmac_init(macctx->ctx, key, keylen, vnr_prov_cipher_cipher(&macctx->cipher),
                           vnr_prov_cipher_engine(&macctx->cipher), nullptr);
    // The CMAC context keeps its own cipher context.
    vnr_prov_cipher_reset(&macctx->cipher);
    return rv;
}

// Declared early because cmac_ops takes it as a template argument.
int cmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]);

// Null arguments keep the core's cipher and key and begin a new message; init comes here when it
// is given no key.
int cmac_restart(PROV_CMAC_CTX *macctx) { return CMAC_Init(macctx->ctx, nullptr, 0, nullptr, nullptr); }
int cmac_finish(PROV_CMAC_CTX *macctx, unsigned char *out, size_t *outl) { return CMAC_Final(macctx->ctx, out, outl); }

using cmac_ops = vnr_mac::held_mac<&PROV_CMAC_CTX::cipher, vnr_mac::core<CMAC_CTX_new, CMAC_CTX_free, CMAC_CTX_copy>,
                                   cmac_set_ctx_params, cmac_setkey, cmac_restart, cmac_finish>;

int cmac_update(void *vmacctx, const unsigned char *data, size_t datalen) {
    return CMAC_Update(static_cast<PROV_CMAC_CTX *>(vmacctx)->ctx, data, datalen);
}

// One function answers both "size" and "block-size", since a full CMAC is one cipher block: 16 and
// 16 with AES.
int cmac_get_ctx_params(void *vmacctx, VNR_PARAM params[]) {
    auto size = [vmacctx] { return cmac_size(static_cast<PROV_CMAC_CTX *>(vmacctx)); };
    return vnr_mac::get_sizes(params, size, size);
}

enum class cmac_p { cipher, properties, key };
constexpr vnr::param_desc<cmac_p> kCmacDesc[] = {
    vnr::pd(cmac_p::cipher, "cipher", VNR_PARAM_UTF8_STRING),
    vnr::pd(cmac_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(cmac_p::key, "key", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kCmacDesc));
constexpr auto cmac_settable = vnr::param_list<kCmacDesc>();

// The cipher is loaded before the key is applied, because cmac_setkey consumes the held one. With
// "cipher" and "key" in one call the new cipher is keyed at once; with "cipher" alone it waits for
// a key from a later call or from init.
int cmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_CMAC_CTX *>(vmacctx);
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kCmacDesc);
    // Only the type is checked here; the text itself is left to the loader, which gets the whole
    // parameter array.
    if (!vnr::text_or_absent(f[cmac_p::properties])) return 0;
    if (!vnr_mac::load_cipher_of_mode(macctx->cipher, f[cmac_p::cipher] != nullptr, params, macctx->provctx,
                                      EVP_CIPH_CBC_MODE, __func__))
        return 0;
    return vnr_mac::set_key_param<cmac_setkey>(macctx, f[cmac_p::key]);
}

}  // namespace

// Init and final go through the shared life cycle and its running check, while update calls the
// core directly.
const VNR_DISPATCH vnr_cmac_functions[] = {
    VNR_FN(MAC_NEWCTX, cmac_ops::new_ctx),
    VNR_FN(MAC_DUPCTX, cmac_ops::dup_ctx),
    VNR_FN(MAC_FREECTX, cmac_ops::free_ctx),
    VNR_FN(MAC_INIT, cmac_ops::init),
    VNR_FN(MAC_UPDATE, cmac_update),
    VNR_FN(MAC_FINAL, cmac_ops::final_),
    VNR_FN(MAC_GETTABLE_CTX_PARAMS, vnr_prov::params_list<vnr_mac::kSizesGettable>),
    VNR_FN(MAC_GET_CTX_PARAMS, cmac_get_ctx_params),
    VNR_FN(MAC_SETTABLE_CTX_PARAMS, vnr_prov::params_list<cmac_settable>),
    VNR_FN(MAC_SET_CTX_PARAMS, cmac_set_ctx_params),
    {0, nullptr},
};

// The provider CMAC: the CMAC core over a held CBC-mode cipher.

#include "internal/cmac.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

namespace {

struct PROV_CMAC_CTX {
    PROV_CTX *provctx;
    CMAC_CTX *ctx;
    PROV_CIPHER cipher;
};

void cmac_free(void *vmacctx) {
    auto *macctx = static_cast<PROV_CMAC_CTX *>(vmacctx);
    if (!macctx) return;
    CMAC_CTX_free(macctx->ctx);
    vnr_prov_cipher_reset(&macctx->cipher);
    VNR_free(macctx);
}

void *cmac_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *macctx = static_cast<PROV_CMAC_CTX *>(VNR_zalloc(sizeof(PROV_CMAC_CTX)));
    if (!macctx) return nullptr;
    if (!(macctx->ctx = CMAC_CTX_new())) {
        VNR_free(macctx);
        return nullptr;
    }
    macctx->provctx = static_cast<PROV_CTX *>(provctx);
    return macctx;
}

void *cmac_dup(void *vsrc) {
    auto *src = static_cast<PROV_CMAC_CTX *>(vsrc);
    if (!vnr_prov_is_running(src->provctx)) return nullptr;
    auto *dst = static_cast<PROV_CMAC_CTX *>(cmac_new(src->provctx));
    if (!dst) return nullptr;
    if (!CMAC_CTX_copy(dst->ctx, src->ctx) || !vnr_prov_cipher_copy(&dst->cipher, &src->cipher)) {
        cmac_free(dst);
        return nullptr;
    }
    return dst;
}

size_t cmac_size(PROV_CMAC_CTX *macctx) {
    const EVP_CIPHER_CTX *cctx = CMAC_CTX_get0_cipher_ctx(macctx->ctx);
    if (!EVP_CIPHER_CTX_get0_cipher(cctx)) return 0;
    int bs = EVP_CIPHER_CTX_get_block_size(cctx);
    return bs > 0 ? static_cast<size_t>(bs) : 0;
}

int cmac_setkey(PROV_CMAC_CTX *macctx, const unsigned char *key, size_t keylen) {
    int rv = vnr_cmac_init(macctx->ctx, key, keylen, vnr_prov_cipher_cipher(&macctx->cipher),
                           vnr_prov_cipher_engine(&macctx->cipher), nullptr);
    // The CMAC context keeps its own cipher context.
    vnr_prov_cipher_reset(&macctx->cipher);
    return rv;
}

int cmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]);

int cmac_init(void *vmacctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_CMAC_CTX *>(vmacctx);
    if (!vnr_prov_is_running(macctx->provctx) || !cmac_set_ctx_params(macctx, params)) return 0;
    if (key) return cmac_setkey(macctx, key, keylen);
    return CMAC_Init(macctx->ctx, nullptr, 0, nullptr, nullptr);
}

int cmac_update(void *vmacctx, const unsigned char *data, size_t datalen) {
    return CMAC_Update(static_cast<PROV_CMAC_CTX *>(vmacctx)->ctx, data, datalen);
}

int cmac_final(void *vmacctx, unsigned char *out, size_t *outl, size_t) {
    auto *macctx = static_cast<PROV_CMAC_CTX *>(vmacctx);
    if (!vnr_prov_is_running(macctx->provctx)) return 0;
    return CMAC_Final(macctx->ctx, out, outl);
}

constexpr VNR_PARAM kKnownGettableCtxParams[] = {
    {"size", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"block-size", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *cmac_gettable_ctx_params(void *, void *) { return kKnownGettableCtxParams; }

int cmac_get_ctx_params(void *vmacctx, VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_CMAC_CTX *>(vmacctx);
    VNR_PARAM *p;
    if ((p = VNR_PARAM_find(params, "size")) && !VNR_PARAM_set_size_t(p, cmac_size(macctx))) return 0;
    if ((p = VNR_PARAM_find(params, "block-size")) && !VNR_PARAM_set_size_t(p, cmac_size(macctx))) return 0;
    return 1;
}

constexpr VNR_PARAM kKnownSettableCtxParams[] = {
    {"cipher", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *cmac_settable_ctx_params(void *, void *) { return kKnownSettableCtxParams; }

int cmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_CMAC_CTX *>(vmacctx);
    if (!params || !params->key) return 1;
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(macctx->provctx);
    if (VNR_PARAM_find_const(params, "cipher")) {
        if (!vnr_prov_cipher_load_from_params(&macctx->cipher, params, libctx)) return 0;
        if (EVP_CIPHER_get_mode(vnr_prov_cipher_cipher(&macctx->cipher)) != EVP_CIPH_CBC_MODE) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_MODE);
            return 0;
        }
    }
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "key")) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) return 0;
        return cmac_setkey(macctx, static_cast<const unsigned char *>(p->data), p->data_size);
    }
    return 1;
}

}  // namespace

const VNR_DISPATCH vnr_cmac_functions[] = {
    VNR_FN(MAC_NEWCTX, cmac_new),
    VNR_FN(MAC_DUPCTX, cmac_dup),
    VNR_FN(MAC_FREECTX, cmac_free),
    VNR_FN(MAC_INIT, cmac_init),
    VNR_FN(MAC_UPDATE, cmac_update),
    VNR_FN(MAC_FINAL, cmac_final),
    VNR_FN(MAC_GETTABLE_CTX_PARAMS, cmac_gettable_ctx_params),
    VNR_FN(MAC_GET_CTX_PARAMS, cmac_get_ctx_params),
    VNR_FN(MAC_SETTABLE_CTX_PARAMS, cmac_settable_ctx_params),
    VNR_FN(MAC_SET_CTX_PARAMS, cmac_set_ctx_params),
    {0, nullptr},
};

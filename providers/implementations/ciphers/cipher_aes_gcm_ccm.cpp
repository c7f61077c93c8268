// The default provider's AES-128-GCM, AES-192-GCM, AES-256-GCM,
// AES-128-CCM, AES-192-CCM and AES-256-CCM ciphers: the generic GCM and
// CCM layers over an AES key record, whose key set-up takes the AES-NI, the
// AltiVec or the integer code path by the capability word (GCM with the
// path's stitched whole-block step where it has one).

#include "cipher_aes_gcm_ccm.h"

#include "ciphercommon.h"
#include "internal/aes.h"
#include "internal/gcm.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"
#include "tables/ciphers.h"

#include <cstring>

namespace {

// ---- key set-up -----------------------------------------------------------

int aes_gcm_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen) {
    PROV_AES_GCM_CTX *actx = reinterpret_cast<PROV_AES_GCM_CTX *>(ctx);
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    impl->set_encrypt_key(key, static_cast<int>(keylen * 8), &actx->ks);
    CRYPTO_gcm128_init(&ctx->gcm, &actx->ks, impl->encrypt);
    ctx->ctr = impl->ctr;
    actx->bulk = impl->gcm;
    ctx->key_set = 1;
    return 1;
}

int aes_gcm_cipher_update(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len, unsigned char *out) {
    const PROV_AES_GCM_CTX *actx = reinterpret_cast<const PROV_AES_GCM_CTX *>(ctx);
    return vnr_gcm128_crypt(&ctx->gcm, in, out, len, ctx->enc, ctx->ctr, actx->bulk) == 0;
}

int aes_ccm_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen) {
    PROV_AES_CCM_CTX *actx = reinterpret_cast<PROV_AES_CCM_CTX *>(ctx);
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    impl->set_encrypt_key(key, static_cast<int>(keylen * 8), &actx->ks);
    // M and L go into the mode here: "ivlen" and the tag length are set
    // before the key.
    CRYPTO_ccm128_init(&ctx->ccm_ctx, static_cast<unsigned int>(ctx->m), static_cast<unsigned int>(ctx->l),
                       &actx->ks, impl->encrypt);
    ctx->str = impl->ccm_encrypt;
    ctx->str_dec = impl->ccm_decrypt;
    ctx->key_set = 1;
    return 1;
}

const PROV_GCM_HW kAesGcmHw = {aes_gcm_initkey,         vnr_gcm_generic_setiv,      vnr_gcm_generic_aad_update,
                               aes_gcm_cipher_update,   vnr_gcm_generic_cipher_final, vnr_gcm_one_shot};

const PROV_CCM_HW kAesCcmHw = {aes_ccm_initkey,           vnr_ccm_generic_setiv,        vnr_ccm_generic_setaad,
                               vnr_ccm_generic_auth_encrypt, vnr_ccm_generic_auth_decrypt, vnr_ccm_generic_gettag};

// ---- life cycle -------------------------------------------------------------

template <size_t Bits>
void *aes_gcm_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<PROV_AES_GCM_CTX *>(VNR_zalloc(sizeof(PROV_AES_GCM_CTX)));
    if (ctx != nullptr) vnr_gcm_ctx_setup(provctx, &ctx->base, Bits, &kAesGcmHw);
    return ctx;
}

template <size_t Bits>
void *aes_ccm_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<PROV_AES_CCM_CTX *>(VNR_zalloc(sizeof(PROV_AES_CCM_CTX)));
    if (ctx != nullptr) vnr_ccm_ctx_setup(&ctx->base, Bits, &kAesCcmHw);
    return ctx;
}

void aes_gcm_freectx(void *vctx) { VNR_clear_free(vctx, sizeof(PROV_AES_GCM_CTX)); }
void aes_ccm_freectx(void *vctx) { VNR_clear_free(vctx, sizeof(PROV_AES_CCM_CTX)); }

void *aes_gcm_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    const auto *in = static_cast<const PROV_AES_GCM_CTX *>(vctx);
    auto *ret = static_cast<PROV_AES_GCM_CTX *>(VNR_alloc(sizeof(PROV_AES_GCM_CTX)));
    if (ret == nullptr) return nullptr;
    std::memcpy(ret, in, sizeof(*ret));
    if (ret->base.gcm.key != nullptr) ret->base.gcm.key = &ret->ks;
    return ret;
}

void *aes_ccm_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    const auto *in = static_cast<const PROV_AES_CCM_CTX *>(vctx);
    auto *ret = static_cast<PROV_AES_CCM_CTX *>(VNR_alloc(sizeof(PROV_AES_CCM_CTX)));
    if (ret == nullptr) return nullptr;
    std::memcpy(ret, in, sizeof(*ret));
    ret->base.ccm_ctx.key = &ret->ks;
    return ret;
}

// Mode 6 (GCM) and 7 (CCM); flags AEAD and custom IV; block 8 bits; IV 96.
template <size_t Bits>
int aes_gcm_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, EVP_CIPH_GCM_MODE, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                         Bits, 8, 96);
}

template <size_t Bits>
int aes_ccm_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, EVP_CIPH_CCM_MODE, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                         Bits, 8, 96);
}

}  // namespace

#define VNR_AES_GCM_CCM_TABLE(name, layer, bits)                                                   \
    const VNR_DISPATCH name[] = {                                                                 \
        {VNR_FUNC_CIPHER_NEWCTX, VNR_CIPHER_FN(aes_##layer##_newctx<bits>)},                      \
        {VNR_FUNC_CIPHER_FREECTX, VNR_CIPHER_FN(aes_##layer##_freectx)},                          \
        {VNR_FUNC_CIPHER_DUPCTX, VNR_CIPHER_FN(aes_##layer##_dupctx)},                            \
        {VNR_FUNC_CIPHER_ENCRYPT_INIT, VNR_CIPHER_FN(vnr_##layer##_einit)},                       \
        {VNR_FUNC_CIPHER_DECRYPT_INIT, VNR_CIPHER_FN(vnr_##layer##_dinit)},                       \
        {VNR_FUNC_CIPHER_UPDATE, VNR_CIPHER_FN(vnr_##layer##_stream_update)},                     \
        {VNR_FUNC_CIPHER_FINAL, VNR_CIPHER_FN(vnr_##layer##_stream_final)},                       \
        {VNR_FUNC_CIPHER_CIPHER, VNR_CIPHER_FN(vnr_##layer##_cipher)},                            \
        {VNR_FUNC_CIPHER_GET_PARAMS, VNR_CIPHER_FN(aes_##layer##_get_params<bits>)},              \
        {VNR_FUNC_CIPHER_GET_CTX_PARAMS, VNR_CIPHER_FN(vnr_##layer##_get_ctx_params)},            \
        {VNR_FUNC_CIPHER_SET_CTX_PARAMS, VNR_CIPHER_FN(vnr_##layer##_set_ctx_params)},            \
        {VNR_FUNC_CIPHER_GETTABLE_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_params)},     \
        {VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_aead_gettable_ctx_params)}, \
        {VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_aead_settable_ctx_params)}, \
        {0, nullptr}}

VNR_AES_GCM_CCM_TABLE(vnr_aes_128_gcm_functions, gcm, 128);
VNR_AES_GCM_CCM_TABLE(vnr_aes_192_gcm_functions, gcm, 192);
VNR_AES_GCM_CCM_TABLE(vnr_aes_256_gcm_functions, gcm, 256);
VNR_AES_GCM_CCM_TABLE(vnr_aes_128_ccm_functions, ccm, 128);
VNR_AES_GCM_CCM_TABLE(vnr_aes_192_ccm_functions, ccm, 192);
VNR_AES_GCM_CCM_TABLE(vnr_aes_256_ccm_functions, ccm, 256);

const PROV_GCM_HW *vnr_prov_aes_hw_gcm(size_t keybits) {
    (void)keybits;
    return &kAesGcmHw;
}

const PROV_CCM_HW *vnr_prov_aes_hw_ccm(size_t keybits) {
    (void)keybits;
    return &kAesCcmHw;
}

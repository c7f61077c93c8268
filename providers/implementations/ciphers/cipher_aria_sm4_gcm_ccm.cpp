// The default provider's ARIA-128/192/256-GCM, ARIA-128/192/256-CCM, SM4-GCM
// and SM4-CCM ciphers: the generic GCM and CCM layers over the ARIA or SM4
// key record that follows the layer's context.  The block cipher's
// encryption function drives both directions; there is no whole-block
// counter or CCM function for these ciphers.

#include "ciphercommon.h"
#include "ciphercommon_ccm.h"
#include "ciphercommon_gcm.h"
#include "internal/aria.h"
#include "internal/mem.h"
#include "internal/sm4.h"
#include "prov/provider_ctx.h"
#include "tables/ciphers.h"

#include <cstring>

namespace {

// A block cipher for the two layers: its key record, the encryption
// schedule set-up and the encryption block function.
struct Aria {
    using Key = ARIA_KEY;
    static void set_key(const unsigned char *key, size_t keylen, Key *ks) {
        // The layers have compared the key length with the algorithm's, so
        // the schedule cannot fail.
        (void)vnr_aria_set_encrypt_key(key, static_cast<int>(keylen * 8), ks);
    }
    static constexpr block128_f block = vnr_aria_encrypt_f;
};

struct Sm4 {
    using Key = SM4_KEY;
    static void set_key(const unsigned char *key, size_t, Key *ks) { (void)vnr_sm4_set_key(key, ks); }
    static constexpr block128_f block = vnr_sm4_encrypt;
};

template <class C>
struct GcmCtx {
    PROV_GCM_CTX base;  // must come first
    typename C::Key ks;
};

template <class C>
struct CcmCtx {
    PROV_CCM_CTX base;  // must come first
    typename C::Key ks;
};

template <class C>
using gcm_ctx_of = GcmCtx<C>;
template <class C>
using ccm_ctx_of = CcmCtx<C>;

template <class C>
int gcm_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen) {
    auto *c = reinterpret_cast<GcmCtx<C> *>(ctx);
    C::set_key(key, keylen, &c->ks);
    CRYPTO_gcm128_init(&ctx->gcm, &c->ks, C::block);
    ctx->ctr = nullptr;
    ctx->key_set = 1;
    return 1;
}

template <class C>
int ccm_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen) {
    auto *c = reinterpret_cast<CcmCtx<C> *>(ctx);
    C::set_key(key, keylen, &c->ks);
    // M and L were set before the key ("ivlen" and the tag length).
    CRYPTO_ccm128_init(&ctx->ccm_ctx, static_cast<unsigned int>(ctx->m), static_cast<unsigned int>(ctx->l), &c->ks,
                       C::block);
    ctx->str = nullptr;
    ctx->key_set = 1;
    return 1;
}

template <class C>
constexpr PROV_GCM_HW kGcmHw = {gcm_initkey<C>,
                                vnr_gcm_generic_setiv,
                                vnr_gcm_generic_aad_update,
                                vnr_gcm_generic_cipher_update,
                                vnr_gcm_generic_cipher_final,
                                vnr_gcm_one_shot};

template <class C>
constexpr PROV_CCM_HW kCcmHw = {ccm_initkey<C>,
                                vnr_ccm_generic_setiv,
                                vnr_ccm_generic_setaad,
                                vnr_ccm_generic_auth_encrypt,
                                vnr_ccm_generic_auth_decrypt,
                                vnr_ccm_generic_gettag};

// Wipes and frees a context of type T.
template <class T>
void freectx(void *vctx) {
    VNR_clear_free(vctx, sizeof(T));
}

template <class T>
void *dupctx_bytes(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    auto *ret = static_cast<T *>(VNR_alloc(sizeof(T)));
    if (ret == nullptr) return nullptr;
    std::memcpy(ret, vctx, sizeof(T));
    return ret;
}

template <class C, size_t Bits>
void *gcm_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<GcmCtx<C> *>(VNR_zalloc(sizeof(GcmCtx<C>)));
    if (ctx != nullptr) vnr_gcm_ctx_setup(provctx, &ctx->base, Bits, &kGcmHw<C>);
    return ctx;
}

template <class C, size_t Bits>
void *ccm_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<CcmCtx<C> *>(VNR_zalloc(sizeof(CcmCtx<C>)));
    if (ctx != nullptr) vnr_ccm_ctx_setup(&ctx->base, Bits, &kCcmHw<C>);
    return ctx;
}

template <class C>
void *gcm_dupctx(void *vctx) {
    auto *ret = static_cast<GcmCtx<C> *>(dupctx_bytes<GcmCtx<C>>(vctx));
    if (ret != nullptr && ret->base.gcm.key != nullptr) ret->base.gcm.key = &ret->ks;
    return ret;
}

template <class C>
void *ccm_dupctx(void *vctx) {
    auto *ret = static_cast<CcmCtx<C> *>(dupctx_bytes<CcmCtx<C>>(vctx));
    if (ret != nullptr && ret->base.ccm_ctx.key != nullptr) ret->base.ccm_ctx.key = &ret->ks;
    return ret;
}

// Mode 6 (GCM) or 7 (CCM); flags AEAD and custom IV; block 8 bits; IV 96.
template <unsigned long Mode, size_t Bits>
int aead_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, Mode, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV, Bits, 8,
                                         96);
}

}  // namespace

#define VNR_GCM_CCM_TABLE(name, layer, Cipher, Mode, bits)                                         \
    const VNR_DISPATCH name[] = {                                                                 \
        {VNR_FUNC_CIPHER_NEWCTX, VNR_CIPHER_FN((layer##_newctx<Cipher, bits>))},                  \
        {VNR_FUNC_CIPHER_FREECTX, VNR_CIPHER_FN(freectx<layer##_ctx_of<Cipher>>)},                \
        {VNR_FUNC_CIPHER_DUPCTX, VNR_CIPHER_FN(layer##_dupctx<Cipher>)},                          \
        {VNR_FUNC_CIPHER_ENCRYPT_INIT, VNR_CIPHER_FN(vnr_##layer##_einit)},                       \
        {VNR_FUNC_CIPHER_DECRYPT_INIT, VNR_CIPHER_FN(vnr_##layer##_dinit)},                       \
        {VNR_FUNC_CIPHER_UPDATE, VNR_CIPHER_FN(vnr_##layer##_stream_update)},                     \
        {VNR_FUNC_CIPHER_FINAL, VNR_CIPHER_FN(vnr_##layer##_stream_final)},                       \
        {VNR_FUNC_CIPHER_CIPHER, VNR_CIPHER_FN(vnr_##layer##_cipher)},                            \
        {VNR_FUNC_CIPHER_GET_PARAMS, VNR_CIPHER_FN((aead_get_params<Mode, bits>))},               \
        {VNR_FUNC_CIPHER_GET_CTX_PARAMS, VNR_CIPHER_FN(vnr_##layer##_get_ctx_params)},            \
        {VNR_FUNC_CIPHER_SET_CTX_PARAMS, VNR_CIPHER_FN(vnr_##layer##_set_ctx_params)},            \
        {VNR_FUNC_CIPHER_GETTABLE_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_params)},     \
        {VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_aead_gettable_ctx_params)}, \
        {VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_aead_settable_ctx_params)}, \
        {0, nullptr}}

VNR_GCM_CCM_TABLE(vnr_aria_128_gcm_functions, gcm, Aria, EVP_CIPH_GCM_MODE, 128);
VNR_GCM_CCM_TABLE(vnr_aria_192_gcm_functions, gcm, Aria, EVP_CIPH_GCM_MODE, 192);
VNR_GCM_CCM_TABLE(vnr_aria_256_gcm_functions, gcm, Aria, EVP_CIPH_GCM_MODE, 256);
VNR_GCM_CCM_TABLE(vnr_aria_128_ccm_functions, ccm, Aria, EVP_CIPH_CCM_MODE, 128);
VNR_GCM_CCM_TABLE(vnr_aria_192_ccm_functions, ccm, Aria, EVP_CIPH_CCM_MODE, 192);
VNR_GCM_CCM_TABLE(vnr_aria_256_ccm_functions, ccm, Aria, EVP_CIPH_CCM_MODE, 256);
VNR_GCM_CCM_TABLE(vnr_sm4_128_gcm_functions, gcm, Sm4, EVP_CIPH_GCM_MODE, 128);
VNR_GCM_CCM_TABLE(vnr_sm4_128_ccm_functions, ccm, Sm4, EVP_CIPH_CCM_MODE, 128);

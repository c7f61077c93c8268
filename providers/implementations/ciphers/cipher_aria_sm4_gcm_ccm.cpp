// The default provider's ARIA-128/192/256-GCM, ARIA-128/192/256-CCM, SM4-GCM
// and SM4-CCM ciphers: the generic GCM and CCM layers over the ARIA or SM4
// key record that follows the layer's context.  The block cipher's
// encryption function drives both directions; there is no whole-block
// counter or CCM function for these ciphers.

#include "ciphercommon_aead.h"
#include "internal/aria.h"
#include "internal/sm4.h"
#include "tables/ciphers.h"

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

}  // namespace

VNR_AEAD_LAYER_TABLE(vnr_aria_128_gcm_functions, gcm, GcmCtx<Aria>, kGcmHw<Aria>, 128);
VNR_AEAD_LAYER_TABLE(vnr_aria_192_gcm_functions, gcm, GcmCtx<Aria>, kGcmHw<Aria>, 192);
VNR_AEAD_LAYER_TABLE(vnr_aria_256_gcm_functions, gcm, GcmCtx<Aria>, kGcmHw<Aria>, 256);
VNR_AEAD_LAYER_TABLE(vnr_aria_128_ccm_functions, ccm, CcmCtx<Aria>, kCcmHw<Aria>, 128);
VNR_AEAD_LAYER_TABLE(vnr_aria_192_ccm_functions, ccm, CcmCtx<Aria>, kCcmHw<Aria>, 192);
VNR_AEAD_LAYER_TABLE(vnr_aria_256_ccm_functions, ccm, CcmCtx<Aria>, kCcmHw<Aria>, 256);
VNR_AEAD_LAYER_TABLE(vnr_sm4_128_gcm_functions, gcm, GcmCtx<Sm4>, kGcmHw<Sm4>, 128);
VNR_AEAD_LAYER_TABLE(vnr_sm4_128_ccm_functions, ccm, CcmCtx<Sm4>, kCcmHw<Sm4>, 128);

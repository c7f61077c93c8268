// The default provider's AES-128-GCM, AES-192-GCM, AES-256-GCM,
// AES-128-CCM, AES-192-CCM and AES-256-CCM ciphers: the generic GCM and
// CCM layers over an AES key record, whose key set-up takes the AES-NI, the
// AltiVec or the integer code path by the capability word (GCM with the
// path's stitched whole-block step where it has one).

#include "cipher_aes_gcm_ccm.h"

#include "ciphercommon_aead.h"
#include "internal/aes.h"
#include "internal/gcm.h"
#include "tables/ciphers.h"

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

// The tag mask and the first block's keystream side by side, through the
// path's start (or the core's counter function): a message of a block or two takes that block's
// keystream made; a longer one runs all its blocks from the counter anyway
// (one extra block beside the mask costs less than the mask alone after).
// A 12-byte IV with the path's start goes to it at once.
int aes_gcm_setiv(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t ivlen) {
    const vnr_gcm_bulk *bulk = reinterpret_cast<const PROV_AES_GCM_CTX *>(ctx)->bulk;
    if (ivlen == 12 && bulk != nullptr && bulk->start != nullptr) bulk->start(&ctx->gcm, iv);
    else vnr_gcm128_setiv_ctr(&ctx->gcm, iv, ivlen, ctx->ctr, bulk);
    return 1;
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

constexpr PROV_GCM_HW kAesGcmHw = {aes_gcm_initkey,         aes_gcm_setiv,      vnr_gcm_generic_aad_update,
                                   aes_gcm_cipher_update,   vnr_gcm_generic_cipher_final, vnr_gcm_one_shot};

// The GCM layer's stream with the AES hardware functions called directly.
VNR_AEAD_LAYER_STREAM(aes_gcm, vnr_gcm::stream<&kAesGcmHw>)

const PROV_CCM_HW kAesCcmHw = {aes_ccm_initkey,           vnr_ccm_generic_setiv,        vnr_ccm_generic_setaad,
                               vnr_ccm_generic_auth_encrypt, vnr_ccm_generic_auth_decrypt, vnr_ccm_generic_gettag};

}  // namespace

// The GCM layer's entries with the typed tag, the AES stream (and its int
// updates) and the IV-only re-init ahead of them (a table's first entry of
// a number is the one taken).
#define AES_GCM_TABLE(name, bits)                                                                     \
    const VNR_DISPATCH name[] = {VNR_FN(CIPHER_AEAD_TAG, vnr_gcm_aead_tag),                           \
                                 VNR_FN(CIPHER_UPDATE, vnr_aes_gcm_stream_update),                    \
                                 VNR_FN(CIPHER_FINAL, vnr_aes_gcm_stream_final),                      \
                                 VNR_FN(CIPHER_CIPHER, vnr_aes_gcm_cipher),                           \
                                 VNR_CIPHER_INT_UPDATES(vnr_aes_gcm_stream_update, 1),                \
                                 VNR_FN(CIPHER_IV_INIT, vnr_gcm_iv_init),                             \
                                 VNR_AEAD_LAYER_ENTRIES(gcm, PROV_AES_GCM_CTX, kAesGcmHw, bits), {0, nullptr}}

AES_GCM_TABLE(vnr_aes_128_gcm_functions, 128);
AES_GCM_TABLE(vnr_aes_192_gcm_functions, 192);
AES_GCM_TABLE(vnr_aes_256_gcm_functions, 256);
VNR_AEAD_LAYER_TABLE(vnr_aes_128_ccm_functions, ccm, PROV_AES_CCM_CTX, kAesCcmHw, 128);
VNR_AEAD_LAYER_TABLE(vnr_aes_192_ccm_functions, ccm, PROV_AES_CCM_CTX, kAesCcmHw, 192);
VNR_AEAD_LAYER_TABLE(vnr_aes_256_ccm_functions, ccm, PROV_AES_CCM_CTX, kAesCcmHw, 256);

const PROV_GCM_HW *vnr_prov_aes_hw_gcm(size_t keybits) {
    (void)keybits;
    return &kAesGcmHw;
}

const PROV_CCM_HW *vnr_prov_aes_hw_ccm(size_t keybits) {
    (void)keybits;
    return &kAesCcmHw;
}

// MACs through the signature interface: "HMAC", "SIPHASH", "POLY1305" and
// "CMAC" as digest-sign operations over the MAC keys of the legacy MAC key
// manager, so that callers computing MACs with EVP_DigestSign and
// EVP_PKEY_new_mac_key keep working.  The "signature" is the MAC of the
// message under the key; there is no verification (a caller computes the
// MAC again and compares).  The work is a MAC context of the MAC with the
// same name; the digest named at init is the HMAC digest, CMAC takes its
// cipher from the key.

#include "dravik/core.h"
#include "dravik/engine.h"
#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/params.h"
#include "implementations/keymgmt/mac_kdf_keys.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"
#include "tables/signature.h"

namespace {

struct MAC_SIGNATURE_CTX {
    VNR_LIB_CTX *libctx;
    char *propq;          // owned copy, may be null
    MAC_KEY *key;         // counted reference
    EVP_MAC_CTX *macctx;  // owned
};

void mac_freectx(void *vctx) {
    auto *ctx = static_cast<MAC_SIGNATURE_CTX *>(vctx);
    if (!ctx) return;
    VNR_free(ctx->propq);
    EVP_MAC_CTX_free(ctx->macctx);
    vnr_mac_key_free(ctx->key);
    VNR_free(ctx);
}

// A context over a MAC context of the named MAC fetched with propq; the
// fetched method's reference is released, the MAC context keeps its own.
using Ctx = vnr::handle<MAC_SIGNATURE_CTX, mac_freectx>;

template <const char *Name>
void *mac_newctx(void *provctx, const char *propq) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    Ctx ctx(static_cast<MAC_SIGNATURE_CTX *>(VNR_zalloc(sizeof(MAC_SIGNATURE_CTX))));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    if (propq && !(ctx->propq = VNR_strdup(propq))) return nullptr;
    EVP_MAC *mac = EVP_MAC_fetch(ctx->libctx, Name, propq);
    if (mac) ctx->macctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);
    if (!ctx->macctx) return nullptr;
    return ctx.release();
}

int mac_digest_sign_init(void *vctx, const char *mdname, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<MAC_SIGNATURE_CTX *>(vctx);
    auto *key = static_cast<MAC_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
    if (!key && !ctx->key) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (key) {
        if (!vnr_mac_key_up_ref(key)) return 0;
        vnr_mac_key_free(ctx->key);
        ctx->key = key;
    }
    const EVP_CIPHER *cipher = vnr_prov_cipher_cipher(&ctx->key->cipher);
    const ENGINE *engine = vnr_prov_cipher_engine(&ctx->key->cipher);
    if (!vnr_prov_set_macctx(ctx->macctx, nullptr, cipher ? EVP_CIPHER_get0_name(cipher) : nullptr, mdname,
                             engine ? ENGINE_get_id(engine) : nullptr, ctx->key->properties, nullptr, 0))
        return 0;
    return EVP_MAC_init(ctx->macctx, ctx->key->priv_key, ctx->key->priv_key_len, params);
}

int mac_digest_sign_update(void *vctx, const unsigned char *data, size_t datalen) {
    auto *ctx = static_cast<MAC_SIGNATURE_CTX *>(vctx);
    if (!ctx || !ctx->macctx) return 0;
    return EVP_MAC_update(ctx->macctx, data, datalen);
}

int mac_digest_sign_final(void *vctx, unsigned char *mac, size_t *maclen, size_t macsize) {
    auto *ctx = static_cast<MAC_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->macctx) return 0;
    return EVP_MAC_final(ctx->macctx, mac, maclen, macsize);
}

void *mac_dupctx(void *vsrc) {
    const auto *src = static_cast<const MAC_SIGNATURE_CTX *>(vsrc);
    if (!vnr_prov_is_running(nullptr) || !src) return nullptr;
    Ctx dst(static_cast<MAC_SIGNATURE_CTX *>(VNR_zalloc(sizeof(MAC_SIGNATURE_CTX))));
    if (!dst) return nullptr;
    dst->libctx = src->libctx;
    if (src->propq && !(dst->propq = VNR_strdup(src->propq))) return nullptr;
    if (src->key) {
        if (!vnr_mac_key_up_ref(src->key)) return nullptr;
        dst->key = src->key;
    }
    if (src->macctx && !(dst->macctx = EVP_MAC_CTX_dup(src->macctx))) return nullptr;
    return dst.release();
}

int mac_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<MAC_SIGNATURE_CTX *>(vctx);
    if (!ctx || !ctx->macctx) return 0;
    return EVP_MAC_CTX_set_params(ctx->macctx, params);
}

// The MAC implementation's own settable list (fetched without a query).
template <const char *Name>
const VNR_PARAM *mac_settable_ctx_params(void * /*ctx*/, void *provctx) {
    EVP_MAC *mac = EVP_MAC_fetch(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), Name, nullptr);
    if (!mac) return nullptr;
    const VNR_PARAM *params = EVP_MAC_settable_ctx_params(mac);
    EVP_MAC_free(mac);
    return params;
}

constexpr char kHmac[] = "HMAC";
constexpr char kSiphash[] = "SIPHASH";
constexpr char kPoly1305[] = "POLY1305";
constexpr char kCmac[] = "CMAC";

}  // namespace

#define MAC_SIGNATURE_FUNCTIONS(NAME)                                                 \
    {                                                                                 \
        VNR_FN(SIGNATURE_NEWCTX, mac_newctx<NAME>),                                   \
        VNR_FN(SIGNATURE_DIGEST_SIGN_INIT, mac_digest_sign_init),                     \
        VNR_FN(SIGNATURE_DIGEST_SIGN_UPDATE, mac_digest_sign_update),                 \
        VNR_FN(SIGNATURE_DIGEST_SIGN_FINAL, mac_digest_sign_final),                   \
        VNR_FN(SIGNATURE_FREECTX, mac_freectx),                                       \
        VNR_FN(SIGNATURE_DUPCTX, mac_dupctx),                                         \
        VNR_FN(SIGNATURE_SET_CTX_PARAMS, mac_set_ctx_params),                         \
        VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, mac_settable_ctx_params<NAME>),         \
        {0, nullptr},                                                                 \
    }

const VNR_DISPATCH vnr_mac_legacy_hmac_signature_functions[] = MAC_SIGNATURE_FUNCTIONS(kHmac);
const VNR_DISPATCH vnr_mac_legacy_siphash_signature_functions[] = MAC_SIGNATURE_FUNCTIONS(kSiphash);
const VNR_DISPATCH vnr_mac_legacy_poly1305_signature_functions[] = MAC_SIGNATURE_FUNCTIONS(kPoly1305);
const VNR_DISPATCH vnr_mac_legacy_cmac_signature_functions[] = MAC_SIGNATURE_FUNCTIONS(kCmac);

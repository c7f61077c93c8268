// TLS1-PRF, HKDF and SCRYPT offered as key exchanges, so that a derivation
// driven as "derive" on a key context whose key is a KDF pseudo-key
// reaches the provider KDF of the same name.  The key holds nothing: every
// input travels as a context parameter handed unchanged to the KDF
// context, and derive runs the KDF.  There is no peer.

#include "dravik/evp_mac.h"
#include "implementations/keymgmt/mac_kdf_keys.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "tables/keyexch.h"

namespace {

struct vnr_kdf_exch_context {
    void *provctx;
    EVP_KDF_CTX *kdfctx;
    KDF_KEY *kdfdata;
};

VNR_LIB_CTX *libctx_of(void *provctx) { return vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)); }

template <const char *Name>
void *kdf_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<vnr_kdf_exch_context *>(VNR_zalloc(sizeof(vnr_kdf_exch_context)));
    if (!ctx) return nullptr;
    ctx->provctx = provctx;
    EVP_KDF *kdf = EVP_KDF_fetch(libctx_of(provctx), Name, nullptr);
    if (kdf) ctx->kdfctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx->kdfctx) {
        VNR_free(ctx);
        return nullptr;
    }
    return ctx;
}

int kdf_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_kdf_exch_context *>(vctx);
    auto *key = static_cast<KDF_KEY *>(vkey);
    if (!vnr_prov_is_running(ctx ? ctx->provctx : nullptr) || !ctx || !key || !vnr_kdf_data_up_ref(key)) return 0;
    vnr_kdf_data_free(ctx->kdfdata);
    ctx->kdfdata = key;
    return EVP_KDF_CTX_set_params(ctx->kdfctx, params);
}

int kdf_derive(void *vctx, unsigned char *secret, size_t *secretlen, size_t outlen) {
    auto *ctx = static_cast<vnr_kdf_exch_context *>(vctx);
    if (!vnr_prov_is_running(ctx->provctx)) return 0;
    const size_t kdfsize = EVP_KDF_CTX_get_kdf_size(ctx->kdfctx);
    if (!secret) {
        *secretlen = kdfsize;
        return 1;
    }
    // A KDF of variable output reports the largest size: the caller's
    // buffer size is then the derived length.
    if (kdfsize != ~size_t{0}) {
        if (outlen < kdfsize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
        outlen = kdfsize;
    }
    if (EVP_KDF_derive(ctx->kdfctx, secret, outlen, nullptr) <= 0) return 0;
    *secretlen = outlen;
    return 1;
}

void kdf_freectx(void *vctx) {
    auto *ctx = static_cast<vnr_kdf_exch_context *>(vctx);
    if (!ctx) return;
    EVP_KDF_CTX_free(ctx->kdfctx);
    vnr_kdf_data_free(ctx->kdfdata);
    VNR_free(ctx);
}

void *kdf_dupctx(void *vsrc) {
    auto *src = static_cast<vnr_kdf_exch_context *>(vsrc);
    if (!vnr_prov_is_running(src->provctx)) return nullptr;
    auto *dst = static_cast<vnr_kdf_exch_context *>(VNR_zalloc(sizeof(vnr_kdf_exch_context)));
    if (!dst) return nullptr;
    *dst = *src;
    dst->kdfctx = EVP_KDF_CTX_dup(src->kdfctx);
    if (!dst->kdfctx) {
        VNR_free(dst);
        return nullptr;
    }
    if (dst->kdfdata && !vnr_kdf_data_up_ref(dst->kdfdata)) {
        EVP_KDF_CTX_free(dst->kdfctx);
        VNR_free(dst);
        return nullptr;
    }
    return dst;
}

int kdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    return EVP_KDF_CTX_set_params(static_cast<vnr_kdf_exch_context *>(vctx)->kdfctx, params);
}

int kdf_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    return EVP_KDF_CTX_get_params(static_cast<vnr_kdf_exch_context *>(vctx)->kdfctx, params);
}

// The KDF's own settable or gettable list, from a fetch released at once
// (the lists are constant tables of the provider).
template <const char *Name, const VNR_PARAM *(*List)(const EVP_KDF *)>
const VNR_PARAM *kdf_ctx_params(void *, void *provctx) {
    EVP_KDF *kdf = EVP_KDF_fetch(libctx_of(provctx), Name, nullptr);
    if (!kdf) return nullptr;
    const VNR_PARAM *list = List(kdf);
    EVP_KDF_free(kdf);
    return list;
}

constexpr char kTls1Prf[] = "TLS1-PRF";
constexpr char kHkdf[] = "HKDF";
constexpr char kScrypt[] = "SCRYPT";

#define KDF_EXCH_TABLE(NAME)                                                                      \
    {                                                                                             \
        VNR_FN(KEYEXCH_NEWCTX, kdf_newctx<NAME>), VNR_FN(KEYEXCH_INIT, kdf_init),                 \
            VNR_FN(KEYEXCH_DERIVE, kdf_derive), VNR_FN(KEYEXCH_FREECTX, kdf_freectx),             \
            VNR_FN(KEYEXCH_DUPCTX, kdf_dupctx), VNR_FN(KEYEXCH_SET_CTX_PARAMS, kdf_set_ctx_params), \
            VNR_FN(KEYEXCH_SETTABLE_CTX_PARAMS, kdf_ctx_params<NAME, EVP_KDF_settable_ctx_params>), \
            VNR_FN(KEYEXCH_GET_CTX_PARAMS, kdf_get_ctx_params),                                   \
            VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, kdf_ctx_params<NAME, EVP_KDF_gettable_ctx_params>), \
            {0, nullptr},                                                                         \
    }

}  // namespace

const VNR_DISPATCH vnr_tls1_prf_keyexch_functions[] = KDF_EXCH_TABLE(kTls1Prf);
const VNR_DISPATCH vnr_hkdf_keyexch_functions[] = KDF_EXCH_TABLE(kHkdf);
const VNR_DISPATCH vnr_scrypt_keyexch_functions[] = KDF_EXCH_TABLE(kScrypt);

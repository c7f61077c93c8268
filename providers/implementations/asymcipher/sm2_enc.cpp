// SM2 public-key encryption (GB/T 32918.4) over the EC_KEY record of the
// SM2 key manager.  The ciphertext is the DER SEQUENCE of C1's coordinates,
// the C3 check hash and the C2 masked message (GM/T 0009, 7.2); the core
// does the arithmetic, this layer holds the key and the digest of the KDF
// and of C3 (SM3 unless "digest" names another) and refuses an output
// buffer smaller than its size query answers before anything is written.

#include "dravik/ec.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/ec.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/params_table.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/proverr.h"
#include "tables/asym_cipher.h"

namespace {

struct vnr_sm2_asym_context {
    VNR_LIB_CTX *libctx;
    EC_KEY *key;
    PROV_DIGEST md;
};

void *sm2_newctx(void *provctx) {
    auto *ctx = static_cast<vnr_sm2_asym_context *>(VNR_zalloc(sizeof(vnr_sm2_asym_context)));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return ctx;
}

int sm2_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_sm2_asym_context *>(vctx);
    auto *key = static_cast<EC_KEY *>(vkey);
    if (!ctx || !key || !EC_KEY_up_ref(key)) return 0;
    EC_KEY_free(ctx->key);
    ctx->key = key;
    if (params && params->key && !vnr_prov_digest_load_from_params(&ctx->md, params, ctx->libctx)) return 0;
    return 1;
}

// The held digest, or SM3 fetched into the holder on first use.
const EVP_MD *sm2_get_md(vnr_sm2_asym_context *ctx) {
    const EVP_MD *md = vnr_prov_digest_md(&ctx->md);
    return md ? md : vnr_prov_digest_fetch(&ctx->md, ctx->libctx, "SM3", nullptr);
}

// Encryption and decryption: the size query, a buffer below its answer
// refused before anything is written, then the core.  The size of a
// ciphertext is a bound on its DER (GM/T 0009, 7.2); that of a plaintext
// the length of the ciphertext's C2.
template <bool Encrypt>
int sm2_crypt(void *vctx, unsigned char *out, size_t *outlen, size_t outsize, const unsigned char *in,
              size_t inlen) {
    auto *ctx = static_cast<vnr_sm2_asym_context *>(vctx);
    const EVP_MD *md = sm2_get_md(ctx);
    if (!md) return 0;
    size_t need = 0;
    if (Encrypt ? !vnr_sm2_ciphertext_size(ctx->key, md, inlen, &need) : !vnr_sm2_plaintext_size(in, inlen, &need)) {
        if (Encrypt) VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    if (!out) {
        *outlen = need;
        return 1;
    }
    if (outsize < need) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    // An empty message has no ciphertext; the core refuses it without an
    // entry of its own, so the reason is raised here.
    if (Encrypt && inlen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, 0);
    *outlen = outsize;
    return Encrypt ? vnr_sm2_encrypt(ctx->key, md, in, inlen, out, outlen)
                   : vnr_sm2_decrypt(ctx->key, md, in, inlen, out, outlen);
}

void sm2_freectx(void *vctx) {
    auto *ctx = static_cast<vnr_sm2_asym_context *>(vctx);
    if (!ctx) return;
    EC_KEY_free(ctx->key);
    vnr_prov_digest_reset(&ctx->md);
    VNR_free(ctx);
}

void *sm2_dupctx(void *vctx) {
    const auto *src = static_cast<const vnr_sm2_asym_context *>(vctx);
    auto *dst = static_cast<vnr_sm2_asym_context *>(VNR_zalloc(sizeof(vnr_sm2_asym_context)));
    if (!dst) return nullptr;
    dst->libctx = src->libctx;
    if (src->key && !EC_KEY_up_ref(src->key)) {
        VNR_free(dst);
        return nullptr;
    }
    dst->key = src->key;
    if (!vnr_prov_digest_copy(&dst->md, &src->md)) {
        sm2_freectx(dst);
        return nullptr;
    }
    return dst;
}

// The gettable list (1) and the settable list (2), whose records the
// provider's digest loader reads.
constexpr unsigned int kGet = 1, kSet = 2;
enum class sm2_p { digest, properties, engine, n_ };
constexpr vnr::param_desc<sm2_p> kParams[] = {
    vnr::pd(sm2_p::digest, "digest", VNR_PARAM_UTF8_STRING, kGet | kSet),
    vnr::pd(sm2_p::properties, "properties", VNR_PARAM_UTF8_STRING, kSet),
    vnr::pd(sm2_p::engine, "engine", VNR_PARAM_UTF8_STRING, kSet),
};
static_assert(vnr::param_table_ok(kParams));
constexpr auto kGettable = vnr::param_list<kParams, kGet>();
constexpr auto kSettable = vnr::param_list<kParams, kSet>();

int sm2_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_sm2_asym_context *>(vctx);
    if (!ctx) return 0;
    if (VNR_PARAM *p = vnr::pick(params, kParams)[sm2_p::digest]) {
        const EVP_MD *md = vnr_prov_digest_md(&ctx->md);
        if (!VNR_PARAM_set_utf8_string(p, md ? EVP_MD_get0_name(md) : "")) return 0;
    }
    return 1;
}

int sm2_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_sm2_asym_context *>(vctx);
    if (!ctx) return 0;
    if (!params || !params->key) return 1;
    return vnr_prov_digest_load_from_params(&ctx->md, params, ctx->libctx);
}

}  // namespace

const VNR_DISPATCH vnr_sm2_asym_cipher_functions[] = {
    VNR_FN(ASYM_CIPHER_NEWCTX, sm2_newctx),
    VNR_FN(ASYM_CIPHER_ENCRYPT_INIT, sm2_init),
    VNR_FN(ASYM_CIPHER_ENCRYPT, sm2_crypt<true>),
    VNR_FN(ASYM_CIPHER_DECRYPT_INIT, sm2_init),
    VNR_FN(ASYM_CIPHER_DECRYPT, sm2_crypt<false>),
    VNR_FN(ASYM_CIPHER_FREECTX, sm2_freectx),
    VNR_FN(ASYM_CIPHER_DUPCTX, sm2_dupctx),
    VNR_FN(ASYM_CIPHER_GET_CTX_PARAMS, sm2_get_ctx_params),
    VNR_FN(ASYM_CIPHER_GETTABLE_CTX_PARAMS, vnr_prov::params_list<kGettable>),
    VNR_FN(ASYM_CIPHER_SET_CTX_PARAMS, sm2_set_ctx_params),
    VNR_FN(ASYM_CIPHER_SETTABLE_CTX_PARAMS, vnr_prov::params_list<kSettable>),
    {0, nullptr},
};

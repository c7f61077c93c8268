// RSA key encapsulation of the default provider: RSASVE of NIST SP 800-56B
// revision 2 (sections 7.2.1.2 and 7.2.1.3).  Encapsulation draws a random z
// with 1 < z < n - 1 and returns it, as many bytes as the modulus, beside
// its raw RSA encryption; decapsulation refuses a ciphertext outside
// 1 < c < n - 1 (section 7.1.2) and decrypts with raw RSA.
// Constant time in z and the private key as far as the RSA core and the
// big-number range draw are; the range check of the ciphertext works on
// public data only.

#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/scope_exit.h"
#include "prov/params_table.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "prov/securitycheck.h"
#include "tables/kem.h"

#include <cstdint>

namespace {

constexpr int32_t kOpUndefined = -1;
constexpr int32_t kOpRsasve = 0;

struct vnr_rsa_kem_context {
    VNR_LIB_CTX *libctx;  // borrowed
    RSA *rsa;
    int32_t op;
};

// The KEM operations by name (ASCII case ignored).
int32_t vnr_rsakem_opname2id(const char *name) {
    if (name && VELNOR_compare_nocase(name, "RSASVE") == 0) return kOpRsasve;
    return kOpUndefined;
}

void *rsakem_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<vnr_rsa_kem_context *>(VNR_zalloc(sizeof(vnr_rsa_kem_context)));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    ctx->op = kOpRsasve;
    return ctx;
}

void rsakem_freectx(void *vctx) {
    auto *ctx = static_cast<vnr_rsa_kem_context *>(vctx);
    if (!ctx) return;
    RSA_free(ctx->rsa);
    VNR_free(ctx);
}

void *rsakem_dupctx(void *vctx) {
    auto *src = static_cast<vnr_rsa_kem_context *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !src) return nullptr;
    auto *dst = static_cast<vnr_rsa_kem_context *>(VNR_alloc(sizeof(vnr_rsa_kem_context)));
    if (!dst) return nullptr;
    *dst = *src;
    if (dst->rsa && !RSA_up_ref(dst->rsa)) {
        VNR_free(dst);
        return nullptr;
    }
    return dst;
}

enum class kem_p { operation, n_ };
constexpr vnr::param_desc<kem_p> kParams[] = {
    vnr::pd(kem_p::operation, "operation", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kParams));
constexpr auto kSettable = vnr::param_list<kParams>();

int rsakem_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_rsa_kem_context *>(vctx);
    if (!ctx) return 0;
    if (!params || !params->key) return 1;
    const VNR_PARAM *p = vnr::pick(params, kParams)[kem_p::operation];
    if (!p) return 1;
    const char *name = nullptr;
    if (p->data_type != VNR_PARAM_UTF8_STRING || !VNR_PARAM_get_utf8_string_ptr(p, &name)) return 0;
    const int32_t op = vnr_rsakem_opname2id(name);
    if (op == kOpUndefined) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
    ctx->op = op;
    return 1;
}

int rsakem_init(void *vctx, void *vrsa, const VNR_PARAM params[], int operation) {
    auto *ctx = static_cast<vnr_rsa_kem_context *>(vctx);
    auto *rsa = static_cast<RSA *>(vrsa);
    if (!vnr_prov_is_running(nullptr) || !ctx || !rsa) return 0;
    if (!vnr_rsa_key_op_hold(&ctx->rsa, rsa, operation)) return 0;
    return rsakem_set_ctx_params(ctx, params);
}

int rsakem_encapsulate_init(void *vctx, void *vrsa, const VNR_PARAM params[]) {
    return rsakem_init(vctx, vrsa, params, VNR_KEY_OP_ENCAPSULATE);
}

int rsakem_decapsulate_init(void *vctx, void *vrsa, const VNR_PARAM params[]) {
    return rsakem_init(vctx, vrsa, params, VNR_KEY_OP_DECAPSULATE);
}

// SP 800-56B rev. 2 7.2.1.2 RSASVE.GENERATE: z drawn with 1 < z < n - 1 and
// written as nlen bytes into secret.
int rsasve_draw(const vnr_rsa_kem_context *ctx, unsigned char *secret, int nlen) {
    BN_CTX *bnctx = BN_CTX_secure_new_ex(ctx->libctx);
    if (!bnctx) return 0;
    BN_CTX_start(bnctx);
    BIGNUM *range = BN_CTX_get(bnctx);
    BIGNUM *z = BN_CTX_get(bnctx);
    vnr::scope_exit done([&] {
        if (z) BN_clear(z);
        BN_CTX_end(bnctx);
        BN_CTX_free(bnctx);
    });
    // r uniform in [0, n - 3), z = r + 2: 2 <= z <= n - 2.
    return z && BN_copy(range, RSA_get0_n(ctx->rsa)) && BN_sub_word(range, 3) &&
           BN_priv_rand_range_ex(z, range, 0, bnctx) && BN_add_word(z, 2) &&
           BN_bn2binpad(z, secret, nlen) == nlen;
}

// The modulus length of a started RSASVE context in *nlen: 1 to go on,
// else the call's result in *ret.
bool rsasve_ready(const vnr_rsa_kem_context *ctx, int *nlen, int *ret) {
    *ret = 0;
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->rsa) return false;
    if (ctx->op != kOpRsasve) {
        *ret = -2;
        return false;
    }
    *nlen = RSA_size(ctx->rsa);
    return true;
}

// Stores n through each length pointer given; 0 when none is.
int store_lengths(size_t n, size_t *a, size_t *b) {
    if (a) *a = n;
    if (b) *b = n;
    return a || b;
}

int rsakem_encapsulate(void *vctx, unsigned char *out, size_t *outlen, unsigned char *secret, size_t *secretlen) {
    auto *ctx = static_cast<vnr_rsa_kem_context *>(vctx);
    int nlen = 0, ret;
    if (!rsasve_ready(ctx, &nlen, &ret)) return ret;
    if (nlen <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    if (!out) return store_lengths(static_cast<size_t>(nlen), outlen, secretlen);
    const size_t n = static_cast<size_t>(nlen);
    if (outlen && *outlen < n) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH, 0);
    if (secretlen && *secretlen < n) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH, 0);
    if (!secret) return 0;
    if (!rsasve_draw(ctx, secret, nlen)) {
        VELNOR_wipe(secret, n);
        return 0;
    }
    if (RSA_public_encrypt(nlen, secret, out, ctx->rsa, RSA_NO_PADDING) <= 0) {
        VELNOR_wipe(secret, n);
        return 0;
    }
    store_lengths(n, outlen, secretlen);
    return 1;
}

// SP 800-56B rev. 2 7.1.2: a ciphertext must satisfy 1 < c < n - 1; the
// three values 0, 1 and n - 1 are their own (or their negatives') e-th
// powers and an encapsulation never produces them.  Public data only.
bool ciphertext_in_range(const RSA *rsa, const unsigned char *in, int len) {
    BIGNUM *c = BN_bin2bn(in, len, nullptr);
    BIGNUM *top = BN_dup(RSA_get0_n(rsa));
    const bool ok = c && top && BN_sub_word(top, 1) && BN_cmp(c, BN_value_one()) > 0 && BN_cmp(c, top) < 0;
    BN_free(c);
    BN_free(top);
    return ok;
}

int rsakem_decapsulate(void *vctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen) {
    auto *ctx = static_cast<vnr_rsa_kem_context *>(vctx);
    int nlen = 0, ret;
    if (!rsasve_ready(ctx, &nlen, &ret)) return ret;
    if (!out) {
        if (nlen <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
        if (outlen) *outlen = static_cast<size_t>(nlen);
        return 1;
    }
    if (nlen <= 0 || inlen != static_cast<size_t>(nlen)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_LENGTH, 0);
    if (outlen && *outlen < static_cast<size_t>(nlen)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH, 0);
    if (!ciphertext_in_range(ctx->rsa, in, nlen)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DATA, "ciphertext outside 1 < c < n - 1");
        return 0;
    }
    ret = RSA_private_decrypt(nlen, in, out, ctx->rsa, RSA_NO_PADDING);
    if (ret <= 0) return 0;
    if (outlen) *outlen = static_cast<size_t>(ret);
    return 1;
}

int rsakem_get_ctx_params(void *vctx, VNR_PARAM[]) { return vctx != nullptr; }

constexpr VNR_PARAM kGettable[] = {
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

const VNR_DISPATCH vnr_rsa_kem_functions[] = {
    VNR_FN(KEM_NEWCTX, rsakem_newctx),
    VNR_FN(KEM_ENCAPSULATE_INIT, rsakem_encapsulate_init),
    VNR_FN(KEM_ENCAPSULATE, rsakem_encapsulate),
    VNR_FN(KEM_DECAPSULATE_INIT, rsakem_decapsulate_init),
    VNR_FN(KEM_DECAPSULATE, rsakem_decapsulate),
    VNR_FN(KEM_FREECTX, rsakem_freectx),
    VNR_FN(KEM_DUPCTX, rsakem_dupctx),
    VNR_FN(KEM_GET_CTX_PARAMS, rsakem_get_ctx_params),
    VNR_FN(KEM_GETTABLE_CTX_PARAMS, vnr_prov::params_table<kGettable>),
    VNR_FN(KEM_SET_CTX_PARAMS, rsakem_set_ctx_params),
    VNR_FN(KEM_SETTABLE_CTX_PARAMS, vnr_prov::params_list<kSettable>),
    {0, nullptr},
};

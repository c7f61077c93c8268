// ML-DSA signatures (FIPS 204) for ML-DSA-44, -65 and -87: whole-message
// sign and verify (no digest and no update step) over the key manager's
// ML_DSA_KEY, with a context string, external mu (the input is the 64-byte
// mu of FIPS 204 Algorithm 7 line 6), the raw form without the 0x00,
// length, context prefix (message-encoding 0), deterministic signing (rnd of
// 32 zero bytes, FIPS 204 3.4) and fixed test entropy for known answers.
#include "internal/ml_dsa.h"

#include "pq_sig_common.h"
#include "tables/signature.h"

namespace {

using namespace vnr_pqsig_sig;

struct ML_DSA_SIGNATURE_CTX {
    ML_DSA_KEY *key;  // borrowed from the caller's key object
    settings s;
    int evp_type;     // the parameter set the context was made for
};

constexpr char kFamily[] = "ML-DSA";

int ml_dsa_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<ML_DSA_SIGNATURE_CTX *>(vctx);
    if (ctx == nullptr) return 0;
    return set_settings(ctx->s, params, {kMlDsaRndBytes, true}, true);
}

template <int Type>
void *ml_dsa_newctx(void *provctx, const char *) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<ML_DSA_SIGNATURE_CTX *>(VNR_zalloc(sizeof(ML_DSA_SIGNATURE_CTX)));
    if (ctx == nullptr) return nullptr;
    settings_init(ctx->s, static_cast<PROV_CTX *>(provctx));
    ctx->evp_type = Type;
    return ctx;
}

void ml_dsa_freectx(void *vctx) {
    if (auto *ctx = static_cast<ML_DSA_SIGNATURE_CTX *>(vctx)) clear_free(ctx);
}

void *ml_dsa_dupctx(void *vctx) {
    const auto *src = static_cast<const ML_DSA_SIGNATURE_CTX *>(vctx);
    if (src == nullptr || !vnr_prov_is_running(nullptr)) return nullptr;
    auto *dst = static_cast<ML_DSA_SIGNATURE_CTX *>(VNR_alloc(sizeof(ML_DSA_SIGNATURE_CTX)));
    if (dst != nullptr) *dst = *src;
    return dst;
}

// The sign-message, verify-message and digest inits alike: the context
// does not record which operation it serves.
int ml_dsa_signverify_msg_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<ML_DSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || ctx == nullptr) return 0;
    // A key of another set: refused without an entry of its own, and not
    // kept (a later init without a key must not find it).
    auto *key = vkey != nullptr ? static_cast<ML_DSA_KEY *>(vkey) : ctx->key;
    if (key == nullptr) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    if (!vnr_ml_dsa_key_matches(key, ctx->evp_type)) return 0;
    ctx->key = key;
    build_algid<ML_DSA_KEY, vnr_DER_w_keyalg_ML_DSA>(ctx->s, ctx->key);
    ctx->s.mu = 0;
    return ml_dsa_set_ctx_params(ctx, params);
}

int ml_dsa_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *msg,
                size_t msglen) {
    auto *ctx = static_cast<ML_DSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || ctx == nullptr || ctx->key == nullptr) return 0;
    uint8_t rnd[kMlDsaRndBytes] = {0};
    vnr_wipe_guard wipe_rnd(rnd, sizeof rnd);
    const uint8_t *r = rnd;
    if (sig != nullptr) {
        if (!check_sig_buffer(sig, sigsize, vnr_ml_dsa_key_get_sig_len(ctx->key))) return 0;
        // Deterministic: rnd stays 32 zero bytes.
        if (!choose_randomness(ctx->s, kMlDsaRndBytes, ctx->s.deterministic == 1, rnd, &r)) return 0;
        if (r == nullptr) r = rnd;
    }
    // The core answers with its result alone: a key without its private
    // part, or an input the settings refuse (a mu of another length than
    // 64 bytes), is refused here with the reason.
    if (!vnr_ml_dsa_sign(ctx->key, ctx->s.mu, msg, msglen, ctx->s.context_string, ctx->s.context_string_len, r,
                         kMlDsaRndBytes, ctx->s.msg_encode, sig, siglen, sigsize))
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_SIGN, 0);
    return 1;
}

int ml_dsa_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *msg, size_t msglen) {
    auto *ctx = static_cast<ML_DSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || ctx == nullptr || ctx->key == nullptr) return 0;
    return vnr_ml_dsa_verify(ctx->key, ctx->s.mu, msg, msglen, ctx->s.context_string, ctx->s.context_string_len,
                             ctx->s.msg_encode, sig, siglen);
}

constexpr auto kSettable = vnr::param_list<vnr_pqsig_sig::kParams, vnr_pqsig_sig::kMlDsaSet>();

constexpr auto ml_dsa_digest_signverify_init =
    digest_signverify_init<ML_DSA_SIGNATURE_CTX, kFamily, ml_dsa_signverify_msg_init, ml_dsa_set_ctx_params>;

}  // namespace

#define VNR_ML_DSA_SIGNATURE(bits, type)                                                           \
    VNR_PQSIG_DISPATCH(vnr_ml_dsa_##bits##_signature_functions, ml_dsa_newctx<type>, ml_dsa, \
                       ML_DSA_SIGNATURE_CTX)

VNR_ML_DSA_SIGNATURE(44, kMlDsa44Type);
VNR_ML_DSA_SIGNATURE(65, kMlDsa65Type);
VNR_ML_DSA_SIGNATURE(87, kMlDsa87Type);

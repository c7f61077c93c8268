// SLH-DSA signatures (FIPS 205) for the twelve parameter sets: the shape of
// the ML-DSA signatures (whole-message sign and verify, alike message and
// digest inits, a context string, test entropy, deterministic signing, the
// message encoding and an algorithm identifier built at init), over the key
// manager's SLH_DSA_KEY and a hashing state made for the key.  Without
// additional randomness (deterministic) the core signs with PK.seed in its
// place (FIPS 205 Algorithm 19 line 2); otherwise n fresh bytes are drawn.
#include "internal/slh_dsa.h"

#include "pq_sig_common.h"
#include "tables/signature.h"

namespace {

using namespace vnr_pqsig_sig;

struct SLH_DSA_SIGNATURE_CTX {
    SLH_DSA_KEY *key;  // borrowed from the caller's key object
    SLH_DSA_HASH_CTX *hash_ctx;
    settings s;
    char *propq;
    const char *alg;  // the parameter-set name the context was made for
};

constexpr char kFamily[] = "SLH-DSA";

int slh_dsa_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<SLH_DSA_SIGNATURE_CTX *>(vctx);
    if (ctx == nullptr) return 0;
    const size_t n = ctx->key != nullptr ? vnr_slh_dsa_key_get_n(ctx->key) : 0;
    return set_settings(ctx->s, params, {n, false}, false);
}

void slh_dsa_freectx(void *vctx) {
    auto *ctx = static_cast<SLH_DSA_SIGNATURE_CTX *>(vctx);
    if (ctx == nullptr) return;
    vnr_slh_dsa_hash_ctx_free(ctx->hash_ctx);
    VNR_free(ctx->propq);
    clear_free(ctx);
}

void *slh_dsa_newctx(void *provctx, const char *propq, const char *alg) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<SLH_DSA_SIGNATURE_CTX *>(VNR_zalloc(sizeof(SLH_DSA_SIGNATURE_CTX)));
    if (ctx == nullptr) return nullptr;
    settings_init(ctx->s, static_cast<PROV_CTX *>(provctx));
    if (propq != nullptr && (ctx->propq = VNR_strdup(propq)) == nullptr) {
        slh_dsa_freectx(ctx);
        return nullptr;
    }
    ctx->alg = alg;
    return ctx;
}

void *slh_dsa_dupctx(void *vctx) {
    const auto *src = static_cast<const SLH_DSA_SIGNATURE_CTX *>(vctx);
    if (src == nullptr || !vnr_prov_is_running(nullptr)) return nullptr;
    auto *dst = static_cast<SLH_DSA_SIGNATURE_CTX *>(VNR_alloc(sizeof(SLH_DSA_SIGNATURE_CTX)));
    if (dst == nullptr) return nullptr;
    *dst = *src;
    dst->propq = nullptr;
    dst->hash_ctx = nullptr;
    if ((src->propq != nullptr && (dst->propq = VNR_strdup(src->propq)) == nullptr) ||
        (src->hash_ctx != nullptr && (dst->hash_ctx = vnr_slh_dsa_hash_ctx_dup(src->hash_ctx)) == nullptr)) {
        slh_dsa_freectx(dst);
        return nullptr;
    }
    return dst;
}

int slh_dsa_signverify_msg_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<SLH_DSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || ctx == nullptr) return 0;
    if (vkey != nullptr) {
        auto *key = static_cast<SLH_DSA_KEY *>(vkey);
        // A key of another set: refused without an entry of its own.
        if (!vnr_slh_dsa_key_type_matches(key, ctx->alg)) return 0;
        // A new start with the key the context holds keeps its hashing
        // state (the digest and HMAC contexts, the PK.seed chaining words)
        // and its algorithm identifier, which follow from the key alone.
        if (key != ctx->key || ctx->hash_ctx == nullptr || ctx->hash_ctx->key != key ||
            EVP_MD_CTX_get0_md(ctx->hash_ctx->md_ctx) != key->md) {
            SLH_DSA_HASH_CTX *hctx = vnr_slh_dsa_hash_ctx_new(key);
            if (hctx == nullptr) return 0;
            vnr_slh_dsa_hash_ctx_free(ctx->hash_ctx);
            ctx->hash_ctx = hctx;
            ctx->key = key;
            ctx->s.aid_len = 0;
        }
    } else if (ctx->key == nullptr) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    if (ctx->s.aid_len == 0) build_algid<SLH_DSA_KEY, vnr_DER_w_keyalg_SLH_DSA>(ctx->s, ctx->key);
    return slh_dsa_set_ctx_params(ctx, params);
}

int slh_dsa_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *msg,
                 size_t msglen) {
    auto *ctx = static_cast<SLH_DSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || ctx == nullptr || ctx->hash_ctx == nullptr) return 0;
    uint8_t fresh[SLH_DSA_MAX_N];
    vnr_wipe_guard wipe_fresh(fresh, sizeof fresh);
    const uint8_t *add_rand = nullptr;
    if (sig != nullptr) {
        if (!check_sig_buffer(sig, sigsize, vnr_slh_dsa_key_get_sig_len(ctx->key))) return 0;
        const size_t n = vnr_slh_dsa_key_get_n(ctx->key);
        if (!choose_randomness(ctx->s, n, ctx->s.deterministic != 0, fresh, &add_rand)) return 0;
    }
    return vnr_slh_dsa_sign(ctx->hash_ctx, msg, msglen, ctx->s.context_string, ctx->s.context_string_len, add_rand,
                            ctx->s.msg_encode, sig, siglen, sigsize);
}

int slh_dsa_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *msg, size_t msglen) {
    auto *ctx = static_cast<SLH_DSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || ctx == nullptr || ctx->hash_ctx == nullptr) return 0;
    return vnr_slh_dsa_verify(ctx->hash_ctx, msg, msglen, ctx->s.context_string, ctx->s.context_string_len,
                              ctx->s.msg_encode, sig, siglen);
}

constexpr auto kSettable = vnr::param_list<vnr_pqsig_sig::kParams, vnr_pqsig_sig::kSlhDsaSet>();

constexpr auto slh_dsa_digest_signverify_init =
    digest_signverify_init<SLH_DSA_SIGNATURE_CTX, kFamily, slh_dsa_signverify_msg_init, slh_dsa_set_ctx_params>;

// The newctx of one set: its name, as the table rows give it.
template <const char *Alg>
void *slh_dsa_set_newctx(void *provctx, const char *propq) {
    return slh_dsa_newctx(provctx, propq, Alg);
}

}  // namespace

#define VNR_SLH_DSA_SIGNATURE(fn, alg)                                                                  \
    namespace {                                                                                         \
    constexpr char kName_##fn[] = alg;                                                                  \
    }                                                                                                   \
    VNR_PQSIG_DISPATCH(vnr_slh_dsa_##fn##_signature_functions, slh_dsa_set_newctx<kName_##fn>, slh_dsa, \
                       SLH_DSA_SIGNATURE_CTX)

VNR_SLH_DSA_SIGNATURE(sha2_128s, "SLH-DSA-SHA2-128s");
VNR_SLH_DSA_SIGNATURE(sha2_128f, "SLH-DSA-SHA2-128f");
VNR_SLH_DSA_SIGNATURE(sha2_192s, "SLH-DSA-SHA2-192s");
VNR_SLH_DSA_SIGNATURE(sha2_192f, "SLH-DSA-SHA2-192f");
VNR_SLH_DSA_SIGNATURE(sha2_256s, "SLH-DSA-SHA2-256s");
VNR_SLH_DSA_SIGNATURE(sha2_256f, "SLH-DSA-SHA2-256f");
VNR_SLH_DSA_SIGNATURE(shake_128s, "SLH-DSA-SHAKE-128s");
VNR_SLH_DSA_SIGNATURE(shake_128f, "SLH-DSA-SHAKE-128f");
VNR_SLH_DSA_SIGNATURE(shake_192s, "SLH-DSA-SHAKE-192s");
VNR_SLH_DSA_SIGNATURE(shake_192f, "SLH-DSA-SHAKE-192f");
VNR_SLH_DSA_SIGNATURE(shake_256s, "SLH-DSA-SHAKE-256s");
VNR_SLH_DSA_SIGNATURE(shake_256f, "SLH-DSA-SHAKE-256f");

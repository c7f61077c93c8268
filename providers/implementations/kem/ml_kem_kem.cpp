// ML-KEM encapsulation and decapsulation (FIPS 203 section 7, ML-KEM.Encaps
// and ML-KEM.Decaps) for ML-KEM-512, ML-KEM-768 and ML-KEM-1024, over the key
// record of the ML-KEM key manager.  Encapsulation draws its 32-byte message
// from the random generator, or once from caller-supplied entropy ("ikme",
// the deterministic form of FIPS 203 Algorithm 17 used by test vectors);
// decapsulation's implicit rejection is the core's.  The context borrows
// its key: the key outlives it.

#include "dravik/crypto.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/ml_kem.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"
#include "tables/kem.h"

#include <cstring>

namespace {

constexpr size_t kSecretBytes = 32;
constexpr int kOpEncapsulate = 4096;
constexpr int kOpDecapsulate = 8192;

struct MlKemKemCtx {
    ML_KEM_KEY *key;                // borrowed
    uint8_t entropy_buf[32];
    uint8_t *entropy;               // entropy_buf while caller entropy is armed
    int32_t op;
};

void disarm(MlKemKemCtx *ctx) {
    if (ctx->entropy) VELNOR_wipe(ctx->entropy_buf, sizeof(ctx->entropy_buf));
    ctx->entropy = nullptr;
}

void *ml_kem_newctx(void *) {
    auto *ctx = static_cast<MlKemKemCtx *>(VNR_zalloc(sizeof(MlKemKemCtx)));
    return ctx;
}

void ml_kem_freectx(void *vctx) {
    auto *ctx = static_cast<MlKemKemCtx *>(vctx);
    if (!ctx) return;
    disarm(ctx);
    VNR_free(ctx);
}

enum class kem_p { ikme, n_ };
constexpr vnr::param_desc<kem_p> kParams[] = {
    vnr::pd(kem_p::ikme, "ikme", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kParams));
constexpr auto kSettable = vnr::param_list<kParams>();

int ml_kem_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<MlKemKemCtx *>(vctx);
    if (!ctx) return 0;
    if (ctx->op == kOpDecapsulate && ctx->entropy) disarm(ctx);
    if (!params || !params->key || ctx->op != kOpEncapsulate) return 1;
    const VNR_PARAM *p = vnr::pick(params, kParams)[kem_p::ikme];
    if (!p) return 1;
    ctx->entropy = ctx->entropy_buf;
    void *buf = ctx->entropy_buf;
    size_t len = 0;
    if (VNR_PARAM_get_octet_string(p, &buf, sizeof(ctx->entropy_buf), &len) && len == sizeof(ctx->entropy_buf))
        return 1;
    disarm(ctx);
    VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH, 0);
}


const VNR_PARAM *ml_kem_settable_ctx_params(void *, void *) { return kSettable.data(); }

int ml_kem_init(void *vctx, int op, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<MlKemKemCtx *>(vctx);
    auto *key = static_cast<ML_KEM_KEY *>(vkey);
    if (!ctx || !key ||
        !(op == kOpEncapsulate ? vnr_ml_kem_have_pubkey(key) : vnr_ml_kem_have_prvkey(key)))
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->key = key;
    ctx->op = op;
    return ml_kem_set_ctx_params(ctx, params);
}

int ml_kem_encapsulate_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    return ml_kem_init(vctx, kOpEncapsulate, vkey, params);
}

int ml_kem_decapsulate_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    return ml_kem_init(vctx, kOpDecapsulate, vkey, params);
}

int ml_kem_encapsulate(void *vctx, unsigned char *ctext, size_t *clen, unsigned char *secret, size_t *slen) {
    auto *ctx = static_cast<MlKemKemCtx *>(vctx);
    const ML_KEM_KEY *key = ctx->key;
    if (!key || !vnr_ml_kem_have_pubkey(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    const size_t want = key->vinfo->ctext_bytes;
    if (!ctext) {
        // A size query leaves armed entropy for the encapsulation to come.
        if (!clen && !slen) return 0;
        if (clen) *clen = want;
        if (slen) *slen = kSecretBytes;
        return 1;
    }
    int ret = 0;
    if (!secret) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "NULL shared-secret buffer");
    } else if (!clen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER, "null ciphertext input/output length pointer");
    } else if (*clen < want) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "ciphertext buffer too small");
    } else if ((*clen = want, !slen)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER, "null shared secret input/output length pointer");
    } else if (*slen < kSecretBytes) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared-secret buffer too small");
    } else {
        *slen = kSecretBytes;
        ret = ctx->entropy ? vnr_ml_kem_encapsulate_with_entropy(ctext, want, secret, kSecretBytes, ctx->entropy,
                                                                 sizeof(ctx->entropy_buf), key)
                           : vnr_ml_kem_encapsulate(ctext, want, secret, kSecretBytes, key);
    }
    // Caller entropy serves one encapsulation, a failed one included.
    disarm(ctx);
    return ret;
}

int ml_kem_decapsulate(void *vctx, unsigned char *secret, size_t *slen, const unsigned char *ctext, size_t clen) {
    auto *ctx = static_cast<MlKemKemCtx *>(vctx);
    const ML_KEM_KEY *key = ctx->key;
    if (!key || !vnr_ml_kem_have_prvkey(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    if (!secret) {
        if (!slen) return 0;
        *slen = kSecretBytes;
        return 1;
    }
    if (slen) {
        if (*slen < kSecretBytes) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared-secret buffer too small");
            return 0;
        }
        *slen = kSecretBytes;
    }
    // The core refuses a ciphertext of another length than the set's (and
    // fills the secret with random bytes): the refusal gets its reason here.
    const int ret = vnr_ml_kem_decapsulate(secret, kSecretBytes, ctext, clen, key);
    if (!ret && clen != key->vinfo->ctext_bytes) VNR_RAISE(ERR_LIB_PROV, PROV_R_WRONG_CIPHERTEXT_SIZE);
    return ret;
}

}  // namespace

const VNR_DISPATCH vnr_ml_kem_kem_functions[] = {
    VNR_FN(KEM_NEWCTX, ml_kem_newctx),
    VNR_FN(KEM_ENCAPSULATE_INIT, ml_kem_encapsulate_init),
    VNR_FN(KEM_ENCAPSULATE, ml_kem_encapsulate),
    VNR_FN(KEM_DECAPSULATE_INIT, ml_kem_decapsulate_init),
    VNR_FN(KEM_DECAPSULATE, ml_kem_decapsulate),
    VNR_FN(KEM_FREECTX, ml_kem_freectx),
    VNR_FN(KEM_SET_CTX_PARAMS, ml_kem_set_ctx_params),
    VNR_FN(KEM_SETTABLE_CTX_PARAMS, ml_kem_settable_ctx_params),
    {0, nullptr},
};

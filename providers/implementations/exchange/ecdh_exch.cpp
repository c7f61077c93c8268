// The ECDH key exchange (SEC 1 section 3.3.1, cofactor ECDH of section
// 3.3.2) over the EC_KEY records of the EC key manager: the x-coordinate
// of the shared point, field-size bytes (cut to a shorter buffer), or that
// value through the ANSI X9.63 key derivation (SEC 1 section 3.6.1).  The
// context's cofactor mode overrides the own key's cofactor flag on a copy
// of the key; the key itself is never changed.

#include "exch_kdf.h"

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "internal/dispatch.h"
#include "internal/ec.h"
#include "prov/params_table.h"
#include "tables/keyexch.h"

#include <algorithm>

namespace {

using namespace vnr_exch;

constexpr char kX963[] = "X963KDF";

struct vnr_ecdh_exch_context {
    VNR_LIB_CTX *libctx;
    EC_KEY *k;
    EC_KEY *peerk;
    int cofactor_mode;  // -1 the key's flag, 0 plain, 1 cofactor ECDH
    kdf_state kdf;
};

void *ecdh_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<vnr_ecdh_exch_context *>(VNR_zalloc(sizeof(vnr_ecdh_exch_context)));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    ctx->cofactor_mode = -1;
    return ctx;
}

// The settable table and the gettable one.
enum class ecdh_set { cofactor_mode, kdf_type, kdf_digest, kdf_digest_props, kdf_outlen, kdf_ukm, n_ };
// The cofactor mode is -1 (the key's own flag), 0 (plain) or 1 (cofactor
// ECDH).
constexpr vnr::param_desc<ecdh_set> kSetParams[] = {
    vnr::pd_range(ecdh_set::cofactor_mode, "ecdh-cofactor-mode", VNR_PARAM_INTEGER, -1, 1),
    VNR_EXCH_KDF_SETTABLE(ecdh_set),
};
static_assert(vnr::param_table_ok(kSetParams));
enum class ecdh_get { cofactor_mode, kdf_type, kdf_digest, kdf_outlen, kdf_ukm, n_ };
constexpr vnr::param_desc<ecdh_get> kGetParams[] = {
    vnr::pd(ecdh_get::cofactor_mode, "ecdh-cofactor-mode", VNR_PARAM_INTEGER),
    VNR_EXCH_KDF_GETTABLE(ecdh_get),
};
static_assert(vnr::param_table_ok(kGetParams));
constexpr auto kSettable = vnr::param_list<kSetParams>();
constexpr auto kGettable = vnr::param_list<kGetParams>();

int ecdh_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_ecdh_exch_context *>(vctx);
    if (!ctx) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kSetParams);
    if (!vnr::read_int(f, kSetParams, ecdh_set::cofactor_mode, &ctx->cofactor_mode, ERR_LIB_PROV,
                       ERR_R_PASSED_INVALID_ARGUMENT))
        return 0;
    return set_kdf_params(ctx->kdf, f, kX963, ctx->libctx);
}

int ecdh_init(void *vctx, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_ecdh_exch_context *>(vctx);
    auto *key = static_cast<EC_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || !ctx || !key) return 0;
    // A key without a group (a context made from the algorithm's name, with
    // no key) has nothing to derive with.
    if (!EC_KEY_get0_group(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    if (!hold<EC_KEY, EC_KEY_up_ref, EC_KEY_free>(ctx->k, key)) return 0;
    ctx->cofactor_mode = -1;
    ctx->kdf.type = 0;
    return ecdh_set_ctx_params(ctx, params);
}

int ecdh_set_peer(void *vctx, void *vkey) {
    auto *ctx = static_cast<vnr_ecdh_exch_context *>(vctx);
    auto *peer = static_cast<EC_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || !ctx || !peer) return 0;
    // The groups are compared against the own key's, which must be there.
    if (!ctx->k) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    BN_CTX *bnctx = BN_CTX_new_ex(vnr_ec_key_get_libctx(ctx->k));
    if (!bnctx) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_BN_LIB, 0);
    const EC_GROUP *g = EC_KEY_get0_group(ctx->k), *pg = EC_KEY_get0_group(peer);
    const bool same = g && pg && EC_GROUP_cmp(g, pg, bnctx) == 0;
    BN_CTX_free(bnctx);
    if (!same) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS, 0);
    return hold<EC_KEY, EC_KEY_up_ref, EC_KEY_free>(ctx->peerk, peer);
}

// The field-size shared value, cut to outlen bytes.
int ecdh_plain_derive(vnr_ecdh_exch_context *ctx, unsigned char *secret, size_t *secretlen, size_t outlen) {
    if (!ctx->k || !ctx->peerk) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    const EC_GROUP *group = EC_KEY_get0_group(ctx->k);
    const size_t size = group ? (static_cast<size_t>(EC_GROUP_get_degree(group)) + 7) / 8 : 0;
    if (!secret) {
        *secretlen = size;
        return 1;
    }
    const BIGNUM *cofactor = group ? EC_GROUP_get0_cofactor(group) : nullptr;
    if (!cofactor) return 0;
    const int key_flag = (EC_KEY_get_flags(ctx->k) & EC_KEY_FLAG_COFACTOR_ECDH) ? 1 : 0;
    const EC_KEY *use = ctx->k;
    EC_KEY *copy = nullptr;
    if (ctx->cofactor_mode != -1 && ctx->cofactor_mode != key_flag && !BN_is_one(cofactor)) {
        if (!(copy = EC_KEY_dup(ctx->k))) return 0;
        if (ctx->cofactor_mode == 1)
            EC_KEY_set_flags(copy, EC_KEY_FLAG_COFACTOR_ECDH);
        else
            EC_KEY_clear_flags(copy, EC_KEY_FLAG_COFACTOR_ECDH);
        use = copy;
    }
    // A short buffer takes the leading bytes; one of no bytes takes nothing,
    // which the core answers with 0 and no reason.
    if (outlen == 0) {
        EC_KEY_free(copy);
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    }
    const int n = ECDH_compute_key(secret, std::min(outlen, size), EC_KEY_get0_public_key(ctx->peerk), use, nullptr);
    EC_KEY_free(copy);
    if (n <= 0) return 0;
    *secretlen = static_cast<size_t>(n);
    return 1;
}

int ecdh_derive(void *vctx, unsigned char *secret, size_t *secretlen, size_t outlen) {
    auto *ctx = static_cast<vnr_ecdh_exch_context *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
    if (ctx->kdf.type == 0) return ecdh_plain_derive(ctx, secret, secretlen, outlen);
    return kdf_derive(
        ctx->kdf, secret, secretlen, outlen,
        [ctx](unsigned char *z, size_t *zlen, size_t zsize) { return ecdh_plain_derive(ctx, z, zlen, zsize); },
        [ctx](unsigned char *out, size_t n, const unsigned char *z, size_t zlen) {
            return vnr_ecdh_kdf_X9_63(out, n, z, zlen, ctx->kdf.ukm, ctx->kdf.ukmlen, ctx->kdf.md, ctx->libctx,
                                      nullptr);
        });
}

void ecdh_freectx(void *vctx) {
    auto *ctx = static_cast<vnr_ecdh_exch_context *>(vctx);
    if (!ctx) return;
    EC_KEY_free(ctx->k);
    EC_KEY_free(ctx->peerk);
    release(ctx->kdf);
    VNR_free(ctx);
}

void *ecdh_dupctx(void *vsrc) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    auto *src = static_cast<vnr_ecdh_exch_context *>(vsrc);
    auto *dst = static_cast<vnr_ecdh_exch_context *>(VNR_zalloc(sizeof(vnr_ecdh_exch_context)));
    if (!dst) return nullptr;
    dst->libctx = src->libctx;
    dst->cofactor_mode = src->cofactor_mode;
    if (!copy(dst->kdf, src->kdf) || !share<EC_KEY, EC_KEY_up_ref>(dst->k, src->k) ||
        !share<EC_KEY, EC_KEY_up_ref>(dst->peerk, src->peerk)) {
        ecdh_freectx(dst);
        return nullptr;
    }
    return dst;
}

int ecdh_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_ecdh_exch_context *>(vctx);
    if (!ctx) return 0;
    const auto f = vnr::pick(params, kGetParams);
    if (VNR_PARAM *p = f[ecdh_get::cofactor_mode]) {
        int mode = ctx->cofactor_mode;
        if (mode == -1) mode = ctx->k && (EC_KEY_get_flags(ctx->k) & EC_KEY_FLAG_COFACTOR_ECDH) ? 1 : 0;
        if (!VNR_PARAM_set_int(p, mode)) return 0;
    }
    return get_kdf_params(ctx->kdf, f, kX963);
}

}  // namespace

const VNR_DISPATCH vnr_ecdh_keyexch_functions[] = {
    VNR_FN(KEYEXCH_NEWCTX, ecdh_newctx),
    VNR_FN(KEYEXCH_INIT, ecdh_init),
    VNR_FN(KEYEXCH_DERIVE, ecdh_derive),
    VNR_FN(KEYEXCH_SET_PEER, ecdh_set_peer),
    VNR_FN(KEYEXCH_FREECTX, ecdh_freectx),
    VNR_FN(KEYEXCH_DUPCTX, ecdh_dupctx),
    VNR_FN(KEYEXCH_SET_CTX_PARAMS, ecdh_set_ctx_params),
    VNR_FN(KEYEXCH_SETTABLE_CTX_PARAMS, vnr_prov::params_list<kSettable>),
    VNR_FN(KEYEXCH_GET_CTX_PARAMS, ecdh_get_ctx_params),
    VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, vnr_prov::params_list<kGettable>),
    {0, nullptr},
};

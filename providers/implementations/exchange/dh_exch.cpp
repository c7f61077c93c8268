// The finite-field Diffie-Hellman key exchange (PKCS #3, ANSI X9.42 and
// SP 800-56A section 5.7.1.1 keys alike) over the DH records of the DH and
// DHX key managers: z = y^x mod p with its leading zero bytes removed, or
// left-padded to the size of p ("pad"), or the padded z through the X9.42
// key derivation in its ASN.1 form (RFC 2631 section 2.1.2) for the
// key-wrap algorithm named by "cekalg".

#include "exch_kdf.h"

#include "dravik/dh.h"
#include "internal/dh.h"
#include "internal/dispatch.h"
#include "internal/handle.h"
#include "dravik/evp_mac.h"
#include "internal/ffc.h"
#include "prov/params_table.h"
#include "tables/keyexch.h"

namespace {

using namespace vnr_exch;

constexpr char kX942[] = "X942KDF-ASN1";

struct vnr_dh_exch_context {
    VNR_LIB_CTX *libctx;
    DH *dh;
    DH *dhpeer;
    unsigned int pad : 1;
    kdf_state kdf;
    char *kdf_cekalg;
};

void *dh_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<vnr_dh_exch_context *>(VNR_zalloc(sizeof(vnr_dh_exch_context)));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return ctx;
}

// Whether the X9.42 KDF takes name as its key-wrap algorithm (its reason
// raised when not): a name it refuses is refused where it is set, not at
// the derivation.
bool cek_alg_known(VNR_LIB_CTX *libctx, const char *name) {
    vnr::handle<EVP_KDF, EVP_KDF_free> kdf(EVP_KDF_fetch(libctx, kX942, nullptr));
    if (!kdf) return false;
    vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free> kctx(EVP_KDF_CTX_new(kdf.get()));
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("cekalg", const_cast<char *>(name), 0), VNR_PARAM_make_end()};
    return kctx && EVP_KDF_CTX_set_params(kctx.get(), p) == 1;
}

// The settable table ("pad" is read as an unsigned integer but listed as
// an integer) and the gettable one.
enum class dh_set { pad, kdf_type, kdf_digest, kdf_digest_props, kdf_outlen, kdf_ukm, cekalg, n_ };
constexpr vnr::param_desc<dh_set> kSetParams[] = {
    vnr::pd(dh_set::pad, "pad", VNR_PARAM_INTEGER),
    VNR_EXCH_KDF_SETTABLE(dh_set),
    vnr::pd(dh_set::cekalg, "cekalg", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kSetParams));
enum class dh_get { kdf_type, kdf_digest, kdf_outlen, kdf_ukm, cekalg, n_ };
constexpr vnr::param_desc<dh_get> kGetParams[] = {
    VNR_EXCH_KDF_GETTABLE(dh_get),
    vnr::pd(dh_get::cekalg, "cekalg", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kGetParams));
constexpr auto kSettable = vnr::param_list<kSetParams>();
constexpr auto kGettable = vnr::param_list<kGetParams>();

int dh_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_dh_exch_context *>(vctx);
    if (!ctx) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kSetParams);
    if (!set_kdf_params(ctx->kdf, f, kX942, ctx->libctx)) return 0;
    const VNR_PARAM *p = f[dh_set::pad];
    if (p) {
        unsigned int pad = 0;
        if (!VNR_PARAM_get_uint(p, &pad)) return 0;
        ctx->pad = pad ? 1 : 0;
    }
    if ((p = f[dh_set::cekalg])) {
        char *copy = nullptr;
        if (p->data && p->data_size != 0) {
            char name[kNameBuf];
            if (!read_name(p, name)) return 0;
            if (!cek_alg_known(ctx->libctx, name)) return 0;
            if (!(copy = VNR_strdup(name))) return 0;
        }
        VNR_free(ctx->kdf_cekalg);
        ctx->kdf_cekalg = copy;
    }
    return 1;
}

int dh_init(void *vctx, void *vdh, const VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_dh_exch_context *>(vctx);
    auto *dh = static_cast<DH *>(vdh);
    if (!vnr_prov_is_running(nullptr) || !ctx || !dh || !hold<DH, DH_up_ref, DH_free>(ctx->dh, dh)) return 0;
    ctx->kdf.type = 0;
    return dh_set_ctx_params(ctx, params);
}

int dh_set_peer(void *vctx, void *vdh) {
    auto *ctx = static_cast<vnr_dh_exch_context *>(vctx);
    auto *peer = static_cast<DH *>(vdh);
    if (!vnr_prov_is_running(nullptr) || !ctx || !peer) return 0;
    // The domains are compared against the own key's, which must be there.
    if (!ctx->dh) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    const FFC_PARAMS *own = vnr_dh_get0_params(ctx->dh), *theirs = vnr_dh_get0_params(peer);
    if (!own || !theirs || !vnr_ffc_params_cmp(own, theirs, 1))
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS, 0);
    return hold<DH, DH_up_ref, DH_free>(ctx->dhpeer, peer);
}

// z, never cut: padded to the size of p or with its leading zeros removed.
int dh_plain_derive(vnr_dh_exch_context *ctx, unsigned char *secret, size_t *secretlen, size_t outlen, bool pad) {
    if (!ctx->dh || !ctx->dhpeer) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    const int size = DH_size(ctx->dh);
    if (size <= 0) return 0;
    if (!secret) {
        *secretlen = static_cast<size_t>(size);
        return 1;
    }
    if (outlen < static_cast<size_t>(size)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    const BIGNUM *pub = nullptr;
    DH_get0_key(ctx->dhpeer, &pub, nullptr);
    const int n = pad ? DH_compute_key_padded(secret, pub, ctx->dh) : DH_compute_key(secret, pub, ctx->dh);
    if (n <= 0) return 0;
    *secretlen = static_cast<size_t>(n);
    return 1;
}

int dh_derive(void *vctx, unsigned char *secret, size_t *secretlen, size_t outlen) {
    auto *ctx = static_cast<vnr_dh_exch_context *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
    if (ctx->kdf.type == 0) return dh_plain_derive(ctx, secret, secretlen, outlen, ctx->pad);
    // The KDF always takes z at the full size of p.
    return kdf_derive(
        ctx->kdf, secret, secretlen, outlen,
        [ctx](unsigned char *z, size_t *zlen, size_t zsize) { return dh_plain_derive(ctx, z, zlen, zsize, true); },
        [ctx](unsigned char *out, size_t n, const unsigned char *z, size_t zlen) {
            return vnr_dh_kdf_X9_42_asn1(out, n, z, zlen, ctx->kdf_cekalg, ctx->kdf.ukm, ctx->kdf.ukmlen,
                                         ctx->kdf.md, ctx->libctx, nullptr);
        });
}

void dh_freectx(void *vctx) {
    auto *ctx = static_cast<vnr_dh_exch_context *>(vctx);
    if (!ctx) return;
    VNR_free(ctx->kdf_cekalg);
    DH_free(ctx->dh);
    DH_free(ctx->dhpeer);
    release(ctx->kdf);
    VNR_free(ctx);
}

void *dh_dupctx(void *vsrc) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    auto *src = static_cast<vnr_dh_exch_context *>(vsrc);
    auto *dst = static_cast<vnr_dh_exch_context *>(VNR_zalloc(sizeof(vnr_dh_exch_context)));
    if (!dst) return nullptr;
    dst->libctx = src->libctx;
    dst->pad = src->pad;
    if (!copy(dst->kdf, src->kdf) || !share<DH, DH_up_ref>(dst->dh, src->dh) ||
        !share<DH, DH_up_ref>(dst->dhpeer, src->dhpeer) ||
        (src->kdf_cekalg && !(dst->kdf_cekalg = VNR_strdup(src->kdf_cekalg)))) {
        dh_freectx(dst);
        return nullptr;
    }
    return dst;
}

int dh_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<vnr_dh_exch_context *>(vctx);
    if (!ctx) return 0;
    const auto f = vnr::pick(params, kGetParams);
    if (!get_kdf_params(ctx->kdf, f, kX942)) return 0;
    VNR_PARAM *p = f[dh_get::cekalg];
    return !p || VNR_PARAM_set_utf8_string(p, ctx->kdf_cekalg ? ctx->kdf_cekalg : "");
}

}  // namespace

const VNR_DISPATCH vnr_dh_keyexch_functions[] = {
    VNR_FN(KEYEXCH_NEWCTX, dh_newctx),
    VNR_FN(KEYEXCH_INIT, dh_init),
    VNR_FN(KEYEXCH_DERIVE, dh_derive),
    VNR_FN(KEYEXCH_SET_PEER, dh_set_peer),
    VNR_FN(KEYEXCH_FREECTX, dh_freectx),
    VNR_FN(KEYEXCH_DUPCTX, dh_dupctx),
    VNR_FN(KEYEXCH_SET_CTX_PARAMS, dh_set_ctx_params),
    VNR_FN(KEYEXCH_SETTABLE_CTX_PARAMS, vnr_prov::params_list<kSettable>),
    VNR_FN(KEYEXCH_GET_CTX_PARAMS, dh_get_ctx_params),
    VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, vnr_prov::params_list<kGettable>),
    {0, nullptr},
};

// The legacy key method of DSA (id 116): FIPS 186-4 parameter generation,
// key generation, signing and verification of a digest, and the numeric
// and text controls that configure them, for key contexts that no
// provider serves.  Each context carries a dsa_pkey_ctx.
//
// Constant time as DSA_sign is; everything else works on public values.

#include <cstring>

#include "dravik/evp.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/text_int.h"

namespace {

// The reason a peer-key control raises: DSA keys agree on nothing.
constexpr int kReasonPeerKey = 150;

// Digest NIDs of the object database.
constexpr int kNidSha1 = 64, kNidDsa = 116, kNidDsaSha = 66, kNidSha224 = 675, kNidSha256 = 672,
              kNidSha384 = 673, kNidSha512 = 674, kNidSha3_224 = 1096, kNidSha3_256 = 1097, kNidSha3_384 = 1098,
              kNidSha3_512 = 1099;

// The private record of one key context.
struct dsa_pkey_ctx {
    int nbits;          // size of p at parameter generation
    int qbits;          // size of q
    const EVP_MD *pmd;  // recorded by the parameter-generation digest control
    int gentmp[2];      // the context's key-generation info
    const EVP_MD *md;   // signature digest
};

dsa_pkey_ctx *dctx_of(const EVP_PKEY_CTX *ctx) { return static_cast<dsa_pkey_ctx *>(ctx->data); }

DSA *ctx_dsa(const EVP_PKEY_CTX *ctx) { return ctx->pkey ? static_cast<DSA *>(ctx->pkey->pkey) : nullptr; }

int pkey_dsa_init(EVP_PKEY_CTX *ctx) {
    auto *d = static_cast<dsa_pkey_ctx *>(VNR_zalloc(sizeof(dsa_pkey_ctx)));
    if (!d) return 0;
    d->nbits = 2048;
    d->qbits = 224;
    evp_pkey_ctx_attach_data(ctx, d, d->gentmp);
    return 1;
}

void pkey_dsa_cleanup(EVP_PKEY_CTX *ctx) {
    VNR_free(dctx_of(ctx));
    evp_pkey_ctx_detach_data(ctx);
}

int pkey_dsa_copy(EVP_PKEY_CTX *dst, const EVP_PKEY_CTX *src) {
    if (!pkey_dsa_init(dst)) return 0;
    const dsa_pkey_ctx *s = dctx_of(src);
    dsa_pkey_ctx *d = dctx_of(dst);
    d->nbits = s->nbits;
    d->qbits = s->qbits;
    d->pmd = s->pmd;
    d->md = s->md;
    return 1;
}

// With a signature digest set, the input must be a digest of its size; a
// length that does not fit is refused with a reason (the caller's misuse,
// not a verdict on a signature).
bool length_ok(const dsa_pkey_ctx *d, size_t tbslen) {
    return !d->md || tbslen == size_t(EVP_MD_get_size(d->md));
}

int pkey_dsa_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs, size_t tbslen) {
    if (!length_ok(dctx_of(ctx), tbslen)) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    unsigned int sltmp = 0;
    const int ret = DSA_sign(0, tbs, int(tbslen), sig, &sltmp, ctx_dsa(ctx));
    if (ret <= 0) return ret;
    *siglen = sltmp;
    return 1;
}

int pkey_dsa_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                    size_t tbslen) {
    if (!length_ok(dctx_of(ctx), tbslen)) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return DSA_verify(0, tbs, int(tbslen), sig, int(siglen), ctx_dsa(ctx));
}

bool signature_digest_allowed(int nid) {
    switch (nid) {
    case kNidSha1:
    case kNidDsa:
    case kNidDsaSha:
    case kNidSha224:
    case kNidSha256:
    case kNidSha384:
    case kNidSha512:
    case kNidSha3_224:
    case kNidSha3_256:
    case kNidSha3_384:
    case kNidSha3_512:
        return true;
    default:
        return false;
    }
}

int pkey_dsa_ctrl(EVP_PKEY_CTX *ctx, int type, int p1, void *p2) {
    dsa_pkey_ctx *d = dctx_of(ctx);
    switch (type) {
    case EVP_PKEY_CTRL_DSA_PARAMGEN_BITS:
        if (p1 < 256) return -2;
        d->nbits = p1;
        return 1;
    case EVP_PKEY_CTRL_DSA_PARAMGEN_Q_BITS:
        if (p1 != 0 && p1 != 160 && p1 != 224 && p1 != 256) return -2;
        d->qbits = p1;
        return 1;
    case EVP_PKEY_CTRL_DSA_PARAMGEN_MD: {
        const auto *md = static_cast<const EVP_MD *>(p2);
        const int nid = md ? EVP_MD_get_type(md) : 0;
        if (nid != kNidSha1 && nid != kNidSha224 && nid != kNidSha256)
            VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_INVALID_DIGEST_TYPE, 0);
        d->pmd = md;
        return 1;
    }
    case EVP_PKEY_CTRL_MD: {
        const auto *md = static_cast<const EVP_MD *>(p2);
        if (!md || !signature_digest_allowed(EVP_MD_get_type(md)))
            VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_INVALID_DIGEST_TYPE, 0);
        d->md = md;
        return 1;
    }
    case EVP_PKEY_CTRL_GET_MD:
        *static_cast<const EVP_MD **>(p2) = d->md;
        return 1;
    case EVP_PKEY_CTRL_DIGESTINIT:
    case EVP_PKEY_CTRL_PKCS7_SIGN:
    case EVP_PKEY_CTRL_CMS_SIGN:
        return 1;
    case EVP_PKEY_CTRL_PEER_KEY:
        VNR_RAISE(ERR_LIB_DSA, kReasonPeerKey);
        return -2;
    default:
        return -2;
    }
}

int pkey_dsa_ctrl_str(EVP_PKEY_CTX *ctx, const char *type, const char *value) {
    if (std::strcmp(type, "dsa_paramgen_bits") == 0)
        return EVP_PKEY_CTX_set_dsa_paramgen_pbits(ctx, vnr::text_to_int(value));
    if (std::strcmp(type, "dsa_paramgen_q_bits") == 0)
        return EVP_PKEY_CTX_set_dsa_paramgen_qbits(ctx, vnr::text_to_int(value));
    if (std::strcmp(type, "dsa_paramgen_md") == 0) {
        const EVP_MD *md = EVP_get_digestbyname(value);
        if (!md) VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_INVALID_DIGEST_TYPE, 0);
        return EVP_PKEY_CTX_set_dsa_paramgen_md(ctx, md);
    }
    return -2;
}

int pkey_dsa_paramgen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    const dsa_pkey_ctx *d = dctx_of(ctx);
    vnr::handle<BN_GENCB, BN_GENCB_free> pcb;
    if (ctx->pkey_gencb) {
        pcb.reset(BN_GENCB_new());
        if (!pcb) return 0;
        evp_pkey_set_cb_translate(pcb.get(), ctx);
    }
    vnr::handle<DSA, DSA_free> dsa(DSA_new());
    if (!dsa) return 0;
    // The signature digest, when one is set, is the generation digest (the
    // one recorded by the parameter-generation digest control is not used).
    if (d->md && !vnr_ffc_set_digest(&dsa->params, EVP_MD_get0_name(d->md), nullptr)) return 0;
    int res = 0;
    const int ret = vnr_ffc_params_fips186_4_generate(nullptr, &dsa->params, FFC_PARAM_TYPE_DSA, size_t(d->nbits),
                                                      size_t(d->qbits), &res, pcb.get());
    // A refused size pair (N not below L) or q size comes back as result
    // bits alone: the method gives it a reason.
    if (ret <= 0 && res != 0) VNR_RAISE(ERR_LIB_DSA, DSA_R_BAD_FFC_PARAMETERS);
    if (ret <= 0) return ret;
    if (!EVP_PKEY_assign(pkey, EVP_PKEY_DSA, dsa.get())) return 0;
    dsa.release();
    return ret;
}

int pkey_dsa_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    if (!ctx->pkey) VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_NO_PARAMETERS_SET, 0);
    vnr::handle<DSA, DSA_free> dsa(DSA_new());
    if (!dsa || !EVP_PKEY_assign(pkey, EVP_PKEY_DSA, dsa.get())) return 0;
    DSA *key = dsa.release();
    if (!EVP_PKEY_copy_parameters(pkey, ctx->pkey)) return 0;
    return DSA_generate_key(key);
}

constexpr EVP_PKEY_METHOD dsa_method() {
    EVP_PKEY_METHOD m{};
    m.pkey_id = EVP_PKEY_DSA;
    m.flags = EVP_PKEY_FLAG_AUTOARGLEN;
    m.init = pkey_dsa_init;
    m.copy = pkey_dsa_copy;
    m.cleanup = pkey_dsa_cleanup;
    m.paramgen = pkey_dsa_paramgen;
    m.keygen = pkey_dsa_keygen;
    m.sign = pkey_dsa_sign;
    m.verify = pkey_dsa_verify;
    m.ctrl = pkey_dsa_ctrl;
    m.ctrl_str = pkey_dsa_ctrl_str;
    return m;
}

constexpr EVP_PKEY_METHOD kDsaMethod = dsa_method();

}  // namespace

const EVP_PKEY_METHOD *vnr_dsa_pkey_method(void) { return &kDsaMethod; }

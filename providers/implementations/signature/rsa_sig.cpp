// RSA signatures of the default provider: the composable "RSA" algorithm
// (PKCS#1 v1.5, RFC 8017 8.2; EMSA-PSS, RFC 8017 9.1; ANSI X9.31; raw RSA
// on caller-formatted blocks), with the caller's digest, MGF1 digest and
// salt length; its message and digest modes; and the preset algorithms that
// fix PKCS#1 v1.5 and one digest (RSA-SHA2-256 and the others), which hash
// the message themselves after a message init and take the signature to
// check as the "signature" parameter.
//
// The paddings themselves are the RSA core's; this file picks which one to
// run, with which digest and salt length, and guards the call order: a
// one-shot call after an update, or an update or final after a final, is
// refused until the next init.

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "internal/der_writer.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/text_int.h"
#include "prov/der_algid.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/securitycheck.h"
#include "tables/signature.h"
#include "sig_fixed_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMdNameSize = 50;      // digest names up to 49 bytes
constexpr size_t kPropQuerySize = 256;  // property queries up to 255 bytes
constexpr size_t kAlgIdSize = 128;
constexpr int kNidMdc2 = 95;
constexpr int kNoMinSaltlen = -1;

struct RSA_SIGNATURE_CTX {
    VNR_LIB_CTX *libctx;
    char *propq;
    RSA *rsa;
    int operation;

    // Call-order and mode flags.
    unsigned int flag_sigalg : 1;         // a preset algorithm: no digest-sign/verify
    unsigned int flag_allow_md : 1;       // the digest may still change
    unsigned int mgf1_md_set : 1;         // the MGF1 digest was chosen on its own
    unsigned int flag_allow_update : 1;
    unsigned int flag_allow_final : 1;
    unsigned int flag_allow_oneshot : 1;

    EVP_MD *md;
    EVP_MD_CTX *mdctx;
    int mdnid;
    char mdname[kMdNameSize];

    int pad_mode;
    EVP_MD *mgf1_md;
    int mgf1_mdnid;
    char mgf1_mdname[kMdNameSize];
    int saltlen;
    int min_saltlen;

    unsigned char *sig;  // what verify-message checks
    size_t siglen;

    unsigned char *tbuf;  // RSA-size work buffer
};

// The padding-mode names, in the order of the parameter's name table.
struct PadName {
    int mode;
    const char *name;
};
constexpr PadName kPadNames[] = {
    {RSA_PKCS1_PADDING, "pkcs1"},
    {RSA_NO_PADDING, "none"},
    {RSA_X931_PADDING, "x931"},
    {RSA_PKCS1_PSS_PADDING, "pss"},
};

const char *pad_mode_name(int mode) {
    for (const PadName &p : kPadNames)
        if (p.mode == mode) return p.name;
    return nullptr;
}

bool is_pss_key(const RSA *rsa) { return RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK) == RSA_FLAG_TYPE_RSASSAPSS; }

bool is_verify_op(int op) { return op == VNR_KEY_OP_VERIFY || op == VNR_KEY_OP_VERIFYMSG; }

size_t md_size(const RSA_SIGNATURE_CTX *ctx) {
    if (!ctx->md) return 0;
    int s = EVP_MD_get_size(ctx->md);
    return s > 0 ? static_cast<size_t>(s) : 0;
}

// The RSA-size work buffer, allocated on first need.
bool setup_tbuf(RSA_SIGNATURE_CTX *ctx) {
    if (ctx->tbuf) return true;
    ctx->tbuf = static_cast<unsigned char *>(VNR_alloc(RSA_size(ctx->rsa)));
    return ctx->tbuf != nullptr;
}

void clean_tbuf(RSA_SIGNATURE_CTX *ctx) {
    if (ctx->tbuf) VELNOR_wipe(ctx->tbuf, RSA_size(ctx->rsa));
}

void free_tbuf(RSA_SIGNATURE_CTX *ctx) {
    if (ctx->tbuf) VNR_clear_free(ctx->tbuf, RSA_size(ctx->rsa));
    ctx->tbuf = nullptr;
}

// The largest PSS salt for the key and digest (RFC 8017 9.1.1 step 3: emLen
// >= hLen + sLen + 2, emLen one byte shorter when the modulus bit count is
// 1 modulo 8).
int pss_max_saltlen(const RSA *rsa, int mdsize, int extra) {
    int max = RSA_size(rsa) - mdsize - extra;
    if ((RSA_bits(rsa) & 0x7) == 1) max--;
    return max;
}

// ---- the padding check and the digest set-up --------------------------------------

int rsa_check_padding(const RSA_SIGNATURE_CTX *ctx, const char *mdname, const char *mgf1_mdname, int mdnid) {
    switch (ctx->pad_mode) {
    case RSA_NO_PADDING:
        if (mdname || mdnid != 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, 0);
        break;
    case RSA_X931_PADDING:
        if (RSA_X931_hash_id(mdnid) == -1) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_X931_DIGEST, 0);
        break;
    case RSA_PKCS1_PSS_PADDING:
        if (ctx->min_saltlen != kNoMinSaltlen) {
            if ((mdname && !EVP_MD_is_a(ctx->md, mdname)) ||
                (mgf1_mdname && !EVP_MD_is_a(ctx->mgf1_md, mgf1_mdname)))
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, 0);
        }
        break;
    default:
        break;
    }
    return 1;
}

// Fetches a digest and runs the checks both digests share; the record, or
// NULL with the error raised.
EVP_MD *fetch_checked(RSA_SIGNATURE_CTX *ctx, const char *mdname, const char *mdprops, int *nid_out) {
    if (!mdprops) mdprops = ctx->propq;
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, mdname, mdprops);
    if (!md) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched", mdname);
        return nullptr;
    }
    int nid = vnr_digest_rsa_sign_get_md_nid(md);
    if (nid <= 0) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", mdname);
        EVP_MD_free(md);
        return nullptr;
    }
    *nid_out = nid;
    return md;
}

int rsa_setup_md(RSA_SIGNATURE_CTX *ctx, const char *mdname, const char *mdprops) {
    if (!mdname) return 1;
    int nid = 0;
    EVP_MD *md = fetch_checked(ctx, mdname, mdprops, &nid);
    if (!md) return 0;
    if (EVP_MD_xof(md)) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
        EVP_MD_free(md);
        return 0;
    }
    if (!rsa_check_padding(ctx, mdname, nullptr, nid)) {
        EVP_MD_free(md);
        return 0;
    }
    if (std::strlen(mdname) >= kMdNameSize) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", mdname);
        EVP_MD_free(md);
        return 0;
    }
    // A preset or a running digest mode: the digest stays as it is.
    if (!ctx->flag_allow_md) return vnr_sig_keep_fixed_digest(md, mdname, ctx->mdname);
    if (!ctx->mgf1_md_set) {
        if (!EVP_MD_up_ref(md)) {
            EVP_MD_free(md);
            return 0;
        }
        EVP_MD_free(ctx->mgf1_md);
        ctx->mgf1_md = md;
        ctx->mgf1_mdnid = nid;
        VELNOR_copy_string(ctx->mgf1_mdname, mdname, sizeof ctx->mgf1_mdname);
    }
    EVP_MD_CTX_free(ctx->mdctx);
    ctx->mdctx = nullptr;
    EVP_MD_free(ctx->md);
    ctx->md = md;
    ctx->mdnid = nid;
    VELNOR_copy_string(ctx->mdname, mdname, sizeof ctx->mdname);
    return 1;
}

int rsa_setup_mgf1_md(RSA_SIGNATURE_CTX *ctx, const char *mdname, const char *mdprops) {
    int nid = 0;
    EVP_MD *md = fetch_checked(ctx, mdname, mdprops, &nid);
    if (!md) return 0;
    if (!rsa_check_padding(ctx, nullptr, mdname, nid)) {
        EVP_MD_free(md);
        return 0;
    }
    if (VELNOR_copy_string(ctx->mgf1_mdname, mdname, sizeof ctx->mgf1_mdname) >= sizeof ctx->mgf1_mdname) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", mdname);
        EVP_MD_free(md);
        return 0;
    }
    EVP_MD_free(ctx->mgf1_md);
    ctx->mgf1_md = md;
    ctx->mgf1_mdnid = nid;
    ctx->mgf1_md_set = 1;
    return 1;
}

// The salt length of an RSA-PSS key's restrictions must fit the key and
// digest; it becomes the least salt length the context accepts.
int rsa_check_parameters(RSA_SIGNATURE_CTX *ctx, int min_saltlen) {
    if (ctx->pad_mode == RSA_PKCS1_PSS_PADDING) {
        int max = pss_max_saltlen(ctx->rsa, EVP_MD_get_size(ctx->md), 0);
        if (min_saltlen < 0 || min_saltlen > max) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, 0);
        ctx->min_saltlen = min_saltlen;
    }
    return 1;
}

// ---- contexts -------------------------------------------------------------------------

void *rsa_newctx(void *provctx, const char *propq) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(VNR_zalloc(sizeof(RSA_SIGNATURE_CTX)));
    if (!ctx) return nullptr;
    if (propq && !(ctx->propq = VNR_strdup(propq))) {
        VNR_free(ctx);
        return nullptr;
    }
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    ctx->flag_allow_md = 1;
    ctx->saltlen = RSA_PSS_SALTLEN_AUTO_DIGEST_MAX;
    ctx->min_saltlen = kNoMinSaltlen;
    return ctx;
}

void rsa_freectx(void *vctx) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx) return;
    EVP_MD_CTX_free(ctx->mdctx);
    EVP_MD_free(ctx->md);
    EVP_MD_free(ctx->mgf1_md);
    VNR_free(ctx->sig);
    VNR_free(ctx->propq);
    free_tbuf(ctx);
    RSA_free(ctx->rsa);
    VNR_clear_free(ctx, sizeof *ctx);
}

void *rsa_dupctx(void *vctx) {
    auto *src = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    auto *dst = static_cast<RSA_SIGNATURE_CTX *>(VNR_alloc(sizeof(RSA_SIGNATURE_CTX)));
    if (!dst) return nullptr;
    *dst = *src;
    // Nothing of the source's is owned by the copy until taken below.
    dst->rsa = nullptr;
    dst->md = dst->mgf1_md = nullptr;
    dst->mdctx = nullptr;
    dst->propq = nullptr;
    dst->sig = nullptr;
    dst->siglen = 0;
    dst->tbuf = nullptr;
    bool ok = true;
    if (src->rsa) ok = RSA_up_ref(src->rsa) && (dst->rsa = src->rsa);
    if (ok && src->md) ok = EVP_MD_up_ref(src->md) && (dst->md = src->md);
    if (ok && src->mgf1_md) ok = EVP_MD_up_ref(src->mgf1_md) && (dst->mgf1_md = src->mgf1_md);
    if (ok && src->mdctx)
        ok = (dst->mdctx = EVP_MD_CTX_new()) != nullptr && EVP_MD_CTX_copy_ex(dst->mdctx, src->mdctx);
    if (ok && src->propq) ok = (dst->propq = VNR_strdup(src->propq)) != nullptr;
    if (ok && src->sig) {
        ok = (dst->sig = static_cast<unsigned char *>(CRYPTO_dup_bytes(src->sig, src->siglen, VNR_ERR_FILE,
                                                                         __LINE__))) != nullptr;
        if (ok) dst->siglen = src->siglen;
    }
    if (!ok) {
        rsa_freectx(dst);
        return nullptr;
    }
    return dst;
}

int rsa_set_ctx_params(void *vctx, const VNR_PARAM params[]);
int rsa_sigalg_set_ctx_params(void *vctx, const VNR_PARAM params[]);

using param_setter = int (*)(void *, const VNR_PARAM[]);

int rsa_signverify_init(RSA_SIGNATURE_CTX *ctx, void *vrsa, param_setter set_params, const VNR_PARAM params[],
                        int operation) {
    if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
    if (vrsa) {
        auto *rsa = static_cast<RSA *>(vrsa);
        if (!RSA_up_ref(rsa)) return 0;
        free_tbuf(ctx);
        RSA_free(ctx->rsa);
        ctx->rsa = rsa;
    } else if (!ctx->rsa) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    }
    int protect = 0;
    if (!vnr_rsa_key_op_get_protect(ctx->rsa, operation, &protect)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "operation: %d", operation);
        return 0;
    }
    ctx->operation = operation;
    ctx->flag_allow_update = 1;
    ctx->flag_allow_final = 1;
    ctx->flag_allow_oneshot = 1;
    ctx->saltlen = RSA_PSS_SALTLEN_AUTO_DIGEST_MAX;
    ctx->min_saltlen = kNoMinSaltlen;

    switch (RSA_test_flags(ctx->rsa, RSA_FLAG_TYPE_MASK)) {
    case RSA_FLAG_TYPE_RSA:
        ctx->pad_mode = RSA_PKCS1_PADDING;
        break;
    case RSA_FLAG_TYPE_RSASSAPSS: {
        ctx->pad_mode = RSA_PKCS1_PSS_PADDING;
        const RSA_PSS_SETTINGS *pss = vnr_rsa_get0_pss_settings(ctx->rsa);
        if (!vnr_rsa_pss_settings_is_unrestricted(pss)) {
            const char *mdname = vnr_rsa_oaeppss_nid2name(vnr_rsa_pss_settings_hashalg(pss));
            const char *mgf1name = vnr_rsa_oaeppss_nid2name(vnr_rsa_pss_settings_maskgenhashalg(pss));
            int min_saltlen = vnr_rsa_pss_settings_saltlen(pss);
            if (!mdname) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "PSS restrictions lack hash algorithm");
                return 0;
            }
            if (!mgf1name) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "PSS restrictions lack MGF1 hash algorithm");
                return 0;
            }
            if (std::strlen(mdname) >= kMdNameSize) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "hash algorithm name too long");
                return 0;
            }
            if (std::strlen(mgf1name) >= kMdNameSize) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "MGF1 hash algorithm name too long");
                return 0;
            }
            ctx->saltlen = min_saltlen;
            if (!rsa_setup_mgf1_md(ctx, mgf1name, ctx->propq) || !rsa_setup_md(ctx, mdname, ctx->propq) ||
                !rsa_check_parameters(ctx, min_saltlen))
                return 0;
        }
        break;
    }
    default:
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, 0);
    }
    return set_params(ctx, params);
}

template <int Op>
int rsa_init(void *vctx, void *vrsa, const VNR_PARAM params[]) {
    return rsa_signverify_init(static_cast<RSA_SIGNATURE_CTX *>(vctx), vrsa, rsa_set_ctx_params, params, Op);
}

// ---- direct operations ----------------------------------------------------------------

int rsa_sign_directly(RSA_SIGNATURE_CTX *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                      const unsigned char *tbs, size_t tbslen) {
    const size_t rsasize = static_cast<size_t>(RSA_size(ctx->rsa));
    const size_t mdsize = md_size(ctx);
    if (!sig) {
        *siglen = rsasize;
        return 1;
    }
    if (sigsize < rsasize) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE, "is %zu, should be at least %zu", sigsize,
                       rsasize);
        return 0;
    }
    int ret = 0;
    if (mdsize != 0) {
        if (tbslen != mdsize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
        unsigned int sltmp = 0;
        if (ctx->mdnid == kNidMdc2) {
            if (ctx->pad_mode != RSA_PKCS1_PADDING) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, "only PKCS#1 padding supported with MDC2");
                return 0;
            }
            ret = RSA_sign_ASN1_OCTET_STRING(0, tbs, static_cast<unsigned int>(tbslen), sig, &sltmp, ctx->rsa);
            if (ret > 0) ret = static_cast<int>(sltmp);
        } else {
            switch (ctx->pad_mode) {
            case RSA_X931_PADDING:
                if (rsasize < tbslen + 1) {
                    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL, "RSA key size = %d, expected minimum = %d",
                                   RSA_size(ctx->rsa), static_cast<int>(tbslen + 1));
                    return 0;
                }
                if (!setup_tbuf(ctx)) return 0;
                std::memcpy(ctx->tbuf, tbs, tbslen);
                ctx->tbuf[tbslen] = static_cast<unsigned char>(RSA_X931_hash_id(ctx->mdnid));
                ret = RSA_private_encrypt(static_cast<int>(tbslen + 1), ctx->tbuf, sig, ctx->rsa, RSA_X931_PADDING);
                clean_tbuf(ctx);
                break;
            case RSA_PKCS1_PADDING:
                ret = RSA_sign(ctx->mdnid, tbs, static_cast<unsigned int>(tbslen), sig, &sltmp, ctx->rsa);
                if (ret > 0) ret = static_cast<int>(sltmp);
                break;
            case RSA_PKCS1_PSS_PADDING: {
                if (ctx->min_saltlen != kNoMinSaltlen) {
                    if (ctx->saltlen == RSA_PSS_SALTLEN_DIGEST && static_cast<int>(mdsize) < ctx->min_saltlen) {
                        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                       "minimum salt length set to %d, but the digest only gives %d",
                                       ctx->min_saltlen, static_cast<int>(mdsize));
                        return 0;
                    }
                    if (ctx->saltlen >= 0 && ctx->saltlen < ctx->min_saltlen) {
                        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                       "minimum salt length set to %d, but theactual salt length is only set to %d",
                                       ctx->min_saltlen, ctx->saltlen);
                        return 0;
                    }
                }
                if (!setup_tbuf(ctx)) return 0;
                int saltlen = ctx->saltlen;
                if (!vnr_rsa_padding_add_PKCS1_PSS_mgf1(ctx->rsa, ctx->tbuf, tbs, ctx->md, ctx->mgf1_md, &saltlen)) {
                    clean_tbuf(ctx);
                    VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
                }
                ret = RSA_private_encrypt(static_cast<int>(rsasize), ctx->tbuf, sig, ctx->rsa, RSA_NO_PADDING);
                clean_tbuf(ctx);
                break;
            }
            default:
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                               "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
                return 0;
            }
        }
    } else {
        ret = RSA_private_encrypt(static_cast<int>(tbslen), tbs, sig, ctx->rsa, ctx->pad_mode);
    }
    if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
    *siglen = static_cast<size_t>(ret);
    return 1;
}

// Recovery of the signed data.  Everything is opened into the work buffer
// first and copied out only when the caller's buffer holds it.
int rsa_recover(RSA_SIGNATURE_CTX *ctx, unsigned char *rout, size_t *routlen, size_t routsize,
                const unsigned char *sig, size_t siglen) {
    if (!rout) {
        *routlen = static_cast<size_t>(RSA_size(ctx->rsa));
        return 1;
    }
    if (!setup_tbuf(ctx)) return 0;
    size_t outlen = 0;
    if (ctx->md) {
        switch (ctx->pad_mode) {
        case RSA_X931_PADDING: {
            int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->tbuf, ctx->rsa, RSA_X931_PADDING);
            if (ret < 1) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            --ret;
            if (ctx->tbuf[ret] != RSA_X931_hash_id(ctx->mdnid))
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ALGORITHM_MISMATCH, 0);
            if (static_cast<size_t>(ret) != md_size(ctx)) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, "Should be %d, but got %d",
                               static_cast<int>(md_size(ctx)), ret);
                return 0;
            }
            outlen = static_cast<size_t>(ret);
            break;
        }
        case RSA_PKCS1_PADDING:
            if (vnr_rsa_verify(ctx->mdnid, nullptr, 0, ctx->tbuf, &outlen, sig, siglen, ctx->rsa) <= 0)
                VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            break;
        default:
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, "Only X.931 or PKCS#1 v1.5 padding allowed");
            return 0;
        }
    } else {
        int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->tbuf, ctx->rsa, ctx->pad_mode);
        if (ret < 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
        outlen = static_cast<size_t>(ret);
    }
    if (rout != ctx->tbuf) {
        if (routsize < outlen) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "buffer size is %d, should be %d",
                           static_cast<int>(routsize), static_cast<int>(outlen));
            return 0;
        }
        std::memcpy(rout, ctx->tbuf, outlen);
    }
    *routlen = outlen;
    return 1;
}

int rsa_verify_recover(void *vctx, unsigned char *rout, size_t *routlen, size_t routsize, const unsigned char *sig,
                       size_t siglen) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->rsa) return 0;
    return rsa_recover(ctx, rout, routlen, routsize, sig, siglen);
}

int rsa_verify_directly(RSA_SIGNATURE_CTX *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                        size_t tbslen) {
    if (!setup_tbuf(ctx)) return 0;
    size_t rslen = 0;
    if (ctx->md) {
        switch (ctx->pad_mode) {
        case RSA_PKCS1_PADDING:
            if (!RSA_verify(ctx->mdnid, tbs, static_cast<unsigned int>(tbslen), sig, static_cast<unsigned int>(siglen),
                            ctx->rsa))
                VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            return 1;
        case RSA_X931_PADDING:
            if (!rsa_recover(ctx, ctx->tbuf, &rslen, 0, sig, siglen)) return 0;
            break;
        case RSA_PKCS1_PSS_PADDING: {
            const size_t mdsize = md_size(ctx);
            if (tbslen != mdsize) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, "Should be %d, but got %d",
                               static_cast<int>(mdsize), static_cast<int>(tbslen));
                return 0;
            }
            int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->tbuf, ctx->rsa, RSA_NO_PADDING);
            if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            int saltlen = ctx->saltlen;
            ret = vnr_rsa_verify_PKCS1_PSS_mgf1(ctx->rsa, tbs, ctx->md, ctx->mgf1_md, ctx->tbuf, &saltlen);
            if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            return 1;
        }
        default:
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                           "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
            return 0;
        }
    } else {
        // Raw RSA opens to the modulus length: data of another length (none
        // at all included) is no input to compare, not a verdict.
        if (ctx->pad_mode == RSA_NO_PADDING && tbslen != static_cast<size_t>(RSA_size(ctx->rsa))) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, "is %zu, should be %d", tbslen,
                           RSA_size(ctx->rsa));
            return 0;
        }
        int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->tbuf, ctx->rsa, ctx->pad_mode);
        if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
        rslen = static_cast<size_t>(ret);
    }
    return rslen == tbslen && (tbslen == 0 || std::memcmp(tbs, ctx->tbuf, rslen) == 0) ? 1 : 0;
}

// ---- message modes ----------------------------------------------------------------------

int rsa_signverify_message_update(void *vctx, const unsigned char *data, size_t datalen) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx || !ctx->mdctx) return 0;
    if (!ctx->flag_allow_update) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
    ctx->flag_allow_oneshot = 0;
    return EVP_DigestUpdate(ctx->mdctx, data, datalen);
}

void clear_message_flags(RSA_SIGNATURE_CTX *ctx) {
    ctx->flag_allow_update = 0;
    ctx->flag_allow_final = 0;
    ctx->flag_allow_oneshot = 0;
}

int rsa_sign_message_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->mdctx) return 0;
    if (!ctx->flag_allow_final) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER, 0);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (sig) {
        if (!EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen)) return 0;
        clear_message_flags(ctx);
    }
    return rsa_sign_directly(ctx, sig, siglen, sigsize, digest, dlen);
}

int rsa_verify_message_final(void *vctx) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->mdctx) return 0;
    if (!ctx->flag_allow_final) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER, 0);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (!EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen)) return 0;
    clear_message_flags(ctx);
    return rsa_verify_directly(ctx, ctx->sig, ctx->siglen, digest, dlen);
}

// Replaces the signature verify-message checks.
int store_signature(RSA_SIGNATURE_CTX *ctx, const unsigned char *sig, size_t siglen) {
    auto *copy = static_cast<unsigned char *>(CRYPTO_dup_bytes(sig, siglen, VNR_ERR_FILE, __LINE__));
    if (!copy && siglen != 0) return 0;
    VNR_free(ctx->sig);
    ctx->sig = copy;
    ctx->siglen = copy ? siglen : 0;
    return 1;
}

int rsa_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs,
             size_t tbslen) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
    if (!ctx->flag_allow_oneshot) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ONESHOT_CALL_OUT_OF_ORDER, 0);
    if (ctx->operation != VNR_KEY_OP_SIGNMSG) return rsa_sign_directly(ctx, sig, siglen, sigsize, tbs, tbslen);
    if (!sig) return rsa_sign_message_final(ctx, nullptr, siglen, sigsize);
    return rsa_signverify_message_update(ctx, tbs, tbslen) && rsa_sign_message_final(ctx, sig, siglen, sigsize);
}

int rsa_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
    if (!ctx->flag_allow_oneshot) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ONESHOT_CALL_OUT_OF_ORDER, 0);
    if (ctx->operation != VNR_KEY_OP_VERIFYMSG) return rsa_verify_directly(ctx, sig, siglen, tbs, tbslen);
    return store_signature(ctx, sig, siglen) && rsa_signverify_message_update(ctx, tbs, tbslen) &&
           rsa_verify_message_final(ctx);
}

// Creates the digest context when missing and starts it.
int start_digest(RSA_SIGNATURE_CTX *ctx, const VNR_PARAM params[]) {
    if (!ctx->mdctx && !(ctx->mdctx = EVP_MD_CTX_new())) return 0;
    if (!EVP_DigestInit_ex2(ctx->mdctx, ctx->md, params)) {
        EVP_MD_CTX_free(ctx->mdctx);
        ctx->mdctx = nullptr;
        return 0;
    }
    return 1;
}

int rsa_digest_signverify_init(void *vctx, const char *mdname, void *vrsa, const VNR_PARAM params[], int operation) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!rsa_signverify_init(ctx, vrsa, rsa_set_ctx_params, params, operation)) return 0;
    if (mdname && (mdname[0] == '\0' || VELNOR_compare_nocase(ctx->mdname, mdname) != 0) &&
        !rsa_setup_md(ctx, mdname, ctx->propq))
        return 0;
    ctx->flag_allow_md = 0;
    return start_digest(ctx, params);
}

template <int Op>
int rsa_digest_init(void *vctx, const char *mdname, void *vrsa, const VNR_PARAM params[]) {
    return rsa_digest_signverify_init(vctx, mdname, vrsa, params, Op);
}

int rsa_digest_update(void *vctx, const unsigned char *data, size_t datalen) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx || ctx->flag_sigalg || !ctx->mdctx) return 0;
    return rsa_signverify_message_update(ctx, data, datalen);
}

int rsa_digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx || ctx->flag_sigalg) return 0;
    int ok = rsa_sign_message_final(ctx, sig, siglen, sigsize);
    ctx->flag_allow_md = 1;
    return ok;
}

int rsa_digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx || ctx->flag_sigalg) return 0;
    int ok = store_signature(ctx, sig, siglen) && rsa_verify_message_final(ctx);
    ctx->flag_allow_md = 1;
    return ok;
}

// ---- parameters -------------------------------------------------------------------------

// The salt length "algorithm-id" encodes for a special value.
int rsa_pss_compute_saltlen(const RSA_SIGNATURE_CTX *ctx) {
    int saltlen = ctx->saltlen;
    const int mdsize = ctx->md ? EVP_MD_get_size(ctx->md) : 0;
    if (saltlen == RSA_PSS_SALTLEN_DIGEST) {
        saltlen = mdsize;
        if (saltlen <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, -1);
    } else if (saltlen == RSA_PSS_SALTLEN_AUTO || saltlen == RSA_PSS_SALTLEN_MAX ||
               saltlen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) {
        if (mdsize <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, -1);
        const int rsasize = RSA_size(ctx->rsa);
        if (rsasize < 3 || rsasize - 2 < mdsize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, -1);
        saltlen = pss_max_saltlen(ctx->rsa, mdsize, 2);
        if (ctx->saltlen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX && mdsize < saltlen) saltlen = mdsize;
    }
    if (saltlen < 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, -1);
    if (saltlen < ctx->min_saltlen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL, "minimum salt length: %d, actual salt length: %d",
                       ctx->min_saltlen, saltlen);
        return -1;
    }
    return saltlen;
}

int rsa_generate_signature_aid(RSA_SIGNATURE_CTX *ctx, unsigned char *buf, size_t *len) {
    switch (ctx->pad_mode) {
    case RSA_PKCS1_PADDING: {
        const int mdnid = ctx->mdnid;
        int r = vnr_der_algid_to_buf(buf, kAlgIdSize, len,
                                     [mdnid](PACKET_WRITER *w) { return vnr_DER_w_sigalg_RSA(w, -1, mdnid); });
        if (r == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
        if (r < 0) {
            VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - md NID: %d", mdnid);
            return 0;
        }
        return 1;
    }
    case RSA_PKCS1_PSS_PADDING: {
        if (!ctx->rsa) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
        const int saltlen = rsa_pss_compute_saltlen(ctx);
        if (saltlen < 0) return 0;
        RSA_PSS_SETTINGS pss;
        if (!vnr_rsa_pss_settings_set_defaults(&pss) || !vnr_rsa_pss_settings_set_hashalg(&pss, ctx->mdnid) ||
            !vnr_rsa_pss_settings_set_maskgenhashalg(&pss, ctx->mgf1_mdnid) ||
            !vnr_rsa_pss_settings_set_saltlen(&pss, saltlen))
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
        if (vnr_der_algid_to_buf(buf, kAlgIdSize, len, [&pss](PACKET_WRITER *w) {
                return vnr_DER_w_keyalg_RSA_type(w, -1, RSA_FLAG_TYPE_RSASSAPSS, &pss);
            }) != 1)
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
        return 1;
    }
    default:
        VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - pad mode: %d", ctx->pad_mode);
        return 0;
    }
}

int rsa_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx) return 0;
    VNR_PARAM *p;
    if ((p = VNR_PARAM_find(params, "algorithm-id"))) {
        unsigned char aid[kAlgIdSize];
        size_t aid_len = 0;
        if (!rsa_generate_signature_aid(ctx, aid, &aid_len) || !VNR_PARAM_set_octet_string(p, aid, aid_len)) return 0;
    }
    if ((p = VNR_PARAM_find(params, "pad-mode"))) {
        switch (p->data_type) {
        case VNR_PARAM_INTEGER:
            if (!VNR_PARAM_set_int(p, ctx->pad_mode)) return 0;
            break;
        case VNR_PARAM_UTF8_STRING: {
            const char *name = pad_mode_name(ctx->pad_mode);
            if (!name)
                VNR_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
            else if (!VNR_PARAM_set_utf8_string(p, name))
                return 0;
            break;
        }
        default:
            return 0;
        }
    }
    if ((p = VNR_PARAM_find(params, "digest")) && !VNR_PARAM_set_utf8_string(p, ctx->mdname)) return 0;
    if ((p = VNR_PARAM_find(params, "mgf1-digest")) && !VNR_PARAM_set_utf8_string(p, ctx->mgf1_mdname)) return 0;
    if ((p = VNR_PARAM_find(params, "saltlen"))) {
        if (p->data_type == VNR_PARAM_INTEGER) {
            if (!VNR_PARAM_set_int(p, ctx->saltlen)) return 0;
        } else if (p->data_type == VNR_PARAM_UTF8_STRING) {
            char text[16];
            const char *value = text;
            switch (ctx->saltlen) {
            case RSA_PSS_SALTLEN_AUTO_DIGEST_MAX:
                value = "auto-digestmax";
                break;
            case RSA_PSS_SALTLEN_MAX:
                value = "max";
                break;
            case RSA_PSS_SALTLEN_AUTO:
                value = "auto";
                break;
            case RSA_PSS_SALTLEN_DIGEST:
                value = "digest";
                break;
            default:
                std::snprintf(text, sizeof text, "%d", ctx->saltlen);
                break;
            }
            if (!VNR_PARAM_set_utf8_string(p, value)) return 0;
        }
    }
    return 1;
}

constexpr VNR_PARAM kGettable[] = {
    {"algorithm-id", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"pad-mode", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"saltlen", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VNR_PARAM *rsa_gettable_ctx_params(void *, void *) { return kGettable; }

// The settable list; while the digest is fixed, without "digest" and
// "properties" (the last rows drop off by starting further on).
constexpr VNR_PARAM kSettable[] = {
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pad-mode", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"saltlen", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VNR_PARAM *rsa_settable_ctx_params(void *vctx, void *) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    return ctx && !ctx->flag_allow_md ? kSettable + 2 : kSettable;
}

// Reads a text parameter into a buffer of size bytes (the text and its NUL).
int read_text(const VNR_PARAM *p, char *buf, size_t size) {
    char *out = buf;
    return VNR_PARAM_get_utf8_string(p, &out, size);
}

int rsa_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx) return 0;
    if (!params || !params->key) return 1;

    int pad_mode = ctx->pad_mode;
    int saltlen = ctx->saltlen;
    char mdname[kMdNameSize] = "";
    char mdprops[kPropQuerySize] = "";
    char mgf1name[kMdNameSize] = "";
    char mgf1props[kPropQuerySize] = "";
    bool have_md = false, have_mdprops = false, have_mgf1 = false, have_mgf1props = false;
    const VNR_PARAM *p;

    if ((p = VNR_PARAM_find_const(params, "digest"))) {
        if (!read_text(p, mdname, sizeof mdname)) return 0;
        have_md = true;
        if ((p = VNR_PARAM_find_const(params, "properties"))) {
            if (!read_text(p, mdprops, sizeof mdprops)) return 0;
            have_mdprops = true;
        }
    }

    if ((p = VNR_PARAM_find_const(params, "pad-mode"))) {
        switch (p->data_type) {
        case VNR_PARAM_INTEGER:
            if (!VNR_PARAM_get_int(p, &pad_mode)) return 0;
            break;
        case VNR_PARAM_UTF8_STRING: {
            if (!p->data) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
            // A name outside the table is refused here: taken as "leave
            // the mode", a misspelt padding would sign with the old one.
            const char *name = static_cast<const char *>(p->data);
            const PadName *found = nullptr;
            for (const PadName &n : kPadNames)
                if (std::strcmp(name, n.name) == 0) {
                    found = &n;
                    break;
                }
            if (!found) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, "unknown padding mode %s",
                               name);
                return 0;
            }
            pad_mode = found->mode;
            break;
        }
        default:
            return 0;
        }
        const bool pss_key = is_pss_key(ctx->rsa);
        switch (pad_mode) {
        case RSA_PKCS1_PADDING:
            if (pss_key) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
                               "PKCS#1 padding not allowed with RSA-PSS");
                return 0;
            }
            break;
        case RSA_NO_PADDING:
            if (pss_key) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
                               "No padding not allowed with RSA-PSS");
                return 0;
            }
            break;
        case RSA_X931_PADDING:
            if (pss_key) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
                               "X.931 padding not allowed with RSA-PSS");
                return 0;
            }
            break;
        case RSA_PKCS1_OAEP_PADDING:
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
                           "OAEP padding not allowed for signing / verifying");
            return 0;
        case RSA_PKCS1_PSS_PADDING:
            if (ctx->operation != VNR_KEY_OP_SIGN && ctx->operation != VNR_KEY_OP_VERIFY &&
                ctx->operation != VNR_KEY_OP_SIGNMSG && ctx->operation != VNR_KEY_OP_VERIFYMSG) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
                               "PSS padding only allowed for sign and verify operations");
                return 0;
            }
            break;
        default:
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, 0);
        }
    }

    if ((p = VNR_PARAM_find_const(params, "saltlen"))) {
        if (pad_mode != RSA_PKCS1_PSS_PADDING) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NOT_SUPPORTED,
                           "PSS saltlen can only be specified if PSS padding has been specified first");
            return 0;
        }
        switch (p->data_type) {
        case VNR_PARAM_INTEGER:
            if (!VNR_PARAM_get_int(p, &saltlen)) return 0;
            break;
        case VNR_PARAM_UTF8_STRING: {
            const char *text = static_cast<const char *>(p->data);
            if (!text) return 0;
            if (std::strcmp(text, "digest") == 0)
                saltlen = RSA_PSS_SALTLEN_DIGEST;
            else if (std::strcmp(text, "max") == 0)
                saltlen = RSA_PSS_SALTLEN_MAX;
            else if (std::strcmp(text, "auto") == 0)
                saltlen = RSA_PSS_SALTLEN_AUTO;
            else if (std::strcmp(text, "auto-digestmax") == 0)
                saltlen = RSA_PSS_SALTLEN_AUTO_DIGEST_MAX;
            else if (!vnr::text_to_int_whole(text, INT_MIN, INT_MAX, &saltlen)) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, "salt length %s", text);
                return 0;
            }
            break;
        }
        default:
            return 0;
        }
        if (saltlen < RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, 0);
        if (ctx->min_saltlen != kNoMinSaltlen) {
            if ((saltlen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX || saltlen == RSA_PSS_SALTLEN_AUTO) &&
                !is_verify_op(ctx->operation)) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, "Cannot use autodetected salt length");
                return 0;
            }
            const int mdsize = ctx->md ? EVP_MD_get_size(ctx->md) : 0;
            if (saltlen == RSA_PSS_SALTLEN_DIGEST && mdsize < ctx->min_saltlen) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                               "Should be more than %d, but would be set to match digest size (%d)",
                               ctx->min_saltlen, mdsize);
                return 0;
            }
            if (saltlen >= 0 && saltlen < ctx->min_saltlen) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                               "Should be more than %d, but would be set to %d", ctx->min_saltlen, saltlen);
                return 0;
            }
        }
    }

    if ((p = VNR_PARAM_find_const(params, "mgf1-digest"))) {
        if (!read_text(p, mgf1name, sizeof mgf1name)) return 0;
        have_mgf1 = true;
        if ((p = VNR_PARAM_find_const(params, "mgf1-properties"))) {
            if (!read_text(p, mgf1props, sizeof mgf1props)) return 0;
            have_mgf1props = true;
        }
        if (pad_mode != RSA_PKCS1_PSS_PADDING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MGF1_MD, 0);
    }

    ctx->saltlen = saltlen;
    ctx->pad_mode = pad_mode;

    // RFC 8017 A.2.3: SHA-1 is the PSS default digest.
    if (!ctx->md && !have_md && pad_mode == RSA_PKCS1_PSS_PADDING) {
        VELNOR_copy_string(mdname, "SHA1", sizeof mdname);
        have_md = true;
    }
    if (have_mgf1 && !rsa_setup_mgf1_md(ctx, mgf1name, have_mgf1props ? mgf1props : nullptr)) return 0;
    if (have_md) {
        if (!rsa_setup_md(ctx, mdname, have_mdprops ? mdprops : nullptr)) return 0;
    } else if (!rsa_check_padding(ctx, nullptr, nullptr, ctx->mdnid)) {
        return 0;
    }
    return 1;
}

// ---- digest parameters --------------------------------------------------------------------

// Forwarded to the digest context (0 without one) and the digest's lists
// (NULL without a digest).
template <auto Fn, typename Params>
int rsa_ctx_md_params(void *vctx, Params params) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    return ctx && ctx->mdctx ? Fn(ctx->mdctx, params) : 0;
}

template <auto Fn>
const VNR_PARAM *rsa_ctx_md_param_list(void *vctx) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    return ctx && ctx->md ? Fn(ctx->md) : nullptr;
}

// ---- preset algorithms ------------------------------------------------------------------------

int rsa_sigalg_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!ctx) return 0;
    if (!params || ctx->operation != VNR_KEY_OP_VERIFYMSG) return 1;
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "signature");
    if (!p) return 1;
    void *sig = nullptr;
    size_t siglen = 0;
    if (!VNR_PARAM_get_octet_string(p, &sig, 0, &siglen)) return 0;
    VNR_free(ctx->sig);
    ctx->sig = static_cast<unsigned char *>(sig);
    ctx->siglen = siglen;
    return 1;
}

constexpr VNR_PARAM kSigalgSettable[] = {
    {"signature", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VNR_PARAM *rsa_sigalg_settable_ctx_params(void *vctx, void *) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    return ctx && ctx->operation == VNR_KEY_OP_VERIFYMSG ? kSigalgSettable : nullptr;
}

const char **rsa_sigalg_query_key_types(void) {
    static const char *const kKeyTypes[] = {"RSA", nullptr};
    return const_cast<const char **>(kKeyTypes);
}

int rsa_sigalg_signverify_init(void *vctx, void *vrsa, const VNR_PARAM params[], int operation, const char *mdname) {
    auto *ctx = static_cast<RSA_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!rsa_signverify_init(ctx, vrsa, rsa_sigalg_set_ctx_params, params, operation)) return 0;
    if (ctx->pad_mode == RSA_PKCS1_PSS_PADDING)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, 0);
    if (!rsa_setup_md(ctx, mdname, ctx->propq)) return 0;
    ctx->pad_mode = RSA_PKCS1_PADDING;
    ctx->flag_sigalg = 1;
    ctx->flag_allow_md = 0;
    return start_digest(ctx, params);
}

// The preset algorithms: one dispatch table each, the digest fixed by
// name.
template <const char *Md>
struct sigalg {
    template <int Op>
    static int init(void *vctx, void *vrsa, const VNR_PARAM params[]) {
        return rsa_sigalg_signverify_init(vctx, vrsa, params, Op, Md);
    }
};

constexpr char kRipemd160[] = "RIPEMD160";
constexpr char kSha1[] = "SHA1";
constexpr char kSha224[] = "SHA2-224";
constexpr char kSha256[] = "SHA2-256";
constexpr char kSha384[] = "SHA2-384";
constexpr char kSha512[] = "SHA2-512";
constexpr char kSha512_224[] = "SHA2-512/224";
constexpr char kSha512_256[] = "SHA2-512/256";
constexpr char kSha3_224[] = "SHA3-224";
constexpr char kSha3_256[] = "SHA3-256";
constexpr char kSha3_384[] = "SHA3-384";
constexpr char kSha3_512[] = "SHA3-512";
constexpr char kSm3[] = "SM3";

}  // namespace

const VNR_DISPATCH vnr_rsa_signature_functions[] = {
    VNR_FN(SIGNATURE_NEWCTX, rsa_newctx),
    VNR_FN(SIGNATURE_SIGN_INIT, rsa_init<VNR_KEY_OP_SIGN>),
    VNR_FN(SIGNATURE_SIGN, rsa_sign),
    VNR_FN(SIGNATURE_VERIFY_INIT, rsa_init<VNR_KEY_OP_VERIFY>),
    VNR_FN(SIGNATURE_VERIFY, rsa_verify),
    VNR_FN(SIGNATURE_VERIFY_RECOVER_INIT, rsa_init<VNR_KEY_OP_VERIFYRECOVER>),
    VNR_FN(SIGNATURE_VERIFY_RECOVER, rsa_verify_recover),
    VNR_FN(SIGNATURE_DIGEST_SIGN_INIT, rsa_digest_init<VNR_KEY_OP_SIGNMSG>),
    VNR_FN(SIGNATURE_DIGEST_SIGN_UPDATE, rsa_digest_update),
    VNR_FN(SIGNATURE_DIGEST_SIGN_FINAL, rsa_digest_sign_final),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_INIT, rsa_digest_init<VNR_KEY_OP_VERIFYMSG>),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_UPDATE, rsa_digest_update),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_FINAL, rsa_digest_verify_final),
    VNR_FN(SIGNATURE_FREECTX, rsa_freectx),
    VNR_FN(SIGNATURE_DUPCTX, rsa_dupctx),
    VNR_FN(SIGNATURE_GET_CTX_PARAMS, rsa_get_ctx_params),
    VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, rsa_gettable_ctx_params),
    VNR_FN(SIGNATURE_SET_CTX_PARAMS, rsa_set_ctx_params),
    VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, rsa_settable_ctx_params),
    VNR_FN(SIGNATURE_GET_CTX_MD_PARAMS, rsa_ctx_md_params<EVP_MD_CTX_get_params, VNR_PARAM *>),
    VNR_FN(SIGNATURE_GETTABLE_CTX_MD_PARAMS, rsa_ctx_md_param_list<EVP_MD_gettable_ctx_params>),
    VNR_FN(SIGNATURE_SET_CTX_MD_PARAMS, rsa_ctx_md_params<EVP_MD_CTX_set_params, const VNR_PARAM *>),
    VNR_FN(SIGNATURE_SETTABLE_CTX_MD_PARAMS, rsa_ctx_md_param_list<EVP_MD_settable_ctx_params>),
    {0, nullptr},
};

// The table of a preset algorithm with the digest Md.
#define VNR_RSA_SIGALG(sym, Md)                                                      \
    const VNR_DISPATCH sym[] = {                                                     \
        VNR_FN(SIGNATURE_NEWCTX, rsa_newctx),                                        \
        VNR_FN(SIGNATURE_SIGN_INIT, sigalg<Md>::init<VNR_KEY_OP_SIGN>),              \
        VNR_FN(SIGNATURE_SIGN, rsa_sign),                                            \
        VNR_FN(SIGNATURE_SIGN_MESSAGE_INIT, sigalg<Md>::init<VNR_KEY_OP_SIGNMSG>),   \
        VNR_FN(SIGNATURE_SIGN_MESSAGE_UPDATE, rsa_signverify_message_update),        \
        VNR_FN(SIGNATURE_SIGN_MESSAGE_FINAL, rsa_sign_message_final),                \
        VNR_FN(SIGNATURE_VERIFY_INIT, sigalg<Md>::init<VNR_KEY_OP_VERIFY>),          \
        VNR_FN(SIGNATURE_VERIFY, rsa_verify),                                        \
        VNR_FN(SIGNATURE_VERIFY_MESSAGE_INIT, sigalg<Md>::init<VNR_KEY_OP_VERIFYMSG>), \
        VNR_FN(SIGNATURE_VERIFY_MESSAGE_UPDATE, rsa_signverify_message_update),      \
        VNR_FN(SIGNATURE_VERIFY_MESSAGE_FINAL, rsa_verify_message_final),            \
        VNR_FN(SIGNATURE_VERIFY_RECOVER_INIT, sigalg<Md>::init<VNR_KEY_OP_VERIFYRECOVER>), \
        VNR_FN(SIGNATURE_VERIFY_RECOVER, rsa_verify_recover),                        \
        VNR_FN(SIGNATURE_FREECTX, rsa_freectx),                                      \
        VNR_FN(SIGNATURE_DUPCTX, rsa_dupctx),                                        \
        VNR_FN(SIGNATURE_QUERY_KEY_TYPES, rsa_sigalg_query_key_types),               \
        VNR_FN(SIGNATURE_GET_CTX_PARAMS, rsa_get_ctx_params),                        \
        VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, rsa_gettable_ctx_params),              \
        VNR_FN(SIGNATURE_SET_CTX_PARAMS, rsa_sigalg_set_ctx_params),                 \
        VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, rsa_sigalg_settable_ctx_params),       \
        {0, nullptr},                                                                \
    }

VNR_RSA_SIGALG(vnr_rsa_ripemd160_signature_functions, kRipemd160);
VNR_RSA_SIGALG(vnr_rsa_sha1_signature_functions, kSha1);
VNR_RSA_SIGALG(vnr_rsa_sha224_signature_functions, kSha224);
VNR_RSA_SIGALG(vnr_rsa_sha256_signature_functions, kSha256);
VNR_RSA_SIGALG(vnr_rsa_sha384_signature_functions, kSha384);
VNR_RSA_SIGALG(vnr_rsa_sha512_signature_functions, kSha512);
VNR_RSA_SIGALG(vnr_rsa_sha512_224_signature_functions, kSha512_224);
VNR_RSA_SIGALG(vnr_rsa_sha512_256_signature_functions, kSha512_256);
VNR_RSA_SIGALG(vnr_rsa_sha3_224_signature_functions, kSha3_224);
VNR_RSA_SIGALG(vnr_rsa_sha3_256_signature_functions, kSha3_256);
VNR_RSA_SIGALG(vnr_rsa_sha3_384_signature_functions, kSha3_384);
VNR_RSA_SIGALG(vnr_rsa_sha3_512_signature_functions, kSha3_512);
VNR_RSA_SIGALG(vnr_rsa_sm3_signature_functions, kSm3);

#undef VNR_RSA_SIGALG

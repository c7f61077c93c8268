// Signing the DER encoding of a value: the item forms, which fill the
// signed structure's algorithm identifiers from the key (its provider's
// "algorithm-id", its key ASN.1 method, or the signature id of the digest
// and key type) and sign with digest-and-sign, and the older form over a
// caller's encoding function with EVP_SignFinal.

#include "dravik/asn1_sign.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "internal/asn1_object.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "item_der.h"

#include <climits>
#include <utility>

namespace {

constexpr int kNidSm2 = 1172;
constexpr int kNidDsaWithSha1 = 113;

// The DER of an algorithm identifier moved into a caller's record: decoded
// into a record of its own first, so that a failed decode never frees the
// caller's (which may be a field of a larger structure).
bool algor_from_der(X509_ALGOR *to, const unsigned char *der, size_t len) {
    const unsigned char *p = der;
    X509_ALGOR *decoded = d2i_X509_ALGOR(nullptr, &p, static_cast<long>(len));
    if (!decoded) return false;
    std::swap(to->algorithm, decoded->algorithm);
    std::swap(to->parameter, decoded->parameter);
    X509_ALGOR_free(decoded);
    return true;
}

// Steps 3 to 6 of an item signing: encode, size, sign, hand the buffer to
// the signature string.
int sign_der(const ASN1_ITEM_DESC *it, const void *data, ASN1_BIT_STRING *signature, EVP_MD_CTX *ctx) {
    vnr::item_der der(data, it);
    if (der.len() < 1 || !der.buf()) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, 0);
    const auto inl = static_cast<size_t>(der.len());
    size_t outmax = 0;
    if (EVP_DigestSign(ctx, nullptr, &outmax, der.buf(), inl) <= 0 || outmax > INT_MAX)
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    auto *out = static_cast<unsigned char *>(VNR_alloc(outmax ? outmax : 1));
    if (!out) return 0;
    size_t outl = outmax;
    if (EVP_DigestSign(ctx, out, &outl, der.buf(), inl) <= 0 || outl > outmax) {
        VNR_clear_free(out, outmax);
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    }
    ASN1_STRING_adopt(signature, out, static_cast<int>(outl));
    vnr_asn1_string_set_unused_bits(signature, 0);
    return static_cast<int>(outl);
}

}  // namespace

int vnr_pkey_ctx_algor_id(EVP_PKEY_CTX *pctx, X509_ALGOR *algor1, X509_ALGOR *algor2) {
    unsigned char aid[128];
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("algorithm-id", aid, sizeof aid), VNR_PARAM_make_end()};
    if (EVP_PKEY_CTX_get_params(pctx, params) < 1) return VNR_ALGOR_ID_GET_FAILED;
    const size_t n = params[0].return_size;
    if (n == 0 || n == VNR_PARAM_UNSET) return VNR_ALGOR_ID_EMPTY;
    if (n > sizeof aid) return VNR_ALGOR_ID_BAD_DER;
    for (X509_ALGOR *alg : {algor1, algor2})
        if (alg && !algor_from_der(alg, aid, n)) return VNR_ALGOR_ID_BAD_DER;
    return VNR_ALGOR_ID_OK;
}

extern "C" {

int ASN1_item_sign_ctx(const ASN1_ITEM_DESC *it, X509_ALGOR *algor1, X509_ALGOR *algor2,
                       ASN1_BIT_STRING *signature, const void *data, EVP_MD_CTX *ctx) {
    if (!it || !signature || !ctx) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    const EVP_MD *md = EVP_MD_CTX_get0_md(ctx);
    EVP_PKEY_CTX *pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    EVP_PKEY *pkey = pctx ? EVP_PKEY_CTX_get0_pkey(pctx) : nullptr;
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_CONTEXT_NOT_INITIALISED, 0);

    const EVP_PKEY_ASN1_METHOD *ameth = pkey->ameth;
    if (!ameth) {
        // A provider key: the signature operation names its algorithm.
        if ((pctx->operation & EVP_PKEY_OP_TYPE_SIG) == 0)
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_CONTEXT_NOT_INITIALISED, 0);
        switch (vnr_pkey_ctx_algor_id(pctx, algor1, algor2)) {
            case VNR_ALGOR_ID_OK: break;
            case VNR_ALGOR_ID_GET_FAILED: return 0;
            case VNR_ALGOR_ID_EMPTY: VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED, 0);
            default: VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, 0);
        }
        return sign_der(it, data, signature, ctx);
    }

    // A legacy key: its method may sign the item itself (1), fill the
    // identifiers (3 and above) or leave them to the standard form (2).
    int rv = 2;
    if (ameth->item_sign) rv = ameth->item_sign(ctx, it, data, algor1, algor2, signature);
    if (rv == 1) return signature->length;
    if (rv <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    if (rv == 2) {
        if (!md) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_CONTEXT_NOT_INITIALISED, 0);
        const int pkey_id = EVP_PKEY_get_id(pkey) == kNidSm2 ? kNidSm2 : ameth->pkey_id;
        int32_t signid = 0;
        if (!OBJ_find_sigid_by_algs(&signid, EVP_MD_get_type(md), pkey_id))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED, 0);
        const int ptype = (ameth->pkey_flags & ASN1_PKEY_SIGPARAM_NULL) ? V_ASN1_NULL : V_ASN1_UNDEF;
        for (X509_ALGOR *alg : {algor1, algor2})
            if (alg && !X509_ALGOR_assign(alg, OBJ_nid2obj(signid), ptype, nullptr)) return 0;
    }
    return sign_der(it, data, signature, ctx);
}

int ASN1_item_sign_ex(const ASN1_ITEM_DESC *it, X509_ALGOR *algor1, X509_ALGOR *algor2,
                      ASN1_BIT_STRING *signature, const void *data, const ASN1_OCTET_STRING *id,
                      EVP_PKEY *pkey, const EVP_MD *md, VNR_LIB_CTX *libctx, const char *propq) {
    vnr::handle<EVP_MD_CTX, vnr::item_md_ctx_free> ctx(evp_md_ctx_new_ex(pkey, id, libctx, propq));
    if (!ctx) return 0;  // raised "EVP lib"
    if (!EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, pkey)) return 0;
    return ASN1_item_sign_ctx(it, algor1, algor2, signature, data, ctx.get());
}

int ASN1_item_sign_default(const ASN1_ITEM_DESC *it, X509_ALGOR *algor1, X509_ALGOR *algor2,
                           ASN1_BIT_STRING *signature, const void *data, EVP_PKEY *pkey, const EVP_MD *md) {
    return ASN1_item_sign_ex(it, algor1, algor2, signature, data, nullptr, pkey, md, nullptr, nullptr);
}

int ASN1_sign(i2d_of_void *i2d, X509_ALGOR *algor1, X509_ALGOR *algor2, ASN1_BIT_STRING *signature,
              const void *data, EVP_PKEY *pkey, const EVP_MD *md) {
    if (!i2d || !signature || !pkey || !md) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    // The signature algorithm the legacy digest record names, with an
    // explicit NULL parameter except for DSA with SHA-1 (RFC 3279 2.2.2).
    const int sig_nid = EVP_MD_get_pkey_type(md);
    for (X509_ALGOR *a : {algor1, algor2}) {
        if (!a) continue;
        if (sig_nid == kNidDsaWithSha1) {
            ASN1_TYPE_free(a->parameter);
            a->parameter = nullptr;
        } else if (!a->parameter || a->parameter->type != V_ASN1_NULL) {
            ASN1_TYPE_free(a->parameter);
            a->parameter = ASN1_TYPE_new();
            if (!a->parameter) return 0;
            ASN1_TYPE_assign(a->parameter, V_ASN1_NULL, nullptr);
        }
        ASN1_OBJECT_free(a->algorithm);
        a->algorithm = OBJ_nid2obj(sig_nid);
        if (!a->algorithm) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_OBJECT_TYPE, 0);
        if (a->algorithm->length == 0)
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD, 0);
    }
    vnr::item_der der(i2d, data);
    if (!der.usable()) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, 0);
    const int outmax = EVP_PKEY_get_size(pkey);
    if (!der.buf() || outmax <= 0) return 0;
    auto *out = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(outmax)));
    if (!out) return 0;
    unsigned int outl = 0;
    if (!EVP_DigestInit_ex(ctx.get(), md, nullptr) ||
        !EVP_DigestUpdate(ctx.get(), der.buf(), static_cast<size_t>(der.len())) ||
        !EVP_SignFinal(ctx.get(), out, &outl, pkey) || outl > static_cast<unsigned int>(outmax)) {
        VNR_clear_free(out, static_cast<size_t>(outmax));
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    }
    ASN1_STRING_adopt(signature, out, static_cast<int>(outl));
    vnr_asn1_string_set_unused_bits(signature, 0);
    return static_cast<int>(outl);
}

}  // extern "C"

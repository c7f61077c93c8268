// Verifying a signature over the DER encoding of a value: the item forms,
// which set digest-and-verify up from the signature algorithm identifier
// (its digest and key type, the key's ASN.1 method, or the RSASSA-PSS
// parameters of RFC 4055), and the older form over a caller's encoding
// function with EVP_VerifyFinal.

#include "dravik/asn1_sign.h"
#include "dravik/objects.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/rsa_backend.h"
#include "item_der.h"

namespace {

// A BIT STRING signature whose last byte has unused bits is no octet
// string of signature bytes (X.509's signatures are whole octets).
bool has_unused_bits(const ASN1_BIT_STRING *sig) {
    return sig->type == V_ASN1_BIT_STRING && (sig->flags & ASN1_STR_UNUSED_BITS_MASK) != 0;
}

}  // namespace

extern "C" {

int ASN1_item_verify_ctx(const ASN1_ITEM_DESC *it, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature,
                         const void *data, EVP_MD_CTX *ctx) {
    EVP_PKEY_CTX *pctx = ctx ? EVP_MD_CTX_get_pkey_ctx(ctx) : nullptr;
    EVP_PKEY *pkey = pctx ? EVP_PKEY_CTX_get0_pkey(pctx) : nullptr;
    if (!pkey || !it || !alg || !signature) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (has_unused_bits(signature)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_BIT_STRING_BITS_LEFT, -1);

    int32_t mdnid = 0, pknid = 0;
    if (!OBJ_sigid_to_algs(OBJ_object2nid(alg->algorithm), &mdnid, &pknid))
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM, -1);

    if (mdnid == 0 && evp_pkey_is_legacy(pkey)) {
        // No separate digest: the key's ASN.1 method knows the algorithm
        // and either verifies (1) or sets verification up (2).
        if (!pkey->ameth || !pkey->ameth->item_verify)
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM, -1);
        const int rv = pkey->ameth->item_verify(ctx, it, data, alg, signature, pkey);
        if (rv == 1) return 1;
        if (rv <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, rv);
    } else if (mdnid == 0 && pknid == EVP_PKEY_RSA_PSS) {
        if (!EVP_PKEY_is_a(pkey, "RSA") && !EVP_PKEY_is_a(pkey, "RSA-PSS"))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_WRONG_PUBLIC_KEY_TYPE, -1);
        if (vnr_rsa_pss_to_ctx(ctx, nullptr, alg, pkey) <= 0)
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, -1);
    } else {
        if (!EVP_PKEY_is_a(pkey, OBJ_nid2shortname(pknid)))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_WRONG_PUBLIC_KEY_TYPE, -1);
        // Digest id 0: a key that signs without a separate digest (Ed25519,
        // Ed448).
        const EVP_MD *type = nullptr;
        if (mdnid != 0) {
            type = EVP_get_digestbyname(OBJ_nid2shortname(mdnid));
            if (!type) {
                VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM, "nid=0x%x",
                               static_cast<unsigned int>(mdnid));
                return -1;
            }
        }
        if (!EVP_DigestVerifyInit(ctx, nullptr, type, nullptr, pkey))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    }

    vnr::item_der der(data, it);
    if (der.len() < 1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, -1);
    if (!der.buf()) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, -1);
    const int rv = EVP_DigestVerify(ctx, signature->data, static_cast<size_t>(signature->length), der.buf(),
                                    static_cast<size_t>(der.len()));
    if (rv <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, rv);
    return 1;
}

int ASN1_item_verify_with_key(const ASN1_ITEM_DESC *it, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature,
                              const void *data, const ASN1_OCTET_STRING *id, EVP_PKEY *pkey,
                              VNR_LIB_CTX *libctx, const char *propq) {
    vnr::handle<EVP_MD_CTX, vnr::item_md_ctx_free> ctx(evp_md_ctx_new_ex(pkey, id, libctx, propq));
    if (!ctx) return -1;  // raised "EVP lib"
    return ASN1_item_verify_ctx(it, alg, signature, data, ctx.get());
}

int ASN1_item_verify_default(const ASN1_ITEM_DESC *it, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature,
                             const void *data, EVP_PKEY *pkey) {
    return ASN1_item_verify_with_key(it, alg, signature, data, nullptr, pkey, nullptr, nullptr);
}

int ASN1_verify(i2d_of_void *i2d, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature, const void *data,
                EVP_PKEY *pkey) {
    if (!i2d || !alg || !signature || !pkey) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, -1);
    vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, -1);
    const EVP_MD *type = EVP_get_digestbyname(OBJ_nid2shortname(OBJ_object2nid(alg->algorithm)));
    if (!type) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM, -1);
    if (has_unused_bits(signature)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_BIT_STRING_BITS_LEFT, -1);
    {
        vnr::item_der der(i2d, data);
        if (!der.usable()) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR, -1);
        if (!der.buf()) return -1;
        if (!EVP_DigestInit_ex(ctx.get(), type, nullptr) ||
            !EVP_DigestUpdate(ctx.get(), der.buf(), static_cast<size_t>(der.len())))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    }  // the encoding is wiped before the signature is checked
    if (EVP_VerifyFinal(ctx.get(), signature->data, static_cast<unsigned int>(signature->length), pkey) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    return 1;
}

}  // extern "C"

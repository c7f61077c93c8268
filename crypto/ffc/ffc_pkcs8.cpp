// PKCS#8 (RFC 5208) of the finite-field keys: the writer of a DSA or DH
// private-key record and the opening of its reader (internal/ffc_pkcs8.h).
// The family's parameter codec is handed in; the reasons are the family's
// and each entry names the family's function.
//
// Secrets: x passes through an ASN1_INTEGER and its DER; both are wiped
// when freed.  Nothing here computes with x.

#include "internal/ffc_pkcs8.h"

#include "dravik/asn1t.h"
#include "dravik/objects.h"
#include "internal/asn1_string.h"
#include "internal/mem.h"

int vnr_ffc_pkcs8_encode(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk, int nid, const BIGNUM *x,
                         int (*encode_params)(const EVP_PKEY *, unsigned char **), const vnr_ffc_pkcs8_reasons *why,
                         const char *func) {
    vnr::handle<ASN1_STRING, ASN1_STRING_free> params(ASN1_STRING_new());
    if (!params) {
        VNR_RAISE_IN(func, why->lib, ERR_R_ASN1_LIB);
        return 0;
    }
    unsigned char *pder = nullptr;
    const int plen = encode_params(pk, &pder);
    if (plen <= 0) {
        VNR_RAISE_IN(func, why->lib, ERR_R_ASN1_LIB);
        return 0;
    }
    ASN1_STRING_adopt(params.get(), pder, plen);
    // The INTEGER holding x is wiped when freed.
    vnr::handle<ASN1_INTEGER, ASN1_STRING_wipe_free> prkey(x ? ASN1_INTEGER_from_BN(x, nullptr) : nullptr);
    if (!prkey) {
        VNR_RAISE_IN(func, why->lib, why->bn);
        return 0;
    }
    unsigned char *dp = nullptr;
    const int dplen = i2d_ASN1_INTEGER(prkey.get(), &dp);
    if (dplen <= 0) {
        VNR_RAISE_IN(func, why->lib, why->bn);
        return 0;
    }
    if (!PKCS8_pkey_assign(p8, OBJ_nid2obj(nid), 0, V_ASN1_SEQUENCE, params.get(), dp, dplen)) {
        VNR_clear_free(dp, size_t(dplen));
        VNR_RAISE_IN(func, why->lib, ERR_R_ASN1_LIB);
        return 0;
    }
    params.release();
    return 1;
}

ASN1_INTEGER *vnr_ffc_pkcs8_open(const PKCS8_PRIV_KEY_INFO *p8, vnr_ffc_pkcs8_params *params,
                                 const vnr_ffc_pkcs8_reasons *why, const char *func) {
    const unsigned char *p = nullptr;
    int pklen = 0;
    const X509_ALGOR *palg = nullptr;
    if (!PKCS8_pkey_get_fields(nullptr, &p, &pklen, &palg, p8)) return nullptr;
    const ASN1_OBJECT *aoid = nullptr;
    int ptype = 0;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(&aoid, &ptype, &pval, palg);
    // The decoded INTEGER holds x: wiped whatever happens.
    vnr::handle<ASN1_INTEGER, ASN1_STRING_wipe_free> xint(
        ptype == V_ASN1_SEQUENCE ? d2i_ASN1_INTEGER(nullptr, &p, pklen) : nullptr);
    if (!xint || xint->type == V_ASN1_NEG_INTEGER) {
        VNR_RAISE_IN(func, why->lib, why->decode);
        return nullptr;
    }
    const auto *pstr = static_cast<const ASN1_STRING *>(pval);
    params->nid = OBJ_object2nid(aoid);
    params->der = ASN1_STRING_get_data(pstr);
    params->len = ASN1_STRING_get_length(pstr);
    return xint.release();
}

BIGNUM *vnr_ffc_pkcs8_x(const ASN1_INTEGER *xint, const vnr_ffc_pkcs8_reasons *why, const char *func) {
    vnr::handle<BIGNUM, BN_clear_free> x(BN_secure_new());
    if (!x || !ASN1_INTEGER_as_BN(xint, x.get())) {
        VNR_RAISE_IN(func, why->lib, why->bn);
        return nullptr;
    }
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    return x.release();
}

BIGNUM *vnr_ffc_spki_y(const unsigned char *bits, int len, const vnr_ffc_pkcs8_reasons *why, const char *func) {
    const unsigned char *p = bits;
    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> yint(d2i_ASN1_INTEGER(nullptr, &p, len));
    if (!yint || p != bits + len) {
        VNR_RAISE_IN(func, why->lib, why->decode);
        return nullptr;
    }
    BIGNUM *y = yint->type == V_ASN1_INTEGER ? ASN1_INTEGER_as_BN(yint.get(), nullptr) : nullptr;
    if (!y) VNR_RAISE_IN(func, why->lib, why->bn);
    return y;
}

int vnr_ffc_spki_y_der(const BIGNUM *y, unsigned char **der, int lib, const char *func) {
    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> yint(y ? ASN1_INTEGER_from_BN(y, nullptr) : nullptr);
    *der = nullptr;
    const int len = yint ? i2d_ASN1_INTEGER(yint.get(), der) : 0;
    if (len > 0) return len;
    VNR_free(*der);
    *der = nullptr;
    VNR_RAISE_IN(func, lib, ERR_R_ASN1_LIB);
    return 0;
}

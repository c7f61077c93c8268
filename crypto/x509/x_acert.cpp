// Attribute certificates (RFC 5755 section 4.1): the items of the
// certificate, its to-be-signed part, the holder, the issuer in its two
// forms, issuer-and-serial and object digest info, and the IETF attribute
// syntax (section 4.4) with its decoder, which refuses values of mixed
// types.  The validity is GeneralizedTime only (AttCertValidityPeriod,
// section 4.2.6): a UTCTime there does not decode.
//
// Variable time: attribute certificates are public data.

#include "internal/x509_acert.h"

#include "dravik/x509err.h"
#include "dravik/x509v3err.h"
#include "internal/asn1_funcs.h"
#include "internal/err.h"

namespace {

// The validity record of certificates, GeneralizedTime on the wire.
using X509_ACERT_VAL = X509_VAL;

VNR_ASN1_SEQUENCE(X509_ACERT_VAL) = {
    VNR_ASN1_FIELD(X509_ACERT_VAL, notBefore, ASN1_GENERALIZEDTIME),
    VNR_ASN1_FIELD(X509_ACERT_VAL, notAfter, ASN1_GENERALIZEDTIME),
};
VNR_ASN1_SEQUENCE_END(X509_ACERT_VAL)

}  // namespace

// The creation and release of an item's record (the types whose codec is
// not public, or is the decoder below).
#define VNR_ACERT_NEW_FREE(type)                                                                           \
    type *type##_new(void) { return reinterpret_cast<type *>(ASN1_item_create(type##_item())); }          \
    void type##_free(type *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), type##_item()); }

extern "C" {

// ObjectDigestInfo.
VNR_ASN1_SEQUENCE(VNR_OBJECT_DIGEST_INFO) = {
    VNR_ASN1_EMBED(VNR_OBJECT_DIGEST_INFO, digestedObjectType, ASN1_ENUMERATED),
    VNR_ASN1_FIELD_OPT(VNR_OBJECT_DIGEST_INFO, otherObjectTypeID, ASN1_OBJECT),
    VNR_ASN1_EMBED(VNR_OBJECT_DIGEST_INFO, digestAlgorithm, X509_ALGOR),
    VNR_ASN1_EMBED(VNR_OBJECT_DIGEST_INFO, objectDigest, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END(VNR_OBJECT_DIGEST_INFO)

// IssuerSerial.
VNR_ASN1_SEQUENCE(VNR_ISSUER_SERIAL) = {
    VNR_ASN1_SEQUENCE_OF(VNR_ISSUER_SERIAL, issuer, GENERAL_NAME),
    VNR_ASN1_EMBED(VNR_ISSUER_SERIAL, serial, ASN1_INTEGER),
    VNR_ASN1_FIELD_OPT(VNR_ISSUER_SERIAL, issuerUID, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END(VNR_ISSUER_SERIAL)

// V2Form (the module's tags are implicit).
VNR_ASN1_SEQUENCE(X509_ACERT_ISSUER_V2FORM) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, X509_ACERT_ISSUER_V2FORM, issuerName,
                      GENERAL_NAME),
    VNR_ASN1_IMP_OPT(X509_ACERT_ISSUER_V2FORM, baseCertificateId, VNR_ISSUER_SERIAL, 0),
    VNR_ASN1_IMP_OPT(X509_ACERT_ISSUER_V2FORM, objectDigestInfo, VNR_OBJECT_DIGEST_INFO, 1),
};
VNR_ASN1_SEQUENCE_END(X509_ACERT_ISSUER_V2FORM)

// AttCertIssuer: v1Form is a bare GeneralNames, v2Form is [0].
VNR_ASN1_CHOICE(X509_ACERT_ISSUER) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, X509_ACERT_ISSUER, u.v1Form, GENERAL_NAME),
    VNR_ASN1_IMP(X509_ACERT_ISSUER, u.v2Form, X509_ACERT_ISSUER_V2FORM, 0),
};
VNR_ASN1_CHOICE_END(X509_ACERT_ISSUER, type)

// Holder.
VNR_ASN1_SEQUENCE(X509_HOLDER) = {
    VNR_ASN1_IMP_OPT(X509_HOLDER, baseCertificateID, VNR_ISSUER_SERIAL, 0),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 1,
                      X509_HOLDER, entityName, GENERAL_NAME),
    VNR_ASN1_IMP_OPT(X509_HOLDER, objectDigestInfo, VNR_OBJECT_DIGEST_INFO, 2),
};
VNR_ASN1_SEQUENCE_END(X509_HOLDER)

// AttributeCertificateInfo: the extensions are untagged here, unlike a
// certificate's.
VNR_ASN1_SEQUENCE(X509_ACERT_INFO) = {
    VNR_ASN1_EMBED(X509_ACERT_INFO, version, ASN1_INTEGER),
    VNR_ASN1_EMBED(X509_ACERT_INFO, holder, X509_HOLDER),
    VNR_ASN1_EMBED(X509_ACERT_INFO, issuer, X509_ACERT_ISSUER),
    VNR_ASN1_EMBED(X509_ACERT_INFO, signature, X509_ALGOR),
    VNR_ASN1_EMBED(X509_ACERT_INFO, serialNumber, ASN1_INTEGER),
    VNR_ASN1_EMBED(X509_ACERT_INFO, validityPeriod, X509_ACERT_VAL),
    VNR_ASN1_SEQUENCE_OF(X509_ACERT_INFO, attributes, X509_ATTRIBUTE),
    VNR_ASN1_FIELD_OPT(X509_ACERT_INFO, issuerUID, ASN1_BIT_STRING),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, X509_ACERT_INFO, extensions, X509_EXTENSION),
};
VNR_ASN1_SEQUENCE_END(X509_ACERT_INFO)

// AttributeCertificate.
VNR_ASN1_SEQUENCE(X509_ACERT) = {
    VNR_ASN1_FIELD(X509_ACERT, acinfo, X509_ACERT_INFO),
    VNR_ASN1_EMBED(X509_ACERT, sig_alg, X509_ALGOR),
    VNR_ASN1_EMBED(X509_ACERT, signature, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END(X509_ACERT)

// IetfAttrSyntax values: octets, oid or string.
VNR_ASN1_CHOICE(VNR_IETF_ATTR_SYNTAX_VALUE) = {
    VNR_ASN1_FIELD(VNR_IETF_ATTR_SYNTAX_VALUE, u.octets, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(VNR_IETF_ATTR_SYNTAX_VALUE, u.oid, ASN1_OBJECT),
    VNR_ASN1_FIELD(VNR_IETF_ATTR_SYNTAX_VALUE, u.string, ASN1_UTF8STRING),
};
VNR_ASN1_CHOICE_END(VNR_IETF_ATTR_SYNTAX_VALUE, type)

VNR_ASN1_SEQUENCE(VNR_IETF_ATTR_SYNTAX) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      VNR_IETF_ATTR_SYNTAX, policyAuthority, GENERAL_NAME),
    VNR_ASN1_SEQUENCE_OF(VNR_IETF_ATTR_SYNTAX, values, VNR_IETF_ATTR_SYNTAX_VALUE),
};
VNR_ASN1_SEQUENCE_END(VNR_IETF_ATTR_SYNTAX)

VNR_ASN1_ITEM_FUNCS(X509_ACERT, X509_ACERT)

X509_ACERT *X509_ACERT_dup(const X509_ACERT *a) {
    return static_cast<X509_ACERT *>(ASN1_item_dup(X509_ACERT_item(), a));
}

VNR_ACERT_NEW_FREE(X509_ACERT_INFO)
VNR_ACERT_NEW_FREE(X509_ACERT_ISSUER_V2FORM)
VNR_ACERT_NEW_FREE(VNR_ISSUER_SERIAL)
VNR_ACERT_NEW_FREE(VNR_OBJECT_DIGEST_INFO)
VNR_ACERT_NEW_FREE(VNR_IETF_ATTR_SYNTAX_VALUE)
VNR_ACERT_NEW_FREE(VNR_IETF_ATTR_SYNTAX)

int i2d_VNR_IETF_ATTR_SYNTAX(const VNR_IETF_ATTR_SYNTAX *a, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, VNR_IETF_ATTR_SYNTAX_item());
}

// Decoded through the item; then every value must have the first one's
// type, which becomes the syntax's.  A syntax without values keeps type 0.
VNR_IETF_ATTR_SYNTAX *d2i_VNR_IETF_ATTR_SYNTAX(VNR_IETF_ATTR_SYNTAX **a, const unsigned char **in, long len) {
    auto *syn = reinterpret_cast<VNR_IETF_ATTR_SYNTAX *>(
        ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, VNR_IETF_ATTR_SYNTAX_item()));
    if (!syn) return nullptr;
    const int n = VELNOR_sk_count(syn->values);
    syn->type = 0;
    for (int i = 0; i < n; ++i) {
        const auto *v = static_cast<const VNR_IETF_ATTR_SYNTAX_VALUE *>(VELNOR_sk_get(syn->values, i));
        if (i == 0) {
            syn->type = v->type;
        } else if (v->type != syn->type) {
            VNR_IETF_ATTR_SYNTAX_free(syn);
            if (a) *a = nullptr;
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
        }
    }
    return syn;
}

}  // extern "C"

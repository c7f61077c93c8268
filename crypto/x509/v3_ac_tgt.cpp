// Attribute-certificate extensions that name certificates and their
// issuers: AC targeting (RFC 5755 4.3.2), the authority attribute
// identifier, the role specification certificate identifier and the basic
// attribute certificate constraints (X.509 (2019) 17.1.2.2, 17.4.2.1,
// 17.5.2.1): their items, printers and the constraints' configuration
// conversions.

#include "dravik/x509v3_ac.h"

#include "dravik/bio.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/x509_print.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3err.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509_acert.h"
#include "internal/x509v3_ac.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

VNR_ASN1_SEQUENCE(VNR_TARGET_CERT) = {
    VNR_ASN1_FIELD(VNR_TARGET_CERT, targetCertificate, VNR_ISSUER_SERIAL),
    VNR_ASN1_FIELD_OPT(VNR_TARGET_CERT, targetName, GENERAL_NAME),
    VNR_ASN1_FIELD_OPT(VNR_TARGET_CERT, certDigestInfo, VNR_OBJECT_DIGEST_INFO),
};
VNR_ASN1_SEQUENCE_END(VNR_TARGET_CERT)

VNR_ASN1_CHOICE(VNR_TARGET) = {
    VNR_ASN1_EXP(VNR_TARGET, choice.targetName, GENERAL_NAME, 0),
    VNR_ASN1_EXP(VNR_TARGET, choice.targetGroup, GENERAL_NAME, 1),
    VNR_ASN1_IMP(VNR_TARGET, choice.targetCert, VNR_TARGET_CERT, 2),
};
VNR_ASN1_CHOICE_END(VNR_TARGET, type)

VNR_ASN1_WRAPPER_ITEM(VNR_TARGETS, ASN1_FIELD_SEQUENCE_OF, 0, VNR_TARGET)
VNR_ASN1_WRAPPER_ITEM(VNR_TARGETING_INFORMATION, ASN1_FIELD_SEQUENCE_OF, 0, VNR_TARGETS)
VNR_ASN1_WRAPPER_ITEM(VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX, ASN1_FIELD_SEQUENCE_OF, 0, VNR_ISSUER_SERIAL)

VNR_ASN1_SEQUENCE(VNR_ROLE_SPEC_CERT_ID) = {
    VNR_ASN1_EXP(VNR_ROLE_SPEC_CERT_ID, roleName, GENERAL_NAME, 0),
    VNR_ASN1_EXP(VNR_ROLE_SPEC_CERT_ID, roleCertIssuer, GENERAL_NAME, 1),
    VNR_ASN1_IMP_OPT(VNR_ROLE_SPEC_CERT_ID, roleCertSerialNumber, ASN1_INTEGER, 2),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 3,
                      VNR_ROLE_SPEC_CERT_ID, roleCertLocator, GENERAL_NAME),
};
VNR_ASN1_SEQUENCE_END(VNR_ROLE_SPEC_CERT_ID)

VNR_ASN1_WRAPPER_ITEM(VNR_ROLE_SPEC_CERT_ID_SYNTAX, ASN1_FIELD_SEQUENCE_OF, 0, VNR_ROLE_SPEC_CERT_ID)

VNR_ASN1_SEQUENCE(VNR_BASIC_ATTR_CONSTRAINTS) = {
    VNR_ASN1_FIELD_OPT(VNR_BASIC_ATTR_CONSTRAINTS, authority, ASN1_FBOOLEAN),
    VNR_ASN1_FIELD_OPT(VNR_BASIC_ATTR_CONSTRAINTS, pathlen, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END(VNR_BASIC_ATTR_CONSTRAINTS)

#define VNR_AC_TGT_FUNCS(t)   \
    VNR_ASN1_ITEM_FUNCS(t, t) \
    const ASN1_ITEM_DESC *t##_it(void) { return t##_item(); }
VNR_AC_TGT_FUNCS(VNR_TARGET)
VNR_AC_TGT_FUNCS(VNR_TARGETS)
VNR_AC_TGT_FUNCS(VNR_TARGETING_INFORMATION)
VNR_AC_TGT_FUNCS(VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX)
VNR_AC_TGT_FUNCS(VNR_ROLE_SPEC_CERT_ID)
VNR_AC_TGT_FUNCS(VNR_ROLE_SPEC_CERT_ID_SYNTAX)
VNR_AC_TGT_FUNCS(VNR_BASIC_ATTR_CONSTRAINTS)
#undef VNR_AC_TGT_FUNCS

const ASN1_ITEM_DESC *VNR_ISSUER_SERIAL_it(void) { return VNR_ISSUER_SERIAL_item(); }
const ASN1_ITEM_DESC *VNR_OBJECT_DIGEST_INFO_it(void) { return VNR_OBJECT_DIGEST_INFO_item(); }
const ASN1_ITEM_DESC *VNR_TARGET_CERT_it(void) { return VNR_TARGET_CERT_item(); }

int i2r_TARGETING_INFORMATION(const X509V3_EXT_METHOD *, const VNR_TARGETING_INFORMATION *, BIO *, int) { return 0; }
int i2r_AUTHORITY_ATTRIBUTE_ID_SYNTAX(const X509V3_EXT_METHOD *, const VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX *, BIO *,
                                      int) {
    return 0;
}
int i2r_ROLE_SPEC_CERT_ID_SYNTAX(const X509V3_EXT_METHOD *, const VNR_ROLE_SPEC_CERT_ID_SYNTAX *, BIO *, int) {
    return 0;
}
VELNOR_SK *i2v_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *, const VNR_BASIC_ATTR_CONSTRAINTS *, VELNOR_SK *ret) {
    return ret;
}
VNR_BASIC_ATTR_CONSTRAINTS *v2i_VNR_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *) {
    return nullptr;
}

const X509V3_EXT_METHOD vnr_v3_targeting_information = vnr::v3_row(
    402, 0, VNR_TARGETING_INFORMATION_item, {.i2r = vnr::v3_i2r<i2r_TARGETING_INFORMATION>});
const X509V3_EXT_METHOD vnr_v3_authority_attribute_identifier =
    vnr::v3_row(1295, X509V3_EXT_MULTILINE, VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX_item,
                {.i2r = vnr::v3_i2r<i2r_AUTHORITY_ATTRIBUTE_ID_SYNTAX>});
const X509V3_EXT_METHOD vnr_v3_role_spec_cert_identifier =
    vnr::v3_row(1296, X509V3_EXT_MULTILINE, VNR_ROLE_SPEC_CERT_ID_SYNTAX_item,
                {.i2r = vnr::v3_i2r<i2r_ROLE_SPEC_CERT_ID_SYNTAX>});
const X509V3_EXT_METHOD vnr_v3_basic_att_constraints =
    vnr::v3_row(1297, 0, VNR_BASIC_ATTR_CONSTRAINTS_item,
                {.i2v = vnr::v3_i2v<i2v_BASIC_ATTR_CONSTRAINTS>, .v2i = vnr::v3_v2i<v2i_VNR_BASIC_ATTR_CONSTRAINTS>});

}  // extern "C"

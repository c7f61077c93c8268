// Key identifiers (RFC 5280 4.2.1.1, 4.2.1.2): the authority key identifier
// record, the text forms of both identifiers and their derivation from the
// certificates of the extension-building context.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

extern "C" {

VNR_ASN1_SEQUENCE(AUTHORITY_KEYID) = {
    VNR_ASN1_IMP_OPT(AUTHORITY_KEYID, keyid, ASN1_OCTET_STRING, 0),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 1,
                      AUTHORITY_KEYID, issuer, GENERAL_NAME),
    VNR_ASN1_IMP_OPT(AUTHORITY_KEYID, serial, ASN1_INTEGER, 2),
};
VNR_ASN1_SEQUENCE_END(AUTHORITY_KEYID)

VNR_ASN1_ITEM_FUNCS(AUTHORITY_KEYID, AUTHORITY_KEYID)

}  // extern "C"

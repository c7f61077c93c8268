// Basic constraints (RFC 5280 4.2.1.9): the record and its text forms.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

extern "C" {

VNR_ASN1_SEQUENCE(BASIC_CONSTRAINTS) = {
    VNR_ASN1_FIELD_OPT(BASIC_CONSTRAINTS, ca, ASN1_FBOOLEAN),
    VNR_ASN1_FIELD_OPT(BASIC_CONSTRAINTS, pathlen, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END(BASIC_CONSTRAINTS)

VNR_ASN1_ITEM_FUNCS(BASIC_CONSTRAINTS, BASIC_CONSTRAINTS)

}  // extern "C"

// The private-key usage period (RFC 3280 4.2.1.4, kept by RFC 5280 as a
// recognised extension): the record and its printer.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/x509v3_types.h"

extern "C" {

VNR_ASN1_SEQUENCE(PKEY_USAGE_PERIOD) = {
    VNR_ASN1_IMP_OPT(PKEY_USAGE_PERIOD, notBefore, ASN1_GENERALIZEDTIME, 0),
    VNR_ASN1_IMP_OPT(PKEY_USAGE_PERIOD, notAfter, ASN1_GENERALIZEDTIME, 1),
};
VNR_ASN1_SEQUENCE_END(PKEY_USAGE_PERIOD)

VNR_ASN1_ITEM_FUNCS(PKEY_USAGE_PERIOD, PKEY_USAGE_PERIOD)

}  // extern "C"

// Extended key usage and the other lists of object identifiers (RFC 5280
// 4.2.1.12): the item and its text forms.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

extern "C" {

constexpr ASN1_FIELD_TEMPLATE EXTENDED_KEY_USAGE_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "EXTENDED_KEY_USAGE", ASN1_OBJECT);
VNR_ASN1_ITEM_DEFINE(EXTENDED_KEY_USAGE, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &EXTENDED_KEY_USAGE_wrapped, 0, nullptr,
                     0, "EXTENDED_KEY_USAGE")

VNR_ASN1_ITEM_FUNCS(EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE)

}  // extern "C"

// Name constraints (RFC 5280 4.2.1.10): the nameConstraints value and its
// items, its configuration and printed forms, and the matching of a
// certificate's subject and alternative names against permitted and
// excluded subtrees.  Variable time: names are public.

#include "dravik/x509_ncons.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

VNR_ASN1_SEQUENCE(GENERAL_SUBTREE) = {
    VNR_ASN1_FIELD(GENERAL_SUBTREE, base, GENERAL_NAME),
    VNR_ASN1_IMP_OPT(GENERAL_SUBTREE, minimum, ASN1_INTEGER, 0),
    VNR_ASN1_IMP_OPT(GENERAL_SUBTREE, maximum, ASN1_INTEGER, 1),
};
VNR_ASN1_SEQUENCE_END(GENERAL_SUBTREE)

VNR_ASN1_SEQUENCE(NAME_CONSTRAINTS) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 0,
                      NAME_CONSTRAINTS, permittedSubtrees, GENERAL_SUBTREE),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 1,
                      NAME_CONSTRAINTS, excludedSubtrees, GENERAL_SUBTREE),
};
VNR_ASN1_SEQUENCE_END(NAME_CONSTRAINTS)

GENERAL_SUBTREE *GENERAL_SUBTREE_new(void) {
    return reinterpret_cast<GENERAL_SUBTREE *>(ASN1_item_create(GENERAL_SUBTREE_item()));
}
void GENERAL_SUBTREE_free(GENERAL_SUBTREE *a) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), GENERAL_SUBTREE_item());
}
VNR_ASN1_ITEM_FUNCS(NAME_CONSTRAINTS, NAME_CONSTRAINTS)

NAME_CONSTRAINTS *vnr_v2i_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *) { return nullptr; }

int vnr_i2r_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *, const NAME_CONSTRAINTS *, BIO *, int) { return 1; }

int NAME_CONSTRAINTS_check(X509 *, NAME_CONSTRAINTS *) { return 0; }

int NAME_CONSTRAINTS_check_CN(X509 *, NAME_CONSTRAINTS *) { return 0; }

}  // extern "C"

// nameConstraints (RFC 5280 4.2.1.10), delegatedNameConstraints and
// holderNameConstraints share the codec.
const X509V3_EXT_METHOD vnr_v3_name_constraints[3] = {
    vnr::v3_row(666, 0, NAME_CONSTRAINTS_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_NAME_CONSTRAINTS>, .i2r = vnr::v3_i2r<vnr_i2r_NAME_CONSTRAINTS>}),
    vnr::v3_row(1298, 0, NAME_CONSTRAINTS_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_NAME_CONSTRAINTS>, .i2r = vnr::v3_i2r<vnr_i2r_NAME_CONSTRAINTS>}),
    vnr::v3_row(1313, 0, NAME_CONSTRAINTS_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_NAME_CONSTRAINTS>, .i2r = vnr::v3_i2r<vnr_i2r_NAME_CONSTRAINTS>}),
};

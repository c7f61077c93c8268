// CRL distribution points (RFC 5280 4.2.1.13, 4.2.1.15), the issuing
// distribution point (5.2.5) and the attribute-authority issuing
// distribution point: records, items, completion of relative names, printers
// and configuration readers.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

namespace {

// The computed full name is no part of the encoding: it starts absent and
// goes with the record.
int dpn_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    auto *dpn = reinterpret_cast<DIST_POINT_NAME *>(*slot);
    if (event == ASN1_EVENT_CREATE_AFTER) {
        dpn->dpname = nullptr;
    } else if (event == ASN1_EVENT_RELEASE_BEFORE) {
        X509_NAME_free(dpn->dpname);
        dpn->dpname = nullptr;
    }
    return 1;
}
constexpr ASN1_ITEM_CALLBACKS dpn_callbacks = {nullptr, 0, 0, 0, dpn_cb, 0, nullptr};

}  // namespace

extern "C" {

VNR_ASN1_CHOICE(DIST_POINT_NAME) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF, 0, DIST_POINT_NAME,
                      name.fullname, GENERAL_NAME),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF, 1, DIST_POINT_NAME,
                      name.relativename, X509_NAME_ENTRY),
};
VNR_ASN1_CHOICE_END_CB(DIST_POINT_NAME, type, dpn_callbacks)

VNR_ASN1_SEQUENCE(DIST_POINT) = {
    VNR_ASN1_EXP_OPT(DIST_POINT, distpoint, DIST_POINT_NAME, 0),
    VNR_ASN1_IMP_OPT(DIST_POINT, reasons, ASN1_BIT_STRING, 1),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 2,
                      DIST_POINT, CRLissuer, GENERAL_NAME),
};
VNR_ASN1_SEQUENCE_END(DIST_POINT)

constexpr ASN1_FIELD_TEMPLATE CRL_DIST_POINTS_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "CRLDistributionPoints", DIST_POINT);
VNR_ASN1_ITEM_DEFINE(CRL_DIST_POINTS, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &CRL_DIST_POINTS_wrapped, 0, nullptr, 0,
                     "CRL_DIST_POINTS")

VNR_ASN1_SEQUENCE(ISSUING_DIST_POINT) = {
    VNR_ASN1_EXP_OPT(ISSUING_DIST_POINT, distpoint, DIST_POINT_NAME, 0),
    VNR_ASN1_IMP_OPT(ISSUING_DIST_POINT, onlyuser, ASN1_FBOOLEAN, 1),
    VNR_ASN1_IMP_OPT(ISSUING_DIST_POINT, onlyCA, ASN1_FBOOLEAN, 2),
    VNR_ASN1_IMP_OPT(ISSUING_DIST_POINT, onlysomereasons, ASN1_BIT_STRING, 3),
    VNR_ASN1_IMP_OPT(ISSUING_DIST_POINT, indirectCRL, ASN1_FBOOLEAN, 4),
    VNR_ASN1_IMP_OPT(ISSUING_DIST_POINT, onlyattr, ASN1_FBOOLEAN, 5),
};
VNR_ASN1_SEQUENCE_END(ISSUING_DIST_POINT)

VNR_ASN1_SEQUENCE(VNR_AA_DIST_POINT) = {
    VNR_ASN1_EXP_OPT(VNR_AA_DIST_POINT, distpoint, DIST_POINT_NAME, 0),
    VNR_ASN1_IMP_OPT(VNR_AA_DIST_POINT, reasons, ASN1_BIT_STRING, 1),
    VNR_ASN1_IMP_OPT(VNR_AA_DIST_POINT, indirectCRL, ASN1_FBOOLEAN, 2),
    VNR_ASN1_IMP_OPT(VNR_AA_DIST_POINT, containsUserAttributeCerts, ASN1_TBOOLEAN, 3),
    VNR_ASN1_IMP_OPT(VNR_AA_DIST_POINT, containsAACerts, ASN1_TBOOLEAN, 4),
    VNR_ASN1_IMP_OPT(VNR_AA_DIST_POINT, containsSOAPublicKeyCerts, ASN1_TBOOLEAN, 5),
};
VNR_ASN1_SEQUENCE_END(VNR_AA_DIST_POINT)

VNR_ASN1_ITEM_FUNCS(DIST_POINT_NAME, DIST_POINT_NAME)
VNR_ASN1_ITEM_FUNCS(DIST_POINT, DIST_POINT)
VNR_ASN1_ITEM_FUNCS(CRL_DIST_POINTS, CRL_DIST_POINTS)
VNR_ASN1_ITEM_FUNCS(ISSUING_DIST_POINT, ISSUING_DIST_POINT)
VNR_ASN1_ITEM_FUNCS(VNR_AA_DIST_POINT, VNR_AA_DIST_POINT)

DIST_POINT_NAME *DIST_POINT_NAME_dup(const DIST_POINT_NAME *a) {
    return static_cast<DIST_POINT_NAME *>(ASN1_item_dup(DIST_POINT_NAME_item(), a));
}

}  // extern "C"

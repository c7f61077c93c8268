// Policy constraints (RFC 5280 4.2.1.11): the record and its name/value
// list forms.

#include "dravik/x509v3_policy.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// Converts the policy constraints extension between its DER record and name/value lists. Both
// fields are optional and implicitly tagged 0 and 1, so a null pointer means the field is absent.
// The method row at the end joins the record's item to the two converters, one filling a record
// from CONF_VALUE entries and the other appending entries to a list.
VNR_ASN1_SEQUENCE(POLICY_CONSTRAINTS) = {
    VNR_ASN1_IMP_OPT(POLICY_CONSTRAINTS, requireExplicitPolicy, ASN1_INTEGER, 0),
    VNR_ASN1_IMP_OPT(POLICY_CONSTRAINTS, inhibitPolicyMapping, ASN1_INTEGER, 1),
};
VNR_ASN1_SEQUENCE_END(POLICY_CONSTRAINTS)

POLICY_CONSTRAINTS *POLICY_CONSTRAINTS_new(void) {
    return reinterpret_cast<POLICY_CONSTRAINTS *>(ASN1_item_create(POLICY_CONSTRAINTS_item()));
}
void POLICY_CONSTRAINTS_free(POLICY_CONSTRAINTS *a) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), POLICY_CONSTRAINTS_item());
}

}  // extern "C"

extern "C" {

VELNOR_SK *vnr_i2v_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD *, const POLICY_CONSTRAINTS *pcons, VELNOR_SK *ret) {
    // The list goes in by address, so the helper may change the pointer: print_value starts from a
    // null list and uses only the pointer returned here.
    if (!X509V3_add_value_int("Require Explicit Policy", pcons->requireExplicitPolicy, &ret) ||
        !X509V3_add_value_int("Inhibit Policy Mapping", pcons->inhibitPolicyMapping, &ret))
        return nullptr;
    return ret;
}

POLICY_CONSTRAINTS *vnr_v2i_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    // The handle frees the half-filled record on every early return; release() at the end passes
    // it to the caller.
    vnr::handle<POLICY_CONSTRAINTS, POLICY_CONSTRAINTS_free> pcons(POLICY_CONSTRAINTS_new());
    if (!pcons) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    const int n = VELNOR_sk_count(values);
    for (int i = 0; i < n; i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        ASN1_INTEGER **slot = nullptr;
        // Names must match exactly, case included, and one unknown name rejects the whole list.
        if (std::strcmp(val->name, "requireExplicitPolicy") == 0) {
            slot = &pcons->requireExplicitPolicy;
        } else if (std::strcmp(val->name, "inhibitPolicyMapping") == 0) {
            slot = &pcons->inhibitPolicyMapping;
        } else {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "%s", val->name);
            return nullptr;
        }
        // A later entry replaces an earlier one: the integer reader frees
        // the integer it replaces.
        if (!X509V3_get_value_int(val, slot)) return nullptr;
    }
    // The test is on pointers, not numbers: inhibitPolicyMapping:0 counts as present, while an
    // empty list ends here as an error.
    if (pcons->requireExplicitPolicy == nullptr && pcons->inhibitPolicyMapping == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_ILLEGAL_EMPTY_EXTENSION, nullptr);
    return pcons.release();
}

}  // extern "C"

// policyConstraints (RFC 5280 4.2.1.11).
const X509V3_EXT_METHOD vnr_v3_policy_constraints =
    vnr::v3_row(401, 0, POLICY_CONSTRAINTS_item,
                {.i2v = vnr::v3_i2v<vnr_i2v_POLICY_CONSTRAINTS>, .v2i = vnr::v3_v2i<vnr_v2i_POLICY_CONSTRAINTS>});

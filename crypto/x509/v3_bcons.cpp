// Basic constraints (RFC 5280 4.2.1.9): the record and its text forms.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// ca defaults to false and is left out when false, and pathlen may be missing, so a record with
// neither set encodes as an empty SEQUENCE, 30 00. An absent pathlen is a null pointer, which
// differs from a path length of 0.
VNR_ASN1_SEQUENCE(BASIC_CONSTRAINTS) = {
    VNR_ASN1_FIELD_OPT(BASIC_CONSTRAINTS, ca, ASN1_FBOOLEAN),
    VNR_ASN1_FIELD_OPT(BASIC_CONSTRAINTS, pathlen, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END(BASIC_CONSTRAINTS)

VNR_ASN1_ITEM_FUNCS(BASIC_CONSTRAINTS, BASIC_CONSTRAINTS)

VELNOR_SK *vnr_i2v_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD *, const BASIC_CONSTRAINTS *bcons, VELNOR_SK *ret) {
    if (!X509V3_add_value_bool("CA", bcons->ca, &ret) || !X509V3_add_value_int("pathlen", bcons->pathlen, &ret))
        return nullptr;
    return ret;
}

// Reads entries such as CA:TRUE and pathlen:0 in any order. The handle owns the record until
// release, so each error return frees what has been filled in so far.
BASIC_CONSTRAINTS *vnr_v2i_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    vnr::handle<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free> bcons(BASIC_CONSTRAINTS_new());
    if (!bcons) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    const int n = VELNOR_sk_count(values);
    for (int i = 0; i < n; i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        if (std::strcmp(val->name, "CA") == 0) {
            if (!X509V3_get_value_bool(val, &bcons->ca)) return nullptr;
        } else if (std::strcmp(val->name, "pathlen") == 0) {
            // A later entry replaces an earlier one.
            ASN1_INTEGER_free(bcons->pathlen);
            // Cleared before the parse because the old integer is already freed: if the parse
            // fails, the handle's free must not meet that pointer again.
            bcons->pathlen = nullptr;
            if (!X509V3_get_value_int(val, &bcons->pathlen)) return nullptr;
        } else {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "name=%s, value=%s", val->name,
                           val->value != nullptr ? val->value : "<NULL>");
            return nullptr;
        }
    }
    return bcons.release();
}

}  // extern "C"

// basicConstraints (RFC 5280 4.2.1.9).
const X509V3_EXT_METHOD vnr_v3_bcons =
    vnr::v3_row(87, 0, BASIC_CONSTRAINTS_item,
                {.i2v = vnr::v3_i2v<vnr_i2v_BASIC_CONSTRAINTS>, .v2i = vnr::v3_v2i<vnr_v2i_BASIC_CONSTRAINTS>});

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

// Converts lists of object identifiers between their ASN.1 form, a SEQUENCE OF OBJECT IDENTIFIER,
// and configuration values. One item and one pair of converters serve four extensions, whose
// method rows differ in the nid alone. Output walks the list and adds a value per identifier;
// input fills a list sized beforehand and gives it up to the caller once the whole input has
// parsed.
constexpr ASN1_FIELD_TEMPLATE EXTENDED_KEY_USAGE_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "EXTENDED_KEY_USAGE", ASN1_OBJECT);
VNR_ASN1_ITEM_DEFINE(EXTENDED_KEY_USAGE, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &EXTENDED_KEY_USAGE_wrapped, 0, nullptr, 0,
                     "EXTENDED_KEY_USAGE")

VNR_ASN1_ITEM_FUNCS(EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE)

VELNOR_SK *vnr_i2v_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD *, const EXTENDED_KEY_USAGE *eku, VELNOR_SK *ret) {
    const int n = VELNOR_sk_count(eku);
    for (int i = 0; i < n; i++) {
        // The long name, or the dotted form, cut to 79 characters.
        char text[80];
        // A negative result leaves no usable text, so the entry becomes an empty string and the
        // conversion goes on.
        if (ASN1_OBJECT_to_text(text, sizeof(text), static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(eku, i))) < 0)
            text[0] = '\0';
        if (!X509V3_add_value(nullptr, text, &ret)) return nullptr;
    }
    return ret;
}

EXTENDED_KEY_USAGE *vnr_v2i_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *nval) {
    const int n = VELNOR_sk_count(nval);
    vnr::handle<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free> eku(VELNOR_sk_create_reserved(nullptr, n));
    if (!eku) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    for (int i = 0; i < n; i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        // An entry made of a bare word, such as serverAuth, has a name and no value; where a value
        // is present, it is the one parsed.
        const char *text = val->value != nullptr ? val->value : val->name;
        ASN1_OBJECT *obj = OBJ_txt2obj(text, 0);
        if (obj == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", text);
            // The handle frees the list with the objects already in it, so one bad identifier
            // discards the whole result.
            return nullptr;
        }
        VELNOR_sk_append(eku.get(), obj);  // room reserved above
    }
    return eku.release();
}

}  // extern "C"

namespace {

constexpr X509V3_EXT_METHOD oid_list_row(int nid) {
    return vnr::v3_row(nid, 0, EXTENDED_KEY_USAGE_item,
                       {.i2v = vnr::v3_i2v<vnr_i2v_EXTENDED_KEY_USAGE>, .v2i = vnr::v3_v2i<vnr_v2i_EXTENDED_KEY_USAGE>});
}

}  // namespace

// extendedKeyUsage (RFC 5280 4.2.1.12).
const X509V3_EXT_METHOD vnr_v3_ext_ku = oid_list_row(126);
// acceptableResponses (RFC 6960 4.4.3).
const X509V3_EXT_METHOD vnr_v3_ocsp_accresp = oid_list_row(368);
// acceptableCertPolicies (ITU-T X.509).
const X509V3_EXT_METHOD vnr_v3_acc_cert_policies = oid_list_row(1303);
// acceptablePrivilegePolicies (ITU-T X.509).
const X509V3_EXT_METHOD vnr_v3_acc_priv_policies = oid_list_row(1304);

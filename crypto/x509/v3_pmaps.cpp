// Policy mappings (RFC 5280 4.2.1.5): the records and their name/value
// list forms.

#include "dravik/x509v3_policy.h"

#include "dravik/objects.h"
#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

extern "C" {

// Converts policy mappings between a SEQUENCE OF records and name/value lists, in which the name
// is the issuer's policy and the value the subject's. Neither object identifier is optional in a
// record. While reading, ownership moves in steps: a handle holds each new mapping until the list
// takes it, and another holds the list until the caller does.
VNR_ASN1_SEQUENCE(POLICY_MAPPING) = {
    VNR_ASN1_FIELD(POLICY_MAPPING, issuerDomainPolicy, ASN1_OBJECT),
    VNR_ASN1_FIELD(POLICY_MAPPING, subjectDomainPolicy, ASN1_OBJECT),
};
VNR_ASN1_SEQUENCE_END(POLICY_MAPPING)

constexpr ASN1_FIELD_TEMPLATE POLICY_MAPPINGS_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "POLICY_MAPPINGS", POLICY_MAPPING);
// The list type has no struct of its own: its item wraps the SEQUENCE OF template, so decoding and
// release work on a plain stack of POLICY_MAPPING.
VNR_ASN1_ITEM_DEFINE(POLICY_MAPPINGS, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &POLICY_MAPPINGS_wrapped, 0, nullptr, 0,
                     "POLICY_MAPPINGS")

}  // extern "C"

namespace {

// A mapping list with its mappings (the list's owner in the reader).
void vnr_policy_mappings_free(POLICY_MAPPINGS *maps) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(maps), POLICY_MAPPINGS_item());
}

}  // namespace

extern "C" {

POLICY_MAPPING *POLICY_MAPPING_new(void) {
    return reinterpret_cast<POLICY_MAPPING *>(ASN1_item_create(POLICY_MAPPING_item()));
}
void POLICY_MAPPING_free(POLICY_MAPPING *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), POLICY_MAPPING_item()); }

}  // extern "C"

extern "C" {

VELNOR_SK *vnr_i2v_POLICY_MAPPINGS(const X509V3_EXT_METHOD *, const POLICY_MAPPINGS *maps, VELNOR_SK *ret) {
    const int n = VELNOR_sk_count(maps);
    for (int i = 0; i < n; i++) {
        const auto *map = static_cast<const POLICY_MAPPING *>(VELNOR_sk_get(maps, i));
        // Each object as its name or dotted form, cut to 79 characters.
        char issuer[80];
        char subject[80];
        // A failed conversion leaves an empty string, so the entry is still added and the buffer
        // is never read unset.
        if (ASN1_OBJECT_to_text(issuer, sizeof(issuer), map->issuerDomainPolicy) < 0) issuer[0] = '\0';
        if (ASN1_OBJECT_to_text(subject, sizeof(subject), map->subjectDomainPolicy) < 0) subject[0] = '\0';
        if (!X509V3_add_value(issuer, subject, &ret)) return nullptr;
    }
    return ret;
}

POLICY_MAPPINGS *vnr_v2i_POLICY_MAPPINGS(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    const int n = VELNOR_sk_count(values);
    // Room for n mappings is reserved up front. The handle frees the list and the mappings already
    // in it if a later entry fails.
    vnr::handle<POLICY_MAPPINGS, vnr_policy_mappings_free> maps(VELNOR_sk_create_reserved(nullptr, n));
    if (!maps) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    for (int i = 0; i < n; i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        // The error text is formatted with %s, which must not get a null pointer, so a missing
        // name becomes an empty string.
        const char *name = val->name != nullptr ? val->name : "";
        if (val->name == nullptr || val->value == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", name);
            return nullptr;
        }
        vnr::handle<POLICY_MAPPING, POLICY_MAPPING_free> map(POLICY_MAPPING_new());
        if (!map) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
        // Any objects the new record starts with are freed first, since overwriting the pointers
        // would leak them.
        ASN1_OBJECT_free(map->issuerDomainPolicy);
        ASN1_OBJECT_free(map->subjectDomainPolicy);
        // The 0 lets OBJ_txt2obj accept registered names as well as dotted identifiers.
        map->issuerDomainPolicy = OBJ_txt2obj(val->name, 0);
        map->subjectDomainPolicy = OBJ_txt2obj(val->value, 0);
        // Both fields are assigned before the test, so if only one converts, the handle on map
        // still frees it.
        if (map->issuerDomainPolicy == nullptr || map->subjectDomainPolicy == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", name);
            return nullptr;
        }
        if (!VELNOR_sk_append(maps.get(), map.get())) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        // Given up only after the append succeeds: earlier, a failed append would leak the
        // mapping; without it, the mapping would be freed while the list still points to it.
        map.release();
    }
    return maps.release();
}

}  // extern "C"

// policyMappings (RFC 5280 4.2.1.5).
const X509V3_EXT_METHOD vnr_v3_policy_mappings =
    vnr::v3_row(747, 0, POLICY_MAPPINGS_item,
                {.i2v = vnr::v3_i2v<vnr_i2v_POLICY_MAPPINGS>, .v2i = vnr::v3_v2i<vnr_v2i_POLICY_MAPPINGS>});

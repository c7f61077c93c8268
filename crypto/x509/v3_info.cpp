// Information access (RFC 5280 4.2.2.1, 4.2.2.2): the access descriptions of
// the authorityInfoAccess and subjectInfoAccess extensions and their text
// forms ("OCSP - URI:..." printed, "OCSP;URI:..." read).

#include "dravik/x509v3_info.h"

#include "dravik/bio.h"
#include "dravik/objects.h"
#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// Defines the ASN.1 layout of an access description (a method OID and a general name) and of the
// list of them, and converts that list to and from name/value pairs. Printing lets
// i2v_GENERAL_NAME append a pair for the location and then puts the method in front of its name;
// reading splits the name at the first ';' and hands the rest to v2i_GENERAL_NAME_ex. Both
// extension rows at the end share these converters and the one list item.
VNR_ASN1_SEQUENCE(ACCESS_DESCRIPTION) = {
    VNR_ASN1_FIELD(ACCESS_DESCRIPTION, method, ASN1_OBJECT),
    VNR_ASN1_FIELD(ACCESS_DESCRIPTION, location, GENERAL_NAME),
};
VNR_ASN1_SEQUENCE_END(ACCESS_DESCRIPTION)

constexpr ASN1_FIELD_TEMPLATE AUTHORITY_INFO_ACCESS_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "GeneralNames", ACCESS_DESCRIPTION);
// The item wraps a SEQUENCE OF template, so the decoded value is the list itself, with no
// structure around it; the converters below therefore pass it straight to the VELNOR_sk functions.
VNR_ASN1_ITEM_DEFINE(AUTHORITY_INFO_ACCESS, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &AUTHORITY_INFO_ACCESS_wrapped, 0,
                     nullptr, 0, "GeneralNames")

VNR_ASN1_ITEM_FUNCS(ACCESS_DESCRIPTION, ACCESS_DESCRIPTION)
VNR_ASN1_ITEM_FUNCS(AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS)

int i2a_ACCESS_DESCRIPTION(BIO *out, const ACCESS_DESCRIPTION *a) {
    i2a_ASN1_OBJECT(out, a->method);
    return 2;
}

VELNOR_SK *vnr_i2v_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method, const AUTHORITY_INFO_ACCESS *ainfo,
                                         VELNOR_SK *ret) {
    // Remembers whether the caller supplied the list, because ret is overwritten in the loop and
    // only a list made during this call may be freed on failure.
    VELNOR_SK *const given = ret;
    // A list made here goes on any failure.
    auto fail = [&]() -> VELNOR_SK * {
        if (given == nullptr) X509V3_conf_list_free(ret);
        return nullptr;
    };
    const int n = VELNOR_sk_count(ainfo);
    for (int i = 0; i < n; i++) {
        const auto *desc = static_cast<const ACCESS_DESCRIPTION *>(VELNOR_sk_get(ainfo, i));
        // The count before the call is the only way to tell whether i2v_GENERAL_NAME appended a
        // pair; without it the previous description's entry would be renamed a second time.
        const int before = ret != nullptr ? VELNOR_sk_count(ret) : 0;
        VELNOR_SK *next = i2v_GENERAL_NAME(method, desc->location, ret);
        if (next == nullptr) {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            return fail();
        }
        ret = next;
        // A location of no known form appends nothing to rename.
        if (VELNOR_sk_count(ret) <= before) continue;
        // The entry just appended is renamed "<method> - <former name>".
        auto *vtmp = static_cast<CONF_VALUE *>(VELNOR_sk_get(ret, VELNOR_sk_count(ret) - 1));
        char objtmp[80];
        // A method that cannot be turned into text becomes an empty string, so the entry is still
        // listed, as " - URI".
        if (ASN1_OBJECT_to_text(objtmp, sizeof(objtmp), desc->method) < 0) objtmp[0] = '\0';
        const char *former = vtmp->name != nullptr ? vtmp->name : "";
        // Three bytes for " - " and one for the NUL: "OCSP" and "URI" need 4 + 3 + 3 + 1 = 11
        // bytes for "OCSP - URI".
        const size_t nlen = std::strlen(objtmp) + 3 + std::strlen(former) + 1;
        auto *ntmp = static_cast<char *>(VNR_alloc(nlen));
        if (ntmp == nullptr) {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            return fail();
        }
        BIO_snprintf(ntmp, nlen, "%s - %s", objtmp, former);
        // The old name is freed only after it has been formatted into the new one, since former
        // may point to it.
        VNR_free(vtmp->name);
        vtmp->name = ntmp;
    }
    // No pair was produced and no list was given. An empty list is returned so that null keeps
    // meaning failure.
    if (ret == nullptr) {
        ret = VELNOR_sk_create_empty();
        if (ret == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    }
    return ret;
}

AUTHORITY_INFO_ACCESS *vnr_v2i_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                                     VELNOR_SK *values) {
    const int n = VELNOR_sk_count(values);
    vnr::handle<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free> ainfo(VELNOR_sk_create_reserved(nullptr, n));
    if (!ainfo) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        ACCESS_DESCRIPTION *acc = ACCESS_DESCRIPTION_new();
        if (acc == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
        // The description joins the list before it is filled in, so every later error return frees
        // it through the ainfo handle; only a failed append has to free it by hand.
        if (!VELNOR_sk_append(ainfo.get(), acc)) {
            ACCESS_DESCRIPTION_free(acc);
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        }
        // For "OCSP;URI" the ';' is at offset 4: "URI" goes to the general-name parser and the
        // first 4 bytes, "OCSP", become the method. A pair without a name or without a ';' is a
        // syntax error.
        const char *semi = cnf->name != nullptr ? std::strchr(cnf->name, ';') : nullptr;
        if (semi == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX, nullptr);
        // The part after the ';' names the location's general-name type.
        CONF_VALUE ctmp{nullptr, const_cast<char *>(semi + 1), cnf->value};
        GENERAL_NAME *loc = v2i_GENERAL_NAME_ex(acc->location, method, ctx, &ctmp, 0);
        if (loc == nullptr) return nullptr;
        acc->location = loc;
        vnr::handle<char, vnr_v3_free_text> objtmp(
            VNR_strndup(cnf->name, static_cast<size_t>(semi - cnf->name)));
        if (!objtmp) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        // The object set by ACCESS_DESCRIPTION_new is dropped before its replacement is stored. If
        // OBJ_txt2obj fails, the field is left null and the handle frees the description in that
        // state.
        ASN1_OBJECT_free(acc->method);
        acc->method = OBJ_txt2obj(objtmp.get(), 0);
        if (acc->method == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_BAD_OBJECT, "value=%s", objtmp.get());
            return nullptr;
        }
    }
    return ainfo.release();
}

}  // extern "C"

// authorityInfoAccess (NID 177) and subjectInfoAccess (NID 398).
const X509V3_EXT_METHOD vnr_v3_info[2] = {
    vnr::v3_row(177, X509V3_EXT_MULTILINE, AUTHORITY_INFO_ACCESS_item,
                {.i2v = vnr::v3_i2v<vnr_i2v_AUTHORITY_INFO_ACCESS>, .v2i = vnr::v3_v2i<vnr_v2i_AUTHORITY_INFO_ACCESS>}),
    vnr::v3_row(398, X509V3_EXT_MULTILINE, AUTHORITY_INFO_ACCESS_item,
                {.i2v = vnr::v3_i2v<vnr_i2v_AUTHORITY_INFO_ACCESS>, .v2i = vnr::v3_v2i<vnr_v2i_AUTHORITY_INFO_ACCESS>}),
};

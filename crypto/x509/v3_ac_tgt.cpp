// Attribute-certificate extensions that name certificates and their
// issuers: AC targeting (RFC 5755 4.3.2), the authority attribute
// identifier, the role specification certificate identifier and the basic
// attribute certificate constraints (X.509 (2019) 17.1.2.2, 17.4.2.1,
// 17.5.2.1): their items, printers and the constraints' configuration
// conversions.

#include "dravik/x509v3_ac.h"

#include "dravik/bio.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/x509_print.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3err.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/x509_acert.h"
#include "internal/x509v3_ac.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// Describes the ASN.1 shape of four attribute-certificate extensions and turns their decoded
// values into text. The item tables drive decoding, encoding and freeing of the structures.
// Printing runs from an i2r function over its list down to the helpers in the unnamed namespace;
// each level adds to the indent and hands a failure upwards as false or 0. The basic attribute
// constraints go through name/value pairs instead, in both directions. The method rows at the end
// tie each item to its conversions.
VNR_ASN1_SEQUENCE(VNR_TARGET_CERT) = {
    VNR_ASN1_FIELD(VNR_TARGET_CERT, targetCertificate, VNR_ISSUER_SERIAL),
    VNR_ASN1_FIELD_OPT(VNR_TARGET_CERT, targetName, GENERAL_NAME),
    VNR_ASN1_FIELD_OPT(VNR_TARGET_CERT, certDigestInfo, VNR_OBJECT_DIGEST_INFO),
};
// Only targetCertificate is mandatory. The two optional fields have no tags of their own, so the
// decoder tells them apart by what they are: a GENERAL_NAME starts with a context tag, the digest
// info is a SEQUENCE. An absent one stays null, which print_target_cert tests.
VNR_ASN1_SEQUENCE_END(VNR_TARGET_CERT)

VNR_ASN1_CHOICE(VNR_TARGET) = {
    VNR_ASN1_EXP(VNR_TARGET, choice.targetName, GENERAL_NAME, 0),
    VNR_ASN1_EXP(VNR_TARGET, choice.targetGroup, GENERAL_NAME, 1),
    VNR_ASN1_IMP(VNR_TARGET, choice.targetCert, VNR_TARGET_CERT, 2),
};
// The chosen arm is recorded in type, and print_target switches on it before it touches the union.
// Both names are tagged explicitly because GENERAL_NAME is itself a CHOICE, which ASN.1 does not
// let carry an implicit tag; the certificate is a SEQUENCE, so tag 2 can replace its own tag.
VNR_ASN1_CHOICE_END(VNR_TARGET, type)

VNR_ASN1_WRAPPER_ITEM(VNR_TARGETS, ASN1_FIELD_SEQUENCE_OF, 0, VNR_TARGET)
VNR_ASN1_WRAPPER_ITEM(VNR_TARGETING_INFORMATION, ASN1_FIELD_SEQUENCE_OF, 0, VNR_TARGETS)
VNR_ASN1_WRAPPER_ITEM(VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX, ASN1_FIELD_SEQUENCE_OF, 0, VNR_ISSUER_SERIAL)

VNR_ASN1_SEQUENCE(VNR_ROLE_SPEC_CERT_ID) = {
    VNR_ASN1_EXP(VNR_ROLE_SPEC_CERT_ID, roleName, GENERAL_NAME, 0),
    VNR_ASN1_EXP(VNR_ROLE_SPEC_CERT_ID, roleCertIssuer, GENERAL_NAME, 1),
    VNR_ASN1_IMP_OPT(VNR_ROLE_SPEC_CERT_ID, roleCertSerialNumber, ASN1_INTEGER, 2),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 3,
                      VNR_ROLE_SPEC_CERT_ID, roleCertLocator, GENERAL_NAME),
};
// roleName and roleCertIssuer are not optional, so a decoded value holds both and the printer uses
// them without a null test. The serial number and the locator may be null and are tested there.
VNR_ASN1_SEQUENCE_END(VNR_ROLE_SPEC_CERT_ID)

VNR_ASN1_WRAPPER_ITEM(VNR_ROLE_SPEC_CERT_ID_SYNTAX, ASN1_FIELD_SEQUENCE_OF, 0, VNR_ROLE_SPEC_CERT_ID)

VNR_ASN1_SEQUENCE(VNR_BASIC_ATTR_CONSTRAINTS) = {
    VNR_ASN1_FIELD_OPT(VNR_BASIC_ATTR_CONSTRAINTS, authority, ASN1_FBOOLEAN),
    VNR_ASN1_FIELD_OPT(VNR_BASIC_ATTR_CONSTRAINTS, pathlen, ASN1_INTEGER),
};
// ASN1_FBOOLEAN is a boolean with default FALSE: a false authority is left out of the encoding,
// and an absent one decodes as false. A null pathlen means that none was given, which is not the
// same as a pathlen of 0.
VNR_ASN1_SEQUENCE_END(VNR_BASIC_ATTR_CONSTRAINTS)

VNR_V3_AC_ITEM_FUNCS(VNR_TARGET)
VNR_V3_AC_ITEM_FUNCS(VNR_TARGETS)
VNR_V3_AC_ITEM_FUNCS(VNR_TARGETING_INFORMATION)
VNR_V3_AC_ITEM_FUNCS(VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX)
VNR_V3_AC_ITEM_FUNCS(VNR_ROLE_SPEC_CERT_ID)
VNR_V3_AC_ITEM_FUNCS(VNR_ROLE_SPEC_CERT_ID_SYNTAX)
VNR_V3_AC_ITEM_FUNCS(VNR_BASIC_ATTR_CONSTRAINTS)

const ASN1_ITEM_DESC *VNR_ISSUER_SERIAL_it(void) { return VNR_ISSUER_SERIAL_item(); }
const ASN1_ITEM_DESC *VNR_OBJECT_DIGEST_INFO_it(void) { return VNR_OBJECT_DIGEST_INFO_item(); }
const ASN1_ITEM_DESC *VNR_TARGET_CERT_it(void) { return VNR_TARGET_CERT_item(); }

}  // extern "C"

namespace {

// The "%*s" with an empty string writes indent spaces before the label. The chain of && stops at
// the first step without a positive result, so nothing more is written after a failure.
bool print_gen_line(BIO *out, int indent, const char *label, const GENERAL_NAME *gen) {
    return BIO_printf(out, "%*s%s", indent, "", label) > 0 && GENERAL_NAME_print(out, gen) > 0 &&
           BIO_puts(out, "\n") > 0;
}

// An issuer and serial number (RFC 5755 4.2.2) at indent m: the issuer's
// names, the serial in hexadecimal and the issuer's unique identifier.
bool print_issuer_serial(BIO *out, const VNR_ISSUER_SERIAL *is, int m) {
    if (is->issuer != nullptr) {
        if (BIO_printf(out, "%*sIssuer Names:\n", m, "") <= 0 || VNR_GENERAL_NAMES_print(out, is->issuer, m) <= 0 ||
            BIO_puts(out, "\n") <= 0)
            return false;
    } else if (BIO_printf(out, "%*sIssuer Names: <none>\n", m, "") <= 0) {
        return false;
    }
    if (BIO_printf(out, "%*sIssuer Serial: ", m, "") <= 0 || i2a_ASN1_INTEGER(out, &is->serial) <= 0 ||
        BIO_puts(out, "\n") <= 0)
        return false;
    if (is->issuerUID != nullptr)
        return BIO_printf(out, "%*sIssuer UID: ", m, "") > 0 &&
               i2a_ASN1_STRING(out, is->issuerUID, V_ASN1_BIT_STRING) > 0 && BIO_puts(out, "\n") > 0;
    return BIO_printf(out, "%*sIssuer UID: <none>\n", m, "") > 0;
}

// An object digest (RFC 5755 4.2.2) at indent m: its type, the algorithm
// and the digest, through the key family's signature printer where the
// algorithm names one.
bool print_object_digest_info(BIO *out, const VNR_OBJECT_DIGEST_INFO *odi, int m) {
    int64_t dot;
    // A type that does not fit 64 bits ends the print here, before anything is written.
    if (!ASN1_ENUMERATED_read_int64(&dot, &odi->digestedObjectType)) return false;
    constexpr const char *kTypes[] = {"Public Key", "Public Key Certificate", "Other"};
    // The range test must come before the index, since dot is taken from the decoded extension.
    // The value 1 prints "Public Key Certificate"; a value such as 7 prints no type line and the
    // rest still follows.
    if (dot >= 0 && dot <= 2 && BIO_printf(out, "%*sDigest Type: %s\n", m, "", kTypes[dot]) <= 0) return false;
    if (odi->otherObjectTypeID != nullptr &&
        (BIO_printf(out, "%*sDigest Type Identifier: ", m, "") <= 0 ||
         i2a_ASN1_OBJECT(out, odi->otherObjectTypeID) <= 0 || BIO_puts(out, "\n") <= 0))
        return false;
    if (BIO_printf(out, "%*sSignature Algorithm: ", m, "") <= 0 ||
        i2a_ASN1_OBJECT(out, odi->digestAlgorithm.algorithm) <= 0 || BIO_puts(out, "\n") <= 0)
        return false;
    if (BIO_printf(out, "\n%*sSignature Value: ", m, "") <= 0) return false;
    // OBJ_sigid_to_algs splits a signature algorithm into its digest and its key type, and only
    // the key type is used. A plain digest such as SHA-256 is no signature algorithm, so the
    // lookup fails and the bytes go to the generic dump at the end.
    const int32_t sig_nid = OBJ_object2nid(odi->digestAlgorithm.algorithm);
    int32_t md_nid = 0, pkey_nid = 0;
    if (sig_nid != NID_undef && OBJ_sigid_to_algs(sig_nid, &md_nid, &pkey_nid)) {
        const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup(nullptr, pkey_nid);
        // A key method may come without a sig_print; the value then falls through to the generic
        // dump as well. Both ways indent the bytes by four more than the labels.
        if (ameth != nullptr && ameth->sig_print)
            return ameth->sig_print(out, &odi->digestAlgorithm, &odi->objectDigest, m + 4, nullptr) > 0;
    }
    return BIO_write(out, "\n", 1) == 1 && X509_signature_dump(out, &odi->objectDigest, m + 4) > 0;
}

// A target certificate at indent m.  A failure inside the issuer serial or
// the digest ends that piece only: the rest is still printed, and the
// result is then false.
bool print_target_cert(BIO *out, const VNR_TARGET_CERT *tc, int m) {
    bool pieces = true;
    // The test is < 0, unlike the others, because a width of 0 writes no characters and that is
    // not a failure.
    if (BIO_printf(out, "%*s", m, "") < 0) return false;
    if (tc->targetCertificate != nullptr) {
        if (BIO_puts(out, "Target Certificate:\n") <= 0) return false;
        pieces = print_issuer_serial(out, tc->targetCertificate, m + 2);
    }
    if (tc->targetName != nullptr && !print_gen_line(out, m, "Target Name: ", tc->targetName)) return false;
    if (tc->certDigestInfo != nullptr) {
        if (BIO_printf(out, "%*sCertificate Digest Info:\n", m, "") <= 0) return false;
        // The call stands to the left of && so that the digest is printed even when the issuer
        // serial has already failed. With the operands swapped, a false pieces would skip it.
        pieces = print_object_digest_info(out, tc->certDigestInfo, m + 2) && pieces;
    }
    return BIO_puts(out, "\n") > 0 && pieces;
}

// Each case reads only the union member that type selects. Any other type, such as that of a
// target with no choice made, prints nothing and counts as success, so the caller's "Target:" line
// then stands alone.
bool print_target(BIO *out, const VNR_TARGET *t, int indent) {
    switch (t->type) {
    case VNR_TGT_TARGET_NAME:
        return print_gen_line(out, indent + 2, "Target Name: ", t->choice.targetName);
    case VNR_TGT_TARGET_GROUP:
        return print_gen_line(out, indent + 2, "Target Group: ", t->choice.targetGroup);
    case VNR_TGT_TARGET_CERT:
        return BIO_printf(out, "%*sTarget Cert:\n", indent + 2, "") > 0 &&
               print_target_cert(out, t->choice.targetCert, indent + 4);
    default:
        return true;
    }
}

}  // namespace

extern "C" {

// Returns 0 at the first failed write, as the other printers do (the
// targeting printer is not the exception to that rule).
int i2r_TARGETING_INFORMATION(const X509V3_EXT_METHOD *, const VNR_TARGETING_INFORMATION *tinfo, BIO *out,
                              int indent) {
    for (int i = 0; i < VELNOR_sk_count(tinfo); i++) {
        const auto *targets = static_cast<const VNR_TARGETS *>(VELNOR_sk_get(tinfo, i));
        if (BIO_printf(out, "%*sTargets:\n", indent, "") <= 0) return 0;
        for (int j = 0; j < VELNOR_sk_count(targets); j++) {
            if (BIO_printf(out, "%*sTarget:\n", indent + 2, "") <= 0) return 0;
            if (!print_target(out, static_cast<const VNR_TARGET *>(VELNOR_sk_get(targets, j)), indent + 2)) return 0;
        }
    }
    return 1;
}

int i2r_AUTHORITY_ATTRIBUTE_ID_SYNTAX(const X509V3_EXT_METHOD *, const VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX *aids,
                                      BIO *out, int indent) {
    for (int i = 0; i < VELNOR_sk_count(aids); i++) {
        if (BIO_printf(out, "%*sIssuer-Serials:\n", indent, "") <= 0) return 0;
        if (!print_issuer_serial(out, static_cast<const VNR_ISSUER_SERIAL *>(VELNOR_sk_get(aids, i)), indent + 4))
            return 0;
        // A blank line follows each entry, the last one included.
        if (BIO_puts(out, "\n") <= 0) return 0;
    }
    return 1;
}

int i2r_ROLE_SPEC_CERT_ID_SYNTAX(const X509V3_EXT_METHOD *, const VNR_ROLE_SPEC_CERT_ID_SYNTAX *rscids, BIO *out,
                                 int indent) {
    for (int i = 0; i < VELNOR_sk_count(rscids); i++) {
        const auto *r = static_cast<const VNR_ROLE_SPEC_CERT_ID *>(VELNOR_sk_get(rscids, i));
        // Here the blank line goes between entries, so the first one has none before it.
        if (i > 0 && BIO_puts(out, "\n") <= 0) return 0;
        // The number shown counts from 1. The issuer's line is left open: each optional part below
        // begins with its own newline, and the write at the end of the loop body closes whichever
        // line came last.
        if (BIO_printf(out, "%*sRole Specification Certificate Identifier #%d:\n", indent, "", i + 1) <= 0 ||
            !print_gen_line(out, indent + 4, "Role Name: ", r->roleName) ||
            BIO_printf(out, "%*sRole Certificate Issuer: ", indent + 4, "") <= 0 ||
            GENERAL_NAME_print(out, r->roleCertIssuer) <= 0)
            return 0;
        // vnr_serial_number_print reports success as 0, the reverse of the BIO calls around it,
        // hence the != 0.
        if (r->roleCertSerialNumber != nullptr &&
            (BIO_puts(out, "\n") <= 0 ||
             BIO_printf(out, "%*sRole Certificate Serial Number:", indent + 4, "") <= 0 ||
             vnr_serial_number_print(out, r->roleCertSerialNumber, indent + 4) != 0))
            return 0;
        if (r->roleCertLocator != nullptr &&
            (BIO_puts(out, "\n") <= 0 || BIO_printf(out, "%*sRole Certificate Locator:\n", indent + 4, "") <= 0 ||
             VNR_GENERAL_NAMES_print(out, r->roleCertLocator, indent + 4) <= 0))
            return 0;
        if (BIO_write(out, "\n", 1) != 1) return 0;
    }
    return 1;
}

VELNOR_SK *i2v_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *, const VNR_BASIC_ATTR_CONSTRAINTS *battcons,
                                      VELNOR_SK *ret) {
    // The list goes in by address because the add functions create it when it is still null.
    // authority is listed even when false, pathlen only when present.
    if (!X509V3_add_value_bool("authority", battcons->authority, &ret)) return nullptr;
    if (battcons->pathlen != nullptr && !X509V3_add_value_int("pathlen", battcons->pathlen, &ret)) return nullptr;
    return ret;
}

VNR_BASIC_ATTR_CONSTRAINTS *v2i_VNR_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *, X509V3_CTX *,
                                                           VELNOR_SK *values) {
    // The handle owns the structure until release() at the end, so each early return frees it
    // together with a pathlen already stored. An empty list of values gives the structure as its
    // constructor left it.
    vnr::handle<VNR_BASIC_ATTR_CONSTRAINTS, VNR_BASIC_ATTR_CONSTRAINTS_free> bac(VNR_BASIC_ATTR_CONSTRAINTS_new());
    if (!bac) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    for (int i = 0; i < VELNOR_sk_count(values); i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        if (std::strcmp(val->name, "authority") == 0) {
            int authority = 0;
            if (!X509V3_get_value_bool(val, &authority)) return nullptr;
            bac->authority = authority;
        } else if (std::strcmp(val->name, "pathlen") == 0) {
            if (!X509V3_get_value_int(val, &bac->pathlen)) return nullptr;
        } else {
            // Names are matched exactly and with case, so "Authority" ends up here. The value may
            // be null and is replaced by an empty string, as %s needs a real one.
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "name=%s, value=%s", val->name,
                           val->value != nullptr ? val->value : "");
            return nullptr;
        }
    }
    return bac.release();
}

// With only an i2r, this extension can be printed but has no conversion from configuration text.
// The same holds for the next two rows.
const X509V3_EXT_METHOD vnr_v3_targeting_information = vnr::v3_row(
    402, 0, VNR_TARGETING_INFORMATION_item, {.i2r = vnr::v3_i2r<i2r_TARGETING_INFORMATION>});
const X509V3_EXT_METHOD vnr_v3_authority_attribute_identifier =
    vnr::v3_row(1295, X509V3_EXT_MULTILINE, VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX_item,
                {.i2r = vnr::v3_i2r<i2r_AUTHORITY_ATTRIBUTE_ID_SYNTAX>});
const X509V3_EXT_METHOD vnr_v3_role_spec_cert_identifier =
    vnr::v3_row(1296, X509V3_EXT_MULTILINE, VNR_ROLE_SPEC_CERT_ID_SYNTAX_item,
                {.i2r = vnr::v3_i2r<i2r_ROLE_SPEC_CERT_ID_SYNTAX>});
// This row has both directions, and i2v writes the same two names that v2i accepts.
const X509V3_EXT_METHOD vnr_v3_basic_att_constraints =
    vnr::v3_row(1297, 0, VNR_BASIC_ATTR_CONSTRAINTS_item,
                {.i2v = vnr::v3_i2v<i2v_BASIC_ATTR_CONSTRAINTS>, .v2i = vnr::v3_v2i<v2i_VNR_BASIC_ATTR_CONSTRAINTS>});

}  // extern "C"

// The professional-admission extension (Common PKI v2.0, part 9, the
// AdmissionSyntax of 1.3.36.8.3.3): its items, the records' accessors and
// the printer of its method row.  It has no configuration syntax.

#include "dravik/x509v3_admis.h"

#include "dravik/bio.h"
#include "dravik/objects.h"
#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/x509v3_ac.h"
#include "internal/x509v3_types.h"

extern "C" {

VNR_ASN1_SEQUENCE(NAMING_AUTHORITY) = {
    VNR_ASN1_FIELD_OPT(NAMING_AUTHORITY, namingAuthorityId, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(NAMING_AUTHORITY, namingAuthorityUrl, ASN1_IA5STRING),
    VNR_ASN1_FIELD_OPT(NAMING_AUTHORITY, namingAuthorityText, DIRECTORYSTRING),
};
VNR_ASN1_SEQUENCE_END(NAMING_AUTHORITY)

VNR_ASN1_SEQUENCE(PROFESSION_INFO) = {
    VNR_ASN1_EXP_OPT(PROFESSION_INFO, namingAuthority, NAMING_AUTHORITY, 0),
    VNR_ASN1_SEQUENCE_OF(PROFESSION_INFO, professionItems, DIRECTORYSTRING),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, PROFESSION_INFO, professionOIDs, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(PROFESSION_INFO, registrationNumber, ASN1_PRINTABLESTRING),
    VNR_ASN1_FIELD_OPT(PROFESSION_INFO, addProfessionInfo, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(PROFESSION_INFO)

VNR_ASN1_SEQUENCE(ADMISSIONS) = {
    VNR_ASN1_EXP_OPT(ADMISSIONS, admissionAuthority, GENERAL_NAME, 0),
    VNR_ASN1_EXP_OPT(ADMISSIONS, namingAuthority, NAMING_AUTHORITY, 1),
    VNR_ASN1_SEQUENCE_OF(ADMISSIONS, professionInfos, PROFESSION_INFO),
};
VNR_ASN1_SEQUENCE_END(ADMISSIONS)

VNR_ASN1_SEQUENCE(ADMISSION_SYNTAX) = {
    VNR_ASN1_FIELD_OPT(ADMISSION_SYNTAX, admissionAuthority, GENERAL_NAME),
    VNR_ASN1_SEQUENCE_OF(ADMISSION_SYNTAX, contentsOfAdmissions, ADMISSIONS),
};
VNR_ASN1_SEQUENCE_END(ADMISSION_SYNTAX)

VNR_ASN1_ITEM_FUNCS(NAMING_AUTHORITY, NAMING_AUTHORITY)
VNR_ASN1_ITEM_FUNCS(PROFESSION_INFO, PROFESSION_INFO)
VNR_ASN1_ITEM_FUNCS(ADMISSIONS, ADMISSIONS)
VNR_ASN1_ITEM_FUNCS(ADMISSION_SYNTAX, ADMISSION_SYNTAX)

const ASN1_ITEM_DESC *NAMING_AUTHORITY_it(void) { return NAMING_AUTHORITY_item(); }
const ASN1_ITEM_DESC *PROFESSION_INFO_it(void) { return PROFESSION_INFO_item(); }
const ASN1_ITEM_DESC *ADMISSIONS_it(void) { return ADMISSIONS_item(); }
const ASN1_ITEM_DESC *ADMISSION_SYNTAX_it(void) { return ADMISSION_SYNTAX_item(); }

}  // extern "C"

namespace {

void free_string(void *s) { ASN1_STRING_free(static_cast<ASN1_STRING *>(s)); }
void free_object(void *o) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(o)); }
void free_admissions(void *a) { ADMISSIONS_free(static_cast<ADMISSIONS *>(a)); }
void free_profession_info(void *p) { PROFESSION_INFO_free(static_cast<PROFESSION_INFO *>(p)); }

// Replaces a list field: the old list goes with every element.
void replace_list(VELNOR_SK **field, VELNOR_SK *value, void (*free_elem)(void *)) {
    VELNOR_sk_destroy_all(*field, free_elem);
    *field = value;
}

}  // namespace

extern "C" {

const ASN1_OBJECT *NAMING_AUTHORITY_get0_authorityId(const NAMING_AUTHORITY *n) { return n->namingAuthorityId; }
const ASN1_IA5STRING *NAMING_AUTHORITY_get0_authorityURL(const NAMING_AUTHORITY *n) { return n->namingAuthorityUrl; }
const ASN1_STRING *NAMING_AUTHORITY_get0_authorityText(const NAMING_AUTHORITY *n) { return n->namingAuthorityText; }

void NAMING_AUTHORITY_set0_authorityId(NAMING_AUTHORITY *n, ASN1_OBJECT *id) {
    ASN1_OBJECT_free(n->namingAuthorityId);
    n->namingAuthorityId = id;
}
void NAMING_AUTHORITY_set0_authorityURL(NAMING_AUTHORITY *n, ASN1_IA5STRING *url) {
    ASN1_STRING_free(n->namingAuthorityUrl);
    n->namingAuthorityUrl = url;
}
void NAMING_AUTHORITY_set0_authorityText(NAMING_AUTHORITY *n, ASN1_STRING *text) {
    ASN1_STRING_free(n->namingAuthorityText);
    n->namingAuthorityText = text;
}

const GENERAL_NAME *ADMISSION_SYNTAX_get0_admissionAuthority(const ADMISSION_SYNTAX *as) {
    return as->admissionAuthority;
}
void ADMISSION_SYNTAX_set0_admissionAuthority(ADMISSION_SYNTAX *as, GENERAL_NAME *aa) {
    GENERAL_NAME_free(as->admissionAuthority);
    as->admissionAuthority = aa;
}
const VELNOR_SK *ADMISSION_SYNTAX_get0_contentsOfAdmissions(const ADMISSION_SYNTAX *as) {
    return as->contentsOfAdmissions;
}
void ADMISSION_SYNTAX_set0_contentsOfAdmissions(ADMISSION_SYNTAX *as, VELNOR_SK *a) {
    replace_list(&as->contentsOfAdmissions, a, free_admissions);
}

const GENERAL_NAME *ADMISSIONS_get0_admissionAuthority(const ADMISSIONS *a) { return a->admissionAuthority; }
void ADMISSIONS_set0_admissionAuthority(ADMISSIONS *a, GENERAL_NAME *aa) {
    GENERAL_NAME_free(a->admissionAuthority);
    a->admissionAuthority = aa;
}
const NAMING_AUTHORITY *ADMISSIONS_get0_namingAuthority(const ADMISSIONS *a) { return a->namingAuthority; }
void ADMISSIONS_set0_namingAuthority(ADMISSIONS *a, NAMING_AUTHORITY *na) {
    NAMING_AUTHORITY_free(a->namingAuthority);
    a->namingAuthority = na;
}
const VELNOR_SK *ADMISSIONS_get0_professionInfos(const ADMISSIONS *a) { return a->professionInfos; }
void ADMISSIONS_set0_professionInfos(ADMISSIONS *a, VELNOR_SK *pi) {
    replace_list(&a->professionInfos, pi, free_profession_info);
}

const ASN1_OCTET_STRING *PROFESSION_INFO_get0_addProfessionInfo(const PROFESSION_INFO *pi) {
    return pi->addProfessionInfo;
}
void PROFESSION_INFO_set0_addProfessionInfo(PROFESSION_INFO *pi, ASN1_OCTET_STRING *aos) {
    ASN1_STRING_free(pi->addProfessionInfo);
    pi->addProfessionInfo = aos;
}
const NAMING_AUTHORITY *PROFESSION_INFO_get0_namingAuthority(const PROFESSION_INFO *pi) {
    return pi->namingAuthority;
}
void PROFESSION_INFO_set0_namingAuthority(PROFESSION_INFO *pi, NAMING_AUTHORITY *na) {
    NAMING_AUTHORITY_free(pi->namingAuthority);
    pi->namingAuthority = na;
}
const VELNOR_SK *PROFESSION_INFO_get0_professionItems(const PROFESSION_INFO *pi) { return pi->professionItems; }
void PROFESSION_INFO_set0_professionItems(PROFESSION_INFO *pi, VELNOR_SK *as) {
    replace_list(&pi->professionItems, as, free_string);
}
const VELNOR_SK *PROFESSION_INFO_get0_professionOIDs(const PROFESSION_INFO *pi) { return pi->professionOIDs; }
void PROFESSION_INFO_set0_professionOIDs(PROFESSION_INFO *pi, VELNOR_SK *po) {
    replace_list(&pi->professionOIDs, po, free_object);
}
const ASN1_PRINTABLESTRING *PROFESSION_INFO_get0_registrationNumber(const PROFESSION_INFO *pi) {
    return pi->registrationNumber;
}
void PROFESSION_INFO_set0_registrationNumber(PROFESSION_INFO *pi, ASN1_PRINTABLESTRING *rn) {
    ASN1_STRING_free(pi->registrationNumber);
    pi->registrationNumber = rn;
}

}  // extern "C"

namespace {

// The pieces of an object's text: its long name, " (", the dotted form and
// ")"; the dotted form alone when the object has no long name.
struct object_text {
    char dotted[128];
    const char *name = "";
    const char *open = "";
    const char *close = "";
};

bool make_object_text(object_text *t, const ASN1_OBJECT *obj) {
    if (OBJ_obj2text(t->dotted, sizeof(t->dotted), obj, 1) < 0) return false;
    const int32_t nid = OBJ_object2nid(obj);
    const char *ln = nid != NID_undef ? OBJ_nid2longname(nid) : nullptr;
    if (ln != nullptr) {
        t->name = ln;
        t->open = " (";
        t->close = ")";
    }
    return true;
}

bool print_object(BIO *out, const ASN1_OBJECT *obj) {
    object_text t;
    return make_object_text(&t, obj) && BIO_printf(out, "%s%s%s%s", t.name, t.open, t.dotted, t.close) > 0;
}

bool print_line_string(BIO *out, int indent, const char *label, const ASN1_STRING *s) {
    return BIO_printf(out, "%*s%s", indent, "", label) > 0 && ASN1_STRING_print_ascii(out, s) > 0 &&
           BIO_puts(out, "\n") > 0;
}

bool print_profession_info(BIO *out, const PROFESSION_INFO *pinfo, int m, int indent) {
    if (BIO_printf(out, "%*s  Profession Info Entry %0d:\n", indent, "", m) <= 0) return false;
    if (pinfo->registrationNumber != nullptr &&
        !print_line_string(out, indent, "    registrationNumber: ", pinfo->registrationNumber))
        return false;
    if (pinfo->namingAuthority != nullptr && i2r_NAMING_AUTHORITY(nullptr, pinfo->namingAuthority, out, indent + 4) <= 0)
        return false;
    if (pinfo->professionItems != nullptr) {
        if (BIO_printf(out, "%*s    Info Entries:\n", indent, "") <= 0) return false;
        for (int i = 0; i < VELNOR_sk_count(pinfo->professionItems); i++) {
            const auto *s = static_cast<const ASN1_STRING *>(VELNOR_sk_get(pinfo->professionItems, i));
            if (!print_line_string(out, indent, "      ", s)) return false;
        }
    }
    if (pinfo->professionOIDs != nullptr) {
        if (BIO_printf(out, "%*s    Profession OIDs:\n", indent, "") <= 0) return false;
        for (int i = 0; i < VELNOR_sk_count(pinfo->professionOIDs); i++) {
            object_text t;
            if (!make_object_text(&t, static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(pinfo->professionOIDs, i))) ||
                BIO_printf(out, "%*s      %s%s%s%s\n", indent, "", t.name, t.open, t.dotted, t.close) <= 0)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int i2r_NAMING_AUTHORITY(const X509V3_EXT_METHOD *, const NAMING_AUTHORITY *na, BIO *out, int indent) {
    if (na == nullptr ||
        (na->namingAuthorityId == nullptr && na->namingAuthorityText == nullptr && na->namingAuthorityUrl == nullptr))
        return 0;
    if (BIO_printf(out, "%*snamingAuthority:\n", indent, "") <= 0) return 0;
    if (na->namingAuthorityId != nullptr &&
        (BIO_printf(out, "%*s  namingAuthorityId: ", indent, "") <= 0 || !print_object(out, na->namingAuthorityId) ||
         BIO_puts(out, "\n") <= 0))
        return 0;
    if (na->namingAuthorityText != nullptr &&
        !print_line_string(out, indent, "  namingAuthorityText: ", na->namingAuthorityText))
        return 0;
    if (na->namingAuthorityUrl != nullptr &&
        !print_line_string(out, indent, "  namingAuthorityUrl: ", na->namingAuthorityUrl))
        return 0;
    return 1;
}

int i2r_ADMISSION_SYNTAX(const X509V3_EXT_METHOD *, const ADMISSION_SYNTAX *admission, BIO *out, int indent) {
    if (admission->admissionAuthority != nullptr &&
        (BIO_printf(out, "%*sadmissionAuthority:\n", indent, "") <= 0 ||
         BIO_printf(out, "%*s  ", indent, "") <= 0 || GENERAL_NAME_print(out, admission->admissionAuthority) <= 0 ||
         BIO_puts(out, "\n") <= 0))
        return 0;
    for (int i = 0; i < VELNOR_sk_count(admission->contentsOfAdmissions); i++) {
        const auto *entry = static_cast<const ADMISSIONS *>(VELNOR_sk_get(admission->contentsOfAdmissions, i));
        if (BIO_printf(out, "%*sEntry %0d:\n", indent, "", 1 + i) <= 0) return 0;
        if (entry->admissionAuthority != nullptr &&
            (BIO_printf(out, "%*s  admissionAuthority:\n", indent, "") <= 0 ||
             BIO_printf(out, "%*s    ", indent, "") <= 0 || GENERAL_NAME_print(out, entry->admissionAuthority) <= 0 ||
             BIO_puts(out, "\n") <= 0))
            return 0;
        if (entry->namingAuthority != nullptr &&
            i2r_NAMING_AUTHORITY(nullptr, entry->namingAuthority, out, indent + 2) <= 0)
            return 0;
        for (int j = 0; j < VELNOR_sk_count(entry->professionInfos); j++) {
            const auto *pinfo = static_cast<const PROFESSION_INFO *>(VELNOR_sk_get(entry->professionInfos, j));
            if (!print_profession_info(out, pinfo, 1 + j, indent)) return 0;
        }
    }
    return 1;
}

const X509V3_EXT_METHOD vnr_v3_admission =
    vnr::v3_row(1093, 0, ADMISSION_SYNTAX_item, {.i2r = vnr::v3_i2r<i2r_ADMISSION_SYNTAX>});

}  // extern "C"

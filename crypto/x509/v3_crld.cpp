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

#include <cstring>

namespace {

// The computed full name is no part of the encoding: it starts absent and
// goes with the record.
int dpn_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    // *slot is the record itself. The field is cleared after the free as well, so no stale pointer
    // is left behind; other events pass through with 1, which lets the operation continue.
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

// type holds the position of the chosen line: 0 for fullname, 1 for relativename. The readers, the
// printer and DIST_POINT_set_dpname use these two numbers directly, so the lines cannot be swapped
// without changing them.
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
// distpoint is tagged explicitly while the other two are implicit, because DIST_POINT_NAME is a
// CHOICE and an implicit tag would replace the very tag that tells its alternatives apart.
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
// ASN1_FBOOLEAN stands for a default of FALSE and ASN1_TBOOLEAN for TRUE, and a field equal to its
// default is left out of the encoding. So an absent containsAACerts means true, an absent
// indirectCRL false.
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

namespace {

constexpr unsigned long kOneLineFlags = 0x82031FUL;

// ReasonFlags (RFC 5280 4.2.1.13): bit, printed name, configuration name.
constexpr BIT_STRING_BITNAME kReasonFlags[] = {
    {0, "Unused", "unused"},
    {1, "Key Compromise", "keyCompromise"},
    {2, "CA Compromise", "CACompromise"},
    {3, "Affiliation Changed", "affiliationChanged"},
    {4, "Superseded", "superseded"},
    {5, "Cessation Of Operation", "cessationOfOperation"},
    {6, "Certificate Hold", "certificateHold"},
    {7, "Privilege Withdrawn", "privilegeWithdrawn"},
    {8, "AA Compromise", "AACompromise"},
    {-1, nullptr, nullptr},
};

void free_name_entry(void *e) { X509_NAME_ENTRY_free(static_cast<X509_NAME_ENTRY *>(e)); }
void free_name_entries(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, free_name_entry); }

// The entries of a relative name as one RDN of a new name.
X509_NAME *relative_as_name(const VELNOR_SK *rdn) {
    vnr::handle<X509_NAME, X509_NAME_free> nm(X509_NAME_new());
    if (!nm) return nullptr;
    const int n = VELNOR_sk_count(rdn);
    // The first entry opens an RDN (0) and the later ones join the one before (-1), so a relative
    // name of two entries prints as one RDN with two parts.
    for (int i = 0; i < n; i++)
        if (!X509_NAME_add_entry(nm.get(), static_cast<const X509_NAME_ENTRY *>(VELNOR_sk_get(rdn, i)), -1,
                                 i == 0 ? 0 : -1))
            return nullptr;
    return nm.release();
}

// type says which member of name may be read. A relative name is a bare list of entries, so it is
// wrapped in a temporary X509_NAME for the name printer; if that cannot be built, the heading
// stands alone.
int print_distpoint(BIO *out, const DIST_POINT_NAME *dpn, int indent) {
    if (dpn->type == 0) {
        BIO_printf(out, "%*sFull Name:\n", indent, "");
        VNR_GENERAL_NAMES_print(out, dpn->name.fullname, indent);
    } else {
        BIO_printf(out, "%*sRelative Name:\n%*s", indent, "", indent + 2, "");
        vnr::handle<X509_NAME, X509_NAME_free> nm(relative_as_name(dpn->name.relativename));
        if (nm) X509_NAME_print_with_flags(out, nm.get(), 0, kOneLineFlags);
    }
    BIO_puts(out, "\n");
    return 1;
}

// Names come out in the order of kReasonFlags. With bits 1 and 4 set the line reads "Key
// Compromise, Superseded"; with none of the listed bits set, first stays true and "<EMPTY>" is
// written. The row with a null lname ends the table.
int print_reasons(BIO *out, const char *label, const ASN1_BIT_STRING *rflags, int indent) {
    bool first = true;
    BIO_printf(out, "%*s%s:\n%*s", indent, "", label, indent + 2, "");
    for (const auto *pbn = kReasonFlags; pbn->lname != nullptr; pbn++) {
        if (!ASN1_BIT_STRING_test_bit(rflags, pbn->bitnum)) continue;
        if (!first) BIO_puts(out, ", ");
        first = false;
        BIO_puts(out, pbn->lname);
    }
    BIO_puts(out, first ? "<EMPTY>\n" : "\n");
    return 1;
}

// The names of a "fullname" value: a section when it begins with '@',
// else a list of name:value items.
GENERAL_NAMES *gnames_from_sectname(X509V3_CTX *ctx, const char *sect) {
    // Both sources return the same kind of list but take it back differently: a section goes to
    // X509V3_section_free, a parsed list to X509V3_conf_list_free, and is_section keeps that
    // choice. "@names" reads the section names, while "URI:x,DNS:y" is parsed as it stands.
    VELNOR_SK *gnsect = nullptr;
    const bool is_section = sect[0] == '@';
    gnsect = is_section ? X509V3_get_section(ctx, sect + 1) : X509V3_parse_list(sect);
    if (gnsect == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND, nullptr);
    GENERAL_NAMES *gens = v2i_GENERAL_NAMES(nullptr, ctx, gnsect);
    if (is_section)
        X509V3_section_free(ctx, gnsect);
    else
        X509V3_conf_list_free(gnsect);
    return gens;
}

// The relative name of a section: one RDN; none (raised) otherwise.
VELNOR_SK *relative_from_section(X509V3_CTX *ctx, const char *section) {
    VELNOR_SK *dnsect = X509V3_get_section(ctx, section);
    if (dnsect == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND, nullptr);
    vnr::handle<X509_NAME, X509_NAME_free> nm(X509_NAME_new());
    const bool ok = nm && X509V3_NAME_from_section(nm.get(), dnsect, MBSTRING_ASC) != 0;
    X509V3_section_free(ctx, dnsect);
    if (!ok) return nullptr;
    // The set index counts RDNs from 0, so looking at the last entry is enough. Two entries joined
    // in one RDN have the indexes 0 and 0 and pass; two separate ones have 0 and 1 and are
    // refused. An empty name is sorted out first, as it has no last entry.
    const int n = X509_NAME_entry_count(nm.get());
    if (n <= 0) return nullptr;
    // A name relative to the issuer is a single RDN (RFC 5280 4.2.1.13).
    if (X509_NAME_ENTRY_set(X509_NAME_get_entry(nm.get(), n - 1)) != 0)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_MULTIPLE_RDNS, nullptr);
    // nm keeps its own entries, so the list gets duplicates. With free_name_entries as the
    // deleter, those already added are freed too if a later duplicate fails.
    vnr::handle<VELNOR_SK, free_name_entries> rnm(VELNOR_sk_create_reserved(nullptr, n));
    if (!rnm) return nullptr;
    for (int i = 0; i < n; i++) {
        X509_NAME_ENTRY *ne = X509_NAME_ENTRY_dup(X509_NAME_get_entry(nm.get(), i));
        if (ne == nullptr) return nullptr;
        VELNOR_sk_append(rnm.get(), ne);  // room reserved above
    }
    return rnm.release();
}

// One name entry ("fullname..." or "relativename") into *pdp: 1 taken,
// 0 not a name entry, -1 failure (raised).
int set_dpname_from_conf(DIST_POINT_NAME **pdp, X509V3_CTX *ctx, const CONF_VALUE *cnf) {
    // This test comes before the name is looked at and so covers every kind of entry: once 0 is
    // returned, the callers may use cnf->value as a non-null string. A bare "reasons" line fails
    // here with -1.
    if (cnf->value == nullptr) {
        VNR_RAISE(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE);
        return -1;
    }
    vnr::handle<GENERAL_NAMES, GENERAL_NAMES_free> fnm;
    VELNOR_SK *rnm = nullptr;
    // The first eight characters decide, so "fullname", "fullname.1" and "fullname.2" are all
    // taken, while relativename has to match in full.
    if (std::strncmp(cnf->name, "fullname", 8) == 0) {
        fnm.reset(gnames_from_sectname(ctx, cnf->value));
        if (!fnm) return -1;
    } else if (std::strcmp(cnf->name, "relativename") == 0) {
        rnm = relative_from_section(ctx, cnf->value);
        if (rnm == nullptr) return -1;
    } else {
        return 0;
    }
    vnr::handle<DIST_POINT_NAME, DIST_POINT_NAME_free> dpn;
    // A distribution point has one name, so a second name entry is an error even in the other
    // form. The value just parsed is in no record yet: fnm frees itself, but rnm is a plain
    // pointer and is freed by hand, here and after a failed DIST_POINT_NAME_new.
    if (*pdp != nullptr) {
        free_name_entries(rnm);
        VNR_RAISE(ERR_LIB_X509V3, X509V3_R_DISTPOINT_ALREADY_SET);
        return -1;
    }
    dpn.reset(DIST_POINT_NAME_new());
    if (!dpn) {
        free_name_entries(rnm);
        VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return -1;
    }
    // Exactly one of fnm and rnm is set at this point. type must be written together with its
    // member, because printing, encoding and freeing pick the member by type.
    if (fnm) {
        dpn->type = 0;
        dpn->name.fullname = fnm.release();
    } else {
        dpn->type = 1;
        dpn->name.relativename = rnm;
    }
    *pdp = dpn.release();
    return 1;
}

// A list of reason names into *preas (no error entry on failure).
bool set_reasons(ASN1_BIT_STRING **preas, const char *value) {
    if (*preas != nullptr) return false;
    VELNOR_SK *rsk = X509V3_parse_list(value);
    if (rsk == nullptr) return false;
    bool ok = true;
    const int n = VELNOR_sk_count(rsk);
    for (int i = 0; ok && i < n; i++) {
        const char *bnam = static_cast<const CONF_VALUE *>(VELNOR_sk_get(rsk, i))->name;
        // The mask is created with the first name and belongs to the caller's record at once, so
        // after a failure the bits set so far are freed with that record.
        if (*preas == nullptr) {
            *preas = ASN1_BIT_STRING_new();
            if (*preas == nullptr) ok = false;
        }
        // The search uses sname, the configuration spelling, and respects case. It must test lname
        // first: the closing row has null names, which strcmp cannot take.
        // "keyCompromise,superseded" sets bits 1 and 4; an unknown name runs to the closing row
        // and fails the list.
        const BIT_STRING_BITNAME *pbn = kReasonFlags;
        while (ok && pbn->lname != nullptr && std::strcmp(pbn->sname, bnam) != 0) pbn++;
        if (ok && (pbn->lname == nullptr || !ASN1_BIT_STRING_change_bit(*preas, pbn->bitnum, 1))) ok = false;
    }
    X509V3_conf_list_free(rsk);
    return ok;
}

DIST_POINT *crldp_from_section(X509V3_CTX *ctx, VELNOR_SK *nval) {
    vnr::handle<DIST_POINT, DIST_POINT_free> point(DIST_POINT_new());
    if (!point) return nullptr;
    const int n = VELNOR_sk_count(nval);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        // Each entry is first offered as a name: 1 means it was used, -1 ends the section and 0
        // leaves it to the tests below.
        const int ret = set_dpname_from_conf(&point->distpoint, ctx, cnf);
        if (ret > 0) continue;
        if (ret < 0) return nullptr;
        if (std::strcmp(cnf->name, "reasons") == 0) {
            if (!set_reasons(&point->reasons, cnf->value)) return nullptr;
        } else if (std::strcmp(cnf->name, "CRLissuer") == 0) {
            point->CRLissuer = gnames_from_sectname(ctx, cnf->value);
            if (point->CRLissuer == nullptr) return nullptr;
        }
    }
    return point.release();
}

// A single general name of a name:value entry as a full point name.
DIST_POINT_NAME *full_name_of(const CONF_VALUE *cnf, X509V3_CTX *ctx) {
    // Ownership climbs one level at a time: gen goes into gens, gens into dpn, and each handle
    // lets go after the next owner is ready. A failure at any step frees what was built.
    vnr::handle<GENERAL_NAME, GENERAL_NAME_free> gen(v2i_GENERAL_NAME(nullptr, ctx, cnf));
    if (!gen) return nullptr;
    vnr::handle<GENERAL_NAMES, GENERAL_NAMES_free> gens(GENERAL_NAMES_new());
    if (!gens || !VELNOR_sk_append(gens.get(), gen.get())) return nullptr;
    gen.release();
    vnr::handle<DIST_POINT_NAME, DIST_POINT_NAME_free> dpn(DIST_POINT_NAME_new());
    if (!dpn) return nullptr;
    dpn->type = 0;
    dpn->name.fullname = gens.release();
    return dpn.release();
}

}  // namespace

extern "C" {

// Completes a name given relative to the issuer and keeps the result in dpname: the issuer's name
// is copied and the relative entries are put after it. Issuer "O=A, CN=B" with the relative entry
// "CN=C" gives "O=A, CN=B, CN=C". A null point or a full name needs nothing and returns 1.
int DIST_POINT_set_dpname(DIST_POINT_NAME *dpn, const X509_NAME *iname) {
    if (dpn == nullptr || dpn->type != 1) return 1;
    // An earlier result is dropped first, so the call can be repeated with another issuer and does
    // not append to the old name.
    X509_NAME_free(dpn->dpname);
    dpn->dpname = X509_NAME_dup(iname);
    if (dpn->dpname == nullptr) return 0;
    const VELNOR_SK *frag = dpn->name.relativename;
    const int n = VELNOR_sk_count(frag);
    bool ok = true;
    for (int i = 0; ok && i < n; i++)
        ok = X509_NAME_add_entry(dpn->dpname, static_cast<const X509_NAME_ENTRY *>(VELNOR_sk_get(frag, i)), -1,
                                 i == 0 ? 1 : 0) != 0;
    // The encoding is made now, so the completed name compares at once.
    if (ok && i2d_X509_NAME(dpn->dpname, nullptr) >= 0) return 1;
    // A partly completed name must not stay, since it could be compared as if it were whole; null
    // marks that there is no result.
    X509_NAME_free(dpn->dpname);
    dpn->dpname = nullptr;
    return 0;
}

CRL_DIST_POINTS *vnr_v2i_crld(const X509V3_EXT_METHOD *, X509V3_CTX *ctx, VELNOR_SK *nval) {
    const int n = VELNOR_sk_count(nval);
    vnr::handle<CRL_DIST_POINTS, CRL_DIST_POINTS_free> crld(VELNOR_sk_create_reserved(nullptr, n));
    if (!crld) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        vnr::handle<DIST_POINT, DIST_POINT_free> point;
        // An entry without a value names a section that describes the whole point; an entry with a
        // value is itself a general name and becomes the point's full name. "dp1,URI:x" therefore
        // gives two points, the first read from the section dp1.
        if (cnf->value == nullptr) {
            VELNOR_SK *dpsect = X509V3_get_section(ctx, cnf->name);
            if (dpsect == nullptr) return nullptr;
            point.reset(crldp_from_section(ctx, dpsect));
            X509V3_section_free(ctx, dpsect);
            if (!point) return nullptr;
        } else {
            point.reset(DIST_POINT_new());
            if (!point) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            point->distpoint = full_name_of(cnf, ctx);
            if (point->distpoint == nullptr) return nullptr;
        }
        VELNOR_sk_append(crld.get(), point.release());  // room reserved above
    }
    return crld.release();
}

int vnr_i2r_CRL_DIST_POINTS(const X509V3_EXT_METHOD *, const CRL_DIST_POINTS *crld, BIO *out, int indent) {
    const int n = VELNOR_sk_count(crld);
    for (int i = 0; i < n; i++) {
        if (i > 0) BIO_puts(out, "\n");
        const auto *point = static_cast<const DIST_POINT *>(VELNOR_sk_get(crld, i));
        if (point->distpoint != nullptr) print_distpoint(out, point->distpoint, indent);
        if (point->reasons != nullptr) print_reasons(out, "Reasons", point->reasons, indent);
        if (point->CRLissuer != nullptr) {
            BIO_printf(out, "%*sCRL Issuer:\n", indent, "");
            VNR_GENERAL_NAMES_print(out, point->CRLissuer, indent);
        }
    }
    return 1;
}

// The list holds the fields of a single point, unlike that of vnr_v2i_crld, where each entry is a
// point of its own. An empty list gives a record with everything absent, which the printer shows
// as "<EMPTY>".
ISSUING_DIST_POINT *vnr_v2i_idp(const X509V3_EXT_METHOD *, X509V3_CTX *ctx, VELNOR_SK *nval) {
    vnr::handle<ISSUING_DIST_POINT, ISSUING_DIST_POINT_free> idp(ISSUING_DIST_POINT_new());
    if (!idp) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    const int n = VELNOR_sk_count(nval);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        const int ret = set_dpname_from_conf(&idp->distpoint, ctx, cnf);
        if (ret > 0) continue;
        if (ret < 0) return nullptr;
        struct Flag {
            const char *name;
            int ISSUING_DIST_POINT::*field;
        };
        // The table ties a configuration name to the field it sets through a pointer to member.
        // Name and field can differ: "onlyAA" sets onlyattr.
        static constexpr Flag kFlags[] = {{"onlyuser", &ISSUING_DIST_POINT::onlyuser},
                                          {"onlyCA", &ISSUING_DIST_POINT::onlyCA},
                                          {"onlyAA", &ISSUING_DIST_POINT::onlyattr},
                                          {"indirectCRL", &ISSUING_DIST_POINT::indirectCRL}};
        const Flag *flag = nullptr;
        for (const auto &f : kFlags)
            if (std::strcmp(cnf->name, f.name) == 0) flag = &f;
        if (flag != nullptr) {
            if (!X509V3_get_value_bool(cnf, &(idp.get()->*(flag->field)))) return nullptr;
        } else if (std::strcmp(cnf->name, "onlysomereasons") == 0) {
            if (!set_reasons(&idp->onlysomereasons, cnf->value)) return nullptr;
        } else {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "name=%s, value=%s", cnf->name, cnf->value);
            return nullptr;
        }
    }
    return idp.release();
}

int vnr_i2r_ISSUING_DIST_POINT(const X509V3_EXT_METHOD *, const ISSUING_DIST_POINT *idp, BIO *out, int indent) {
    if (idp->distpoint != nullptr) print_distpoint(out, idp->distpoint, indent);
    if (idp->onlyuser > 0) BIO_printf(out, "%*sOnly User Certificates\n", indent, "");
    if (idp->onlyCA > 0) BIO_printf(out, "%*sOnly CA Certificates\n", indent, "");
    if (idp->indirectCRL > 0) BIO_printf(out, "%*sIndirect CRL\n", indent, "");
    if (idp->onlysomereasons != nullptr) print_reasons(out, "Only Some Reasons", idp->onlysomereasons, indent);
    if (idp->onlyattr > 0) BIO_printf(out, "%*sOnly Attribute Certificates\n", indent, "");
    // This condition repeats the tests above in the negative, so a field added to the printer has
    // to be added here too. In both places a flag counts as set just when it is above zero.
    if (idp->distpoint == nullptr && idp->onlyuser <= 0 && idp->onlyCA <= 0 && idp->indirectCRL <= 0 &&
        idp->onlysomereasons == nullptr && idp->onlyattr <= 0)
        BIO_printf(out, "%*s<EMPTY>\n", indent, "");
    return 1;
}

VNR_AA_DIST_POINT *vnr_v2i_aaidp(const X509V3_EXT_METHOD *, X509V3_CTX *ctx, VELNOR_SK *nval) {
    if (VELNOR_sk_count(nval) <= 0) return nullptr;
    vnr::handle<VNR_AA_DIST_POINT, VNR_AA_DIST_POINT_free> point(VNR_AA_DIST_POINT_new());
    if (!point) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    const auto *first = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, 0));
    // The first entry decides the form. With a value, such as "URI:x", it is itself the full name
    // of the point and the record is done; without one it names the section that holds the fields.
    if (first->value != nullptr) {
        point->distpoint = full_name_of(first, ctx);
        if (point->distpoint == nullptr) return nullptr;
        return point.release();
    }
    VELNOR_SK *dpsect = X509V3_get_section(ctx, first->name);
    if (dpsect == nullptr) return nullptr;
    // The section's entries; the section goes back to the context at the end.
    struct Release {
        X509V3_CTX *ctx;
        VELNOR_SK *sk;
        // A destructor returns the section because the loop below has several exits. It cannot go
        // back earlier: the CONF_VALUE entries read in the loop belong to it.
        ~Release() { X509V3_section_free(ctx, sk); }
    } release{ctx, dpsect};
    struct Flag {
        const char *name;
        int VNR_AA_DIST_POINT::*field;
    };
    static constexpr Flag kFlags[] = {{"indirectCRL", &VNR_AA_DIST_POINT::indirectCRL},
                                      {"containsUserAttributeCerts", &VNR_AA_DIST_POINT::containsUserAttributeCerts},
                                      {"containsAACerts", &VNR_AA_DIST_POINT::containsAACerts},
                                      {"containsSOAPublicKeyCerts", &VNR_AA_DIST_POINT::containsSOAPublicKeyCerts}};
    const int n = VELNOR_sk_count(dpsect);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(dpsect, i));
        const int ret = set_dpname_from_conf(&point->distpoint, ctx, cnf);
        if (ret > 0) continue;
        if (ret < 0) return nullptr;
        if (std::strcmp(cnf->name, "reasons") == 0) {
            if (!set_reasons(&point->reasons, cnf->value)) return nullptr;
            continue;
        }
        for (const auto &f : kFlags)
            if (std::strcmp(cnf->name, f.name) == 0 && !X509V3_get_value_bool(cnf, &(point.get()->*(f.field))))
                return nullptr;
    }
    return point.release();
}

int vnr_i2r_AA_DIST_POINT(const X509V3_EXT_METHOD *, const VNR_AA_DIST_POINT *dp, BIO *out, int indent) {
    if (dp->distpoint != nullptr && print_distpoint(out, dp->distpoint, indent) <= 0) return 0;
    if (dp->reasons != nullptr && print_reasons(out, "Reasons", dp->reasons, indent) <= 0) return 0;
    const struct {
        int value;
        const char *label;
    } flags[] = {{dp->indirectCRL, "Indirect CRL: "},
                 {dp->containsUserAttributeCerts, "Contains User Attribute Certificates: "},
                 {dp->containsAACerts, "Contains Attribute Authority (AA) Certificates: "},
                 {dp->containsSOAPublicKeyCerts, "Contains Source Of Authority (SOA) Public Key Certificates: "}};
    // A flag equal to zero leaves no line. containsAACerts, true by default, thus prints when it
    // is absent from the encoding and is left out when it was encoded as FALSE.
    for (const auto &f : flags)
        if (f.value != 0 && BIO_printf(out, "%*s%sTRUE\n", indent, "", f.label) <= 0) return 0;
    return 1;
}

}  // extern "C"

// crlDistributionPoints and freshestCRL (RFC 5280 4.2.1.13, 4.2.1.15),
// issuingDistributionPoint (5.2.5) and aAissuingDistributionPoint.
const X509V3_EXT_METHOD vnr_v3_crld = vnr::v3_row(
    103, 0, CRL_DIST_POINTS_item, {.v2i = vnr::v3_v2i<vnr_v2i_crld>, .i2r = vnr::v3_i2r<vnr_i2r_CRL_DIST_POINTS>});
// freshestCRL has the same syntax as crlDistributionPoints, so this row differs in its number
// alone and shares the item, the reader and the printer.
const X509V3_EXT_METHOD vnr_v3_freshest_crl = vnr::v3_row(
    857, 0, CRL_DIST_POINTS_item, {.v2i = vnr::v3_v2i<vnr_v2i_crld>, .i2r = vnr::v3_i2r<vnr_i2r_CRL_DIST_POINTS>});
const X509V3_EXT_METHOD vnr_v3_idp =
    vnr::v3_row(770, X509V3_EXT_MULTILINE, ISSUING_DIST_POINT_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_idp>, .i2r = vnr::v3_i2r<vnr_i2r_ISSUING_DIST_POINT>});
const X509V3_EXT_METHOD vnr_v3_aa_issuing_dist_point = vnr::v3_row(
    1307, 0, VNR_AA_DIST_POINT_item, {.v2i = vnr::v3_v2i<vnr_v2i_aaidp>, .i2r = vnr::v3_i2r<vnr_i2r_AA_DIST_POINT>});

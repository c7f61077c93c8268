// Certificate policies (RFC 5280 4.2.1.4): the policy information, its
// qualifiers (CPS pointers and user notices with their notice references),
// the printer of the extension and of a valid-policy tree node, and the
// reader from configuration text with its policy and notice sections.

#include "dravik/x509v3_policy.h"

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_local.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/pcy_tree.h"
#include "internal/x509v3_types.h"

#include <cstring>

namespace {

// The selector table of POLICYQUALINFO, the switch in vnr_policy_qualifiers_print and the
// OBJ_nid2obj calls of the section readers share these numbers and must agree on them, or the
// value in d would be taken for the wrong type.
constexpr int32_t kNidCps = 164;      // id-qt-cps
constexpr int32_t kNidUnotice = 165;  // id-qt-unotice

}  // namespace

extern "C" {

VNR_ASN1_SEQUENCE(NOTICEREF) = {
    VNR_ASN1_FIELD(NOTICEREF, organization, DISPLAYTEXT),
    VNR_ASN1_SEQUENCE_OF(NOTICEREF, noticenos, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END(NOTICEREF)

VNR_ASN1_SEQUENCE(USERNOTICE) = {
    VNR_ASN1_FIELD_OPT(USERNOTICE, noticeref, NOTICEREF),
    VNR_ASN1_FIELD_OPT(USERNOTICE, exptext, DISPLAYTEXT),
};
VNR_ASN1_SEQUENCE_END(USERNOTICE)

}  // extern "C"

namespace {

// The qualifier chosen by its identifier (RFC 5280 4.2.1.4).
constexpr ASN1_SELECTOR_ENTRY kQualifierEntries[] = {
    {kNidCps, VNR_ASN1_FIELD(POLICYQUALINFO, d.cpsuri, ASN1_IA5STRING)},
    {kNidUnotice, VNR_ASN1_FIELD(POLICYQUALINFO, d.usernotice, USERNOTICE)},
};
constexpr ASN1_FIELD_TEMPLATE kQualifierOther = VNR_ASN1_FIELD(POLICYQUALINFO, d.other, ASN1_ANY);
// The second member is the offset of pqualid, the field whose identifier picks the entry;
// kQualifierOther takes any identifier that is not listed. The same choice is made when a
// POLICYQUALINFO is decoded, encoded or freed, so pqualid and the value in d have to change
// together.
constexpr ASN1_SELECTOR_TABLE kQualifierTable = {0,
                                                 static_cast<int32_t>(offsetof(POLICYQUALINFO, pqualid)),
                                                 nullptr,
                                                 kQualifierEntries,
                                                 VNR_ASN1_COUNT(kQualifierEntries),
                                                 &kQualifierOther,
                                                 nullptr};
const ASN1_SELECTOR_TABLE *POLICYQUALINFO_table(void) { return &kQualifierTable; }

}  // namespace

extern "C" {

// pqualid has to stand before d: the decoder needs the identifier before it can tell which type
// follows. After id-qt-cps the next element is read as an IA5String, after id-qt-unotice as a
// USERNOTICE.
VNR_ASN1_SEQUENCE(POLICYQUALINFO) = {
    VNR_ASN1_FIELD(POLICYQUALINFO, pqualid, ASN1_OBJECT),
    VNR_ASN1_SELECTED(POLICYQUALINFO, d, POLICYQUALINFO),
};
VNR_ASN1_SEQUENCE_END(POLICYQUALINFO)

VNR_ASN1_SEQUENCE(POLICYINFO) = {
    VNR_ASN1_FIELD(POLICYINFO, policyid, ASN1_OBJECT),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, POLICYINFO, qualifiers, POLICYQUALINFO),
};
// qualifiers is null when the sequence is absent. An empty list is something else and would be
// written as an empty sequence, so vnr_certpol_policy_section leaves the field null until it has a
// qualifier to add.
VNR_ASN1_SEQUENCE_END(POLICYINFO)

constexpr ASN1_FIELD_TEMPLATE CERTIFICATEPOLICIES_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "CERTIFICATEPOLICIES", POLICYINFO);
// The type has no record of its own: a CERTIFICATEPOLICIES pointer is the stack of POLICYINFO
// itself. That is why the printer calls VELNOR_sk_count on it directly and the reader can hand a
// fresh stack to a CERTIFICATEPOLICIES_free handle.
VNR_ASN1_ITEM_DEFINE(CERTIFICATEPOLICIES, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &CERTIFICATEPOLICIES_wrapped, 0, nullptr,
                     0, "CERTIFICATEPOLICIES")

VNR_ASN1_ITEM_FUNCS(CERTIFICATEPOLICIES, CERTIFICATEPOLICIES)
VNR_ASN1_ITEM_FUNCS(POLICYINFO, POLICYINFO)
VNR_ASN1_ITEM_FUNCS(POLICYQUALINFO, POLICYQUALINFO)
VNR_ASN1_ITEM_FUNCS(USERNOTICE, USERNOTICE)
VNR_ASN1_ITEM_FUNCS(NOTICEREF, NOTICEREF)

}  // extern "C"

// ---- Printing (RFC 5280 4.2.1.4) ---------------------------------------------

namespace {

void print_notice(BIO *out, const USERNOTICE *notice, int indent) {
    if (notice->noticeref != nullptr) {
        const NOTICEREF *ref = notice->noticeref;
        // The empty string printed through %*s writes indent spaces. The text goes through %.*s
        // with its stored length, because ASN1_STRING data is counted and need not end in a zero
        // byte.
        BIO_printf(out, "%*sOrganization: %.*s\n", indent, "", ASN1_STRING_get_length(ref->organization),
                   reinterpret_cast<const char *>(ASN1_STRING_get_data(ref->organization)));
        const int n = VELNOR_sk_count(ref->noticenos);
        BIO_printf(out, "%*sNumber%s: ", indent, "", n > 1 ? "s" : "");
        for (int i = 0; i < n; i++) {
            const auto *num = static_cast<const ASN1_INTEGER *>(VELNOR_sk_get(ref->noticenos, i));
            if (i > 0) BIO_puts(out, ", ");
            if (num == nullptr) {
                BIO_puts(out, "(null)");
                continue;
            }
            vnr::handle<char, vnr_v3_free_text> tmp(i2s_ASN1_INTEGER(nullptr, num));
            // A number that cannot be converted ends this notice.
            if (!tmp) return;
            BIO_puts(out, tmp.get());
        }
        if (notice->exptext != nullptr) BIO_puts(out, "\n");
    }
    if (notice->exptext != nullptr)
        BIO_printf(out, "%*sExplicit Text: %.*s", indent, "", ASN1_STRING_get_length(notice->exptext),
                   reinterpret_cast<const char *>(ASN1_STRING_get_data(notice->exptext)));
}

}  // namespace

extern "C" {

// Writes one line break between neighbouring qualifiers and none after the last, so each caller
// supplies its own: vnr_i2r_CERTIFICATEPOLICIES puts a break before the call,
// X509_POLICY_NODE_print puts one after it.
void vnr_policy_qualifiers_print(BIO *out, const VELNOR_SK *quals, int indent) {
    const int n = VELNOR_sk_count(quals);
    for (int i = 0; i < n; i++) {
        if (i > 0) BIO_puts(out, "\n");
        const auto *qual = static_cast<const POLICYQUALINFO *>(VELNOR_sk_get(quals, i));
        // The member of d read in each case must be the one kQualifierEntries assigns to that
        // identifier. The value of an unlisted qualifier is not printed, just its identifier.
        switch (OBJ_object2nid(qual->pqualid)) {
            case kNidCps:
                BIO_printf(out, "%*sCPS: %.*s", indent, "", ASN1_STRING_get_length(qual->d.cpsuri),
                           reinterpret_cast<const char *>(ASN1_STRING_get_data(qual->d.cpsuri)));
                break;
            case kNidUnotice:
                BIO_printf(out, "%*sUser Notice:\n", indent, "");
                print_notice(out, qual->d.usernotice, indent + 2);
                break;
            default:
                BIO_printf(out, "%*sUnknown Qualifier: ", indent + 2, "");
                i2a_ASN1_OBJECT(out, qual->pqualid);
                break;
        }
    }
}

int vnr_i2r_CERTIFICATEPOLICIES(const X509V3_EXT_METHOD *, const CERTIFICATEPOLICIES *pol, BIO *out, int indent) {
    const int n = VELNOR_sk_count(pol);
    for (int i = 0; i < n; i++) {
        if (i > 0) BIO_puts(out, "\n");
        const auto *pinfo = static_cast<const POLICYINFO *>(VELNOR_sk_get(pol, i));
        BIO_printf(out, "%*sPolicy: ", indent, "");
        i2a_ASN1_OBJECT(out, pinfo->policyid);
        if (pinfo->qualifiers != nullptr) {
            BIO_puts(out, "\n");
            vnr_policy_qualifiers_print(out, pinfo->qualifiers, indent + 2);
        }
    }
    return 1;
}

// Prints one node of the policy tree. Unlike the extension printer it ends its last line too, so
// nodes can be printed one after another with nothing between them.
void X509_POLICY_NODE_print(BIO *out, const X509_POLICY_NODE *node, int indent) {
    const X509_POLICY_DATA *dat = node->data;
    BIO_printf(out, "%*sPolicy: ", indent, "");
    i2a_ASN1_OBJECT(out, dat->valid_policy);
    BIO_puts(out, "\n");
    BIO_printf(out, "%*s%s\n", indent + 2, "", (dat->flags & POLICY_DATA_FLAG_CRITICAL) ? "Critical" : "Non Critical");
    // The set is tested for null, not for being empty: null gives "No Qualifiers", while a set
    // with no entries gives just the line break.
    if (dat->qualifier_set != nullptr) {
        vnr_policy_qualifiers_print(out, dat->qualifier_set, indent + 2);
        BIO_puts(out, "\n");
    } else {
        BIO_printf(out, "%*sNo Qualifiers\n", indent + 2, "");
    }
}

}  // extern "C"

// ---- Reading from configuration ---------------------------------------------

namespace {

const char *text_or_null(const char *s) { return s != nullptr ? s : "<NULL>"; }

// The error text of an entry of a policy section.
void attach_section_entry(const CONF_VALUE *cnf) {
    ERR_attach_texts(6, "section:", text_or_null(cnf->section), ",name:", text_or_null(cnf->name), ",value:",
                     text_or_null(cnf->value));
}

// The error text of an entry of a user-notice section or the top list.
void attach_name_value(const CONF_VALUE *cnf) {
    ERR_attach_texts(4, "name=", text_or_null(cnf->name), ", value=", text_or_null(cnf->value));
}

// A new string of the given type holding the len bytes of text.
ASN1_STRING *string_of(int type, const char *text, size_t len) {
    vnr::handle<ASN1_STRING, ASN1_STRING_free> s(ASN1_STRING_new_of_type(type));
    if (!s || !ASN1_STRING_set(s.get(), text, static_cast<int>(len))) return nullptr;
    return s.release();
}

// explicitText's type prefix (up to the first ':'), matched over exactly
// its length; V_ASN1_VISIBLESTRING with the whole value otherwise.  The
// bytes are kept as they are for every type.
int explicit_text_type(const char *value, const char **text) {
    struct Prefix {
        const char *name;
        int type;
    };
    // Names are matched with their case, in two spellings for each type. The length test makes a
    // partial name fail: "UTF8:abc" has a prefix of four characters and yields V_ASN1_UTF8STRING
    // with the text "abc", while "UTF8Str:abc", with seven, matches no row.
    static constexpr Prefix kPrefixes[] = {
        {"UTF8", V_ASN1_UTF8STRING},       {"UTF8String", V_ASN1_UTF8STRING}, {"BMP", V_ASN1_BMPSTRING},
        {"BMPSTRING", V_ASN1_BMPSTRING},   {"VISIBLE", V_ASN1_VISIBLESTRING}, {"VISIBLESTRING", V_ASN1_VISIBLESTRING},
    };
    *text = value;
    const char *colon = std::strchr(value, ':');
    if (colon == nullptr) return V_ASN1_VISIBLESTRING;
    const size_t plen = static_cast<size_t>(colon - value);
    for (const auto &p : kPrefixes) {
        if (std::strlen(p.name) == plen && std::strncmp(value, p.name, plen) == 0) {
            *text = colon + 1;
            return p.type;
        }
    }
    // The colon belonged to the text itself. "Note: read this" has the prefix "Note", which is no
    // type name, so *text still points at the start and the whole value is kept.
    return V_ASN1_VISIBLESTRING;
}

// The reference's numbers from a list of numbers; 0 with the reason raised
// by the caller (kind 1 invalid numbers, 2 invalid number).
int read_notice_numbers(VELNOR_SK *nos, const char *value, int *kind) {
    // Numbers are appended to the caller's list one by one, so a failure may leave the earlier
    // ones in nos; the caller then drops the whole notice. kind is written on failure alone, with
    // 3 for an append that failed.
    vnr::handle<VELNOR_SK, X509V3_conf_list_free> list(X509V3_parse_list(value));
    const int n = VELNOR_sk_count(list.get());
    if (!list || n <= 0) {
        *kind = 1;
        return 0;
    }
    for (int i = 0; i < n; i++) {
        const auto *item = static_cast<const CONF_VALUE *>(VELNOR_sk_get(list.get(), i));
        // An item must be a bare number. In "1,2:3" the second item has a value after its colon,
        // so it is refused without a conversion and gives kind 2.
        vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> num(
            item->value == nullptr ? s2i_ASN1_INTEGER(nullptr, item->name) : nullptr);
        if (!num) {
            *kind = 2;
            return 0;
        }
        if (!VELNOR_sk_append(nos, num.get())) {
            *kind = 3;
            return 0;
        }
        num.release();
    }
    return 1;
}

NOTICEREF *notice_ref(USERNOTICE *notice) {
    if (notice->noticeref == nullptr) notice->noticeref = NOTICEREF_new();
    return notice->noticeref;
}

}  // namespace

extern "C" {

// A user-notice qualifier from its section (RFC 5280 4.2.1.4 UserNotice).
POLICYQUALINFO *vnr_certpol_notice_section(X509V3_CTX *, VELNOR_SK *unot, int ia5org) {
    // The handle frees the qualifier on every early return, and with it the notice once that is
    // attached. ia5org affects the string type of organization alone; explicitText takes its type
    // from its own prefix.
    vnr::handle<POLICYQUALINFO, POLICYQUALINFO_free> qual(POLICYQUALINFO_new());
    if (!qual) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    // The object left by the constructor is freed before the field is overwritten. The identifier
    // is set before the notice is attached, since freeing the qualifier picks the type of d by
    // pqualid.
    ASN1_OBJECT_free(qual->pqualid);
    qual->pqualid = OBJ_nid2obj(kNidUnotice);
    if (qual->pqualid == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_INTERNAL_ERROR, nullptr);
    USERNOTICE *notice = USERNOTICE_new();
    if (notice == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    qual->d.usernotice = notice;
    const int n = VELNOR_sk_count(unot);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(unot, i));
        // A missing value is treated as an empty string, so the calls below have something to
        // read: explicitText without a value gives an empty VisibleString.
        const char *value = cnf->value != nullptr ? cnf->value : "";
        if (std::strcmp(cnf->name, "explicitText") == 0) {
            const char *text = nullptr;
            const int type = explicit_text_type(value, &text);
            // The bytes go in as they are; an odd count is no BMPString
            // (two octets a character) and would make a value no reader
            // decodes, so it is refused.
            if (type == V_ASN1_BMPSTRING && std::strlen(text) % 2 != 0) {
                // For example, "BMP:abc" leaves three bytes and is refused here, while "BMP:abcd"
                // passes with four bytes, that is two characters.
                VNR_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_BMPSTRING_LENGTH);
                attach_name_value(cnf);
                return nullptr;
            }
            ASN1_STRING *s = string_of(type, text, std::strlen(text));
            if (s == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            // The new string exists before the old one is freed. A repeated explicitText replaces
            // the earlier one, so the last in the section stays.
            ASN1_STRING_free(notice->exptext);
            notice->exptext = s;
        } else if (std::strcmp(cnf->name, "organization") == 0) {
            NOTICEREF *ref = notice_ref(notice);
            ASN1_STRING *s = ref != nullptr ? string_of(ia5org ? V_ASN1_IA5STRING : V_ASN1_VISIBLESTRING, value,
                                                        std::strlen(value))
                                            : nullptr;
            if (s == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            ASN1_STRING_free(ref->organization);
            ref->organization = s;
        } else if (std::strcmp(cnf->name, "noticeNumbers") == 0) {
            NOTICEREF *ref = notice_ref(notice);
            if (ref == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            int kind = 0;
            // The numbers go to the end of the list already in the reference, so a second
            // noticeNumbers entry adds to the first instead of replacing it.
            if (!read_notice_numbers(ref->noticenos, value, &kind)) {
                if (kind == 1) {
                    VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NUMBERS);
                    attach_name_value(cnf);
                } else if (kind == 2) {
                    VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NUMBER);
                } else {
                    VNR_RAISE(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
                }
                return nullptr;
            }
        } else {
            VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_OPTION);
            attach_name_value(cnf);
            return nullptr;
        }
    }
    if (notice->noticeref != nullptr &&
        (notice->noticeref->organization == nullptr || notice->noticeref->noticenos == nullptr))
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NEED_ORGANIZATION_AND_NUMBERS, nullptr);
    return qual.release();
}

// A policy from its section: policyIdentifier, CPS[.x] and userNotice[.x].
POLICYINFO *vnr_certpol_policy_section(X509V3_CTX *ctx, VELNOR_SK *polstrs, int ia5org) {
    vnr::handle<POLICYINFO, POLICYINFO_free> pol(POLICYINFO_new());
    if (!pol) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    // The identifier is absent until the section names one.
    ASN1_OBJECT_free(pol->policyid);
    // With null here the test after the loop can tell whether a policyIdentifier was found; the
    // object placed by the constructor would hide its absence.
    pol->policyid = nullptr;
    // The qualifier list is made with the first qualifier.
    auto add_qualifier = [&](POLICYQUALINFO *qual) -> bool {
        // Ownership of the qualifier passes in both outcomes: on success the list holds it, on
        // failure it is freed here. The caller must not free it again.
        if (pol->qualifiers == nullptr) pol->qualifiers = VELNOR_sk_create_empty();
        if (pol->qualifiers == nullptr || !VELNOR_sk_append(pol->qualifiers, qual)) {
            POLICYQUALINFO_free(qual);
            return false;
        }
        return true;
    };
    const int n = VELNOR_sk_count(polstrs);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(polstrs, i));
        const char *value = cnf->value != nullptr ? cnf->value : "";
        if (std::strcmp(cnf->name, "policyIdentifier") == 0) {
            ASN1_OBJECT *obj = OBJ_txt2obj(value, 0);
            if (obj == nullptr) {
                VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER);
                attach_section_entry(cnf);
                return nullptr;
            }
            ASN1_OBJECT_free(pol->policyid);
            pol->policyid = obj;
        } else if (vnr_v3_name_cmp(cnf->name, "CPS") == 0) {
            vnr::handle<POLICYQUALINFO, POLICYQUALINFO_free> qual(POLICYQUALINFO_new());
            if (!qual) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            ASN1_OBJECT_free(qual->pqualid);
            qual->pqualid = OBJ_nid2obj(kNidCps);
            if (qual->pqualid == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_INTERNAL_ERROR, nullptr);
            qual->d.cpsuri = string_of(V_ASN1_IA5STRING, value, std::strlen(value));
            if (qual->d.cpsuri == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            // The handle lets go before the call because add_qualifier frees the qualifier itself
            // on failure; a handle still holding it would free it twice.
            if (!add_qualifier(qual.release())) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        } else if (vnr_v3_name_cmp(cnf->name, "userNotice") == 0) {
            // A notice has several fields and is given as a section: "@notice1" reads the section
            // notice1. An empty value has a zero byte here and is refused the same way.
            if (value[0] != '@') {
                VNR_RAISE(ERR_LIB_X509V3, X509V3_R_EXPECTED_A_SECTION_NAME);
                attach_section_entry(cnf);
                return nullptr;
            }
            VELNOR_SK *unot = X509V3_get_section(ctx, value + 1);
            if (unot == nullptr) {
                VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_SECTION);
                attach_section_entry(cnf);
                return nullptr;
            }
            POLICYQUALINFO *qual = vnr_certpol_notice_section(ctx, unot, ia5org);
            // The section goes back before the result is checked, so it is returned on both paths.
            // That works because the notice holds copies of the text and no pointers into the
            // section.
            X509V3_section_free(ctx, unot);
            if (qual == nullptr) return nullptr;
            if (!add_qualifier(qual)) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        } else {
            VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_OPTION);
            attach_section_entry(cnf);
            return nullptr;
        }
    }
    if (pol->policyid == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_POLICY_IDENTIFIER, nullptr);
    return pol.release();
}

CERTIFICATEPOLICIES *vnr_r2i_certpol(const X509V3_EXT_METHOD *, X509V3_CTX *ctx, const char *text) {
    vnr::handle<VELNOR_SK, X509V3_conf_list_free> vals(X509V3_parse_list(text));
    if (!vals) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
    const int n = VELNOR_sk_count(vals.get());
    vnr::handle<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free> pols(VELNOR_sk_create_reserved(nullptr, n));
    if (!pols) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    // The setting works from its place onward: in "ia5org,@pol1" the organization of pol1 becomes
    // an IA5String, in "@pol1,ia5org" it is a VisibleString, since pol1 was read first.
    int ia5org = 0;
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(vals.get(), i));
        // Items are names without values. "1.2.3:x" splits into a name and a value and is refused,
        // and so is an item with no name, which the strcmp below could not take.
        if (cnf->value != nullptr || cnf->name == nullptr) {
            VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_POLICY_IDENTIFIER);
            attach_name_value(cnf);
            return nullptr;
        }
        const char *pstr = cnf->name;
        vnr::handle<POLICYINFO, POLICYINFO_free> pol;
        if (std::strcmp(pstr, "ia5org") == 0) {
            ia5org = 1;
            continue;
        }
        if (pstr[0] == '@') {
            VELNOR_SK *polsect = X509V3_get_section(ctx, pstr + 1);
            if (polsect == nullptr) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_SECTION, "%s", pstr);
                return nullptr;
            }
            pol.reset(vnr_certpol_policy_section(ctx, polsect, ia5org));
            X509V3_section_free(ctx, polsect);
            if (!pol) return nullptr;
        } else {
            ASN1_OBJECT *obj = OBJ_txt2obj(pstr, 0);
            if (obj == nullptr) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", pstr);
                return nullptr;
            }
            pol.reset(POLICYINFO_new());
            if (!pol) {
                // obj is not yet part of a policy here, so no handle would free it.
                ASN1_OBJECT_free(obj);
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            }
            ASN1_OBJECT_free(pol->policyid);
            pol->policyid = obj;
        }
        if (!VELNOR_sk_append(pols.get(), pol.get())) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        // Ownership moves to the list after the append has worked; until then pol still frees the
        // policy on the error return.
        pol.release();
    }
    return pols.release();
}

}  // extern "C"

// certificatePolicies (RFC 5280 4.2.1.4).
const X509V3_EXT_METHOD vnr_v3_cpols =
    vnr::v3_row(89, 0, CERTIFICATEPOLICIES_item,
                {.i2r = vnr::v3_i2r<vnr_i2r_CERTIFICATEPOLICIES>, .r2i = vnr::v3_s2i<vnr_r2i_certpol>});

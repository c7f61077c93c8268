// General names (RFC 5280 4.2.1.6): the GeneralName CHOICE, GeneralNames,
// the other-name and EDI-party-name records, their construction and their
// comparison.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// Defines the encoding of general names and moves them between the GENERAL_NAME structure, printed
// text, lists of name and value pairs, and configuration entries. The type field says which member
// of d is in use, and the comparison and output functions rely on the two agreeing. Configuration
// input runs from the list converter through v2i_GENERAL_NAME_ex, which picks the type by keyword,
// to a2i_GENERAL_NAME, which parses the value. List output runs from i2v_GENERAL_NAMES to
// i2v_GENERAL_NAME for each entry. Printing and list output share one table of known other names.
VNR_ASN1_SEQUENCE(OTHERNAME) = {
    VNR_ASN1_FIELD(OTHERNAME, type_id, ASN1_OBJECT),
    // The value is an EXPLICIT [0] ANY (RFC 5280 4.2.1.6 AnotherName).
    VNR_ASN1_EXP(OTHERNAME, value, ASN1_ANY, 0),
};
VNR_ASN1_SEQUENCE_END(OTHERNAME)

// The party names are DirectoryString CHOICEs, so their tags are explicit.
VNR_ASN1_SEQUENCE(EDIPARTYNAME) = {
    VNR_ASN1_EXP_OPT(EDIPARTYNAME, nameAssigner, DIRECTORYSTRING, 0),
    VNR_ASN1_EXP(EDIPARTYNAME, partyName, DIRECTORYSTRING, 1),
};
VNR_ASN1_SEQUENCE_END(EDIPARTYNAME)

VNR_ASN1_CHOICE(GENERAL_NAME) = {
    VNR_ASN1_IMP(GENERAL_NAME, d.otherName, OTHERNAME, GEN_OTHERNAME),
    VNR_ASN1_IMP(GENERAL_NAME, d.rfc822Name, ASN1_IA5STRING, GEN_EMAIL),
    VNR_ASN1_IMP(GENERAL_NAME, d.dNSName, ASN1_IA5STRING, GEN_DNS),
    // The ORAddress is kept as its undecoded SEQUENCE.
    VNR_ASN1_IMP(GENERAL_NAME, d.x400Address, ASN1_SEQUENCE, GEN_X400),
    // Name is itself a CHOICE, hence the explicit tag.
    VNR_ASN1_EXP(GENERAL_NAME, d.directoryName, X509_NAME, GEN_DIRNAME),
    VNR_ASN1_IMP(GENERAL_NAME, d.ediPartyName, EDIPARTYNAME, GEN_EDIPARTY),
    VNR_ASN1_IMP(GENERAL_NAME, d.uniformResourceIdentifier, ASN1_IA5STRING, GEN_URI),
    VNR_ASN1_IMP(GENERAL_NAME, d.iPAddress, ASN1_OCTET_STRING, GEN_IPADD),
    VNR_ASN1_IMP(GENERAL_NAME, d.registeredID, ASN1_OBJECT, GEN_RID),
};
// The type field selects the member of d that is in use. The functions below switch on it with the
// same GEN_ constants that give the tags above, so a new alternative needs a case in each of them.
VNR_ASN1_CHOICE_END(GENERAL_NAME, type)

constexpr ASN1_FIELD_TEMPLATE GENERAL_NAMES_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "GeneralNames", GENERAL_NAME);
VNR_ASN1_ITEM_DEFINE(GENERAL_NAMES, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &GENERAL_NAMES_wrapped, 0, nullptr, 0,
                     "GeneralNames")

VNR_ASN1_ITEM_FUNCS(OTHERNAME, OTHERNAME)
VNR_ASN1_ITEM_FUNCS(EDIPARTYNAME, EDIPARTYNAME)
VNR_ASN1_ITEM_FUNCS(GENERAL_NAME, GENERAL_NAME)
VNR_ASN1_ITEM_FUNCS(GENERAL_NAMES, GENERAL_NAMES)

GENERAL_NAME *GENERAL_NAME_dup(const GENERAL_NAME *a) {
    // The copy is driven by the item, so what the templates above describe is what gets copied.
    return static_cast<GENERAL_NAME *>(ASN1_item_dup(GENERAL_NAME_item(), a));
}

}  // extern "C"

namespace {

// Strings of the IA5 and SEQUENCE choices: length, then bytes, then type.
int string_cmp(const ASN1_STRING *a, const ASN1_STRING *b) { return ASN1_STRING_compare(a, b); }

}  // namespace

extern "C" {

// A record without a nameAssigner sorts before one that has it, and partyName decides when the
// assigners are equal or both absent. The -1 for a null record or a null partyName means "not
// equal" and gives no order.
int vnr_edipartyname_cmp(const EDIPARTYNAME *a, const EDIPARTYNAME *b) {
    if (a == nullptr || b == nullptr) return -1;
    if (a->nameAssigner == nullptr && b->nameAssigner != nullptr) return -1;
    if (a->nameAssigner != nullptr && b->nameAssigner == nullptr) return 1;
    if (a->nameAssigner != nullptr) {
        const int res = ASN1_STRING_compare(a->nameAssigner, b->nameAssigner);
        if (res != 0) return res;
    }
    if (a->partyName == nullptr || b->partyName == nullptr) return -1;
    return ASN1_STRING_compare(a->partyName, b->partyName);
}

// The identifiers are compared first and the values only when those are equal, since the
// identifier determines what a value means.
int OTHERNAME_cmp(const OTHERNAME *a, const OTHERNAME *b) {
    if (a == nullptr || b == nullptr) return -1;
    const int res = OBJ_compare(a->type_id, b->type_id);
    if (res != 0) return res;
    return ASN1_TYPE_compare(a->value, b->value);
}

// Across types the result tells equal from unequal and no more: two names of different types give
// -1 whichever comes first, so this cannot serve as a sort order. Null arguments and types outside
// the switch give -1 as well.
int GENERAL_NAME_cmp(const GENERAL_NAME *a, const GENERAL_NAME *b) {
    if (a == nullptr || b == nullptr || a->type != b->type) return -1;
    switch (a->type) {
        case GEN_X400:
            return string_cmp(a->d.x400Address, b->d.x400Address);
        case GEN_EDIPARTY:
            return vnr_edipartyname_cmp(a->d.ediPartyName, b->d.ediPartyName);
        case GEN_OTHERNAME:
            return OTHERNAME_cmp(a->d.otherName, b->d.otherName);
        case GEN_EMAIL:
        case GEN_DNS:
        case GEN_URI:
            // The three types share one string type and one place in d, so reading through
            // rfc822Name serves them all.
            return string_cmp(a->d.rfc822Name, b->d.rfc822Name);
        case GEN_DIRNAME:
            return X509_NAME_cmp(a->d.directoryName, b->d.directoryName);
        case GEN_IPADD:
            return ASN1_OCTET_STRING_compare(a->d.iPAddress, b->d.iPAddress);
        case GEN_RID:
            return OBJ_compare(a->d.registeredID, b->d.registeredID);
        default:
            return -1;
    }
}

// Hands value over to a without copying it and without freeing what a held before. The pointer
// must be of the kind that type stands for, as a void pointer cannot be checked here. For a type
// outside GEN_OTHERNAME to GEN_RID the type is recorded but value is not stored, so it stays with
// the caller.
void GENERAL_NAME_set0_value(GENERAL_NAME *a, int type, void *value) {
    if (type >= GEN_OTHERNAME && type <= GEN_RID) a->d.ptr = static_cast<char *>(value);
    a->type = type;
}

// The result still belongs to a and is to be cast according to the type in *ptype. That type is
// written even when the result is null, so a caller can see which out-of-range type caused it.
void *GENERAL_NAME_get0_value(const GENERAL_NAME *a, int *ptype) {
    if (ptype != nullptr) *ptype = a->type;
    if (a->type < GEN_OTHERNAME || a->type > GEN_RID) return nullptr;
    return a->d.ptr;
}

// On success gen owns oid and value; on 0 neither was taken and the caller still has to free both.
int GENERAL_NAME_set0_othername(GENERAL_NAME *gen, ASN1_OBJECT *oid, ASN1_TYPE *value) {
    OTHERNAME *oth = OTHERNAME_new();
    if (oth == nullptr) return 0;
    // A new record may already carry a value, which must go before its pointer is overwritten.
    ASN1_TYPE_free(oth->value);
    oth->type_id = oid;
    oth->value = value;
    GENERAL_NAME_set0_value(gen, GEN_OTHERNAME, oth);
    return 1;
}

// Either output may be null when it is not wanted. The pointers handed out still belong to gen,
// and on 0 the outputs are not written.
int GENERAL_NAME_get0_otherName(const GENERAL_NAME *gen, ASN1_OBJECT **poid, ASN1_TYPE **pvalue) {
    if (gen->type != GEN_OTHERNAME) return 0;
    if (poid != nullptr) *poid = gen->d.otherName->type_id;
    if (pvalue != nullptr) *pvalue = gen->d.otherName->value;
    return 1;
}

// Replaces *tgt with a new directoryName that holds a copy of src, or an empty name when src is
// null. The old *tgt is freed on success, so it must be initialised before the call.
int GENERAL_NAME_set1_X509_NAME(GENERAL_NAME **tgt, const X509_NAME *src) {
    if (tgt == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT, 0);
    vnr::handle<GENERAL_NAME, GENERAL_NAME_free> name(GENERAL_NAME_new());
    if (!name) return 0;
    X509_NAME *copy = src != nullptr ? X509_NAME_dup(src) : X509_NAME_new();
    if (copy == nullptr) return 0;
    GENERAL_NAME_set0_value(name.get(), GEN_DIRNAME, copy);
    // The old name goes after the new one is complete, so a failure above leaves *tgt as it was.
    // This order also lets src be the name inside *tgt.
    GENERAL_NAME_free(*tgt);
    *tgt = name.release();
    return 1;
}

}  // extern "C"

namespace {

// Other names with a text form of their own (RFC 4985 SRVName, RFC 8398
// SmtpUTF8Mailbox, RFC 6120 XmppAddr, RFC 7585 NAIRealm, Microsoft's UPN).
struct OtherNameForm {
    int32_t nid;
    // The ASN.1 type the value must have to be shown under this label; other_value_string refuses
    // a value of another type.
    int value_type;
    const char *label;
};
constexpr OtherNameForm kOtherNameForms[] = {
    {1208, V_ASN1_UTF8STRING, "SmtpUTF8Mailbox"}, {1209, V_ASN1_UTF8STRING, "XmppAddr"},
    {1210, V_ASN1_IA5STRING, "SRVName"},          {649, V_ASN1_UTF8STRING, "UPN"},
    {1211, V_ASN1_UTF8STRING, "NAIRealm"},
};

// Null means that the identifier is not in the table; the callers then treat the name as one
// without a known form.
const OtherNameForm *other_name_form(const OTHERNAME *oth) {
    const int32_t nid = OBJ_object2nid(oth->type_id);
    for (const auto &f : kOtherNameForms)
        if (f.nid == nid) return &f;
    return nullptr;
}

// The value string of an other name when it has the given type.
const ASN1_STRING *other_value_string(const OTHERNAME *oth, int type) {
    // The type is checked before the value is read, because asn1_string is meaningful only when
    // the value really is a string.
    if (oth->value == nullptr || oth->value->type != type) return nullptr;
    return oth->value->value.asn1_string;
}

constexpr unsigned long kDirNameFlags = 0x82031FUL;  // the one-line name form

// The length is passed along with the bytes, so the text does not have to end in a zero byte.
bool add_string(const char *name, const ASN1_STRING *s, VELNOR_SK **list) {
    return x509v3_add_len_value(name, reinterpret_cast<const char *>(ASN1_STRING_get_data(s)),
                                static_cast<size_t>(ASN1_STRING_get_length(s)), list) != 0;
}

}  // namespace

extern "C" {

// Writes one name without a line end. The result is 1 even for the kinds shown as unsupported; 0
// comes back only when an address has no text form. The outcome of the writes themselves is not
// part of the result.
int GENERAL_NAME_print(BIO *out, const GENERAL_NAME *gen) {
    switch (gen->type) {
        case GEN_OTHERNAME: {
            const OtherNameForm *f = other_name_form(gen->d.otherName);
            // An unlisted identifier and a listed one whose value has the wrong type both end as
            // null here, so the two print alike.
            const ASN1_STRING *s = f != nullptr ? other_value_string(gen->d.otherName, f->value_type) : nullptr;
            if (s == nullptr) {
                BIO_printf(out, "othername:<unsupported>");
            } else {
                BIO_printf(out, "othername:%s:%.*s", f->label, ASN1_STRING_get_length(s),
                           reinterpret_cast<const char *>(ASN1_STRING_get_data(s)));
            }
            break;
        }
        case GEN_X400:
            BIO_printf(out, "X400Name:<unsupported>");
            break;
        case GEN_EDIPARTY:
            BIO_printf(out, "EdiPartyName:<unsupported>");
            break;
        case GEN_EMAIL:
            BIO_printf(out, "email:");
            ASN1_STRING_print_ascii(out, gen->d.rfc822Name);
            break;
        case GEN_DNS:
            BIO_printf(out, "DNS:");
            ASN1_STRING_print_ascii(out, gen->d.dNSName);
            break;
        case GEN_URI:
            BIO_printf(out, "URI:");
            ASN1_STRING_print_ascii(out, gen->d.uniformResourceIdentifier);
            break;
        case GEN_DIRNAME:
            BIO_printf(out, "DirName:");
            X509_NAME_print_with_flags(out, gen->d.directoryName, 0, kDirNameFlags);
            break;
        case GEN_IPADD: {
            const ASN1_OCTET_STRING *ip = gen->d.iPAddress;
            vnr::handle<char, vnr_v3_free_text> text(
                vnr_ipaddr_to_asc(ASN1_STRING_get_data(ip), ASN1_STRING_get_length(ip)));
            // Nothing has been written for this name yet, so a failed address leaves no
            // half-finished label behind.
            if (!text) return 0;
            BIO_printf(out, "IP Address:%s", text.get());
            break;
        }
        case GEN_RID:
            BIO_printf(out, "Registered ID:");
            i2a_ASN1_OBJECT(out, gen->d.registeredID);
            break;
        default:
            break;
    }
    return 1;
}

// Puts each name on a line of its own, two columns deeper than asked: an indent of 4 gives six
// spaces. No line end follows the last name, so the caller has to write it. A name that cannot be
// printed does not stop the others.
int VNR_GENERAL_NAMES_print(BIO *out, const GENERAL_NAMES *gens, int indent) {
    const int n = VELNOR_sk_count(gens);
    for (int i = 0; i < n; i++) {
        if (i > 0) BIO_puts(out, "\n");
        BIO_printf(out, "%*s", indent + 2, "");
        GENERAL_NAME_print(out, static_cast<const GENERAL_NAME *>(VELNOR_sk_get(gens, i)));
    }
    return 1;
}

// Adds one entry for gen to ret and returns the list. The pointer may differ from the one passed
// in, so callers must go on with the result. Null signals failure; for a type outside the switch
// the list comes back unchanged.
VELNOR_SK *i2v_GENERAL_NAME(const X509V3_EXT_METHOD *, const GENERAL_NAME *gen, VELNOR_SK *ret) {
    char buf[256];
    switch (gen->type) {
        case GEN_OTHERNAME: {
            const OTHERNAME *oth = gen->d.otherName;
            const OtherNameForm *f = other_name_form(oth);
            if (f != nullptr) {
                const ASN1_STRING *s = other_value_string(oth, f->value_type);
                char label[64];
                // The prefix takes 11 characters and the longest label, SmtpUTF8Mailbox, 15, so at
                // most 26 of the 64 are used.
                BIO_snprintf(label, sizeof(label), "othername: %s", f->label);
                // A known form whose value has the wrong type fails the conversion, unlike in
                // GENERAL_NAME_print, which writes it as unsupported.
                if (s == nullptr || !add_string(label, s, &ret)) return nullptr;
                break;
            }
            // Another identifier: its text names the entry; an IA5String or
            // UTF8String value is shown, anything else is not.
            char name[300];
            // buf holds at most 255 characters, which with the 11 of the prefix makes 266, so name
            // has room for the whole text. An identifier without a text gets the bare word as its
            // entry name.
            if (OBJ_obj2text(buf, sizeof(buf), oth->type_id, 0) > 0)
                BIO_snprintf(name, sizeof(name), "othername: %s", buf);
            else
                BIO_snprintf(name, sizeof(name), "othername");
            const ASN1_STRING *s = other_value_string(oth, V_ASN1_IA5STRING);
            if (s == nullptr) s = other_value_string(oth, V_ASN1_UTF8STRING);
            // When the string cannot be added, the entry falls back to the unsupported text below
            // before the conversion is given up.
            if (s != nullptr && add_string(name, s, &ret)) break;
            if (!X509V3_add_value(name, "<unsupported>", &ret)) return nullptr;
            break;
        }
        case GEN_X400:
            if (!X509V3_add_value("X400Name", "<unsupported>", &ret)) return nullptr;
            break;
        case GEN_EDIPARTY:
            if (!X509V3_add_value("EdiPartyName", "<unsupported>", &ret)) return nullptr;
            break;
        case GEN_EMAIL:
            if (!add_string("email", gen->d.rfc822Name, &ret)) return nullptr;
            break;
        case GEN_DNS:
            if (!add_string("DNS", gen->d.dNSName, &ret)) return nullptr;
            break;
        case GEN_URI:
            if (!add_string("URI", gen->d.uniformResourceIdentifier, &ret)) return nullptr;
            break;
        case GEN_DIRNAME:
            if (X509_NAME_oneline(gen->d.directoryName, buf, sizeof(buf)) == nullptr ||
                !X509V3_add_value("DirName", buf, &ret))
                return nullptr;
            break;
        case GEN_IPADD: {
            const ASN1_OCTET_STRING *ip = gen->d.iPAddress;
            vnr::handle<char, vnr_v3_free_text> text(
                vnr_ipaddr_to_asc(ASN1_STRING_get_data(ip), ASN1_STRING_get_length(ip)));
            if (!text || !X509V3_add_value("IP Address", text.get(), &ret)) return nullptr;
            break;
        }
        case GEN_RID:
            // A failed conversion becomes an empty text, since buf would otherwise go into the
            // list unset.
            if (OBJ_obj2text(buf, sizeof(buf), gen->d.registeredID, 0) < 0) buf[0] = '\0';
            if (!X509V3_add_value("Registered ID", buf, &ret)) return nullptr;
            break;
        default:
            break;
    }
    return ret;
}

VELNOR_SK *i2v_GENERAL_NAMES(const X509V3_EXT_METHOD *method, const GENERAL_NAMES *gens, VELNOR_SK *ret) {
    // Kept because ret moves on with each added name, while the failure path must know where the
    // list came from: one started here is freed, one passed in stays with the caller.
    VELNOR_SK *const given = ret;
    const int n = VELNOR_sk_count(gens);
    for (int i = 0; i < n; i++) {
        VELNOR_SK *next = i2v_GENERAL_NAME(method, static_cast<const GENERAL_NAME *>(VELNOR_sk_get(gens, i)), ret);
        if (next == nullptr) {
            if (given == nullptr) X509V3_conf_list_free(ret);
            return nullptr;
        }
        ret = next;
    }
    // With no names and no list passed in, ret is still null, which a caller would take for
    // failure; an empty list tells the two apart.
    if (ret == nullptr) ret = VELNOR_sk_create_empty();
    return ret;
}

}  // extern "C"

namespace {

// The other name of a text "OID;generation string": the part after the
// first ';' is generated (with the context's sections), the part before it
// names the type.
bool set_othername(GENERAL_NAME *gen, const char *text, X509V3_CTX *ctx) {
    const char *semi = std::strchr(text, ';');
    if (semi == nullptr) return false;
    vnr::handle<ASN1_TYPE, ASN1_TYPE_free> value(ASN1_generate_v3(semi + 1, ctx));
    if (!value) return false;
    vnr::handle<char, vnr_v3_free_text> oid_text(VNR_strndup(text, static_cast<size_t>(semi - text)));
    if (!oid_text) return false;
    vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free> oid(OBJ_txt2obj(oid_text.get(), 0));
    if (!oid) return false;
    vnr::handle<OTHERNAME, OTHERNAME_free> oth(OTHERNAME_new());
    if (!oth) return false;
    // The record's own value and type_id are freed before they are replaced, and the handles
    // release theirs so that each piece has a single owner. gen is written last, so a failure
    // before that leaves it untouched.
    ASN1_TYPE_free(oth->value);
    oth->value = value.release();
    ASN1_OBJECT_free(oth->type_id);
    oth->type_id = oid.release();
    gen->d.otherName = oth.release();
    return true;
}

// A directory name read from the configuration section the text names;
// 0 done, 1 no such section, 2 the name could not be made.
int set_dirname(GENERAL_NAME *gen, const char *section, X509V3_CTX *ctx) {
    VELNOR_SK *sk = X509V3_get_section(ctx, section);
    if (sk == nullptr) return 1;
    vnr::handle<X509_NAME, X509_NAME_free> nm(X509_NAME_new());
    // nm is tested first so that a failed allocation is not passed on. The outcome is stored
    // instead of returned at once because the section has to be given back on both paths.
    const bool ok = nm && X509V3_NAME_from_section(nm.get(), sk, MBSTRING_ASC) != 0;
    X509V3_section_free(ctx, sk);
    if (!ok) return 2;
    gen->d.directoryName = nm.release();
    return 0;
}

}  // namespace

extern "C" {

// Parses value as gen_type into out, or into a new name when out is null. Each branch stores into
// gen once its own value is complete, and the type is set after the switch, so a failure leaves
// the caller's name as it was. GEN_X400 and GEN_EDIPARTY have no text form here and end in the
// unsupported-type error.
GENERAL_NAME *a2i_GENERAL_NAME(GENERAL_NAME *out, const X509V3_EXT_METHOD *, X509V3_CTX *ctx, int gen_type,
                               const char *value, int is_nc) {
    if (value == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE, nullptr);
    // A name made here goes on failure; the caller's stays the caller's.
    vnr::handle<GENERAL_NAME, GENERAL_NAME_free> made(out == nullptr ? GENERAL_NAME_new() : nullptr);
    GENERAL_NAME *gen = out != nullptr ? out : made.get();
    if (gen == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    switch (gen_type) {
        case GEN_URI:
        case GEN_EMAIL:
        case GEN_DNS: {
            ASN1_IA5STRING *s = ASN1_IA5STRING_new();
            if (s == nullptr || !ASN1_STRING_set(s, value, static_cast<int>(std::strlen(value)))) {
                ASN1_STRING_free(s);
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
            }
            // The three types use the same string type, so one store through the generic pointer
            // covers them.
            gen->d.ptr = reinterpret_cast<char *>(s);
            break;
        }
        case GEN_RID: {
            ASN1_OBJECT *obj = OBJ_txt2obj(value, 0);
            if (obj == nullptr) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_BAD_OBJECT, "value=%s", value);
                return nullptr;
            }
            gen->d.registeredID = obj;
            break;
        }
        case GEN_IPADD: {
            // is_nc has an effect in this branch alone, where it chooses between the two address
            // parsers.
            ASN1_OCTET_STRING *ip = is_nc ? a2i_IPADDRESS_NC(value) : a2i_IPADDRESS(value);
            if (ip == nullptr) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_BAD_IP_ADDRESS, "value=%s", value);
                return nullptr;
            }
            gen->d.iPAddress = ip;
            break;
        }
        case GEN_DIRNAME: {
            const int res = set_dirname(gen, value, ctx);
            // A missing section raises two errors, first one with the section's name and then the
            // general one; a name that could not be built raises just the general one here.
            if (res == 1) VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND, "section=%s", value);
            if (res != 0) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_DIRNAME_ERROR, nullptr);
            break;
        }
        case GEN_OTHERNAME:
            if (!set_othername(gen, value, ctx)) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_OTHERNAME_ERROR, nullptr);
            break;
        default:
            VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_TYPE, nullptr);
    }
    gen->type = gen_type;
    // For a name made here, ownership passes to the caller through gen. When out was given, the
    // handle is empty and this does nothing.
    made.release();
    return gen;
}

// Maps the entry's keyword to a type and leaves the value to a2i_GENERAL_NAME: the name RID with
// the value 1.2.3 becomes a GEN_RID. out and is_nc are passed on unchanged, so a null out yields a
// new name that the caller must free.
GENERAL_NAME *v2i_GENERAL_NAME_ex(GENERAL_NAME *out, const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                  const CONF_VALUE *cnf, int is_nc) {
    if (cnf->value == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE, nullptr);
    struct Choice {
        const char *name;
        int type;
    };
    static constexpr Choice kChoices[] = {{"email", GEN_EMAIL},
                                          {"URI", GEN_URI},
                                          {"DNS", GEN_DNS},
                                          {"RID", GEN_RID},
                                          {"IP", GEN_IPADD},
                                          {"dirName", GEN_DIRNAME},
                                          {"otherName", GEN_OTHERNAME}};
    for (const auto &c : kChoices)
        if (vnr_v3_name_cmp(cnf->name, c.name) == 0)
            return a2i_GENERAL_NAME(out, method, ctx, c.type, cnf->value, is_nc);
    {
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_OPTION, "name=%s", cnf->name);
        return nullptr;
    }
}

GENERAL_NAME *v2i_GENERAL_NAME(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const CONF_VALUE *cnf) {
    return v2i_GENERAL_NAME_ex(nullptr, method, ctx, cnf, 0);
}

// Builds the list entry by entry, offering each to the hook first. A positive answer means that
// the hook dealt with the entry, putting names into gens itself; zero abandons the whole list; a
// negative one, also assumed without a hook, sends the entry to v2i_GENERAL_NAME. On failure the
// handle frees the names gathered so far.
GENERAL_NAMES *vnr_v2i_general_names_with(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval,
                                          vnr_v3_gens_hook *hook) {
    const int n = VELNOR_sk_count(nval);
    vnr::handle<GENERAL_NAMES, GENERAL_NAMES_free> gens(VELNOR_sk_create_reserved(nullptr, n));
    if (!gens) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        const int handled = hook != nullptr ? hook(ctx, cnf, gens.get()) : -1;
        if (handled == 0) return nullptr;
        if (handled > 0) continue;
        GENERAL_NAME *gen = v2i_GENERAL_NAME(method, ctx, cnf);
        if (gen == nullptr) return nullptr;
        // Checked although room for n names was reserved: the hook works on the same list and may
        // add several names for one entry.
        if (!VELNOR_sk_append(gens.get(), gen)) {
            // gen is not in the list yet, so freeing the list would not reach it.
            GENERAL_NAME_free(gen);
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        }
    }
    return gens.release();
}

GENERAL_NAMES *v2i_GENERAL_NAMES(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval) {
    return vnr_v2i_general_names_with(method, ctx, nval, nullptr);
}

}  // extern "C"

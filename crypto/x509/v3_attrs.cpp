// Attribute-certificate extensions whose values describe, map, allow or
// carry attributes and notices (X.509 (2019) 13.2.2, 15.1.2.x, 17.1.2.3,
// 9.3.2): the attribute descriptor, attribute mappings, allowed attribute
// assignments, subject directory attributes with associated information,
// and user notices; their items and printers.  None has a configuration
// syntax.

#include "dravik/x509v3_ac.h"

#include "dravik/bio.h"
#include "dravik/objects.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_policy.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/handle.h"
#include "internal/x509v3.h"
#include "internal/x509v3_ac.h"
#include "internal/x509v3_types.h"

extern "C" {

// The fields are encoded in the order listed. hashValue may be left out, and is then a null
// pointer that a reader has to test for, as print_info_syntax does.
VNR_ASN1_SEQUENCE(VNR_HASH) = {
    VNR_ASN1_FIELD(VNR_HASH, algorithmIdentifier, X509_ALGOR),
    VNR_ASN1_FIELD_OPT(VNR_HASH, hashValue, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END(VNR_HASH)

VNR_ASN1_SEQUENCE(VNR_INFO_SYNTAX_POINTER) = {
    VNR_ASN1_FIELD(VNR_INFO_SYNTAX_POINTER, name, GENERAL_NAMES),
    VNR_ASN1_FIELD_OPT(VNR_INFO_SYNTAX_POINTER, hash, VNR_HASH),
};
VNR_ASN1_SEQUENCE_END(VNR_INFO_SYNTAX_POINTER)

VNR_ASN1_CHOICE(VNR_INFO_SYNTAX) = {
    VNR_ASN1_FIELD(VNR_INFO_SYNTAX, choice.content, DIRECTORYSTRING),
    VNR_ASN1_FIELD(VNR_INFO_SYNTAX, choice.pointer, VNR_INFO_SYNTAX_POINTER),
};
// Neither alternative has a context tag, so the decoder tells them apart by their own tags: the
// string types of a DirectoryString against the SEQUENCE (0x30) of a pointer. The type member
// records which arm of the union holds the value and must be read before choice is touched.
VNR_ASN1_CHOICE_END(VNR_INFO_SYNTAX, type)

VNR_ASN1_SEQUENCE(VNR_PRIVILEGE_POLICY_ID) = {
    VNR_ASN1_FIELD(VNR_PRIVILEGE_POLICY_ID, privilegePolicy, ASN1_OBJECT),
    VNR_ASN1_FIELD(VNR_PRIVILEGE_POLICY_ID, privPolSyntax, VNR_INFO_SYNTAX),
};
VNR_ASN1_SEQUENCE_END(VNR_PRIVILEGE_POLICY_ID)

VNR_ASN1_SEQUENCE(VNR_ATTRIBUTE_DESCRIPTOR) = {
    VNR_ASN1_FIELD(VNR_ATTRIBUTE_DESCRIPTOR, identifier, ASN1_OBJECT),
    VNR_ASN1_FIELD(VNR_ATTRIBUTE_DESCRIPTOR, attributeSyntax, ASN1_OCTET_STRING),
    VNR_ASN1_IMP_OPT(VNR_ATTRIBUTE_DESCRIPTOR, name, ASN1_UTF8STRING, 0),
    VNR_ASN1_IMP_OPT(VNR_ATTRIBUTE_DESCRIPTOR, description, ASN1_UTF8STRING, 1),
    VNR_ASN1_FIELD(VNR_ATTRIBUTE_DESCRIPTOR, dominationRule, VNR_PRIVILEGE_POLICY_ID),
};
// name and description have the same type and either may be missing, so the implicit tags are what
// tells them apart: name starts with 0x80 and description with 0x81. Each tag replaces the
// UTF8String tag, so changing a number or making a tag explicit would change the encoding.
VNR_ASN1_SEQUENCE_END(VNR_ATTRIBUTE_DESCRIPTOR)

VNR_ASN1_SEQUENCE(VNR_ATAV) = {
    VNR_ASN1_FIELD(VNR_ATAV, type, ASN1_OBJECT),
    VNR_ASN1_FIELD(VNR_ATAV, value, ASN1_ANY),
};
// The type of value depends on the object in type, so it decodes as whatever single element is
// present, and nothing here ties the two together. print_atav joins them again by passing the NID
// of type to the value printer.
VNR_ASN1_SEQUENCE_END(VNR_ATAV)

VNR_ASN1_SEQUENCE(VNR_ATTRIBUTE_TYPE_MAPPING) = {
    VNR_ASN1_IMP(VNR_ATTRIBUTE_TYPE_MAPPING, local, ASN1_OBJECT, 0),
    VNR_ASN1_IMP(VNR_ATTRIBUTE_TYPE_MAPPING, remote, ASN1_OBJECT, 1),
};
VNR_ASN1_SEQUENCE_END(VNR_ATTRIBUTE_TYPE_MAPPING)

VNR_ASN1_SEQUENCE(VNR_ATTRIBUTE_VALUE_MAPPING) = {
    VNR_ASN1_IMP(VNR_ATTRIBUTE_VALUE_MAPPING, local, VNR_ATAV, 0),
    VNR_ASN1_IMP(VNR_ATTRIBUTE_VALUE_MAPPING, remote, VNR_ATAV, 1),
};
VNR_ASN1_SEQUENCE_END(VNR_ATTRIBUTE_VALUE_MAPPING)

VNR_ASN1_CHOICE(VNR_ATTRIBUTE_MAPPING) = {
    VNR_ASN1_IMP(VNR_ATTRIBUTE_MAPPING, choice.typeMappings, VNR_ATTRIBUTE_TYPE_MAPPING, 0),
    VNR_ASN1_IMP(VNR_ATTRIBUTE_MAPPING, choice.typeValueMappings, VNR_ATTRIBUTE_VALUE_MAPPING, 1),
};
// Both alternatives are SEQUENCEs underneath, so the context tag alone separates them: 0xA0 is a
// mapping of types, 0xA1 a mapping of types with values. The result is held in type, on which
// print_mapping switches.
VNR_ASN1_CHOICE_END(VNR_ATTRIBUTE_MAPPING, type)

VNR_ASN1_WRAPPER_ITEM(VNR_ATTRIBUTE_MAPPINGS, ASN1_FIELD_SET_OF, 0, VNR_ATTRIBUTE_MAPPING)

VNR_ASN1_CHOICE(VNR_ALLOWED_ATTRIBUTES_CHOICE) = {
    VNR_ASN1_IMP(VNR_ALLOWED_ATTRIBUTES_CHOICE, choice.attributeType, ASN1_OBJECT, 0),
    VNR_ASN1_IMP(VNR_ALLOWED_ATTRIBUTES_CHOICE, choice.attributeTypeandValues, X509_ATTRIBUTE, 1),
};
VNR_ASN1_CHOICE_END(VNR_ALLOWED_ATTRIBUTES_CHOICE, type)

VNR_ASN1_SEQUENCE(VNR_ALLOWED_ATTRIBUTES_ITEM) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF, 0, VNR_ALLOWED_ATTRIBUTES_ITEM,
                      attributes, VNR_ALLOWED_ATTRIBUTES_CHOICE),
    VNR_ASN1_EXP(VNR_ALLOWED_ATTRIBUTES_ITEM, holderDomain, GENERAL_NAME, 1),
};
// holderDomain is tagged explicitly because GENERAL_NAME is itself a CHOICE: an implicit tag would
// overwrite the tag that says which kind of name it is. attributes can be implicit, since a SET OF
// has one fixed tag to replace; its elements lie directly inside 0xA0. DER sorts the elements of a
// SET OF, so their order carries no meaning.
VNR_ASN1_SEQUENCE_END(VNR_ALLOWED_ATTRIBUTES_ITEM)

VNR_ASN1_WRAPPER_ITEM(VNR_ALLOWED_ATTRIBUTES_SYNTAX, ASN1_FIELD_SET_OF, 0, VNR_ALLOWED_ATTRIBUTES_ITEM)
VNR_ASN1_WRAPPER_ITEM(VNR_ATTRIBUTES_SYNTAX, ASN1_FIELD_SEQUENCE_OF, 0, X509_ATTRIBUTE)
VNR_ASN1_WRAPPER_ITEM(VNR_USER_NOTICE_SYNTAX, ASN1_FIELD_SEQUENCE_OF, 0, USERNOTICE)

VNR_V3_AC_ITEM_FUNCS(VNR_ATTRIBUTE_DESCRIPTOR)
VNR_V3_AC_ITEM_FUNCS(VNR_PRIVILEGE_POLICY_ID)
VNR_V3_AC_ITEM_FUNCS(VNR_INFO_SYNTAX)
VNR_V3_AC_ITEM_FUNCS(VNR_INFO_SYNTAX_POINTER)
VNR_V3_AC_ITEM_FUNCS(VNR_HASH)
VNR_V3_AC_ITEM_FUNCS(VNR_ATTRIBUTE_MAPPINGS)
VNR_V3_AC_ITEM_FUNCS(VNR_ATTRIBUTE_MAPPING)
VNR_V3_AC_ITEM_FUNCS(VNR_ATTRIBUTE_TYPE_MAPPING)
VNR_V3_AC_ITEM_FUNCS(VNR_ATTRIBUTE_VALUE_MAPPING)
VNR_V3_AC_ITEM_FUNCS(VNR_ATAV)
VNR_V3_AC_ITEM_FUNCS(VNR_ALLOWED_ATTRIBUTES_SYNTAX)
VNR_V3_AC_ITEM_FUNCS(VNR_ALLOWED_ATTRIBUTES_ITEM)
VNR_V3_AC_ITEM_FUNCS(VNR_ALLOWED_ATTRIBUTES_CHOICE)
VNR_V3_AC_ITEM_FUNCS(VNR_ATTRIBUTES_SYNTAX)
VNR_V3_AC_ITEM_FUNCS(VNR_USER_NOTICE_SYNTAX)

}  // extern "C"

namespace {

// An object as dotted text (80 bytes at most).
bool dotted(char (&buf)[80], const ASN1_OBJECT *obj) { return OBJ_obj2text(buf, sizeof(buf), obj, 1) > 0; }

// The precision bounds the read by the string's length, so the data need not end in a zero byte.
// An empty string writes nothing and counts as success, hence the test for >= 0 where most calls
// around it ask for > 0.
bool print_bytes(BIO *out, const ASN1_STRING *s) { return BIO_printf(out, "%.*s", s->length, s->data) >= 0; }

// Prints the arm that type selects. Output goes straight to out, so a failure part way leaves the
// earlier lines written. A type outside the two alternatives gives no arm to read and fails.
bool print_info_syntax(BIO *out, const VNR_INFO_SYNTAX *info, int indent) {
    switch (info->type) {
    case VNR_INFO_SYNTAX_TYPE_CONTENT:
        return BIO_printf(out, "%*sContent: ", indent, "") > 0 && print_bytes(out, info->choice.content) &&
               BIO_puts(out, "\n") > 0;
    case VNR_INFO_SYNTAX_TYPE_POINTER: {
        const VNR_INFO_SYNTAX_POINTER *p = info->choice.pointer;
        if (BIO_printf(out, "%*sPointer:\n", indent, "") <= 0 || BIO_printf(out, "%*sNames:\n", indent + 4, "") <= 0 ||
            VNR_GENERAL_NAMES_print(out, p->name, indent + 4) <= 0 || BIO_puts(out, "\n") <= 0)
            return false;
        if (p->hash == nullptr) return true;
        const X509_ALGOR *alg = p->hash->algorithmIdentifier;
        if (BIO_printf(out, "%*sHash:\n", indent + 4, "") <= 0 || BIO_printf(out, "%*sAlgorithm: ", indent + 8, "") <= 0 ||
            i2a_ASN1_OBJECT(out, alg->algorithm) <= 0 || BIO_puts(out, "\n") <= 0)
            return false;
        if (alg->parameter != nullptr &&
            (BIO_printf(out, "%*sParameter: ", indent + 8, "") <= 0 ||
             vnr_print_attribute_value(out, 0, alg->parameter, indent + 12) <= 0 || BIO_puts(out, "\n") <= 0))
            return false;
        // A hash without its optional value prints the heading alone.
        if (BIO_printf(out, "%*sHash Value: ", indent + 8, "") <= 0) return false;
        const ASN1_BIT_STRING *hv = p->hash->hashValue;
        return hv == nullptr || vnr_bio_print_hex(out, hv->data, size_t(hv->length)) > 0;
    }
    default:
        return false;
    }
}

// The object, ":" and the value printed for the object's NID.
bool print_atav(BIO *out, const VNR_ATAV *atav) {
    // The NID comes from the pair's own type, so a value prints according to its attribute; an
    // object without a registered NID gives NID_undef, and the printer has just the value to go
    // by. Indent 0 keeps the value directly after the colon.
    return i2a_ASN1_OBJECT(out, atav->type) > 0 && BIO_puts(out, ":") > 0 &&
           vnr_print_attribute_value(out, OBJ_object2nid(atav->type), atav->value, 0) > 0;
}

// Writes one mapping without indent or newline; i2r_ATTRIBUTE_MAPPINGS supplies both around it. A
// mapping of pairs has the form type:value == type:value.
bool print_mapping(BIO *out, const VNR_ATTRIBUTE_MAPPING *am) {
    switch (am->type) {
    case VNR_ATTR_MAP_TYPE:
        return i2a_ASN1_OBJECT(out, am->choice.typeMappings->local) > 0 && BIO_puts(out, " == ") > 0 &&
               i2a_ASN1_OBJECT(out, am->choice.typeMappings->remote) > 0;
    case VNR_ATTR_MAP_VALUE:
        return print_atav(out, am->choice.typeValueMappings->local) && BIO_puts(out, " == ") > 0 &&
               print_atav(out, am->choice.typeValueMappings->remote);
    default:
        return false;
    }
}

// The values of an attribute, each at indent and ended by a newline.
bool print_attribute_values(BIO *out, X509_ATTRIBUTE *attr, int indent) {
    // One NID serves for the whole loop, since an attribute has one type and a set of values. An
    // attribute with no values succeeds with no output; i2r_ATTRIBUTES_SYNTAX tests for that case
    // itself and prints a marker.
    const int nid = OBJ_object2nid(X509_ATTRIBUTE_get0_object(attr));
    for (int j = 0; j < X509_ATTRIBUTE_count(attr); j++)
        if (vnr_print_attribute_value(out, nid, X509_ATTRIBUTE_get0_type(attr, j), indent) <= 0 ||
            BIO_puts(out, "\n") <= 0)
            return false;
    return true;
}

// indent is that of the enclosing item, not of this choice: the heading goes at indent + 4, the
// type at indent + 8 and values at indent + 12. For an item at 4 these are columns 8, 12 and 16.
bool print_allowed_choice(BIO *out, const VNR_ALLOWED_ATTRIBUTES_CHOICE *c, int indent) {
    if (BIO_printf(out, "%*sAllowed Attribute Type or Values:\n", indent + 4, "") <= 0) return false;
    switch (c->type) {
    case VNR_ALLOWED_ATTR_CHOICE_TYPE:
        return BIO_printf(out, "%*sAttribute Type: ", indent + 8, "") > 0 &&
               i2a_ASN1_OBJECT(out, c->choice.attributeType) > 0 && BIO_puts(out, "\n") > 0;
    case VNR_ALLOWED_ATTR_CHOICE_VALUES: {
        X509_ATTRIBUTE *attr = c->choice.attributeTypeandValues;
        return BIO_printf(out, "%*sAttribute Values: ", indent + 8, "") > 0 &&
               i2a_ASN1_OBJECT(out, X509_ATTRIBUTE_get0_object(attr)) > 0 && BIO_puts(out, "\n") > 0 &&
               print_attribute_values(out, attr, indent + 12);
    }
    default:
        return false;
    }
}

}  // namespace

extern "C" {

// Returns 1 when each write succeeded and 0 at the first failure, as the printers below do. buf is
// used twice, first for the identifier and later for the policy; the first text is written out
// before the second replaces it.
int i2r_ATTRIBUTE_DESCRIPTOR(const X509V3_EXT_METHOD *, const VNR_ATTRIBUTE_DESCRIPTOR *ad, BIO *out, int indent) {
    char buf[80];
    if (!dotted(buf, ad->identifier) || BIO_printf(out, "%*sIdentifier: %s\n", indent, "", buf) <= 0 ||
        BIO_printf(out, "%*sSyntax:\n", indent, "") <= 0 || BIO_printf(out, "%*s", indent + 4, "") <= 0 ||
        !print_bytes(out, ad->attributeSyntax) || BIO_puts(out, "\n\n") <= 0)
        return 0;
    if (ad->name != nullptr &&
        BIO_printf(out, "%*sName: %.*s\n", indent, "", ad->name->length, ad->name->data) <= 0)
        return 0;
    if (ad->description != nullptr &&
        BIO_printf(out, "%*sDescription: %.*s\n", indent, "", ad->description->length, ad->description->data) <= 0)
        return 0;
    const VNR_PRIVILEGE_POLICY_ID *rule = ad->dominationRule;
    if (BIO_printf(out, "%*sDomination Rule:\n", indent, "") <= 0 || !dotted(buf, rule->privilegePolicy) ||
        BIO_printf(out, "%*sPrivilege Policy Identifier: %s\n", indent + 4, "", buf) <= 0 ||
        BIO_printf(out, "%*sPrivilege Policy Syntax:\n", indent + 4, "") <= 0)
        return 0;
    return print_info_syntax(out, rule->privPolSyntax, indent + 8) ? 1 : 0;
}

int i2r_ATTRIBUTE_MAPPINGS(const X509V3_EXT_METHOD *, const VNR_ATTRIBUTE_MAPPINGS *ams, BIO *out, int indent) {
    for (int i = 0; i < VELNOR_sk_count(ams); i++) {
        // At indent 0 the "%*s" writes nothing, which is no failure.
        if (BIO_printf(out, "%*s", indent, "") < 0 ||
            !print_mapping(out, static_cast<const VNR_ATTRIBUTE_MAPPING *>(VELNOR_sk_get(ams, i))) ||
            BIO_puts(out, "\n") <= 0)
            return 0;
    }
    return 1;
}

int i2r_ALLOWED_ATTRIBUTES_SYNTAX(const X509V3_EXT_METHOD *, const VNR_ALLOWED_ATTRIBUTES_SYNTAX *aas, BIO *out,
                                  int indent) {
    for (int i = 0; i < VELNOR_sk_count(aas); i++) {
        const auto *item = static_cast<const VNR_ALLOWED_ATTRIBUTES_ITEM *>(VELNOR_sk_get(aas, i));
        if (BIO_printf(out, "%*sAllowed Attributes:\n", indent, "") <= 0) return 0;
        for (int j = 0; j < VELNOR_sk_count(item->attributes); j++)
            if (!print_allowed_choice(
                    out, static_cast<const VNR_ALLOWED_ATTRIBUTES_CHOICE *>(VELNOR_sk_get(item->attributes, j)),
                    indent))
                return 0;
        if (BIO_printf(out, "%*sHolder Domain: ", indent + 4, "") <= 0 ||
            GENERAL_NAME_print(out, item->holderDomain) <= 0 || BIO_puts(out, "\n") <= 0)
            return 0;
    }
    return 1;
}

int i2r_ATTRIBUTES_SYNTAX(const X509V3_EXT_METHOD *, const VNR_ATTRIBUTES_SYNTAX *attrs, BIO *out, int indent) {
    if (attrs == nullptr) return BIO_puts(out, "<No Attributes>\n") > 0;
    if (VELNOR_sk_count(attrs) == 0) return BIO_puts(out, "<Empty Attributes>\n") > 0;
    for (int i = 0; i < VELNOR_sk_count(attrs); i++) {
        auto *attr = static_cast<X509_ATTRIBUTE *>(VELNOR_sk_get(attrs, i));
        const ASN1_OBJECT *obj = X509_ATTRIBUTE_get0_object(attr);
        // At indent 0 the format writes zero characters, which the <= 0 test would take for a
        // failure, so the call is skipped.
        if (indent != 0 && BIO_printf(out, "%*s", indent, "") <= 0) return 0;
        const int nid = OBJ_object2nid(obj);
        if (nid != NID_undef) {
            if (BIO_printf(out, "%s:\n", OBJ_nid2longname(nid)) <= 0) return 0;
        } else if (i2a_ASN1_OBJECT(out, obj) <= 0 || BIO_puts(out, ":\n") <= 0) {
            return 0;
        }
        if (X509_ATTRIBUTE_count(attr) == 0) {
            if (BIO_printf(out, "%*s<No Values>\n", indent + 4, "") <= 0) return 0;
        } else if (!print_attribute_values(out, attr, indent + 4)) {
            return 0;
        }
    }
    return 1;
}

// Each notice is the organization and numbers, then the explicit text, then two newlines that end
// the line and leave a blank one. Either part may be missing.
int i2r_USER_NOTICE_SYNTAX(const X509V3_EXT_METHOD *, const VNR_USER_NOTICE_SYNTAX *uns, BIO *out, int indent) {
    if (BIO_printf(out, "%*sUser Notices:\n", indent, "") <= 0) return 0;
    const int n = indent + 4;
    for (int i = 0; i < VELNOR_sk_count(uns); i++) {
        const auto *un = static_cast<const USERNOTICE *>(VELNOR_sk_get(uns, i));
        if (un->noticeref != nullptr) {
            const NOTICEREF *ref = un->noticeref;
            // count picks the plural and bounds the list: numbers 1 and 2 print as "Numbers: 1,
            // 2", a single 4 as "Number: 4".
            const int count = VELNOR_sk_count(ref->noticenos);
            if (BIO_printf(out, "%*sOrganization: %.*s\n", n, "", ref->organization->length,
                           ref->organization->data) <= 0 ||
                BIO_printf(out, "%*sNumber%s: ", n, "", count > 1 ? "s" : "") <= 0)
                return 0;
            for (int j = 0; j < count; j++) {
                // i2s_ASN1_INTEGER returns a new string, which the handle frees at the end of each
                // pass and on the early return. A null result means the conversion failed.
                vnr::handle<char, vnr_v3_free_text> num(
                    i2s_ASN1_INTEGER(nullptr, static_cast<const ASN1_INTEGER *>(VELNOR_sk_get(ref->noticenos, j))));
                if (!num || (j > 0 && BIO_puts(out, ", ") <= 0) || BIO_puts(out, num.get()) <= 0) return 0;
            }
            // The number list has no newline of its own, so one is added when explicit text
            // follows; otherwise the two newlines at the end of the notice close the line.
            if (un->exptext != nullptr && BIO_puts(out, "\n") <= 0) return 0;
        }
        if (un->exptext != nullptr &&
            BIO_printf(out, "%*sExplicit Text: %.*s", n, "", un->exptext->length, un->exptext->data) < 0)
            return 0;
        if (BIO_puts(out, "\n\n") <= 0) return 0;
    }
    return 1;
}

// No parser is given here or in the rows below, so do_ext_nconf in v3_conf.cpp finds no v2i, s2i
// or r2i for these extensions and reports that setting them is not supported. From configuration
// text they can still be made through the DER: and ASN1: forms, which do not consult the method.
const X509V3_EXT_METHOD vnr_v3_subject_directory_attributes = vnr::v3_row(
    769, X509V3_EXT_MULTILINE, VNR_ATTRIBUTES_SYNTAX_item, {.i2r = vnr::v3_i2r<i2r_ATTRIBUTES_SYNTAX>});
const X509V3_EXT_METHOD vnr_v3_attribute_descriptor = vnr::v3_row(
    1300, X509V3_EXT_MULTILINE, VNR_ATTRIBUTE_DESCRIPTOR_item, {.i2r = vnr::v3_i2r<i2r_ATTRIBUTE_DESCRIPTOR>});
const X509V3_EXT_METHOD vnr_v3_user_notice =
    vnr::v3_row(1301, 0, VNR_USER_NOTICE_SYNTAX_item, {.i2r = vnr::v3_i2r<i2r_USER_NOTICE_SYNTAX>});
const X509V3_EXT_METHOD vnr_v3_allowed_attribute_assignments = vnr::v3_row(
    1311, 0, VNR_ALLOWED_ATTRIBUTES_SYNTAX_item, {.i2r = vnr::v3_i2r<i2r_ALLOWED_ATTRIBUTES_SYNTAX>});
const X509V3_EXT_METHOD vnr_v3_attribute_mappings = vnr::v3_row(
    1312, X509V3_EXT_MULTILINE, VNR_ATTRIBUTE_MAPPINGS_item, {.i2r = vnr::v3_i2r<i2r_ATTRIBUTE_MAPPINGS>});
// Shares the item and the printer with the subject directory attributes, so a change to either
// affects both extensions.
const X509V3_EXT_METHOD vnr_v3_associated_information = vnr::v3_row(
    1319, X509V3_EXT_MULTILINE, VNR_ATTRIBUTES_SYNTAX_item, {.i2r = vnr::v3_i2r<i2r_ATTRIBUTES_SYNTAX>});

}  // extern "C"

// The text form of one attribute value at an indent: booleans, numbers
// (decimal when they fit 64 bits, else hexadecimal), byte strings in
// hexadecimal, object identifiers with their long names, text strings as
// their bytes, directory names of the name-valued attribute types, and any
// other structure as its DER tree.

#include "internal/x509v3.h"

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_name.h"

#include "internal/handle.h"

namespace {

// ASN.1 types without a constant of their own.
constexpr int kObjectDescriptor = 7;
constexpr int kReal = 9;

// The attribute types whose values are distinguished names (X.520 manager,
// documentAuthor, secretary, associatedName, dITRedirect, member, owner,
// roleOccupant, seeAlso).
constexpr int kNameValued[] = {467, 471, 474, 485, 500, 875, 876, 877, 878};

// Separators ", " and " + " (the one-line form with spaces).
constexpr unsigned long kNamePrintFlags = 0x20000;

bool name_valued(int nid) {
    for (int n : kNameValued)
        if (n == nid) return true;
    return false;
}

int print_structure(BIO *out, const ASN1_STRING *s, int indent) {
    return ASN1_dump_structure(out, s->data, s->length, indent, -1) > 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int vnr_print_attribute_value(BIO *out, int obj_nid, const ASN1_TYPE *av, int indent) {
    const ASN1_STRING *str = av->value.asn1_string;
    switch (av->type) {
    case V_ASN1_BOOLEAN:
        if (av->value.boolean) return BIO_printf(out, "%*sTRUE", indent, "") >= 4;
        return BIO_printf(out, "%*sFALSE", indent, "") >= 5;
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        if (BIO_printf(out, "%*s", indent, "") < 0) return 0;
        int64_t v;
        // A value too large for 64 bits is not an error here: it prints in
        // hexadecimal.
        ERR_place_mark();
        const int fits = av->type == V_ASN1_INTEGER ? ASN1_INTEGER_read_int64(&v, av->value.integer)
                                                    : ASN1_ENUMERATED_read_int64(&v, av->value.integer);
        ERR_unwind_to_mark();
        if (fits) return BIO_printf(out, "%lld", static_cast<long long>(v)) > 0;
        return vnr_bio_print_hex(out, str->data, static_cast<size_t>(str->length));
    }
    case V_ASN1_BIT_STRING:
    case V_ASN1_OCTET_STRING:
    case V_ASN1_VIDEOTEXSTRING:
        if (BIO_printf(out, "%*s", indent, "") < 0) return 0;
        return vnr_bio_print_hex(out, str->data, static_cast<size_t>(str->length));
    case V_ASN1_NULL:
        return BIO_printf(out, "%*sNULL", indent, "") >= 4;
    case V_ASN1_OBJECT: {
        char oid[80];
        if (BIO_printf(out, "%*s", indent, "") < 0) return 0;
        if (OBJ_obj2text(oid, sizeof oid, av->value.object, 1) <= 0) return 0;
        // An object the table does not know has no name (not "undefined").
        const int nid = OBJ_object2nid(av->value.object);
        const char *ln = nid != NID_undef ? OBJ_nid2longname(nid) : nullptr;
        if (ln != nullptr) return BIO_printf(out, "%s (%s)", oid, ln) > 0;
        return BIO_printf(out, "%s", oid) > 0;
    }
    case kObjectDescriptor:
    case V_ASN1_UTF8STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
    case V_ASN1_GRAPHICSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_GENERALSTRING:
        return BIO_printf(out, "%*s%.*s", indent, "", str->length, reinterpret_cast<const char *>(str->data)) >= 0;
    case kReal:
        return BIO_printf(out, "%*sREAL", indent, "") >= 4;
    case V_ASN1_SEQUENCE:
        if (name_valued(obj_nid)) {
            const unsigned char *p = str->data;
            vnr::handle<X509_NAME, X509_NAME_free> name(d2i_X509_NAME(nullptr, &p, str->length));
            if (!name) {
                BIO_puts(out, "(COULD NOT DECODE DISTINGUISHED NAME)\n");
                return 0;
            }
            return X509_NAME_print_with_flags(out, name.get(), indent, kNamePrintFlags) > 0;
        }
        return print_structure(out, str, indent);
    case V_ASN1_SET:
        return print_structure(out, str, indent);
    default:
        return BIO_printf(out, "%*s<Unsupported tag %d>", indent, "", av->type) > 0;
    }
}

}  // extern "C"

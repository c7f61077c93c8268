// The items of the universal types and their typed functions.

#include "internal/asn1_item.h"

// Plain string items.
VNR_ASN1_PRIMITIVE_ITEM(ASN1_OCTET_STRING, V_ASN1_OCTET_STRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_INTEGER, V_ASN1_INTEGER, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_ENUMERATED, V_ASN1_ENUMERATED, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_BIT_STRING, V_ASN1_BIT_STRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_UTF8STRING, V_ASN1_UTF8STRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_PRINTABLESTRING, V_ASN1_PRINTABLESTRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_T61STRING, V_ASN1_T61STRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_IA5STRING, V_ASN1_IA5STRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_GENERALSTRING, V_ASN1_GENERALSTRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_UTCTIME, V_ASN1_UTCTIME, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_GENERALIZEDTIME, V_ASN1_GENERALIZEDTIME, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_VISIBLESTRING, V_ASN1_VISIBLESTRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_UNIVERSALSTRING, V_ASN1_UNIVERSALSTRING, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_BMPSTRING, V_ASN1_BMPSTRING, nullptr, 0)

// NULL, OBJECT IDENTIFIER, ANY and the whole-encoding SEQUENCE.
VNR_ASN1_PRIMITIVE_ITEM(ASN1_NULL, V_ASN1_NULL, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_OBJECT, V_ASN1_OBJECT, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_ANY, V_ASN1_ANY, nullptr, 0)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_SEQUENCE, V_ASN1_SEQUENCE, nullptr, 0)

// Multi-string items.
VNR_ASN1_MULTI_STRING_ITEM(ASN1_PRINTABLE, 0x13D17)
VNR_ASN1_MULTI_STRING_ITEM(DISPLAYTEXT, 0x2850)
VNR_ASN1_MULTI_STRING_ITEM(DIRECTORYSTRING, 0x2906)
VNR_ASN1_MULTI_STRING_ITEM(ASN1_TIME, 0xC000)

// BOOLEAN without default, DEFAULT TRUE and DEFAULT FALSE.
VNR_ASN1_PRIMITIVE_ITEM(ASN1_BOOLEAN, V_ASN1_BOOLEAN, nullptr, -1)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_TBOOLEAN, V_ASN1_BOOLEAN, nullptr, 1)
VNR_ASN1_PRIMITIVE_ITEM(ASN1_FBOOLEAN, V_ASN1_BOOLEAN, nullptr, 0)

// The OCTET STRING whose content may be streamed.
VNR_ASN1_PRIMITIVE_ITEM(ASN1_OCTET_STRING_NDEF, V_ASN1_OCTET_STRING, nullptr, ASN1_TFLG_NDEF)

// SEQUENCE OF ANY and SET OF ANY.
VNR_ASN1_WRAPPER_ITEM(ASN1_SEQUENCE_ANY, ASN1_FIELD_SEQUENCE_OF, 0, ASN1_ANY)
VNR_ASN1_WRAPPER_ITEM(ASN1_SET_ANY, ASN1_FIELD_SET_OF, 0, ASN1_ANY)

#define VNR_ASN1_CODEC_FUNCS(type, name)                                                                \
    type *d2i_##name(type **slot, const unsigned char **in, long len) {                                \
        return reinterpret_cast<type *>(                                                                \
            ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(slot), in, len, name##_item()));           \
    }                                                                                                   \
    int i2d_##name(const type *value, unsigned char **out) {                                            \
        return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(value), out, name##_item());      \
    }

#define VNR_ASN1_STRING_FUNCS(name, tag)                                           \
    name *name##_new(void) { return ASN1_STRING_new_of_type(tag); }                \
    void name##_free(name *value) { ASN1_STRING_free(value); }                     \
    VNR_ASN1_CODEC_FUNCS(name, name)

#define VNR_ASN1_ITEM_FUNCS(type, name)                                                                    \
    type *name##_new(void) { return reinterpret_cast<type *>(ASN1_item_create(name##_item())); }           \
    void name##_free(type *value) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(value), name##_item()); } \
    VNR_ASN1_CODEC_FUNCS(type, name)

extern "C" {

// The three macros differ in how much they define. The codec form gives just d2i and i2d, the
// string form adds new and free that work on a string of a fixed tag, and the item form adds new
// and free that go through the item. Multi-string types use the item form, as no single tag
// describes them. The second macro argument is pasted into the function names and the item name,
// so ASN1_PRINTABLE yields ASN1_PRINTABLE_new returning an ASN1_STRING. The last two entries share
// one C type and differ in the item alone.
VNR_ASN1_CODEC_FUNCS(ASN1_OCTET_STRING, ASN1_OCTET_STRING)
VNR_ASN1_CODEC_FUNCS(ASN1_INTEGER, ASN1_INTEGER)
VNR_ASN1_CODEC_FUNCS(ASN1_ENUMERATED, ASN1_ENUMERATED)
VNR_ASN1_CODEC_FUNCS(ASN1_BIT_STRING, ASN1_BIT_STRING)
VNR_ASN1_STRING_FUNCS(ASN1_UTF8STRING, V_ASN1_UTF8STRING)
VNR_ASN1_STRING_FUNCS(ASN1_PRINTABLESTRING, V_ASN1_PRINTABLESTRING)
VNR_ASN1_STRING_FUNCS(ASN1_T61STRING, V_ASN1_T61STRING)
VNR_ASN1_STRING_FUNCS(ASN1_IA5STRING, V_ASN1_IA5STRING)
VNR_ASN1_STRING_FUNCS(ASN1_GENERALSTRING, V_ASN1_GENERALSTRING)
VNR_ASN1_STRING_FUNCS(ASN1_UTCTIME, V_ASN1_UTCTIME)
VNR_ASN1_STRING_FUNCS(ASN1_GENERALIZEDTIME, V_ASN1_GENERALIZEDTIME)
VNR_ASN1_STRING_FUNCS(ASN1_VISIBLESTRING, V_ASN1_VISIBLESTRING)
VNR_ASN1_STRING_FUNCS(ASN1_UNIVERSALSTRING, V_ASN1_UNIVERSALSTRING)
VNR_ASN1_STRING_FUNCS(ASN1_BMPSTRING, V_ASN1_BMPSTRING)
VNR_ASN1_ITEM_FUNCS(ASN1_NULL, ASN1_NULL)
VNR_ASN1_ITEM_FUNCS(ASN1_STRING, ASN1_PRINTABLE)
VNR_ASN1_ITEM_FUNCS(DISPLAYTEXT, DISPLAYTEXT)
VNR_ASN1_ITEM_FUNCS(DIRECTORYSTRING, DIRECTORYSTRING)
VNR_ASN1_CODEC_FUNCS(ASN1_SEQUENCE_ANY, ASN1_SEQUENCE_ANY)
VNR_ASN1_CODEC_FUNCS(ASN1_SEQUENCE_ANY, ASN1_SET_ANY)

// The ANY item's functions carry the name of its value record.
ASN1_TYPE *ASN1_TYPE_new(void) {
    // These four functions are written out because the macros build every function name from the
    // item's name, which would give ASN1_ANY_new here rather than ASN1_TYPE_new. The record comes
    // from the generic item code and must go back through ASN1_TYPE_free, which names the same
    // item.
    return reinterpret_cast<ASN1_TYPE *>(ASN1_item_create(ASN1_ANY_item()));
}

void ASN1_TYPE_free(ASN1_TYPE *value) {
    // The item tells the release code how the record is laid out, so it has to be the one used for
    // creation. The cast carries no type information, and a pointer to some other record would be
    // taken for an ANY value without complaint.
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(value), ASN1_ANY_item());
}

ASN1_TYPE *d2i_ASN1_TYPE(ASN1_TYPE **slot, const unsigned char **in, long len) {
    // The address of the caller's pointer is passed on, not the pointer, so the decoder can work
    // on the caller's own variable. This wrapper adds no checks: the rules for a null slot, for
    // moving the input pointer and for failure are those of ASN1_item_decode, and its result is
    // returned as it stands.
    return reinterpret_cast<ASN1_TYPE *>(
        ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(slot), in, len, ASN1_ANY_item()));
}

int i2d_ASN1_TYPE(const ASN1_TYPE *value, unsigned char **out) {
    // The record is passed as const, and the output pointer and the returned int are handed
    // through unchanged, so length and error results are those of ASN1_item_encode. The item must
    // again be the ANY item, because the actual type is held in the record and not in the
    // descriptor.
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(value), out, ASN1_ANY_item());
}

}  // extern "C"

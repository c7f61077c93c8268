// The generated typed operations of an item: decode, encode, and for
// SEQUENCE and string items creation and release.
#pragma once

#include "dravik/asn1t.h"

// The casts switch off type checking, so type must be the record that name_item() describes; a
// mismatched pair still compiles. The getter must be declared before the macro is used.
#define VNR_ASN1_CODEC_FUNCS(type, name)                                                                \
    type *d2i_##name(type **slot, const unsigned char **in, long len) {                                \
        return reinterpret_cast<type *>(                                                                \
            ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(slot), in, len, name##_item()));           \
    }                                                                                                   \
    int i2d_##name(const type *value, unsigned char **out) {                                            \
        return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(value), out, name##_item());      \
    }

// Creation takes its type from tag while decoding and encoding take theirs from name_item(), so
// the two must agree. name must be an alias of ASN1_STRING, since no cast is made here.
#define VNR_ASN1_STRING_FUNCS(name, tag)                                           \
    name *name##_new(void) { return ASN1_STRING_new_of_type(tag); }                \
    void name##_free(name *value) { ASN1_STRING_free(value); }                     \
    VNR_ASN1_CODEC_FUNCS(name, name)

// Creation and release go through the same descriptor. The pointer is passed by value, so the
// caller's copy is left dangling after release.
#define VNR_ASN1_ITEM_FUNCS(type, name)                                                                    \
    type *name##_new(void) { return reinterpret_cast<type *>(ASN1_item_create(name##_item())); }           \
    void name##_free(type *value) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(value), name##_item()); } \
    VNR_ASN1_CODEC_FUNCS(type, name)

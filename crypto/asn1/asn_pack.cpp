// Packing a value's encoding into an OCTET STRING and back.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/scope_exit.h"

extern "C" {

// A null slot gives a string that the caller owns; a slot holding null also receives it; a slot
// with a string has that string refilled and returned.
ASN1_STRING *ASN1_item_pack(void *value, const ASN1_ITEM_DESC *item, ASN1_OCTET_STRING **slot) {
    ASN1_STRING *octmp;
    if (!slot || !*slot) {
        octmp = ASN1_STRING_new();
        if (!octmp) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    } else {
        octmp = *slot;
    }
    // A string made here is freed on failure; the caller's is kept.
    vnr::scope_exit drop_new([&] {
        if (!slot || octmp != *slot) ASN1_STRING_free(octmp);
    });
    // Emptied before encoding, so a caller's string has lost its old content even when the
    // encoding fails.
    ASN1_STRING_adopt(octmp, nullptr, 0);
    unsigned char *buf = nullptr;
    int len = ASN1_item_encode(static_cast<const ASN1_VALUE *>(value), &buf, item);
    if (len <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ENCODE_ERROR, nullptr);
    if (!buf) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    ASN1_STRING_adopt(octmp, buf, len);
    // From here the string belongs to the caller; without the release a new one would be freed on
    // return.
    drop_new.release();
    if (slot && !*slot) *slot = octmp;
    return octmp;
}

void *ASN1_item_unpack_ex(const ASN1_STRING *str, const ASN1_ITEM_DESC *item, VNR_LIB_CTX *libctx,
                          const char *propq) {
    // The decoder advances this local pointer, so str itself is left unchanged.
    const unsigned char *p = str->data;
    ASN1_VALUE *ret = ASN1_item_decode_ex(nullptr, &p, str->length, item, libctx, propq);
    if (!ret) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
    return ret;
}

void *ASN1_item_unpack(const ASN1_STRING *str, const ASN1_ITEM_DESC *item) {
    return ASN1_item_unpack_ex(str, item, nullptr, nullptr);
}

}  // extern "C"

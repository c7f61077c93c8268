// Copying a value through its encoding.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

extern "C" {

// Encodes twice, first to measure and then to write, and decodes the result into a new object.
void *ASN1_dup_with(i2d_of_void *i2d, d2i_of_void *d2i, const void *value) {
    if (!value) return nullptr;
    unsigned char **none = nullptr;
    int i = vnr_call(i2d, value, none);
    if (i <= 0) return nullptr;
    auto *b = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(i) + 10));
    if (!b) return nullptr;
    // The encoder advances the pointer it is given, so b keeps the start for decoding and freeing.
    unsigned char *p = b;
    i = vnr_call(i2d, value, &p);
    const unsigned char *p2 = b;
    void **no_slot = nullptr;
    void *ret = vnr_call(d2i, no_slot, &p2, static_cast<long>(i));
    VNR_free(b);
    return ret;
}

// Copies by encoding and decoding through the item descriptor. For sequence and choice kinds, the
// item's callback can veto the copy before it starts or after it is decoded.
void *ASN1_item_dup(const ASN1_ITEM_DESC *item, const void *value) {
    if (!value) return nullptr;
    ASN1_item_callback_fn *cb = nullptr;
    VNR_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    ASN1_VALUE *src = const_cast<ASN1_VALUE *>(static_cast<const ASN1_VALUE *>(value));
    if (item->kind == ASN1_KIND_SEQUENCE || item->kind == ASN1_KIND_NDEF_SEQUENCE ||
        item->kind == ASN1_KIND_CHOICE) {
        cb = vnr_asn1_item_callback(item);
        if (cb) {
            // The library context and property query are obtained from the source value, so the
            // copy is decoded with the ones it reports; they stay null without a callback.
            if (!vnr_asn1_call_cb(cb, ASN1_EVENT_DUP_BEFORE, &src, item, nullptr) ||
                !vnr_asn1_call_cb(cb, ASN1_EVENT_GET_LIBCTX, &src, item, &libctx) ||
                !vnr_asn1_call_cb(cb, ASN1_EVENT_GET_PROPQ, &src, item, &propq)) {
                VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, "Type=%s", item->name ? item->name : "");
                return nullptr;
            }
        }
    }
    unsigned char *b = nullptr;
    int i = ASN1_item_encode(src, &b, item);
    if (i < 0 || !b) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    const unsigned char *p = b;
    ASN1_VALUE *ret = ASN1_item_decode_ex(nullptr, &p, i, item, libctx, propq);
    VNR_free(b);
    // The callback gets the new value along with the source. If it refuses, the finished copy is
    // released and the caller gets null.
    if (cb && ret && !vnr_asn1_call_cb(cb, ASN1_EVENT_DUP_AFTER, &ret, item, src)) {
        ASN1_item_release(ret, item);
        VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, "Type=%s", item->name ? item->name : "");
        return nullptr;
    }
    return ret;
}

}  // extern "C"

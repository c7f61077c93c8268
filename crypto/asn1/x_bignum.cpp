// BIGNUM and CBIGNUM: an INTEGER held as a big number (CBIGNUM's in secure
// memory, wiped on release and flagged for constant-time use).  The content
// is the magnitude; the sign is not encoded.

#include "internal/asn1_item.h"
#include "dravik/bn.h"

namespace {

constexpr int32_t kSensitive = 1;

BIGNUM *bn_of(const ASN1_VALUE *v) {
    return reinterpret_cast<BIGNUM *>(const_cast<ASN1_VALUE *>(v));
}

int bn_new(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    BIGNUM *bn = (item->size & kSensitive) ? BN_secure_new() : BN_new();
    *slot = reinterpret_cast<ASN1_VALUE *>(bn);
    return bn != nullptr;
}

void bn_free(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    if (!*slot) return;
    if (item->size & kSensitive)
        BN_clear_free(bn_of(*slot));
    else
        BN_free(bn_of(*slot));
    *slot = nullptr;
}

int bn_i2c(const ASN1_VALUE **slot, unsigned char *cont, int *, const ASN1_ITEM_DESC *) {
    if (!*slot) return -1;
    const BIGNUM *bn = bn_of(*slot);
    const int bits = BN_num_bits(bn);
    const int pad = (bits & 7) == 0 ? 1 : 0;
    if (cont) {
        if (pad) *cont++ = 0;
        BN_bn2bin(bn, cont);
    }
    return pad + (bits + 7) / 8;
}

int bn_c2i(ASN1_VALUE **slot, const unsigned char *cont, int len, int, char *, const ASN1_ITEM_DESC *item) {
    if (!*slot && !bn_new(slot, item)) return 0;
    if (!BN_bin2bn(cont, len, bn_of(*slot))) {
        bn_free(slot, item);
        return 0;
    }
    if (item->size & kSensitive) BN_set_flags(bn_of(*slot), BN_FLG_CONSTTIME);
    return 1;
}

int bn_print(BIO *out, const ASN1_VALUE **slot, const ASN1_ITEM_DESC *, int, const ASN1_PCTX *) {
    // Upper-case hexadecimal without leading zeros, "-" when negative, "0"
    // for zero, then a line end.
    return BN_print(out, bn_of(*slot)) && BIO_write(out, "\n", 1) == 1;
}

constexpr ASN1_PRIMITIVE_HANDLERS kBignumHandlers = {
    nullptr, nullptr, bn_new, bn_free, nullptr, bn_c2i, bn_i2c, bn_print,
};

}  // namespace

VNR_ASN1_PRIMITIVE_ITEM(BIGNUM, V_ASN1_INTEGER, &kBignumHandlers, 0)
VNR_ASN1_PRIMITIVE_ITEM(CBIGNUM, V_ASN1_INTEGER, &kBignumHandlers, kSensitive)

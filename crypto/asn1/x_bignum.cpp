// BIGNUM and CBIGNUM: an INTEGER held as a big number (CBIGNUM's in secure
// memory, wiped on release and flagged for constant-time use).  The content
// is the magnitude; the sign is not encoded.
//
// Constant time in the values of the number's words; variable time in its
// length, which the encoding carries.

#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "dravik/bn.h"
#include "internal/bn.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <cstring>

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

// The bits of the magnitude.  DER writes an INTEGER in its minimal length
// (X.690 section 8.3.2), so the length is part of the output: it is read
// from the number's word count in variable time, which tells no more than
// the length written.  The top word's bits are counted in constant time.
int magnitude_bits(const BIGNUM *bn) {
    const int top = bn_get_top(bn);
    return top == 0 ? 0 : (top - 1) * BN_BITS2 + BN_num_bits_word(bn_get_words(bn)[top - 1]);
}

// The magnitude as n bytes from the least significant end: whole words,
// then the top word's low bytes, then the zeros of the padding (n holds
// the magnitude).
void put_be(const BIGNUM *bn, unsigned char *out, int n) {
    const int top = bn_get_top(bn);
    const BN_ULONG *d = bn_get_words(bn);
    unsigned char *end = out + n;
    int i = 0;
    for (; i < top && (i + 1) * BN_BYTES <= n; i++) {
        if constexpr (BN_BYTES == 8)
            vnr::store_be64(end - (i + 1) * BN_BYTES, static_cast<uint64_t>(d[i]));
        else
            vnr::store_be32(end - (i + 1) * BN_BYTES, static_cast<uint32_t>(d[i]));
    }
    int written = i * BN_BYTES;
    if (i < top) {
        const BN_ULONG w = d[i];
        for (int j = 0; written < n; j++, written++) end[-1 - written] = static_cast<unsigned char>(w >> (8 * j));
    }
    if (written < n) std::memset(out, 0, static_cast<size_t>(n - written));
    vnr_burn_stack_if_unoptimised();
}

// The content in one pass: a leading zero where the top bit is set (the
// content is read as two's complement), then the magnitude.
int bn_i2c(const ASN1_VALUE **slot, unsigned char *cont, int *, const ASN1_ITEM_DESC *) {
    if (!*slot) return -1;
    const BIGNUM *bn = bn_of(*slot);
    const int bits = magnitude_bits(bn);
    const int pad = (bits & 7) == 0 ? 1 : 0;
    const int n = (bits + 7) / 8;
    if (cont) {
        if (pad) *cont++ = 0;
        put_be(bn, cont, n);
    }
    return pad + n;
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


int vnr_bn_write_be(const BIGNUM *bn, unsigned char *out, int n) {
    if (n < 0 || (magnitude_bits(bn) + 7) / 8 > n) return -1;
    put_be(bn, out, n);
    return n;
}

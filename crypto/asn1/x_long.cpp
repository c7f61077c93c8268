// LONG and ZLONG: an INTEGER held as a signed 32-bit value in the slot
// itself; the item's size field is the value that means "absent".

#include "internal/asn1_item.h"
#include "internal/err.h"

#include <limits.h>

namespace {

// Keeps a small INTEGER in the slot itself, so nothing is allocated and the slot's address serves
// as a pointer to long. Creating and clearing store the item's absent value, encoding leaves out a
// slot that holds it, and decoding refuses a number equal to it. Negative numbers are handled
// through their complement, -v - 1, with the sign octet flipping each byte.
long *long_of(ASN1_VALUE **slot) {
    return reinterpret_cast<long *>(slot);
}

int long_new(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    *long_of(slot) = item->size;
    return 1;
}

void long_free(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    *long_of(slot) = item->size;
}

int num_bits(unsigned long v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

int long_i2c(const ASN1_VALUE **slot, unsigned char *cont, int *, const ASN1_ITEM_DESC *item) {
    const long ltmp = *reinterpret_cast<const long *>(slot);
    if (ltmp == item->size) return -1;
    unsigned long utmp;
    unsigned char sign;
    if (ltmp < 0) {
        // -129 gives 128, whose 8 bits fill a byte, so a sign octet goes in front: FF 7F. -128
        // gives 127 and the single byte 80.
        utmp = 0 - static_cast<unsigned long>(ltmp) - 1;
        sign = 0xFF;
    } else {
        utmp = static_cast<unsigned long>(ltmp);
        sign = 0;
    }
    int clen = num_bits(utmp);
    // 0 and -1 have no bits at all, so the sign octet is their whole content, 00 or FF.
    const int pad = (clen & 7) == 0 ? 1 : 0;
    clen = (clen + 7) >> 3;
    if (cont) {
        if (pad) *cont++ = sign;
        for (int i = clen - 1; i >= 0; --i) {
            cont[i] = static_cast<unsigned char>(utmp ^ sign);
            utmp >>= 8;
        }
    }
    return clen + pad;
}

int long_c2i(ASN1_VALUE **slot, const unsigned char *cont, int len, int, char *, const ASN1_ITEM_DESC *item) {
    unsigned int sign = 0x100;  // none yet
    if (len > 1) {
        if (cont[0] == 0x00)
            sign = 0;
        else if (cont[0] == 0xFF)
            sign = 0xFF;
        if (sign != 0x100) {
            // A sign octet must be needed: the next one has the other top bit.
            if ((cont[1] & 0x80) == (sign & 0x80)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_PADDING, 0);
            ++cont;
            --len;
        }
    }
    if (len > 4) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INTEGER_TOO_LARGE_FOR_LONG, 0);
    // Without a sign octet the top bit decides; empty content reads as 0.
    if (sign == 0x100) sign = (len > 0 && (cont[0] & 0x80)) ? 0xFF : 0;
    unsigned long utmp = 0;
    for (int i = 0; i < len; ++i) utmp = (utmp << 8) | (cont[i] ^ sign);
    // The limit applies to the complement, so -2147483648, held as 0x7FFFFFFF, still passes.
    if (utmp > 0x7FFFFFFFUL) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INTEGER_TOO_LARGE_FOR_LONG, 0);
    long ltmp = static_cast<long>(utmp);
    if (sign) ltmp = -ltmp - 1;
    if (ltmp == item->size) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INTEGER_TOO_LARGE_FOR_LONG, 0);
    *long_of(slot) = ltmp;
    return 1;
}

int long_print(BIO *out, const ASN1_VALUE **slot, const ASN1_ITEM_DESC *, int, const ASN1_PCTX *) {
    return BIO_printf(out, "%ld\n", *reinterpret_cast<const long *>(slot));
}

constexpr ASN1_PRIMITIVE_HANDLERS kLongHandlers = {
    nullptr, nullptr, long_new, long_free, long_free, long_c2i, long_i2c, long_print,
};

}  // namespace

VNR_ASN1_PRIMITIVE_ITEM(LONG, V_ASN1_INTEGER, &kLongHandlers, 0x7FFFFFFF)
VNR_ASN1_PRIMITIVE_ITEM(ZLONG, V_ASN1_INTEGER, &kLongHandlers, 0)

// BIT STRING and OCTET STRING values: content octets, bit operations and
// named bits.

#include "internal/asn1_string.h"

#include "internal/err.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

extern "C" {

ASN1_OCTET_STRING *ASN1_OCTET_STRING_new(void) {
    return ASN1_STRING_new_of_type(V_ASN1_OCTET_STRING);
}

void ASN1_OCTET_STRING_free(ASN1_OCTET_STRING *a) {
    ASN1_STRING_free(a);
}

ASN1_OCTET_STRING *ASN1_OCTET_STRING_dup(const ASN1_OCTET_STRING *a) {
    return ASN1_STRING_dup(a);
}

int ASN1_OCTET_STRING_compare(const ASN1_OCTET_STRING *a, const ASN1_OCTET_STRING *b) {
    return ASN1_STRING_compare(a, b);
}

int ASN1_OCTET_STRING_assign(ASN1_OCTET_STRING *str, const unsigned char *data, int len) {
    return ASN1_STRING_set(str, data, len);
}

ASN1_BIT_STRING *ASN1_BIT_STRING_new(void) {
    return ASN1_STRING_new_of_type(V_ASN1_BIT_STRING);
}

void ASN1_BIT_STRING_free(ASN1_BIT_STRING *a) {
    ASN1_STRING_free(a);
}

int ASN1_BIT_STRING_assign(ASN1_BIT_STRING *str, const unsigned char *data, int len) {
    return ASN1_STRING_set(str, data, len);
}

// Produces the content octets: one octet with the number of unused bits, then the data. Without a
// recorded count, trailing zero bytes are dropped and the count is taken from the lowest set bit
// of the last byte kept. Data A0 00 shrinks to A0, whose lowest set bit is bit 5, so the output is
// 05 A0 and the result is 2.
int vnr_i2c_ASN1_BIT_STRING(const ASN1_BIT_STRING *a, unsigned char **pp) {
    if (a == nullptr) return 0;
    int len = a->length > 0 ? a->length : 0;
    int bits = 0;
    if (a->flags & ASN1_STR_UNUSED_BITS_SET) {
        // A recorded count keeps the length as it stands, trailing zero bytes included.
        bits = a->flags & ASN1_STR_UNUSED_BITS_MASK;
    } else {
        while (len > 0 && a->data[len - 1] == 0) len--;
        if (len > 0) {
            unsigned int j = a->data[len - 1];
            while (bits < 7 && !(j & (1u << bits))) bits++;
        }
    }
    const int ret = 1 + len;
    // With no output buffer the call only reports the size, so a caller can measure first and
    // write in a second call.
    if (pp == nullptr || *pp == nullptr) return ret;
    unsigned char *p = *pp;
    *p++ = static_cast<unsigned char>(bits);
    if (len > 0) {
        std::memcpy(p, a->data, static_cast<size_t>(len));
        // Unused bits go out as zero whatever the stored byte holds: a count of 5 gives the mask
        // E0.
        p[len - 1] &= static_cast<unsigned char>(0xFF << bits);
        p += len;
    }
    *pp = p;
    return ret;
}

// Parses content octets, the first being the unused-bit count, into the object in the slot or a
// new one. The slot and the input pointer are updated only on success.
ASN1_BIT_STRING *vnr_c2i_ASN1_BIT_STRING(ASN1_BIT_STRING **slot, const unsigned char **pp, long len) {
    if (len < 1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_STRING_TOO_SHORT, nullptr);
    // The length is narrowed to int when the buffer is handed over below.
    if (len > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LONG, nullptr);
    const unsigned char *p = *pp;
    const int unused = *p++;
    if (unused > 7) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_BIT_STRING_BITS_LEFT, nullptr);
    ASN1_BIT_STRING *ret;
    if (slot != nullptr && *slot != nullptr) {
        ret = *slot;
    } else {
        ret = ASN1_BIT_STRING_new();
        if (ret == nullptr) return nullptr;
    }
    vnr_asn1_string_set_unused_bits(ret, unused);
    len--;
    // Stays null when the count octet is the only content; the value then gets length 0.
    unsigned char *s = nullptr;
    if (len > 0) {
        s = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len)));
        if (s == nullptr) {
            // Only an object created by this call is freed; one supplied through the slot still
            // belongs to the caller.
            if (slot == nullptr || *slot != ret) ASN1_BIT_STRING_free(ret);
            return nullptr;
        }
        std::memcpy(s, p, static_cast<size_t>(len));
        s[len - 1] &= static_cast<unsigned char>(0xFF << unused);
        p += len;
    }
    ASN1_STRING_adopt(ret, s, static_cast<int>(len));
    ret->type = V_ASN1_BIT_STRING;
    if (slot != nullptr) *slot = ret;
    *pp = p;
    return ret;
}

int ASN1_BIT_STRING_test_bit(const ASN1_BIT_STRING *a, int n) {
    if (n < 0 || a == nullptr || a->data == nullptr) return 0;
    const int w = n / 8;
    // Bit 0 is the top bit of the first byte, so n = 10 selects byte 1 with mask 20 hex.
    const int v = 1 << (7 - (n & 7));
    // Bits past the end read as clear.
    if (a->length < w + 1) return 0;
    return (a->data[w] & v) != 0;
}

// Sets or clears one bit, growing the data when needed. Trailing zero bytes are then trimmed from
// the length, so clearing the last set bit leaves length 0.
int ASN1_BIT_STRING_change_bit(ASN1_BIT_STRING *a, int n, int value) {
    if (n < 0 || a == nullptr) return 0;
    const int w = n / 8;
    const unsigned char v = static_cast<unsigned char>(1 << (7 - (n & 7)));
    // A recorded unused-bit count may no longer fit the changed data; without it the encoder
    // derives the count anew.
    a->flags &= ~(ASN1_STR_UNUSED_BITS_SET | ASN1_STR_UNUSED_BITS_MASK);
    if (a->length < w + 1 || a->data == nullptr) {
        // A bit beyond the end is already clear, so nothing is allocated.
        if (!value) return 1;
        const size_t old = a->data != nullptr && a->length > 0 ? static_cast<size_t>(a->length) : 0;
        unsigned char *c;
        if (a->data == nullptr)
            c = static_cast<unsigned char *>(VNR_zalloc(static_cast<size_t>(w) + 1));
        else
            c = static_cast<unsigned char *>(VNR_clear_realloc(a->data, old, static_cast<size_t>(w) + 1));
        if (c == nullptr) return 0;
        // The bytes between the old end and the new one must be zero, or bits nobody set would
        // read as set.
        if (static_cast<size_t>(w) + 1 > old) std::memset(c + old, 0, static_cast<size_t>(w) + 1 - old);
        a->data = c;
        a->length = w + 1;
    }
    if (value)
        a->data[w] |= v;
    else
        a->data[w] &= static_cast<unsigned char>(~v);
    while (a->length > 0 && a->data[a->length - 1] == 0) a->length--;
    return 1;
}

// Returns 1 when no bit is set outside the flags mask. With flags 06, data 04 passes and data 80
// fails.
int ASN1_BIT_STRING_check_allowed(const ASN1_BIT_STRING *a, const unsigned char *flags, int flags_len) {
    if (a == nullptr || a->data == nullptr) return 1;
    for (int i = 0; i < a->length; i++) {
        // Bytes beyond the mask allow no bits at all.
        const unsigned char mask = i < flags_len ? static_cast<unsigned char>(~flags[i]) : 0xFF;
        if (a->data[i] & mask) return 0;
    }
    return 1;
}

int ASN1_BIT_STRING_print_names(BIO *out, const ASN1_BIT_STRING *bs, const ASN1_BIT_NAME *tbl, int indent) {
    BIO_printf(out, "%*s", indent, "");
    bool first = true;
    for (const ASN1_BIT_NAME *b = tbl; b->lname != nullptr; b++) {
        if (!ASN1_BIT_STRING_test_bit(bs, b->bitnum)) continue;
        if (!first) BIO_puts(out, ", ");
        BIO_puts(out, b->lname);
        first = false;
    }
    BIO_puts(out, "\n");
    return 1;
}

// Matches either name exactly; the short name may be null, while a null long name ends the table.
// Returns -1 when nothing matches.
int ASN1_BIT_STRING_bit_by_name(const char *name, const ASN1_BIT_NAME *tbl) {
    for (const ASN1_BIT_NAME *b = tbl; b->lname != nullptr; b++) {
        if ((b->sname != nullptr && std::strcmp(b->sname, name) == 0) || std::strcmp(b->lname, name) == 0)
            return b->bitnum;
    }
    return -1;
}

int ASN1_BIT_STRING_assign_by_name(ASN1_BIT_STRING *bs, const char *name, int value, const ASN1_BIT_NAME *tbl) {
    const int bitnum = ASN1_BIT_STRING_bit_by_name(name, tbl);
    if (bitnum < 0) return 0;
    // A null bit string turns the call into a check that the name is known.
    if (bs != nullptr && !ASN1_BIT_STRING_change_bit(bs, bitnum, value)) return 0;
    return 1;
}

}  // extern "C"

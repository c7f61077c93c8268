// The integer-cell items INT32, UINT32, ZINT32, ZUINT32 and their 64-bit
// forms: an INTEGER held as a native 4- or 8-byte integer that the slot
// points to.  The item's size field carries its flags.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <inttypes.h>
#include <string.h>

namespace {

// Turns the content of a DER INTEGER into a native integer cell on the heap and back, with range
// checks. Two handler tables, one for each cell width, serve all eight items; the decode, encode
// and print handlers read the item's flags to learn whether the cell is signed, and encoding also
// whether zero is left out. Both widths share read_int and write_int, which talk to the DER
// helpers in magnitude and sign, while the handlers around them widen, narrow and copy the cell.
constexpr int32_t kZeroAbsent = 1;  // 0 is left out of the encoding
constexpr int32_t kSigned = 2;

// N is the cell size in bytes. It must match the width that the codec handlers in the same table
// copy, since an 8-byte memcpy into a 4-byte cell would overrun it.
template <size_t N>
int cell_new(ASN1_VALUE **slot, const ASN1_ITEM_DESC *) {
    *slot = static_cast<ASN1_VALUE *>(VNR_zalloc(N));
    return *slot != nullptr;
}

// The slot is set to null so that a later decode makes a new cell instead of writing into the
// freed one.
void cell_free(ASN1_VALUE **slot, const ASN1_ITEM_DESC *) {
    VNR_free(*slot);
    *slot = nullptr;
}

// Resets the value to 0 but keeps the cell.
template <size_t N>
void cell_clear(ASN1_VALUE **slot, const ASN1_ITEM_DESC *) {
    if (*slot) memset(*slot, 0, N);
}

// Reads the content as magnitude and sign and checks it against the cell's
// range.  max_pos is the largest positive value, max_neg the largest
// magnitude of a negative one (0 for unsigned items).
bool read_int(uint64_t *out, const unsigned char *cont, int len, uint64_t max_pos, uint64_t max_neg,
              const ASN1_ITEM_DESC *item) {
    if (len == 0) {
        // An empty content is taken as 0, though it is no valid INTEGER.
        *out = 0;
        return true;
    }
    uint64_t utmp = 0;
    int neg = 0;
    const unsigned char *p = cont;
    if (!vnr_c2i_uint64_int(&utmp, &neg, &p, len)) return false;
    // Unsigned items are turned away before max_neg is looked at, so uint32_c2i can pass the same
    // max_neg for both kinds.
    if (!(item->size & kSigned) && neg) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NEGATIVE_VALUE, false);
    // The negative side reaches one further than the positive: for INT32, -2147483648 has
    // magnitude 2147483648 and passes, -2147483649 does not.
    if (neg && utmp > max_neg) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_SMALL, false);
    if (!neg && utmp > max_pos) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LARGE, false);
    *out = neg ? 0 - utmp : utmp;
    return true;
}

// Takes the value in two's complement, widened to 64 bits. Returns the content length, or -1 to
// leave the field out.
int write_int(uint64_t utmp, bool negative, unsigned char *cont, const ASN1_ITEM_DESC *item) {
    if ((item->size & kZeroAbsent) && utmp == 0) return -1;
    int neg = 0;
    if ((item->size & kSigned) && negative) {
        // Negation modulo 2^64 yields the magnitude: the pattern of -5 becomes 5. It also holds
        // for INT64_MIN, whose pattern is its own magnitude, 2^63.
        utmp = 0 - utmp;
        neg = 1;
    }
    return vnr_i2c_uint64_int(cont, utmp, neg);
}

// A cell made here stays in the slot when the content is refused; its value is written only after
// all checks have passed.
int uint64_c2i(ASN1_VALUE **slot, const unsigned char *cont, int len, int, char *, const ASN1_ITEM_DESC *item) {
    if (!*slot && !cell_new<8>(slot, item)) return 0;
    const bool is_signed = (item->size & kSigned) != 0;
    uint64_t v;
    if (!read_int(&v, cont, len, is_signed ? static_cast<uint64_t>(INT64_MAX) : UINT64_MAX,
                  is_signed ? static_cast<uint64_t>(INT64_MAX) + 1 : 0, item))
        return 0;
    memcpy(*slot, &v, sizeof v);
    return 1;
}

int uint64_i2c(const ASN1_VALUE **slot, unsigned char *cont, int *, const ASN1_ITEM_DESC *item) {
    uint64_t utmp;
    memcpy(&utmp, *slot, sizeof utmp);
    // The top bit is tested for unsigned items too, but write_int ignores the answer unless
    // kSigned is set.
    return write_int(utmp, static_cast<int64_t>(utmp) < 0, cont, item);
}

int uint64_print(BIO *out, const ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int, const ASN1_PCTX *) {
    uint64_t v;
    memcpy(&v, *slot, sizeof v);
    if (item->size & kSigned) return BIO_printf(out, "%jd\n", static_cast<intmax_t>(static_cast<int64_t>(v)));
    return BIO_printf(out, "%ju\n", static_cast<uintmax_t>(v));
}

int uint32_c2i(ASN1_VALUE **slot, const unsigned char *cont, int len, int, char *, const ASN1_ITEM_DESC *item) {
    if (!*slot && !cell_new<4>(slot, item)) return 0;
    const bool is_signed = (item->size & kSigned) != 0;
    uint64_t v;
    if (!read_int(&v, cont, len, is_signed ? static_cast<uint64_t>(INT32_MAX) : UINT32_MAX,
                  static_cast<uint64_t>(INT32_MAX) + 1, item))
        return 0;
    // Cutting to 32 bits keeps the sign right: -5 arrives as 2^64 - 5, and its low half FFFFFFFB
    // is -5 as an int32_t.
    uint32_t cell = static_cast<uint32_t>(v);
    memcpy(*slot, &cell, sizeof cell);
    return 1;
}

int uint32_i2c(const ASN1_VALUE **slot, unsigned char *cont, int *, const ASN1_ITEM_DESC *item) {
    uint32_t cell;
    memcpy(&cell, *slot, sizeof cell);
    const bool negative = static_cast<int32_t>(cell) < 0 && (item->size & kSigned);
    // A negative cell is sign-extended so that write_int's 64-bit negation works: FFFFFFFB in an
    // INT32 widens to FFFFFFFFFFFFFFFB and is written as -5, while in a UINT32 it stays
    // 4294967291.
    uint64_t utmp = negative ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(cell))) : cell;
    return write_int(utmp, negative, cont, item);
}

int uint32_print(BIO *out, const ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int, const ASN1_PCTX *) {
    uint32_t v;
    memcpy(&v, *slot, sizeof v);
    if (item->size & kSigned) return BIO_printf(out, "%d\n", static_cast<int>(static_cast<int32_t>(v)));
    return BIO_printf(out, "%u\n", static_cast<unsigned>(v));
}

constexpr ASN1_PRIMITIVE_HANDLERS kUint64Handlers = {
    nullptr, nullptr, cell_new<8>, cell_free, cell_clear<8>, uint64_c2i, uint64_i2c, uint64_print,
};
constexpr ASN1_PRIMITIVE_HANDLERS kUint32Handlers = {
    nullptr, nullptr, cell_new<4>, cell_free, cell_clear<4>, uint32_c2i, uint32_i2c, uint32_print,
};

}  // namespace

// The flags alone set these items apart; the Z forms take a decoded 0 but write nothing for it.
VNR_ASN1_PRIMITIVE_ITEM(INT32, V_ASN1_INTEGER, &kUint32Handlers, kSigned)
VNR_ASN1_PRIMITIVE_ITEM(UINT32, V_ASN1_INTEGER, &kUint32Handlers, 0)
VNR_ASN1_PRIMITIVE_ITEM(ZINT32, V_ASN1_INTEGER, &kUint32Handlers, kSigned | kZeroAbsent)
VNR_ASN1_PRIMITIVE_ITEM(ZUINT32, V_ASN1_INTEGER, &kUint32Handlers, kZeroAbsent)
VNR_ASN1_PRIMITIVE_ITEM(INT64, V_ASN1_INTEGER, &kUint64Handlers, kSigned)
VNR_ASN1_PRIMITIVE_ITEM(UINT64, V_ASN1_INTEGER, &kUint64Handlers, 0)
VNR_ASN1_PRIMITIVE_ITEM(ZINT64, V_ASN1_INTEGER, &kUint64Handlers, kSigned | kZeroAbsent)
VNR_ASN1_PRIMITIVE_ITEM(ZUINT64, V_ASN1_INTEGER, &kUint64Handlers, kZeroAbsent)

// INTEGER and ENUMERATED values: content octets, native and big-number
// conversions, comparison.

#include "internal/asn1_string.h"

#include "dravik/bn.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Common reason "ASN1 lib" raised by the ASN1 library itself.
constexpr int kReasonAsn1Lib = 0x8000D;

// dst = src, negated in two's complement when pad is 0xFF (every byte
// XOR-ed with pad, plus the carry of one from the last byte).
void twos_complement(unsigned char *dst, const unsigned char *src, size_t len, unsigned char pad) {
    // With pad 0xFF the carry starts at one, so the XOR plus that one is the two's complement;
    // with pad 0 both drop out and the loop is a plain copy. For 01 00 and 0xFF, the last byte
    // gives 0xFF + 1 = 0x100, which stores 00 and carries one, and the first gives 0xFE + 1 =
    // 0xFF, so the result is FF 00.
    unsigned int carry = pad & 1u;
    dst += len;
    src += len;
    while (len-- != 0) {
        carry += static_cast<unsigned int>(*--src ^ pad);
        *--dst = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
}

// INTEGER content p of plen bytes to its magnitude (written to b when given)
// and sign; returns the magnitude's length, 0 on error.
size_t c2i_ibuf(unsigned char *b, int *pneg, const unsigned char *p, size_t plen) {
    if (plen == 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT, 0);
    const int neg = p[0] & 0x80;
    if (pneg != nullptr) *pneg = neg;
    // A single octet is settled here because it can hold no padding and the checks below read
    // p[1]. For 0xFF the subtraction leaves the magnitude 0x01, and 0x80 stays 0x80.
    if (plen == 1) {
        if (b != nullptr) b[0] = neg ? static_cast<unsigned char>(0u - p[0]) : p[0];
        return 1;
    }
    int pad = 0;
    if (p[0] == 0) {
        pad = 1;
    } else if (p[0] == 0xFF) {
        // 0xFF followed only by zeros is the magnitude 0x01 00 .. 00 itself.
        for (size_t i = 1; i < plen; i++)
            if (p[i] != 0) {
                pad = 1;
                break;
            }
    }
    // A leading 00 or FF is allowed only when the next octet's top bit would give the wrong sign
    // without it. 00 80 is 128 and passes, while 00 7F is refused because 7F alone says the same.
    // FF 7F passes and becomes the magnitude 0x81, so the value is -129.
    if (pad && neg == (p[1] & 0x80)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_PADDING, 0);
    plen -= static_cast<size_t>(pad);
    if (b != nullptr) twos_complement(b, p + pad, plen, neg ? 0xFF : 0);
    return plen;
}

// Content octets of magnitude b (blen bytes) with the sign; written to p when
// given.  Returns their count.
size_t i2c_ibuf(const unsigned char *b, size_t blen, int neg, unsigned char *p) {
    // An absent or empty magnitude is encoded as the single octet 00, so the content is never
    // empty, which c2i_ibuf would refuse.
    if (b == nullptr || blen == 0) {
        if (p != nullptr) *p = 0;
        return 1;
    }
    unsigned int pad = 0;
    unsigned char pb = 0;
    if (!neg) {
        // A positive magnitude with its top bit set would read back as negative, so it gets a
        // leading 00: 128 becomes 00 80.
        if (b[0] > 127) pad = 1;
    } else {
        pb = 0xFF;
        // A negative magnitude fits its own length up to 0x80 00 .. 00. Thus 0x80 is written as 80
        // for -128, but 0x81 needs the extra FF and becomes FF 7F for -129.
        if (b[0] > 128) {
            pad = 1;
        } else if (b[0] == 128) {
            for (size_t i = 1; i < blen; i++)
                if (b[i] != 0) {
                    pad = 1;
                    break;
                }
            // 0x80 00 .. 00 is written as it is.
            if (!pad) pb = 0;
        }
    }
    // The count never depends on p, so a first call with a null p gives the exact room that a
    // second call fills.
    if (p != nullptr) {
        if (pad) *p++ = pb;
        twos_complement(p, b, blen, pb);
    }
    return blen + pad;
}

// The minimal big-endian bytes of r (at least one); returns their count.
size_t put_uint64(unsigned char *b, uint64_t r) {
    unsigned char tmp[8];
    size_t n = 0;
    // The body runs once even for zero, which therefore yields one 00 byte. The bytes come out
    // lowest first and are reversed below: 0x1234 is collected as 34 12 and stored as 12 34.
    do {
        tmp[n++] = static_cast<unsigned char>(r);
        r >>= 8;
    } while (r != 0);
    for (size_t i = 0; i < n; i++) b[i] = tmp[n - 1 - i];
    return n;
}

uint64_t get_uint64(const unsigned char *b, size_t n) {
    // The callers limit n to 8, since a ninth byte would shift the first one out. With n of 0 the
    // result is 0.
    uint64_t r = 0;
    for (size_t i = 0; i < n; i++) r = (r << 8) | b[i];
    return r;
}

int set_int64(ASN1_STRING *a, int64_t r, int itype) {
    unsigned char tbuf[8];
    uint64_t u;
    a->type = itype;
    if (r < 0) {
        // The negation is done in unsigned arithmetic because -INT64_MIN does not fit int64_t;
        // here it gives the magnitude 0x8000000000000000.
        u = 0 - static_cast<uint64_t>(r);
        a->type |= V_ASN1_NEG;
    } else {
        u = static_cast<uint64_t>(r);
    }
    return ASN1_STRING_set(a, tbuf, static_cast<int>(put_uint64(tbuf, u)));
}

ASN1_STRING *bn_to_asn1_string(const BIGNUM *bn, ASN1_STRING *ai, int atype) {
    ASN1_STRING *ret = ai;
    if (ret != nullptr) {
        // Assigning the whole type also drops a sign flag left in a reused string; the flag is set
        // again below only for a negative number that is not zero.
        ret->type = atype;
    } else {
        ret = ASN1_STRING_new_of_type(atype);
        if (ret == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, nullptr);
    }
    if (BN_is_negative(bn) && !BN_is_zero(bn)) ret->type |= V_ASN1_NEG;
    // Bits are rounded up to bytes, so 9 bits need 2. Zero has no bits and would give length 0,
    // hence the minimum of one byte, which is set to 00 below.
    int len = (BN_num_bits(bn) + 7) / 8;
    if (len == 0) len = 1;
    if (!ASN1_STRING_set(ret, nullptr, len)) {
        VNR_RAISE(ERR_LIB_ASN1, kReasonAsn1Lib);
        // Only a string made here is freed; one passed in stays with the caller.
        if (ret != ai) ASN1_STRING_free(ret);
        return nullptr;
    }
    if (BN_is_zero(bn))
        ret->data[0] = 0;
    else
        len = BN_bn2bin(bn, ret->data);
    ret->length = len;
    return ret;
}

BIGNUM *asn1_string_to_bn(const ASN1_STRING *ai, BIGNUM *bn, int itype) {
    // The sign flag is masked out so that positive and negative values both match, while an
    // ENUMERATED is refused where an INTEGER is asked for, and the reverse.
    if ((ai->type & ~V_ASN1_NEG) != itype) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_WRONG_INTEGER_TYPE, nullptr);
    const int len = ai->length > 0 ? ai->length : 0;
    BIGNUM *ret = BN_bin2bn(ai->data, len, bn);
    if (ret == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BN_LIB, nullptr);
    // The stored bytes are a bare magnitude, so the sign has to be carried over from the type
    // flag.
    BN_set_negative(ret, (ai->type & V_ASN1_NEG) != 0);
    return ret;
}

}  // namespace

extern "C" {

ASN1_INTEGER *ASN1_INTEGER_new(void) {
    return ASN1_STRING_new_of_type(V_ASN1_INTEGER);
}

void ASN1_INTEGER_free(ASN1_INTEGER *a) {
    ASN1_STRING_free(a);
}

ASN1_ENUMERATED *ASN1_ENUMERATED_new(void) {
    return ASN1_STRING_new_of_type(V_ASN1_ENUMERATED);
}

void ASN1_ENUMERATED_free(ASN1_ENUMERATED *a) {
    ASN1_STRING_free(a);
}

ASN1_INTEGER *vnr_c2i_ASN1_INTEGER(ASN1_INTEGER **slot, const unsigned char **pp, long len) {
    if (len < 0) len = 0;
    // The first pass writes nothing: it checks the encoding and gives the magnitude's length, so
    // bad content is refused before a string is made or a reused one is changed. A negative len
    // counts as empty and fails here too.
    size_t r = c2i_ibuf(nullptr, nullptr, *pp, static_cast<size_t>(len));
    if (r == 0) return nullptr;
    ASN1_INTEGER *ret;
    if (slot != nullptr && *slot != nullptr) {
        ret = *slot;
    } else {
        ret = ASN1_INTEGER_new();
        if (ret == nullptr) return nullptr;
    }
    if (!ASN1_STRING_set(ret, nullptr, static_cast<int>(r))) {
        VNR_RAISE(ERR_LIB_ASN1, kReasonAsn1Lib);
        // A string that came in through slot belongs to the caller and is not freed on failure.
        if (slot == nullptr || *slot != ret) ASN1_INTEGER_free(ret);
        return nullptr;
    }
    int neg = 0;
    c2i_ibuf(ret->data, &neg, *pp, static_cast<size_t>(len));
    // The flag is cleared as well as set, because a reused string may still carry it from an
    // earlier negative value.
    if (neg)
        ret->type |= V_ASN1_NEG;
    else
        ret->type &= ~V_ASN1_NEG;
    *pp += len;
    // The slot and the input position change only after the last step that can fail. The position
    // moves by the content length, not by the magnitude's length, which is one less when a padding
    // octet was dropped.
    if (slot != nullptr) *slot = ret;
    return ret;
}

int vnr_i2c_ASN1_INTEGER(const ASN1_INTEGER *a, unsigned char **pp) {
    const size_t blen = a->length > 0 ? static_cast<size_t>(a->length) : 0;
    const int neg = a->type & V_ASN1_NEG;
    size_t ret = i2c_ibuf(a->data, blen, neg, nullptr);
    // With no output buffer only the size is reported. Otherwise *pp must have room for that many
    // octets and is left just past them.
    if (pp == nullptr || *pp == nullptr) return static_cast<int>(ret);
    i2c_ibuf(a->data, blen, neg, *pp);
    *pp += ret;
    return static_cast<int>(ret);
}

int vnr_c2i_uint64_int(uint64_t *ret, int *neg, const unsigned char **pp, long len) {
    if (len < 0) len = 0;
    size_t buflen = c2i_ibuf(nullptr, nullptr, *pp, static_cast<size_t>(len));
    if (buflen == 0) return 0;
    // The limit applies to the magnitude, not to the content: 00 followed by eight FF octets is
    // nine octets long but still fits.
    if (buflen > 8) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LARGE, 0);
    unsigned char buf[8];
    int sign = 0;
    c2i_ibuf(buf, &sign, *pp, static_cast<size_t>(len));
    *ret = get_uint64(buf, buflen);
    *neg = sign ? 0x80 : 0;
    return 1;
}

int vnr_i2c_uint64_int(unsigned char *p, uint64_t r, int neg) {
    unsigned char buf[8];
    // p may be null to ask for the size alone. A full 8-byte magnitude can need a ninth octet for
    // the sign, so p must allow for 9.
    size_t off = put_uint64(buf, r);
    return static_cast<int>(i2c_ibuf(buf, off, neg, p));
}

ASN1_INTEGER *d2i_ASN1_UINTEGER(ASN1_INTEGER **slot, const unsigned char **pp, long length) {
    // Work is done on a copy of the position, so *pp is unchanged on each error return.
    const unsigned char *p = *pp;
    long len = 0;
    int tag = 0, xclass = 0;
    int inf = ASN1_get_object(&p, &len, &tag, &xclass, length);
    if (inf & ASN1_HDR_ERROR) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER, nullptr);
    if (tag != V_ASN1_INTEGER) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_EXPECTING_AN_INTEGER, nullptr);
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NEGATIVE_VALUE, nullptr);
    ASN1_INTEGER *ret;
    if (slot != nullptr && *slot != nullptr) {
        ret = *slot;
    } else {
        ret = ASN1_INTEGER_new();
        if (ret == nullptr) return nullptr;
    }
    // The buffer is obtained before ret is touched, so a failed allocation leaves a reused value
    // as it was. The extra byte keeps the request above zero for empty content.
    auto *s = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len) + 1));
    if (s == nullptr) {
        if (slot == nullptr || *slot != ret) ASN1_INTEGER_free(ret);
        return nullptr;
    }
    // The content is taken as unsigned, without the sign rules of c2i_ibuf: 80 is 128 here, not
    // -128. One leading zero is removed, so 00 80 is stored as 80, but a lone 00 is kept.
    if (len > 1 && p[0] == 0) {
        p++;
        len--;
    }
    if (len > 0) std::memcpy(s, p, static_cast<size_t>(len));
    p += len;
    // The string takes over s, so it must not be freed here afterwards. Setting the type next also
    // removes any old sign flag.
    ASN1_STRING_adopt(ret, s, static_cast<int>(len));
    ret->type = V_ASN1_INTEGER;
    if (slot != nullptr) *slot = ret;
    *pp = p;
    return ret;
}

int ASN1_INTEGER_assign_int64(ASN1_INTEGER *a, int64_t v) {
    return set_int64(a, v, V_ASN1_INTEGER);
}

int ASN1_ENUMERATED_assign_int64(ASN1_ENUMERATED *a, int64_t v) {
    return set_int64(a, v, V_ASN1_ENUMERATED);
}

int ASN1_INTEGER_assign_long(ASN1_INTEGER *a, long v) {
    return set_int64(a, static_cast<int64_t>(v), V_ASN1_INTEGER);
}

int ASN1_ENUMERATED_assign_long(ASN1_ENUMERATED *a, long v) {
    return set_int64(a, static_cast<int64_t>(v), V_ASN1_ENUMERATED);
}

int ASN1_INTEGER_assign_uint64(ASN1_INTEGER *a, uint64_t v) {
    unsigned char tbuf[8];
    // A plain assignment, so a value that was negative before loses its sign flag.
    a->type = V_ASN1_INTEGER;
    return ASN1_STRING_set(a, tbuf, static_cast<int>(put_uint64(tbuf, v)));
}

int asn1_string_get_int64(int64_t *pr, const ASN1_STRING *a, int itype) {
    if (a == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    if ((a->type & ~V_ASN1_NEG) != itype) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_WRONG_INTEGER_TYPE, 0);
    if (a->length > 8) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LARGE, 0);
    // This failure raises no error, unlike the others here, so a caller must go by the return
    // value and not by the error queue.
    if (a->data == nullptr) return 0;
    const uint64_t m = get_uint64(a->data, static_cast<size_t>(a->length > 0 ? a->length : 0));
    constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
    if (a->type & V_ASN1_NEG) {
        // The negative range reaches one further than the positive. A magnitude of 2^63 is
        // INT64_MIN and gets its own branch, because it cannot be cast to int64_t and then
        // negated; 2^63 + 1 is too small.
        if (m <= kMax) {
            *pr = -static_cast<int64_t>(m);
        } else if (m == kMax + 1) {
            *pr = INT64_MIN;
        } else {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_SMALL, 0);
        }
    } else {
        if (m > kMax) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LARGE, 0);
        *pr = static_cast<int64_t>(m);
    }
    return 1;
}

int ASN1_INTEGER_read_int64(int64_t *result, const ASN1_INTEGER *a) {
    return asn1_string_get_int64(result, a, V_ASN1_INTEGER);
}

int ASN1_ENUMERATED_read_int64(int64_t *result, const ASN1_ENUMERATED *a) {
    return asn1_string_get_int64(result, a, V_ASN1_ENUMERATED);
}

int ASN1_INTEGER_read_uint64(uint64_t *result, const ASN1_INTEGER *a) {
    if (a == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    if ((a->type & ~V_ASN1_NEG) != V_ASN1_INTEGER) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_WRONG_INTEGER_TYPE, 0);
    }
    // A negative value is refused rather than returned as its magnitude.
    if (a->type & V_ASN1_NEG) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NEGATIVE_VALUE, 0);
    if (a->length > 8) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LARGE, 0);
    if (a->data == nullptr) return 0;
    *result = get_uint64(a->data, static_cast<size_t>(a->length > 0 ? a->length : 0));
    return 1;
}

// Both long conversions keep to the width of long on this build.
long ASN1_INTEGER_to_long(const ASN1_INTEGER *a) {
    // Null gives 0 and a failed conversion gives -1, both of which are also real values;
    // ASN1_INTEGER_read_int64 tells them apart.
    if (a == nullptr) return 0;
    int64_t r;
    if (!asn1_string_get_int64(&r, a, V_ASN1_INTEGER)) return -1;
    // This matters where long has 32 bits: 2^31 reads well as an int64_t but is reported as -1.
    if (r < LONG_MIN || r > LONG_MAX) return -1;
    return static_cast<long>(r);
}

long ASN1_ENUMERATED_to_long(const ASN1_ENUMERATED *a) {
    if (a == nullptr) return 0;
    // A wrong type or an overlong value returns -1 here, before the shared reader could raise an
    // error for it.
    if ((a->type & ~V_ASN1_NEG) != V_ASN1_ENUMERATED) return -1;
    if (a->length > static_cast<int>(sizeof(long))) return -1;
    int64_t r;
    if (!asn1_string_get_int64(&r, a, V_ASN1_ENUMERATED)) return -1;
    if (r < LONG_MIN || r > LONG_MAX) return -1;
    return static_cast<long>(r);
}

int ASN1_INTEGER_compare(const ASN1_INTEGER *a, const ASN1_INTEGER *b) {
    const int neg = a->type & V_ASN1_NEG;
    // The signs decide first, since the stored bytes are magnitudes only.
    if (neg != (b->type & V_ASN1_NEG)) return neg ? -1 : 1;
    int r = ASN1_STRING_compare(a, b);
    // Between two negative values the larger magnitude is the smaller number. For -5 against -3
    // the magnitudes compare as greater, and the negation turns that into less.
    return neg ? -r : r;
}

ASN1_INTEGER *ASN1_INTEGER_dup(const ASN1_INTEGER *a) {
    return ASN1_STRING_dup(a);
}

ASN1_INTEGER *ASN1_INTEGER_from_BN(const BIGNUM *bn, ASN1_INTEGER *ai) {
    // When ai is null the result is a new string that the caller must free; otherwise ai itself is
    // filled and returned.
    return bn_to_asn1_string(bn, ai, V_ASN1_INTEGER);
}

ASN1_ENUMERATED *ASN1_ENUMERATED_from_BN(const BIGNUM *bn, ASN1_ENUMERATED *ai) {
    return bn_to_asn1_string(bn, ai, V_ASN1_ENUMERATED);
}

BIGNUM *ASN1_INTEGER_as_BN(const ASN1_INTEGER *ai, BIGNUM *bn) {
    return asn1_string_to_bn(ai, bn, V_ASN1_INTEGER);
}

BIGNUM *ASN1_ENUMERATED_as_BN(const ASN1_ENUMERATED *ai, BIGNUM *bn) {
    return asn1_string_to_bn(ai, bn, V_ASN1_ENUMERATED);
}

}  // extern "C"

// Character strings: conversion of application text (ASCII, UTF-8, BMP or
// universal characters) into the smallest string type a mask allows, the
// UTF-8 coder of one character (RFC 3629), the choice of a printable type,
// the narrowing of a UniversalString and plain printing.

#include "internal/asn1_local.h"

#include "internal/endian.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Mask bits of the string types this conversion chooses between.
constexpr unsigned long kNumeric = 0x1;
constexpr unsigned long kPrintable = 0x2;
constexpr unsigned long kT61 = 0x4;
constexpr unsigned long kIA5 = 0x10;
constexpr unsigned long kUniversal = 0x100;
constexpr unsigned long kBMP = 0x800;
constexpr unsigned long kUTF8 = 0x2000;

bool is_printable_char(unsigned long c) {
    if (c > 0x7F) return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Zero is excluded first because strchr also finds the terminating NUL and would accept it as
    // printable.
    return c == ' ' || (c != 0 && std::strchr("'()+,-./:=?", static_cast<int>(c)) != nullptr);
}

// Reads the input character by character by its form and hands each value
// to the step; a step result of 0 or less ends the walk with it.
template <typename Step>
int traverse(const unsigned char *p, int len, int inform, Step step) {
    // The two- and four-byte forms do not check for a partial last character, so the caller must
    // have made sure that len is a multiple of the width. Empty input calls no step and returns 1.
    while (len > 0) {
        unsigned long value;
        if (inform == MBSTRING_BMP) {
            value = vnr::load_be16(p);
            p += 2;
            len -= 2;
        } else if (inform == MBSTRING_UNIV) {
            value = vnr::load_be32(p);
            p += 4;
            len -= 4;
        } else if (inform == MBSTRING_UTF8) {
            // As len is above zero here, the result is either an error or at least 1, so the walk
            // always moves forward.
            const int r = UTF8_decode_char(p, len, &value);
            if (r < 0) return -1;
            p += r;
            len -= r;
        } else {
            value = *p++;
            len--;
        }
        const int ret = step(value);
        if (ret <= 0) return ret;
    }
    return 1;
}

}  // namespace

extern "C" {

int UTF8_decode_char(const unsigned char *str, long len, unsigned long *val) {
    // The result is the number of bytes used, or 0 for no input. Errors are -1 for a cut-off
    // sequence, -2 for a bad lead byte or a surrogate, -3 for a bad continuation byte and -4 for a
    // form longer than needed. The value is stored only on success.
    if (len <= 0) return 0;
    const unsigned char *p = str;
    unsigned long value;
    int ret;
    if ((*p & 0x80) == 0) {
        value = *p & 0x7F;
        ret = 1;
    } else if ((*p & 0xE0) == 0xC0) {
        if (len < 2) return -1;
        if ((p[1] & 0xC0) != 0x80) return -3;
        // C3 A9 gives 3 << 6 | 0x29 = 0xE9. C1 81 would give 0x41, which fits one byte, and is
        // refused by the next test.
        value = (static_cast<unsigned long>(*p & 0x1F) << 6) | (p[1] & 0x3F);
        if (value < 0x80) return -4;
        ret = 2;
    } else if ((*p & 0xF0) == 0xE0) {
        if (len < 3) return -1;
        if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return -3;
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        value = (static_cast<unsigned long>(*p & 0xF) << 12) | (static_cast<unsigned long>(p[1] & 0x3F) << 6) |
                (p[2] & 0x3F);
        if (value < 0x800) return -4;
        if (value >= 0xD800 && value <= 0xDFFF) return -2;
        ret = 3;
    } else if ((*p & 0xF8) == 0xF0) {
        if (len < 4) return -1;
        if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return -3;
        value = (static_cast<unsigned long>(*p & 0x7) << 18) | (static_cast<unsigned long>(p[1] & 0x3F) << 12) |
                (static_cast<unsigned long>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        // Only the lower bound is tested here. F7 BF BF BF decodes to 0x1FFFFF, so a caller that
        // needs the Unicode limit tests it itself, as the counting step of ASN1_mbstring_ncopy
        // does.
        if (value < 0x10000) return -4;
        ret = 4;
    } else {
        // The lead byte is a stray continuation byte (80 to BF) or F8 and above.
        return -2;
    }
    *val = value;
    return ret;
}

int UTF8_encode_char(unsigned char *str, int len, unsigned long value) {
    if (str == nullptr) {
        // Without a buffer the call only measures: len is ignored, and four is enough to pass each
        // room test below.
        len = 4;
    } else if (len <= 0) {
        return -1;
    }
    if (value < 0x80) {
        if (str != nullptr) *str = static_cast<unsigned char>(value);
        return 1;
    }
    if (value < 0x800) {
        if (len < 2) return -1;
        if (str != nullptr) {
            str[0] = static_cast<unsigned char>(((value >> 6) & 0x1F) | 0xC0);
            str[1] = static_cast<unsigned char>((value & 0x3F) | 0x80);
        }
        return 2;
    }
    if (value < 0x10000) {
        // Surrogates are tested before the room, so they give -2 whatever len is; -1 means only
        // that the buffer is too short.
        if (value >= 0xD800 && value <= 0xDFFF) return -2;
        if (len < 3) return -1;
        if (str != nullptr) {
            // 0x20AC splits into 2, 2 and 0x2C, written as E2 82 AC, which UTF8_decode_char turns
            // back into the same value.
            str[0] = static_cast<unsigned char>(((value >> 12) & 0xF) | 0xE0);
            str[1] = static_cast<unsigned char>(((value >> 6) & 0x3F) | 0x80);
            str[2] = static_cast<unsigned char>((value & 0x3F) | 0x80);
        }
        return 3;
    }
    if (value <= 0x10FFFF) {
        if (len < 4) return -1;
        if (str != nullptr) {
            str[0] = static_cast<unsigned char>(((value >> 18) & 0x7) | 0xF0);
            str[1] = static_cast<unsigned char>(((value >> 12) & 0x3F) | 0x80);
            str[2] = static_cast<unsigned char>(((value >> 6) & 0x3F) | 0x80);
            str[3] = static_cast<unsigned char>((value & 0x3F) | 0x80);
        }
        return 4;
    }
    return -2;
}

// In 64 bits: a long of 32 bits would wrap at 2^29 four-byte characters.
int vnr_mbstring_out_length(int outform, int nchar, int64_t utf8_len) {
    const int64_t width = outform == MBSTRING_BMP ? 2 : outform == MBSTRING_UNIV ? 4 : 1;
    const int64_t outlen = outform == MBSTRING_UTF8 ? utf8_len : width * nchar;
    // One below INT_MAX leaves space for the terminator added by the caller. For example,
    // 600,000,000 characters of four bytes come to 2,400,000,000 and give -1.
    return outlen < 0 || outlen > INT_MAX - 1 ? -1 : static_cast<int>(outlen);
}

int ASN1_mbstring_copy(ASN1_STRING **out, const unsigned char *in, int len, int inform, unsigned long mask) {
    // Zero for both sizes switches the length limits off.
    return ASN1_mbstring_ncopy(out, in, len, inform, mask, 0, 0);
}

int ASN1_mbstring_ncopy(ASN1_STRING **out, const unsigned char *in, int len, int inform, unsigned long mask,
                        long minsize, long maxsize) {
    // Only -1 asks for the length of a NUL-terminated input; other negative lengths are refused
    // below.
    if (len == -1) len = static_cast<int>(std::strlen(reinterpret_cast<const char *>(in)));
    if (mask == 0) mask = DIRSTRING_TYPE;
    if (len < 0) return -1;

    int nchar = 0;
    switch (inform) {
    case MBSTRING_BMP:
        // These divisibility checks are what lets traverse read whole characters later without
        // passing the end.
        if (len & 1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_BMPSTRING_LENGTH, -1);
        nchar = len >> 1;
        break;
    case MBSTRING_UNIV:
        if (len & 3) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_UNIVERSALSTRING_LENGTH, -1);
        nchar = len >> 2;
        break;
    case MBSTRING_UTF8: {
        // UTF-8 has no fixed width, so the characters are counted by decoding them all. This also
        // proves the input valid, and the later walks rely on that.
        const int ret = traverse(in, len, MBSTRING_UTF8, [&](unsigned long value) {
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
            nchar++;
            return 1;
        });
        if (ret < 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_UTF8STRING, -1);
        break;
    }
    case MBSTRING_ASC:
        nchar = len;
        break;
    default:
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_FORMAT, -1);
    }

    // The limits count characters, not bytes: four bytes of BMP input are two characters. A limit
    // of zero or less is not applied.
    if (minsize > 0 && nchar < minsize) {
        VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_STRING_TOO_SHORT, "minsize=%ld", minsize);
        return -1;
    }
    if (maxsize > 0 && nchar > maxsize) {
        VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG, "maxsize=%ld", maxsize);
        return -1;
    }

    // Remove from the mask every type that cannot hold a character.
    traverse(in, len, inform, [&](unsigned long value) {
        // The mask shrinks with each character and is never widened. With NumericString,
        // PrintableString and IA5String allowed, the text A* loses the first at A and the second
        // at the asterisk, leaving IA5String. The walk ends early once nothing is left.
        unsigned long types = mask;
        if ((types & kNumeric) && !(value <= 0x7F && ((value >= '0' && value <= '9') || value == ' ')))
            types &= ~kNumeric;
        if ((types & kPrintable) && !is_printable_char(value)) types &= ~kPrintable;
        if ((types & kIA5) && value > 127) types &= ~kIA5;
        if ((types & kT61) && value > 0xFF) types &= ~kT61;
        if ((types & kBMP) && value > 0xFFFF) types &= ~kBMP;
        if ((types & kUTF8) && (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) types &= ~kUTF8;
        mask = types;
        return types ? 1 : -1;
    });
    if (mask == 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_CHARACTERS, -1);

    // The order of the tests is the preference: the one-byte types from the narrowest character
    // set up, then two bytes, then four, with UTF-8 last.
    int str_type;
    int outform = MBSTRING_ASC;
    if (mask & kNumeric)
        str_type = V_ASN1_NUMERICSTRING;
    else if (mask & kPrintable)
        str_type = V_ASN1_PRINTABLESTRING;
    else if (mask & kIA5)
        str_type = V_ASN1_IA5STRING;
    else if (mask & kT61)
        str_type = V_ASN1_T61STRING;
    else if (mask & kBMP) {
        str_type = V_ASN1_BMPSTRING;
        outform = MBSTRING_BMP;
    } else if (mask & kUniversal) {
        str_type = V_ASN1_UNIVERSALSTRING;
        outform = MBSTRING_UNIV;
    } else {
        str_type = V_ASN1_UTF8STRING;
        outform = MBSTRING_UTF8;
    }
    // A null out asks only which type would be chosen, so nothing is allocated.
    if (out == nullptr) return str_type;

    ASN1_STRING *dest;
    bool free_out = false;
    if (*out != nullptr) {
        dest = *out;
        // A reused string gives up its contents and takes the new type before the conversion, so a
        // later failure does not bring the old value back.
        ASN1_STRING_adopt(dest, nullptr, 0);
        dest->type = str_type;
    } else {
        free_out = true;
        dest = ASN1_STRING_new_of_type(str_type);
        if (dest == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, -1);
        *out = dest;
    }
    // Frees the string and resets *out only when it was made here; a caller's own string remains
    // in place.
    auto fail = [&]() {
        if (free_out) {
            ASN1_STRING_free(dest);
            *out = nullptr;
        }
        return -1;
    };

    // One-byte input going to any of the four one-byte types is copied as it stands, as is input
    // already in the chosen wide form.
    if (inform == outform) {
        if (!ASN1_STRING_set(dest, in, len)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, fail());
        return str_type;
    }

    // UTF-8 is also the choice when no type of the mask is left to choose
    // (a mask of only other types): a character it cannot encode (above
    // 0x10FFFF, a surrogate) is refused here, before it is sized or written.
    int64_t utf8_len = 0;
    if (outform == MBSTRING_UTF8 && traverse(in, len, inform, [&](unsigned long value) {
            const int n = UTF8_encode_char(nullptr, 0, value);
            if (n < 0) return -1;
            // The exact size is summed with the same coder that writes later: the input bytes 61
            // E9 need 1 + 2 = 3.
            utf8_len += n;
            return 1;
        }) < 0)
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_CHARACTERS, fail());
    const int outlen = vnr_mbstring_out_length(outform, nchar, utf8_len);
    if (outlen < 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG, fail());
    auto *p = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(outlen) + 1));
    if (p == nullptr) return fail();
    // The string owns p from here on, so p is not freed separately. The length leaves out the
    // terminator.
    ASN1_STRING_adopt(dest, p, static_cast<int>(outlen));
    p[outlen] = 0;
    unsigned char *w = p;
    // Nothing is lost in the narrowing casts, because the mask pass already ruled out types too
    // small for a character.
    traverse(in, len, inform, [&](unsigned long value) {
        switch (outform) {
        case MBSTRING_ASC:
            *w++ = static_cast<unsigned char>(value & 0xFF);
            break;
        case MBSTRING_BMP:
            vnr::store_be16(w, static_cast<uint16_t>(value));
            w += 2;
            break;
        case MBSTRING_UNIV:
            vnr::store_be32(w, static_cast<uint32_t>(value));
            w += 4;
            break;
        default:
            // 0xFF merely satisfies the coder's room test; the real guarantee is the earlier
            // sizing walk, which measured these same characters and refused those that cannot be
            // encoded.
            w += UTF8_encode_char(w, 0xFF, value);
            break;
        }
        return 1;
    });
    return str_type;
}

int ASN1_PRINTABLE_choose_type(const unsigned char *s, int len) {
    if (s == nullptr) return V_ASN1_PRINTABLESTRING;
    if (len < 0) len = static_cast<int>(std::strlen(reinterpret_cast<const char *>(s)));
    bool ia5 = false;
    for (int i = 0; i < len; i++) {
        const unsigned char c = s[i];
        // A byte above 127 decides at once, but an unprintable ASCII byte only sets the flag,
        // since a later byte may still call for T61String.
        if (c > 127) return V_ASN1_T61STRING;
        if (!is_printable_char(c)) ia5 = true;
    }
    return ia5 ? V_ASN1_IA5STRING : V_ASN1_PRINTABLESTRING;
}

int ASN1_UNIVERSALSTRING_narrow(ASN1_STRING *s) {
    if (s == nullptr || s->type != V_ASN1_UNIVERSALSTRING) return 0;
    if ((s->length % 4) != 0) return 0;
    unsigned char *p = s->data;
    // The whole string is checked before anything is written, so a character above 0xFF leaves it
    // unchanged.
    for (int i = 0; i < s->length; i += 4) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 0) return 0;
    }
    unsigned char *q = s->data;
    // Narrowing in place works because the write position never passes the byte being read: 00 00
    // 00 41 00 00 00 42 becomes 41 42.
    for (int i = 0; i < s->length; i += 4) *q++ = p[i + 3];
    *q = '\0';
    s->length /= 4;
    // The type is chosen from the narrowed bytes, so this has to follow both the copy and the new
    // length.
    s->type = ASN1_PRINTABLE_choose_type(s->data, s->length);
    return 1;
}

int ASN1_STRING_print_ascii(BIO *bp, const ASN1_STRING *v) {
    if (v == nullptr) return 0;
    char buf[80];
    int n = 0;
    const unsigned char *p = v->data;
    for (int i = 0; i < v->length; i++) {
        const unsigned char c = p[i];
        // Bytes are printed one at a time whatever the string type, so a BMPString holding 00 41
        // appears as .A; line feed and carriage return are kept.
        buf[n] = ((c > '~' || c < ' ') && c != '\n' && c != '\r') ? '.' : static_cast<char>(c);
        // A full buffer is written out and restarted, so the string may have any length.
        if (++n >= 80) {
            if (BIO_write(bp, buf, n) <= 0) return 0;
            n = 0;
        }
    }
    // Writes what is left over. An empty string writes nothing and still succeeds.
    if (n > 0 && BIO_write(bp, buf, n) <= 0) return 0;
    return 1;
}

}  // extern "C"

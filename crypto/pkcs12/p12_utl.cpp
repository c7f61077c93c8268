// Passwords in the BMPString form that the PKCS#12 key derivation reads
// (RFC 7292 appendix B.1: big-endian UTF-16 code units and a zero unit),
// to and from byte strings and UTF-8, and the decryption of a PKCS#8
// EncryptedPrivateKeyInfo (RFC 5958 section 3).

#include "dravik/pkcs12.h"

#include "internal/err.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// The largest input length whose BMP form (two bytes a byte, plus two)
// still fits an int.
constexpr int kMaxAscLen = (INT_MAX - 2) / 2;

// The length of a password given as (asc, *asclen), -1 taking it from the
// NUL terminator; false for no text or a length out of range.
bool input_length(const char *asc, int *asclen) {
    if (asc == nullptr) return false;
    if (*asclen == -1) {
        const size_t n = std::strlen(asc);
        if (n > static_cast<size_t>(kMaxAscLen)) return false;
        *asclen = static_cast<int>(n);
    }
    return *asclen >= 0 && *asclen <= kMaxAscLen;
}

// One UTF-16 character at uni (len bytes left, len >= 2) as UTF-8 at out
// (room bytes), or only its UTF-8 length when out is NULL; *units is the
// number of code units it took.  -1 when the units are no character: a
// lone or reversed surrogate or a pair the end of the input cuts off.
int bmp_char_to_utf8(unsigned char *out, int room, const unsigned char *uni, int len, int *units) {
    unsigned long c = static_cast<unsigned long>(uni[0]) << 8 | uni[1];
    *units = 1;
    if (c >= 0xD800 && c <= 0xDFFF) {
        if (c >= 0xDC00 || len < 4) return -1;
        const unsigned long lo = static_cast<unsigned long>(uni[2]) << 8 | uni[3];
        if (lo < 0xDC00 || lo > 0xDFFF) return -1;
        c = (((c - 0xD800) << 10) | (lo - 0xDC00)) + 0x10000;
        *units = 2;
    }
    return UTF8_encode_char(out, out ? room : 4, c);
}

}  // namespace

extern "C" {

unsigned char *VELNOR_asc2uni(const char *asc, int asclen, unsigned char **uni, int *unilen) {
    if (!input_length(asc, &asclen)) return nullptr;
    const int ulen = 2 * asclen + 2;
    auto *out = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(ulen)));
    if (out == nullptr) return nullptr;
    for (int i = 0; i < asclen; ++i) {
        out[2 * i] = 0;
        out[2 * i + 1] = static_cast<unsigned char>(asc[i]);
    }
    out[ulen - 2] = 0;
    out[ulen - 1] = 0;
    if (unilen) *unilen = ulen;
    if (uni) *uni = out;
    return out;
}

char *VELNOR_uni2asc(const unsigned char *uni, int unilen) {
    if (unilen < 0 || (unilen & 1) || (uni == nullptr && unilen > 0)) return nullptr;
    // Room for a terminator unless the last unit's low byte is one.
    int asclen = unilen / 2;
    if (unilen == 0 || uni[unilen - 1] != 0) ++asclen;
    auto *asc = static_cast<char *>(VNR_alloc(static_cast<size_t>(asclen)));
    if (asc == nullptr) return nullptr;
    for (int i = 0; i < unilen; i += 2) asc[i / 2] = static_cast<char>(uni[i + 1]);
    asc[asclen - 1] = 0;
    return asc;
}

unsigned char *VELNOR_utf82uni(const char *asc, int asclen, unsigned char **uni, int *unilen) {
    if (!input_length(asc, &asclen)) return nullptr;
    const auto *in = reinterpret_cast<const unsigned char *>(asc);
    // Sizing: two bytes a character below U+10000, four (a surrogate pair)
    // from there, two for the terminator.  Text that is not UTF-8 is taken
    // byte by byte; a character beyond U+10FFFF has no UTF-16 form.  Every
    // character takes at least as many input bytes as its two-byte units,
    // so the length stays within 2 x asclen + 2.
    int ulen = 0;
    for (int i = 0, j; i < asclen; i += j) {
        unsigned long c;
        j = UTF8_decode_char(in + i, asclen - i, &c);
        if (j < 0) return VELNOR_asc2uni(asc, asclen, uni, unilen);
        if (c > 0x10FFFF) return nullptr;
        ulen += c >= 0x10000 ? 4 : 2;
    }
    ulen += 2;
    auto *out = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(ulen)));
    if (out == nullptr) return nullptr;
    unsigned char *o = out;
    for (int i = 0, j; i < asclen; i += j) {
        unsigned long c;
        j = UTF8_decode_char(in + i, asclen - i, &c);
        if (c >= 0x10000) {
            c -= 0x10000;
            const unsigned long hi = 0xD800 + (c >> 10), lo = 0xDC00 + (c & 0x3FF);
            *o++ = static_cast<unsigned char>(hi >> 8);
            *o++ = static_cast<unsigned char>(hi);
            *o++ = static_cast<unsigned char>(lo >> 8);
            *o++ = static_cast<unsigned char>(lo);
        } else {
            *o++ = static_cast<unsigned char>(c >> 8);
            *o++ = static_cast<unsigned char>(c);
        }
    }
    *o++ = 0;
    *o = 0;
    if (unilen) *unilen = ulen;
    if (uni) *uni = out;
    return out;
}

char *VELNOR_uni2utf8(const unsigned char *uni, int unilen) {
    if (unilen < 0 || (unilen & 1) || (uni == nullptr && unilen > 0)) return nullptr;
    // Sizing: each character at its UTF-8 length (a zero unit one byte);
    // units that are no character send the whole input the byte-wise way.
    int asclen = 0;
    for (int i = 0, units; i < unilen; i += 2 * units) {
        const int j = bmp_char_to_utf8(nullptr, 0, uni + i, unilen - i, &units);
        if (j < 0) return VELNOR_uni2asc(uni, unilen);
        asclen += j;
    }
    const bool add_nul = unilen == 0 || uni[unilen - 2] != 0 || uni[unilen - 1] != 0;
    if (add_nul) ++asclen;
    auto *asc = static_cast<char *>(VNR_alloc(static_cast<size_t>(asclen)));
    if (asc == nullptr) return nullptr;
    auto *o = reinterpret_cast<unsigned char *>(asc);
    int at = 0;
    for (int i = 0, units; i < unilen; i += 2 * units)
        at += bmp_char_to_utf8(o + at, asclen - at, uni + i, unilen - i, &units);
    if (add_nul) o[at] = 0;
    return asc;
}

PKCS8_PRIV_KEY_INFO *PKCS8_decrypt_ex(const X509_SIG *p8, const char *pass, int passlen, VNR_LIB_CTX *libctx,
                                      const char *propq) {
    if (p8 == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    const X509_ALGOR *alg = nullptr;
    const ASN1_OCTET_STRING *oct = nullptr;
    X509_SIG_get_fields(p8, &alg, &oct);
    return static_cast<PKCS8_PRIV_KEY_INFO *>(
        PKCS12_item_decrypt_d2i_ex(alg, PKCS8_PRIV_KEY_INFO_item(), pass, passlen, oct, 1, libctx, propq));
}

PKCS8_PRIV_KEY_INFO *PKCS8_decrypt(const X509_SIG *p8, const char *pass, int passlen) {
    return PKCS8_decrypt_ex(p8, pass, passlen, nullptr, nullptr);
}

}  // extern "C"

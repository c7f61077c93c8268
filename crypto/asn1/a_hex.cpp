// The hexadecimal text form of INTEGER, ENUMERATED and string values, read
// and written through transports.

#include "internal/asn1_string.h"

#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "internal/str.h"

#include <cstring>

namespace {

// Bytes written on a line before the line is continued.
constexpr int kBytesPerLine = 35;

bool write_all(BIO *bp, const char *s, int n) {
    return BIO_write(bp, s, n) == n;
}

// Writes the bytes as hexadecimal pairs, continuing the line before every
// 35th byte; adds the characters written to *n.
bool write_hex(BIO *bp, const unsigned char *d, int len, int *n) {
    for (int i = 0; i < len; i++) {
        if (i != 0 && i % kBytesPerLine == 0) {
            if (!write_all(bp, "\\\n", 2)) return false;
            *n += 2;
        }
        const char pair[2] = {vnr_hex_upper[d[i] >> 4], vnr_hex_upper[d[i] & 0x0F]};
        if (!write_all(bp, pair, 2)) return false;
        *n += 2;
    }
    return true;
}

int write_integer(BIO *bp, const ASN1_STRING *a) {
    if (a == nullptr) return 0;
    int n = 0;
    if (a->type & V_ASN1_NEG) {
        if (!write_all(bp, "-", 1)) return -1;
        n = 1;
    }
    if (a->length <= 0) {
        if (!write_all(bp, "00", 2)) return -1;
        return n + 2;
    }
    return write_hex(bp, a->data, a->length, &n) ? n : -1;
}

bool is_xdigit(char c) {
    return VELNOR_hex_digit_value(static_cast<unsigned char>(c)) >= 0;
}

// Reads hexadecimal lines into a new buffer.  The integer form keeps the run
// of digits at the start of each line and drops a leading "00" on the first
// line; the string form cuts each line at its last non-digit.
int read_hex_lines(BIO *bp, ASN1_STRING *bs, char *buf, int size, bool integer) {
    unsigned char *s = nullptr;
    size_t slen = 0, num = 0;
    bool first = true;
    // The integer form's bytes are wiped when they are not kept.
    vnr::scope_exit free_bytes([&] {
        if (integer && s != nullptr)
            VNR_clear_free(s, slen);
        else
            VNR_free(s);
    });
    for (;;) {
        int got = BIO_gets(bp, buf, size);
        if (got < 1) {
            if (first && !integer) break;
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_SHORT_LINE, 0);
        }
        {
            int i = got;
            if (buf[i - 1] == '\n') buf[--i] = '\0';
            if (i == 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_SHORT_LINE, 0);
            if (buf[i - 1] == '\r') buf[--i] = '\0';
            if (i == 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_SHORT_LINE, 0);
            const bool again = buf[i - 1] == '\\';
            if (integer) {
                int j = 0;
                while (j < i && is_xdigit(buf[j])) j++;
                i = j;
            } else {
                for (int j = i - 1; j > 0; j--)
                    if (!is_xdigit(buf[j])) {
                        i = j;
                        break;
                    }
            }
            buf[i] = '\0';
            if (i < 2) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_SHORT_LINE, 0);
            const char *bufp = buf;
            if (integer && first && bufp[0] == '0' && bufp[1] == '0') {
                bufp += 2;
                i -= 2;
            }
            first = false;
            if (i % 2 != 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ODD_NUMBER_OF_CHARS, 0);
            const size_t pairs = static_cast<size_t>(i) / 2;
            if (num + pairs > slen) {
                const size_t want = num + pairs * 2;
                unsigned char *sp;
                if (integer)
                    sp = static_cast<unsigned char *>(s == nullptr ? VNR_alloc(want)
                                                                   : VNR_clear_realloc(s, slen, want));
                else
                    sp = static_cast<unsigned char *>(VNR_realloc(s, want));
                if (sp == nullptr) return 0;
                s = sp;
                slen = want;
            }
            for (size_t k = 0; k < pairs; k++) {
                const int hi = VELNOR_hex_digit_value(static_cast<unsigned char>(bufp[2 * k]));
                const int lo = VELNOR_hex_digit_value(static_cast<unsigned char>(bufp[2 * k + 1]));
                if (hi < 0 || lo < 0) {
                    VNR_RAISE(ERR_LIB_ASN1, ASN1_R_NON_HEX_CHARACTERS);
                    if (integer) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_SHORT_LINE);
                    return 0;
                }
                s[num + k] = static_cast<unsigned char>((hi << 4) | lo);
            }
            num += pairs;
            if (!again) break;
        }
    }
    // The value takes the bytes; data it held before is released.
    free_bytes.release();
    ASN1_STRING_adopt(bs, s, static_cast<int>(num));
    return 1;
}

}  // namespace

extern "C" {

int i2a_ASN1_INTEGER(BIO *bp, const ASN1_INTEGER *a) {
    return write_integer(bp, a);
}

int i2a_ASN1_ENUMERATED(BIO *bp, const ASN1_ENUMERATED *a) {
    return write_integer(bp, a);
}

int i2a_ASN1_STRING(BIO *bp, const ASN1_STRING *a, int) {
    if (a == nullptr) return 0;
    if (a->length <= 0) return write_all(bp, "0", 1) ? 1 : -1;
    int n = 0;
    return write_hex(bp, a->data, a->length, &n) ? n : -1;
}

int a2i_ASN1_INTEGER(BIO *bp, ASN1_INTEGER *bs, char *buf, int size) {
    bs->type = V_ASN1_INTEGER;
    return read_hex_lines(bp, bs, buf, size, true);
}

int a2i_ASN1_ENUMERATED(BIO *bp, ASN1_ENUMERATED *bs, char *buf, int size) {
    const int neg = bs->type & V_ASN1_NEG;
    const int rv = a2i_ASN1_INTEGER(bp, bs, buf, size);
    if (rv == 1) bs->type = V_ASN1_ENUMERATED | neg;
    return rv;
}

int a2i_ASN1_STRING(BIO *bp, ASN1_STRING *bs, char *buf, int size) {
    return read_hex_lines(bp, bs, buf, size, false);
}

}  // extern "C"

// Printing of character strings under a word of flags: RFC 2253 and
// RFC 2254 escaping, quoting, conversion to UTF-8, type labels and
// hexadecimal dumps.  Every output goes through a sink that a null
// transport turns into a measurement, so one walk both sizes and writes.

#include "internal/asn1_local.h"

#include "dravik/asn1.h"
#include "dravik/bio.h"
#include "dravik/bio_transport.h"

#include "internal/endian.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

// Character class bits of the ASCII table.
constexpr uint16_t kEsc2253 = 0x1;       // RFC 2253 always
constexpr uint16_t kCtrl = 0x2;          // control characters
constexpr uint16_t kMsb = 0x4;           // bytes above 0x7F (flag only)
constexpr uint16_t kQuotable = 0x8;      // may be quoted instead of escaped
constexpr uint16_t kFirst = 0x20;        // RFC 2253 when first
constexpr uint16_t kLast = 0x40;         // RFC 2253 when last
constexpr uint16_t kEsc2254 = 0x400;     // RFC 2254

constexpr auto kCharClass = [] {
    struct Table {
        uint16_t v[128];
    } t{};
    for (int c = 0; c < 0x20; c++) t.v[c] = kCtrl;
    t.v[0x7F] = kCtrl;
    for (unsigned char c : {'"', '+', ',', ';', '<', '>', '\\'}) t.v[c] |= kEsc2253;
    for (unsigned char c : {'+', ',', ';', '<', '>', '#', ' '}) t.v[c] |= kQuotable;
    t.v[static_cast<unsigned char>('#')] |= kFirst;
    t.v[static_cast<unsigned char>(' ')] |= kFirst | kLast;
    for (unsigned char c : {'\\', '(', ')', '*'}) t.v[c] |= kEsc2254;
    t.v[0] |= kEsc2254;
    return t;
}();

// Character width by universal type 1..30: -1 unknown, 0 UTF-8.
constexpr signed char kWidth[31] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0-9
    -1, -1, 0,  -1, -1, -1, -1, -1, 1,  1,   // 10-19: 12 UTF8String, 18 Numeric, 19 Printable
    1,  -1, 1,  1,  1,  -1, 1,  -1, 4,  -1,  // 20-29: T61, IA5, UTCTime, GeneralizedTime, Visible, Universal
    2,                                       // 30: BMPString
};

constexpr int kConvertBit = 8;  // with a width: encode each character as UTF-8 first

using Sink = bool (*)(void *arg, const void *buf, int len);

bool send_to_bio(void *arg, const void *buf, int len) {
    if (arg == nullptr) return true;  // measuring
    return BIO_write(static_cast<BIO *>(arg), buf, len) == len;
}

// Writes one character escaped under flags; returns the characters produced
// or -1.  *needs_quotes is set when the value must go in double quotes.
int escape_char(unsigned long c, unsigned short flags, bool *needs_quotes, Sink sink, void *arg) {
    char buf[16];
    if (c > 0xFFFF) {
        BIO_snprintf(buf, sizeof(buf), "\\W%08lX", c);
        return sink(arg, buf, 10) ? 10 : -1;
    }
    if (c > 0xFF) {
        BIO_snprintf(buf, sizeof(buf), "\\U%04lX", c);
        return sink(arg, buf, 6) ? 6 : -1;
    }
    const auto b = static_cast<unsigned char>(c);
    const unsigned short cls = b > 0x7F ? (flags & kMsb) : (flags & kCharClass.v[b]);
    if (cls & (kEsc2253 | kFirst | kLast)) {
        if (cls & kQuotable) {
            if (needs_quotes != nullptr) *needs_quotes = true;
            return sink(arg, &b, 1) ? 1 : -1;
        }
        if (!sink(arg, "\\", 1) || !sink(arg, &b, 1)) return -1;
        return 2;
    }
    if (cls & (kCtrl | kMsb | kEsc2254)) {
        BIO_snprintf(buf, sizeof(buf), "\\%02X", b);
        return sink(arg, buf, 3) ? 3 : -1;
    }
    if (b == '\\' && (flags & STRPRINT_ESC_FLAGS)) return sink(arg, "\\\\", 2) ? 2 : -1;
    return sink(arg, &b, 1) ? 1 : -1;
}

}  // namespace

// Walks a value of the given width (0 UTF-8, 1, 2, 4; plus kConvertBit),
// escaping each character; returns the characters produced or -1.
int do_buf(const unsigned char *buf, int buflen, int type, unsigned short flags, bool *quotes, Sink sink,
           void *arg) {
    const int width = type & 7;
    if (width == 4 && (buflen & 3) != 0) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_UNIVERSALSTRING_LENGTH, -1);
    }
    if (width == 2 && (buflen & 1) != 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_BMPSTRING_LENGTH, -1);
    const unsigned char *p = buf;
    const unsigned char *const end = buf + buflen;
    long out = 0;
    while (p < end) {
        unsigned short orflags = 0;
        if (p == buf && (flags & STRPRINT_ESC_2253)) orflags = kFirst;
        unsigned long c = 0;
        switch (width) {
        case 4:
            c = vnr::load_be32(p);
            p += 4;
            break;
        case 2:
            c = vnr::load_be16(p);
            p += 2;
            break;
        case 1:
            c = *p++;
            break;
        case 0: {
            const int n = UTF8_decode_char(p, end - p, &c);
            if (n < 0) return -1;
            p += n;
            break;
        }
        default:
            return -1;
        }
        // A value of one character is both first and last.
        if (p == end && (flags & STRPRINT_ESC_2253)) orflags |= kLast;
        if (type & kConvertBit) {
            unsigned char utf[6];
            const int n = UTF8_encode_char(utf, sizeof(utf), c);
            if (n < 0) return -1;
            for (int i = 0; i < n; i++) {
                const int r = escape_char(utf[i], static_cast<unsigned short>(flags | orflags), quotes, sink, arg);
                if (r < 0) return -1;
                out += r;
            }
        } else {
            const int r = escape_char(c, static_cast<unsigned short>(flags | orflags), quotes, sink, arg);
            if (r < 0) return -1;
            out += r;
        }
        if (out > INT_MAX) return -1;
    }
    return static_cast<int>(out);
}

namespace {

// "#" and the hexadecimal of the content (or of the whole DER encoding).
int dump_hex(Sink sink, void *arg, const unsigned char *buf, int buflen) {
    for (int i = 0; i < buflen; i++) {
        const char h[2] = {vnr_hex_upper[buf[i] >> 4], vnr_hex_upper[buf[i] & 0xF]};
        if (!sink(arg, h, 2)) return -1;
    }
    return buflen * 2;
}

int do_dump(unsigned long flags, Sink sink, void *arg, const ASN1_STRING *str) {
    if (!sink(arg, "#", 1)) return -1;
    if (!(flags & STRPRINT_DUMP_DER)) {
        const int r = dump_hex(sink, arg, str->data, str->length);
        return r < 0 || r == INT_MAX ? -1 : r + 1;
    }
    // The DER encoding of the value as an ANY of the string's type.
    ASN1_TYPE t{};
    t.type = str->type;
    t.value.asn1_string = const_cast<ASN1_STRING *>(str);
    const int len = i2d_ASN1_TYPE(&t, nullptr);
    if (len <= 0) return -1;
    auto *der = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len)));
    if (der == nullptr) return -1;
    unsigned char *p = der;
    i2d_ASN1_TYPE(&t, &p);
    const int r = dump_hex(sink, arg, der, len);
    VNR_free(der);
    return r < 0 || r == INT_MAX ? -1 : r + 1;
}

int do_print_ex(Sink sink, void *arg, unsigned long lflags, const ASN1_STRING *str) {
    const auto flags = static_cast<unsigned short>(lflags & STRPRINT_ESC_FLAGS);
    long outlen = 0;
    const int type = str->type;
    if (lflags & STRPRINT_SHOW_TYPE) {
        const char *tagname = ASN1_tag_name(type);
        const int n = static_cast<int>(std::strlen(tagname));
        if (!sink(arg, tagname, n) || !sink(arg, ":", 1)) return -1;
        outlen += n + 1;
    }
    int width;
    if (lflags & STRPRINT_DUMP_ALL) {
        width = -1;
    } else if (lflags & STRPRINT_IGNORE_TYPE) {
        width = 1;
    } else {
        width = type > 0 && type <= 30 ? kWidth[type] : -1;
        if (width == -1 && !(lflags & STRPRINT_DUMP_UNKNOWN)) width = 1;
    }
    if (width == -1) {
        const int r = do_dump(lflags, sink, arg, str);
        if (r < 0 || outlen + r > INT_MAX) return -1;
        return static_cast<int>(outlen + r);
    }
    if (lflags & STRPRINT_UTF8_CONVERT) width = width == 0 ? 1 : width | kConvertBit;
    bool quotes = false;
    const int len = do_buf(str->data, str->length, width, flags, &quotes, sink, nullptr);
    if (len < 0) return -1;
    long total = outlen + len + (quotes ? 2 : 0);
    if (total > INT_MAX) return -1;
    if (arg == nullptr) return static_cast<int>(total);
    if (quotes && !sink(arg, "\"", 1)) return -1;
    if (do_buf(str->data, str->length, width, flags, nullptr, sink, arg) < 0) return -1;
    if (quotes && !sink(arg, "\"", 1)) return -1;
    return static_cast<int>(total);
}

}  // namespace

extern "C" {

int ASN1_STRING_print_with_flags(BIO *out, const ASN1_STRING *str, unsigned long flags) {
    if (str == nullptr) return -1;
    return do_print_ex(send_to_bio, out, flags, str);
}

int ASN1_STRING_convert_utf8(unsigned char **out, const ASN1_STRING *in) {
    if (in == nullptr || in->type < 0 || in->type > 30) return -1;
    const int width = kWidth[in->type];
    if (width == -1) return -1;
    ASN1_STRING stmp{};
    ASN1_STRING *str = &stmp;
    stmp.type = V_ASN1_UTF8STRING;
    const int ret = ASN1_mbstring_copy(&str, in->data, in->length, MBSTRING_FLAG | width, B_ASN1_UTF8STRING);
    if (ret < 0) return ret;
    *out = stmp.data;
    return stmp.length;
}

}  // extern "C"

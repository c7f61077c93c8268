// Stand-in for the configuration-value helpers and the integer text
// conversions of the X.509v3 extension code: the list parser, the boolean
// reader and INTEGER to and from decimal or hexadecimal text.
//
// Owner: crypto/x509/v3_utl.cpp
// Layer: certificates

#include "dravik/x509v3.h"

#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <cstring>

namespace {

// Turns configuration text into values and back: a line such as "a:b,c" becomes a list of name and
// value entries, an entry's value becomes a boolean, and integers convert to and from text. The
// integer routines work on magnitude bytes with the sign held in the type. The text written by one
// direction, decimal or 0x hexadecimal with an optional minus, is accepted by the other. Returned
// lists, strings and integers belong to the caller.
constexpr const char *kTrue[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
constexpr const char *kFalse[] = {"FALSE", "false", "N", "n", "NO", "no"};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char *trimmed_copy(const char *start, const char *end) {
    while (start < end && blank(*start)) start++;
    while (end > start && blank(end[-1])) end--;
    return VNR_strndup(start, static_cast<size_t>(end - start));
}

// Magnitude bytes (big-endian) divided by 10 in place; returns the remainder.
int divide10(unsigned char *mag, size_t n) {
    unsigned rem = 0;
    for (size_t i = 0; i < n; i++) {
        // rem is at most 9, so cur is at most 9 * 256 + 255 = 2559 and the quotient, 255, fits one
        // byte. For 01 2C (300) the bytes become 00 1E and the remainder is 0.
        const unsigned cur = (rem << 8) | mag[i];
        mag[i] = static_cast<unsigned char>(cur / 10);
        rem = cur % 10;
    }
    return static_cast<int>(rem);
}

bool all_zero(const unsigned char *mag, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (mag[i]) return false;
    return true;
}

}  // namespace

extern "C" {

void X509V3_conf_free(CONF_VALUE *value) {
    if (value == nullptr) return;
    VNR_free(value->name);
    VNR_free(value->value);
    VNR_free(value->section);
    VNR_free(value);
}

void X509V3_conf_list_free(VELNOR_SK *list) {
    VELNOR_sk_destroy_all(list, [](void *v) { X509V3_conf_free(static_cast<CONF_VALUE *>(v)); });
}

// Splits at commas, then at the first colon of each part, so "a:b:c" has the name a and the value
// b:c. A part without a colon keeps a null value. An empty name, as in "a,,b" or after a trailing
// comma, rejects the whole line and frees the entries built so far.
VELNOR_SK *X509V3_parse_list(const char *line) {
    if (line == nullptr) return nullptr;
    VELNOR_SK *list = VELNOR_sk_create_empty();
    if (list == nullptr) return nullptr;
    const char *p = line;
    for (;;) {
        const char *end = p + std::strcspn(p, ",");
        const char *colon = static_cast<const char *>(std::memchr(p, ':', static_cast<size_t>(end - p)));
        auto *cv = static_cast<CONF_VALUE *>(VNR_zalloc(sizeof(CONF_VALUE)));
        if (cv == nullptr) break;
        cv->name = trimmed_copy(p, colon ? colon : end);
        if (colon) cv->value = trimmed_copy(colon + 1, end);
        if (cv->name == nullptr || (colon && cv->value == nullptr) || cv->name[0] == '\0' ||
            !VELNOR_sk_append(list, cv)) {
            // This entry is not on the list, so freeing the list below would miss it.
            X509V3_conf_free(cv);
            break;
        }
        if (*end == '\0') return list;
        p = end + 1;
    }
    X509V3_conf_list_free(list);
    return nullptr;
}

// Matching is exact, so "True" is refused. On failure *asn1_bool is left unchanged.
int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool) {
    const char *btmp = value ? value->value : nullptr;
    if (btmp != nullptr) {
        for (const char *t : kTrue)
            if (std::strcmp(btmp, t) == 0) {
                *asn1_bool = 0xff;
                return 1;
            }
        for (const char *f : kFalse)
            if (std::strcmp(btmp, f) == 0) {
                *asn1_bool = 0;
                return 1;
            }
    }
    if (value)
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING, "name=%s, value=%s",
                       value->name ? value->name : "", btmp ? btmp : "");
    else
        VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING);
    return 0;
}

char *i2s_ASN1_INTEGER(const X509V3_EXT_METHOD *, const ASN1_INTEGER *a) {
    if (a == nullptr) return nullptr;
    const bool neg = (a->type & V_ASN1_NEG) != 0;
    const unsigned char *mag = a->data;
    size_t n = a->length > 0 ? static_cast<size_t>(a->length) : 0;
    while (n > 0 && mag[0] == 0) {
        mag++;
        n--;
    }
    // bits becomes the exact bit length: the single byte 05 starts at 8 and loses 5 for its
    // leading zero bits, leaving 3. Leading zero bytes are already gone, so the shift loop meets a
    // set bit and ends.
    int bits = static_cast<int>(n) * 8;
    if (n > 0)
        for (unsigned char top = mag[0]; !(top & 0x80); top <<= 1) bits--;
    char *out;
    if (bits < 128) {
        // At most 16 bytes: 39 decimal digits, a sign and the end.
        unsigned char work[16];
        // divide10 overwrites its input, so the division works on a copy and the integer's own
        // bytes stay intact.
        std::memcpy(work, mag, n);
        char digits[41];
        // Division yields the lowest digit first, so the text is built backwards from the end of
        // the array.
        char *p = digits + sizeof digits;
        *--p = '\0';
        if (n == 0) *--p = '0';
        while (!all_zero(work, n)) *--p = static_cast<char>('0' + divide10(work, n));
        if (neg) *--p = '-';
        out = VNR_strdup(p);
    } else {
        out = static_cast<char *>(VNR_alloc(2 * n + 4));
        if (out != nullptr) {
            char *p = out;
            if (neg) *p++ = '-';
            *p++ = '0';
            *p++ = 'x';
            for (size_t i = 0; i < n; i++) {
                *p++ = vnr_hex_upper[mag[i] >> 4];
                *p++ = vnr_hex_upper[mag[i] & 15];
            }
            *p = '\0';
        }
    }
    if (out == nullptr) VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
    return out;
}

ASN1_INTEGER *s2i_ASN1_INTEGER(const X509V3_EXT_METHOD *, const char *value) {
    if (value == nullptr || *value == '\0') {
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    }
    bool neg = false;
    if (*value == '-') {
        neg = true;
        value++;
    }
    const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    if (hex) value += 2;
    // Catches "-" and "0x", which have no digits after the prefix.
    if (*value == '\0') VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    // The magnitude, least significant byte first: each digit adds at most
    // four bits, so half a byte a digit (and one to start) is room enough.
    const size_t room = std::strlen(value) / 2 + 2;
    auto *mag = static_cast<unsigned char *>(VNR_alloc(room));
    if (mag == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    size_t n = 0;
    for (const char *p = value; *p; p++) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else {
            VNR_free(mag);
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
        }
        unsigned carry = static_cast<unsigned>(d);
        const unsigned base = hex ? 16 : 10;
        // Multiplies the number so far by the base and adds the digit. With "300", 3 and then 30
        // fit in one byte; the last step gives 300, storing 2C and carrying 1 into a new byte.
        // Leading zeros carry nothing and add no byte.
        for (size_t i = 0; i < n; i++) {
            const unsigned cur = mag[i] * base + carry;
            mag[i] = static_cast<unsigned char>(cur & 0xFF);
            carry = cur >> 8;
        }
        for (; carry; carry >>= 8) mag[n++] = static_cast<unsigned char>(carry & 0xFF);
    }
    while (n > 0 && mag[n - 1] == 0) n--;
    if (n == 0) mag[n++] = 0;
    for (size_t i = 0; i < n / 2; i++) {
        const unsigned char t = mag[i];
        mag[i] = mag[n - 1 - i];
        mag[n - 1 - i] = t;
    }
    ASN1_INTEGER *ret = ASN1_INTEGER_new();
    if (ret == nullptr || !ASN1_STRING_set(ret, mag, static_cast<int>(n))) {
        VNR_free(mag);
        ASN1_INTEGER_free(ret);
        return nullptr;
    }
    // "-0" stays a plain zero, without the negative type.
    if (neg && !(n == 1 && mag[0] == 0)) ret->type = V_ASN1_NEG_INTEGER;
    VNR_free(mag);
    return ret;
}

}  // extern "C"

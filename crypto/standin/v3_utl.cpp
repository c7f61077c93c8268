// Stand-in for the configuration-value helpers and the integer text
// conversions of the X.509v3 extension code: the list parser, the boolean
// reader and INTEGER to and from decimal or hexadecimal text.
//
// Owner: crypto/x509/v3_utl.cpp

#include "dravik/x509v3.h"

#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kTrue[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
constexpr const char *kFalse[] = {"FALSE", "false", "N", "n", "NO", "no"};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char *trimmed_copy(const char *start, const char *end) {
    while (start < end && blank(*start)) start++;
    while (end > start && blank(end[-1])) end--;
    return VNR_strndup(start, static_cast<size_t>(end - start));
}

// Magnitude bytes (big-endian) divided by 10 in place; returns the remainder.
int divide10(std::vector<unsigned char> &mag) {
    unsigned rem = 0;
    for (auto &b : mag) {
        const unsigned cur = (rem << 8) | b;
        b = static_cast<unsigned char>(cur / 10);
        rem = cur % 10;
    }
    return static_cast<int>(rem);
}

bool all_zero(const std::vector<unsigned char> &mag) {
    for (unsigned char b : mag)
        if (b) return false;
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
            X509V3_conf_free(cv);
            break;
        }
        if (*end == '\0') return list;
        p = end + 1;
    }
    X509V3_conf_list_free(list);
    return nullptr;
}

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

char *i2s_ASN1_INTEGER(void *, const ASN1_INTEGER *a) {
    if (a == nullptr) return nullptr;
    const bool neg = (a->type & V_ASN1_NEG) != 0;
    std::vector<unsigned char> mag(a->data, a->data + a->length);
    size_t lead = 0;
    while (lead < mag.size() && mag[lead] == 0) lead++;
    mag.erase(mag.begin(), mag.begin() + static_cast<long>(lead));
    int bits = static_cast<int>(mag.size()) * 8;
    if (!mag.empty())
        for (unsigned char top = mag[0]; !(top & 0x80); top <<= 1) bits--;
    std::string text;
    if (bits < 128) {
        if (mag.empty()) text = "0";
        while (!all_zero(mag)) text.insert(text.begin(), static_cast<char>('0' + divide10(mag)));
        if (neg) text.insert(text.begin(), '-');
    } else {
        text = neg ? "-0x" : "0x";
        for (unsigned char b : mag) {
            text += vnr_hex_upper[b >> 4];
            text += vnr_hex_upper[b & 15];
        }
    }
    char *out = VNR_strdup(text.c_str());
    if (out == nullptr) VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
    return out;
}

ASN1_INTEGER *s2i_ASN1_INTEGER(void *, const char *value) {
    if (value == nullptr || *value == '\0') {
        VNR_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    bool neg = false;
    if (*value == '-') {
        neg = true;
        value++;
    }
    const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    if (hex) value += 2;
    if (*value == '\0') {
        VNR_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    std::vector<unsigned char> mag;  // big-endian
    for (const char *p = value; *p; p++) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
            return nullptr;
        }
        unsigned carry = static_cast<unsigned>(d);
        const unsigned base = hex ? 16 : 10;
        for (auto it = mag.rbegin(); it != mag.rend(); ++it) {
            const unsigned cur = *it * base + carry;
            *it = static_cast<unsigned char>(cur & 0xFF);
            carry = cur >> 8;
        }
        while (carry) {
            mag.insert(mag.begin(), static_cast<unsigned char>(carry & 0xFF));
            carry >>= 8;
        }
    }
    size_t lead = 0;
    while (lead < mag.size() && mag[lead] == 0) lead++;
    mag.erase(mag.begin(), mag.begin() + static_cast<long>(lead));
    ASN1_INTEGER *ret = ASN1_INTEGER_new();
    if (ret == nullptr) return nullptr;
    if (mag.empty()) mag.push_back(0);
    if (!ASN1_STRING_set(ret, mag.data(), static_cast<int>(mag.size()))) {
        ASN1_INTEGER_free(ret);
        return nullptr;
    }
    if (neg && !(mag.size() == 1 && mag[0] == 0)) ret->type = V_ASN1_NEG_INTEGER;
    return ret;
}

}  // extern "C"

// Shared by the tests of the admission, time-specification, attribute-
// certificate and small extensions: a DER builder for writing values as
// their ASN.1 reads, the print-out of a value through its extension's
// method row, and a transport that fails after a budget of bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509v3.h"
#include "bio_helpers.h"
#include "der_bytes.h"
#include "internal/asn1_string.h"
#include "internal/mem.h"

namespace v3der {

using bytes = std::vector<unsigned char>;

inline bytes tlv(unsigned char tag, const bytes &content) { return vnrtest::der_tlv(tag, content); }
inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline bytes text(const char *s) { return bytes(s, s + std::strlen(s)); }
inline bytes seq(std::initializer_list<bytes> parts) { return tlv(0x30, cat(parts)); }
inline bytes set(std::initializer_list<bytes> parts) { return tlv(0x31, cat(parts)); }
// [n] constructed (EXPLICIT, or IMPLICIT over a constructed type) and [n]
// primitive (IMPLICIT over a primitive type).
inline bytes ctx(int n, std::initializer_list<bytes> parts) { return tlv(static_cast<unsigned char>(0xA0 | n), cat(parts)); }
inline bytes ctxp(int n, const bytes &content) { return tlv(static_cast<unsigned char>(0x80 | n), content); }
// Replaces the tag of an encoding (IMPLICIT tagging of a constructed type).
inline bytes retag(unsigned char tag, bytes der) {
    der[0] = tag;
    return der;
}
inline bytes integer_content(long long v) {
    bytes c;
    for (int shift = 56; shift >= 0; shift -= 8) c.push_back(static_cast<unsigned char>(static_cast<unsigned long long>(v) >> shift));
    // Minimal two's complement.
    while (c.size() > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == 0xFF && (c[1] & 0x80)))) c.erase(c.begin());
    return c;
}
inline bytes integer(long long v) { return tlv(0x02, integer_content(v)); }
inline bytes enumerated(long long v) { return tlv(0x0A, integer_content(v)); }
inline bytes boolean(bool v) { return tlv(0x01, {static_cast<unsigned char>(v ? 0xFF : 0x00)}); }
inline bytes null() { return {0x05, 0x00}; }
inline bytes octets(const char *s) { return tlv(0x04, text(s)); }
inline bytes utf8(const char *s) { return tlv(0x0C, text(s)); }
inline bytes printable(const char *s) { return tlv(0x13, text(s)); }
inline bytes ia5(const char *s) { return tlv(0x16, text(s)); }
inline bytes gentime(const char *s) { return tlv(0x18, text(s)); }
inline bytes bits(unsigned char unused, const bytes &content) {
    bytes c{unused};
    c.insert(c.end(), content.begin(), content.end());
    return tlv(0x03, c);
}
inline bytes oid(const char *dotted) {
    ASN1_OBJECT *o = OBJ_txt2obj(dotted, 1);
    EXPECT_NE(nullptr, o) << dotted;
    unsigned char *der = nullptr;
    const int n = i2d_ASN1_OBJECT(o, &der);
    bytes out(der, der + (n > 0 ? n : 0));
    VNR_free(der);
    ASN1_OBJECT_free(o);
    return out;
}
// General names (RFC 5280 4.2.1.6): dNSName and URI.
inline bytes dns(const char *s) { return ctxp(2, text(s)); }
inline bytes uri(const char *s) { return ctxp(6, text(s)); }

// A value decoded through the method row of nid, freed with its item.
struct value {
    const X509V3_EXT_METHOD *method = nullptr;
    ASN1_VALUE *v = nullptr;
    value(int nid, const bytes &der) : method(X509V3_EXT_get_nid(nid)) {
        EXPECT_NE(nullptr, method) << "no method for NID " << nid;
        if (method == nullptr) return;
        const unsigned char *p = der.data();
        v = ASN1_item_decode(nullptr, &p, long(der.size()), method->it());
        if (v != nullptr) {
            EXPECT_EQ(der.data() + der.size(), p) << "the whole value is read";
        }
    }
    ~value() {
        if (v != nullptr) ASN1_item_release(v, method->it());
    }
    value(const value &) = delete;
    value &operator=(const value &) = delete;
    // The value encoded again.
    bytes der() const {
        unsigned char *out = nullptr;
        const int n = ASN1_item_encode(v, &out, method->it());
        bytes b(out, out + (n > 0 ? n : 0));
        VNR_free(out);
        return b;
    }
    int print(BIO *b, int indent) const { return method->i2r(method, v, b, indent); }
};

// What fn writes to a memory transport; its result in *ret.
inline std::string printed(const std::function<int(BIO *)> &fn, int *ret = nullptr) {
    BIO *b = BIO_new(BIO_mem_method());
    const int r = fn(b);
    if (ret != nullptr) *ret = r;
    std::string out = vnrtest::drain(b);
    BIO_free(b);
    return out;
}

// A transport that takes `left` bytes and then fails every write.
struct budget {
    size_t left;
};
inline int budget_write(BIO *b, const char *, int n) {
    auto *s = static_cast<budget *>(BIO_get_data(b));
    if (static_cast<size_t>(n) > s->left) {
        s->left = 0;
        return -1;
    }
    s->left -= static_cast<size_t>(n);
    return n;
}
inline int budget_puts(BIO *b, const char *t) { return budget_write(b, t, static_cast<int>(std::strlen(t))); }
inline long budget_ctrl(BIO *, int, long, void *) { return 0; }

// fn's result on a transport cut off after each length shorter than its
// whole print-out: failed every time, and ok on the whole.
inline void expect_cut_off_fails(const std::string &what, const std::function<int(BIO *)> &fn) {
    const size_t full = printed(fn).size();
    ASSERT_GT(full, 0u) << what;
    BIO_METHOD *m = BIO_METHOD_new((BIO_TYPE_START + 9) | BIO_TYPE_SOURCE_SINK, "budget");
    BIO_METHOD_set_write(m, budget_write);
    BIO_METHOD_set_puts(m, budget_puts);
    BIO_METHOD_set_ctrl(m, budget_ctrl);
    for (size_t n = 0; n <= full; n++) {
        budget left{n};
        BIO *b = BIO_new(m);
        BIO_set_data(b, &left);
        BIO_set_init(b, 1);
        const int r = fn(b);
        BIO_free(b);
        if (n == full)
            EXPECT_GT(r, 0) << what << ": the whole print-out fits";
        else
            EXPECT_EQ(0, r) << what << " cut off after " << n << " of " << full << " bytes";
    }
    BIO_METHOD_free(m);
    ERR_clear_queue();
}

// A value of an extension as DER, the whole print-out at indent 0, and
// whether printing succeeds (1) or fails after that text (0).
struct print_case {
    const char *name;
    int nid;
    bytes der;
    std::string text;
    int ok;
};

// Each case decodes, encodes again byte for byte and prints its text; one
// that prints fails on every transport cut off short of its print-out.
inline void check_print_cases(const std::vector<print_case> &cases) {
    for (const print_case &c : cases) {
        SCOPED_TRACE(c.name);
        value v(c.nid, c.der);
        ASSERT_NE(nullptr, v.v);
        EXPECT_EQ(c.der, v.der()) << "re-encoded byte for byte";
        int ret = -1;
        EXPECT_EQ(c.text, printed([&](BIO *b) { return v.print(b, 0); }, &ret));
        EXPECT_EQ(c.ok, ret > 0 ? 1 : ret);
        if (c.ok && !c.text.empty()) expect_cut_off_fails(c.name, [&](BIO *b) { return v.print(b, 3); });
    }
}

}  // namespace v3der

// Fuzzes the template decoder and encoder, and the string conversions.  Every input is decoded as a
// generic SEQUENCE OF ANY and as a few typed items; whatever decodes is
// re-encoded, and the re-encoding must decode again to the same bytes.  An
// input that is DER (checked here independently of the codec) must
// re-encode byte for byte as a generic sequence.

#include "fuzz_support.h"

#include "dravik/asn1t.h"
#include "dravik/err.h"
#include "internal/asn1_item.h"
#include "internal/mem.h"

#include <cstdlib>
#include <cstring>

// A structure with most kinds of fields: optional, DEFAULT, EXPLICIT and
// IMPLICIT tags, a CHOICE, a SET OF and a nested SEQUENCE OF.
struct FzChoice {
    int32_t type;
    union {
        ASN1_INTEGER *num;
        ASN1_IA5STRING *text;
        VELNOR_SK *list;
    } d;
};
const ASN1_ITEM_DESC *FzChoice_item(void);
VNR_ASN1_CHOICE(FzChoice) = {
    VNR_ASN1_IMP(FzChoice, d.num, ASN1_INTEGER, 0),
    VNR_ASN1_IMP(FzChoice, d.text, ASN1_IA5STRING, 1),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF, 2, FzChoice, d.list,
                      ASN1_OBJECT),
};
VNR_ASN1_CHOICE_END(FzChoice, type)

struct FzSeq {
    ASN1_INTEGER *version;
    int32_t critical;
    FzChoice *choice;
    ASN1_OCTET_STRING *data;
    VELNOR_SK *attrs;
    ASN1_TYPE *any;
    FzSeq *next;
};
const ASN1_ITEM_DESC *FzSeq_item(void);
VNR_ASN1_SEQUENCE(FzSeq) = {
    VNR_ASN1_EXP_OPT(FzSeq, version, ASN1_INTEGER, 0),
    VNR_ASN1_FIELD_OPT(FzSeq, critical, ASN1_FBOOLEAN),
    VNR_ASN1_FIELD(FzSeq, choice, FzChoice),
    VNR_ASN1_IMP_OPT(FzSeq, data, ASN1_OCTET_STRING, 1),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SET_ORDER | ASN1_FIELD_OPTIONAL, 0, FzSeq, attrs, ASN1_UTF8STRING),
    VNR_ASN1_FIELD_OPT(FzSeq, any, ASN1_ANY),
    VNR_ASN1_EXP_OPT(FzSeq, next, FzSeq, 3),
};
VNR_ASN1_SEQUENCE_END(FzSeq)

namespace {

// ---- an independent DER check of a generic SEQUENCE OF ANY -----------------

struct Hdr {
    int cls, tag, cons;
    size_t hlen, len;
};

// Reads one DER header: definite minimal length, low-tag form below 31.
bool der_header(const unsigned char *p, size_t n, Hdr *h) {
    if (n < 2) return false;
    size_t i = 1;
    h->cls = p[0] & 0xC0;
    h->cons = (p[0] & 0x20) != 0;
    unsigned tag = p[0] & 0x1F;
    if (tag == 0x1F) {
        tag = 0;
        if (p[i] == 0x80) return false;  // leading zero group
        for (;;) {
            if (i >= n || tag > 0xFFFFFF) return false;
            unsigned char c = p[i++];
            tag = tag * 128 + (c & 0x7F);
            if (!(c & 0x80)) break;
        }
        if (tag < 31) return false;
    }
    h->tag = static_cast<int>(tag);
    if (i >= n) return false;
    unsigned char l = p[i++];
    size_t len;
    if (l < 0x80) {
        len = l;
    } else {
        size_t k = l & 0x7F;
        if (k == 0 || k > 4 || i + k > n || p[i] == 0) return false;  // indefinite or padded
        len = 0;
        for (size_t j = 0; j < k; ++j) len = (len << 8) | p[i + j];
        i += k;
        if (len < 0x80) return false;  // long form for a short length
    }
    if (len > n - i) return false;
    h->hlen = i;
    h->len = len;
    return true;
}

// Whether constructed contents are a series of well-formed encodings that
// fill them exactly (a constructed encoding holds nothing else).
bool der_tlvs_ok(const unsigned char *c, size_t left, int depth) {
    if (depth > 20) return false;
    while (left > 0) {
        Hdr e;
        if (!der_header(c, left, &e)) return false;
        if (e.cons && !der_tlvs_ok(c + e.hlen, e.len, depth + 1)) return false;
        c += e.hlen + e.len;
        left -= e.hlen + e.len;
    }
    return true;
}

// The content rules the generic sequence re-encodes by value.
bool der_content_ok(const Hdr &h, const unsigned char *c) {
    if (h.cls != 0) return !h.cons || der_tlvs_ok(c, h.len, 0);  // kept whole
    if (h.tag == V_ASN1_SEQUENCE || h.tag == V_ASN1_SET) return h.cons && der_tlvs_ok(c, h.len, 0);
    if (h.cons) return false;  // DER strings are primitive
    switch (h.tag) {
    case V_ASN1_EOC:
        return false;
    case V_ASN1_BOOLEAN:
        return h.len == 1;
    case V_ASN1_NULL:
        return h.len == 0;
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        if (h.len == 0) return false;
        if (h.len > 1 && c[0] == 0x00 && !(c[1] & 0x80)) return false;
        if (h.len > 1 && c[0] == 0xFF && (c[1] & 0x80)) return false;
        return true;
    case V_ASN1_BIT_STRING:
        if (h.len == 0 || c[0] > 7 || (h.len == 1 && c[0] != 0)) return false;
        return h.len == 1 || (c[h.len - 1] & ((1u << c[0]) - 1)) == 0;
    case V_ASN1_OBJECT:
        return false;  // identifiers go through the object table: not checked here
    case V_ASN1_UTCTIME:
        return h.len >= 13;
    case V_ASN1_GENERALIZEDTIME:
        return h.len >= 15;
    case V_ASN1_BMPSTRING:
        return (h.len & 1) == 0;
    case V_ASN1_UNIVERSALSTRING:
        return (h.len & 3) == 0;
    default:
        return true;
    }
}

bool is_der_sequence_any(const unsigned char *p, size_t n, size_t *total) {
    Hdr h;
    if (!der_header(p, n, &h) || h.cls != 0 || h.tag != V_ASN1_SEQUENCE || !h.cons) return false;
    const unsigned char *c = p + h.hlen;
    size_t left = h.len;
    while (left > 0) {
        Hdr e;
        if (!der_header(c, left, &e) || !der_content_ok(e, c + e.hlen)) return false;
        c += e.hlen + e.len;
        left -= e.hlen + e.len;
    }
    *total = h.hlen + h.len;
    return true;
}

// ---- decoding and re-encoding ----------------------------------------------

void check(bool ok) {
    if (!ok) abort();
}

// Decodes with the item; on success re-encodes, checks the measured and the
// written length agree, and that the re-encoding decodes and re-encodes to
// itself.  Returns the first encoding's length (0 when nothing decoded).
int roundtrip(const unsigned char *data, size_t size, const ASN1_ITEM_DESC *item, unsigned char **first) {
    const unsigned char *p = data;
    ASN1_VALUE *v = nullptr;
    int r = ASN1_item_ex_decode(&v, &p, static_cast<long>(size), item, -1, 0, 0, nullptr);
    if (r != 1) {
        check(p == data);
        return 0;
    }
    check(p > data && p <= data + size);
    int measured = ASN1_item_encode(v, nullptr, item);
    unsigned char *enc = nullptr;
    int n = ASN1_item_encode(v, &enc, item);
    check(n == measured);
    ASN1_item_ex_release(&v, item);
    if (n <= 0) return 0;
    const unsigned char *q = enc;
    ASN1_VALUE *w = nullptr;
    if (ASN1_item_ex_decode(&w, &q, n, item, -1, 0, 0, nullptr) == 1) {
        check(q == enc + n);
        unsigned char *enc2 = nullptr;
        int n2 = ASN1_item_encode(w, &enc2, item);
        check(n2 == n && memcmp(enc, enc2, static_cast<size_t>(n)) == 0);
        VNR_free(enc2);
        ASN1_item_ex_release(&w, item);
    }
    if (first)
        *first = enc;
    else
        VNR_free(enc);
    return n;
}

// The string conversions: a decoded directory string to UTF-8, and the
// input read in each form into the fixed-width and UTF-8 types.  A
// universal string that converts to UTF-8 converts back to itself.
void conversions(const unsigned char *data, size_t size) {
    const unsigned char *p = data;
    ASN1_VALUE *v = nullptr;
    if (ASN1_item_ex_decode(&v, &p, static_cast<long>(size), DIRECTORYSTRING_item(), -1, 0, 0, nullptr) == 1) {
        unsigned char *utf8 = nullptr;
        const int n = ASN1_STRING_convert_utf8(&utf8, reinterpret_cast<ASN1_STRING *>(v));
        if (n >= 0) VNR_free(utf8);
        ASN1_item_ex_release(&v, DIRECTORYSTRING_item());
    }
    if (size > 4096) return;
    const int len = static_cast<int>(size);
    const int forms[] = {MBSTRING_ASC, MBSTRING_BMP, MBSTRING_UNIV, MBSTRING_UTF8};
    const unsigned long masks[] = {B_ASN1_T61STRING, B_ASN1_BMPSTRING, B_ASN1_UNIVERSALSTRING, B_ASN1_UTF8STRING};
    for (int form : forms)
        for (unsigned long mask : masks) {
            ASN1_STRING *s = nullptr;
            if (ASN1_mbstring_copy(&s, data, len, form, mask) < 0) continue;
            if (form == MBSTRING_UNIV && mask == B_ASN1_UTF8STRING) {
                ASN1_STRING *back = nullptr;
                check(ASN1_mbstring_copy(&back, s->data, s->length, MBSTRING_UTF8, B_ASN1_UNIVERSALSTRING) ==
                      V_ASN1_UNIVERSALSTRING);
                check(back->length == len && memcmp(back->data, data, size) == 0);
                ASN1_STRING_free(back);
            }
            ASN1_STRING_free(s);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size == 0) return 0;
    unsigned char *enc = nullptr;
    int n = roundtrip(data, size, ASN1_SEQUENCE_ANY_item(), &enc);
    size_t total = 0;
    if (is_der_sequence_any(data, size, &total)) {
        check(n > 0 && static_cast<size_t>(n) == total && memcmp(enc, data, total) == 0);
    }
    VNR_free(enc);
    const ASN1_ITEM_DESC *items[] = {FzSeq_item(),       ASN1_ANY_item(),     ASN1_OCTET_STRING_item(),
                                     ASN1_INTEGER_item(), ASN1_BIT_STRING_item(), DIRECTORYSTRING_item(),
                                     INT64_item(),        UINT32_item(),        ASN1_SET_ANY_item()};
    for (const ASN1_ITEM_DESC *it : items) roundtrip(data, size, it, nullptr);
    conversions(data, size);
    ERR_clear_queue();
    return 0;
}

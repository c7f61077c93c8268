// Distinguished names (RFC 5280 section 4.1.2.4): the items of a Name and
// its entries, the external type that keeps a Name as one flat entry list
// with each entry's RDN index, the cached DER and the canonical encoding
// that comparison and hashing use.
//
// The wire form is a SEQUENCE OF SET OF AttributeTypeAndValue; decoding
// flattens it (each entry remembers the index of its SET), encoding
// regroups it, starting a new SET whenever the index changes.  The encoding
// is kept in `bytes` until an entry operation marks the name modified.
// The canonical encoding is written directly, without temporary entries:
// the bytes the RDN item gives for entries whose string values hold their
// folded UTF-8 text, each RDN's members in DER order.
//
// Variable time: names are public data.

#include "internal/x509_name.h"

#include "dravik/err.h"
#include "dravik/x509err.h"
#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>
#include <utility>

namespace {

// A Name is never read beyond 1 MiB, whatever the surrounding length allows.
constexpr long kMaxNameLength = 1024 * 1024;

// The string types whose values are folded into the canonical form
// (UTF8String, BMPString, UniversalString, PrintableString, T61String,
// IA5String, VisibleString); any other value is compared as it is.
constexpr unsigned long kCanonTypes = B_ASN1_UTF8STRING | B_ASN1_BMPSTRING | B_ASN1_UNIVERSALSTRING |
                                      B_ASN1_PRINTABLESTRING | B_ASN1_T61STRING | B_ASN1_IA5STRING |
                                      B_ASN1_VISIBLESTRING;
static_assert(kCanonTypes == 0x2956);

template <class T>
void free_mem(T *p) {
    VNR_free(p);
}

void entry_free_fn(void *e) { X509_NAME_ENTRY_free(static_cast<X509_NAME_ENTRY *>(e)); }

X509_NAME_ENTRY *entry_at(const X509_NAME *name, int i) {
    return static_cast<X509_NAME_ENTRY *>(VELNOR_sk_get(name->entries, i));
}

// The entries grouped into RDN stacks (borrowing the entries), a new one
// wherever an entry's RDN index differs from that of the entry before.
struct rdn_grouping {
    VELNOR_SK *rdns = nullptr;
    rdn_grouping() = default;
    rdn_grouping(const rdn_grouping &) = delete;
    rdn_grouping &operator=(const rdn_grouping &) = delete;
    ~rdn_grouping() {
        if (rdns == nullptr) return;
        for (int i = 0; i < VELNOR_sk_count(rdns); ++i) VELNOR_sk_destroy(static_cast<VELNOR_SK *>(VELNOR_sk_get(rdns, i)));
        VELNOR_sk_destroy(rdns);
    }
};

bool group_rdns(const X509_NAME *name, rdn_grouping &g) {
    g.rdns = VELNOR_sk_create_empty();
    if (g.rdns == nullptr) return false;
    VELNOR_SK *rdn = nullptr;
    const int n = VELNOR_sk_count(name->entries);
    for (int i = 0; i < n; ++i) {
        X509_NAME_ENTRY *entry = entry_at(name, i);
        if (rdn == nullptr || entry->set != entry_at(name, i - 1)->set) {
            rdn = VELNOR_sk_create_empty();
            if (rdn == nullptr) return false;
            if (!VELNOR_sk_append(g.rdns, rdn)) {
                VELNOR_sk_destroy(rdn);
                return false;
            }
        }
        if (!VELNOR_sk_append(rdn, entry)) return false;
    }
    return true;
}

// Folds text to its canonical form: leading and trailing white space
// (bytes 9 to 13 and 32) dropped, every inner run of it one space, A-Z
// lower-cased; bytes of 0x80 and above are kept as they are (only ASCII is
// folded), or, for one-byte (Latin-1) text, written as their two UTF-8
// bytes.  Writes to out when given; returns the length.
int fold_canonical(const unsigned char *s, int len, bool latin1, unsigned char *out) {
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); };
    int from = 0;
    while (from < len && is_space(s[from])) ++from;
    int end = len;
    while (end > from && is_space(s[end - 1])) --end;
    int n = 0;
    auto put = [&](unsigned char c) {
        if (out != nullptr) out[n] = c;
        ++n;
    };
    while (from < end) {
        const unsigned char c = s[from++];
        if (c >= 0x80) {
            if (latin1) {
                put(static_cast<unsigned char>(0xC0 | c >> 6));
                put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
            } else {
                put(c);
            }
        } else if (is_space(c)) {
            put(' ');
            while (from < end && is_space(s[from])) ++from;
        } else {
            put(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c);
        }
    }
    return n;
}

// Whether the bytes are UTF-8 that the string conversions take as it is:
// shortest forms of code points up to 0x10FFFF, no surrogates.
bool utf8_valid(const unsigned char *s, int len) {
    for (int i = 0; i < len;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        unsigned long cp = 0;
        const int r = UTF8_decode_char(s + i, len - i, &cp);
        if (r <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += r;
    }
    return true;
}

enum class canon_fail { none, obj, asn1, quiet };

// The canonical encoding of one entry, SEQUENCE { type, value }, written at
// *pp (and advanced past) when pp is given; its length in *len.  A value of
// a string type becomes the folded UTF8String of its text (UTF-8 and the
// one-byte types folded as they are, BMPString and UniversalString values
// converted first); any other value is encoded as it is.  *folded keeps the
// length of the folded text from one call to the next (-1 before the first).
canon_fail canon_entry(const X509_NAME_ENTRY *e, unsigned char **pp, int *len, int *folded) {
    const int oidlen = static_cast<int>(OBJ_der_length(e->object));
    if (oidlen <= 0) return canon_fail::obj;
    const int objlen = ASN1_encoded_size(0, oidlen, V_ASN1_OBJECT);
    const ASN1_STRING *v = e->value;
    int vlen;
    const bool fold = (ASN1_tag_mask_bit(v->type) & kCanonTypes) != 0;
    // The text as UTF-8 (as it is), as one-byte characters, or converted.
    const unsigned char *text = v->data;
    int textlen = v->length;
    bool latin1 = false;
    unsigned char *utf8 = nullptr;
    if (fold) {
        switch (v->type) {
        case V_ASN1_UTF8STRING:
            if (*folded < 0 && !utf8_valid(text, textlen)) return canon_fail::quiet;
            break;
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_T61STRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_VISIBLESTRING:
            latin1 = true;
            break;
        default:
            if (*folded >= 0 && pp == nullptr) break;  // the text is not needed
            textlen = ASN1_STRING_convert_utf8(&utf8, v);
            if (textlen < 0) return canon_fail::quiet;
            text = utf8;
        }
        if (*folded < 0) *folded = fold_canonical(text, textlen, latin1, nullptr);
        vlen = ASN1_encoded_size(0, *folded, V_ASN1_UTF8STRING);
    } else {
        vlen = i2d_ASN1_PRINTABLE(v, nullptr);
    }
    const int content = vlen < 0 || vlen > INT_MAX - objlen ? -1 : objlen + vlen;
    *len = ASN1_encoded_size(1, content, V_ASN1_SEQUENCE);
    if (*len < 0) {
        VNR_free(utf8);
        return canon_fail::asn1;
    }
    if (pp != nullptr) {
        ASN1_write_header(pp, 1, content, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
        ASN1_write_header(pp, 0, oidlen, V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
        std::memcpy(*pp, OBJ_der_data(e->object), static_cast<size_t>(oidlen));
        *pp += oidlen;
        if (fold) {
            ASN1_write_header(pp, 0, *folded, V_ASN1_UTF8STRING, V_ASN1_UNIVERSAL);
            *pp += fold_canonical(text, textlen, latin1, *pp);
        } else {
            i2d_ASN1_PRINTABLE(v, pp);
        }
    }
    VNR_free(utf8);
    return canon_fail::none;
}

// DER order of the members of a SET (X.690 section 11.6): by their
// encodings' bytes, a prefix first.
struct member {
    const unsigned char *data;
    int len;
};
bool der_before(const member &a, const member &b) {
    const int r = std::memcmp(a.data, b.data, static_cast<size_t>(a.len < b.len ? a.len : b.len));
    return r != 0 ? r < 0 : a.len < b.len;
}

// The canonical encoding of the RDN of entries [from, to) as a SET, written
// at *pp when given; its length in *len.  The members of a multi-valued RDN
// are written to scratch and sorted.
canon_fail canon_rdn(const X509_NAME *a, int from, int to, unsigned char **pp, int *len, int *folded) {
    int content = 0;
    for (int i = from; i < to; ++i) {
        int l = 0;
        const canon_fail f = canon_entry(entry_at(a, i), nullptr, &l, &folded[i]);
        if (f != canon_fail::none) return f;
        if (l > INT_MAX - content) return canon_fail::asn1;
        content += l;
    }
    *len = ASN1_encoded_size(1, content, V_ASN1_SET);
    if (*len < 0) return canon_fail::asn1;
    if (pp == nullptr) return canon_fail::none;
    ASN1_write_header(pp, 1, content, V_ASN1_SET, V_ASN1_UNIVERSAL);
    int l = 0;
    if (to - from == 1) return canon_entry(entry_at(a, from), pp, &l, &folded[from]);
    vnr::handle<unsigned char, free_mem<unsigned char>> scratch(
        static_cast<unsigned char *>(VNR_alloc(size_t(content))));
    vnr::handle<member, free_mem<member>> members(
        static_cast<member *>(VNR_alloc(size_t(to - from) * sizeof(member))));
    if (!scratch || !members) return canon_fail::asn1;
    unsigned char *q = scratch.get();
    for (int i = from; i < to; ++i) {
        member &m = members.get()[i - from];
        m.data = q;
        const canon_fail f = canon_entry(entry_at(a, i), &q, &m.len, &folded[i]);
        if (f != canon_fail::none) return f;
    }
    // Insertion sort: an RDN holds a handful of values.
    member *ms = members.get();
    for (int i = 1; i < to - from; ++i)
        for (int j = i; j > 0 && der_before(ms[j], ms[j - 1]); --j) std::swap(ms[j], ms[j - 1]);
    for (int i = 0; i < to - from; ++i) {
        std::memcpy(*pp, ms[i].data, size_t(ms[i].len));
        *pp += ms[i].len;
    }
    return canon_fail::none;
}

// Measures (out null) or writes the canonical encoding: the RDNs' SETs one
// after another, no outer SEQUENCE header.
canon_fail canon_walk(const X509_NAME *a, unsigned char *out, int32_t *total, int *folded) {
    *total = 0;
    unsigned char *p = out;
    const int n = VELNOR_sk_count(a->entries);
    for (int from = 0; from < n;) {
        int to = from + 1;
        while (to < n && entry_at(a, to)->set == entry_at(a, from)->set) ++to;
        int len = 0;
        const canon_fail f = canon_rdn(a, from, to, out != nullptr ? &p : nullptr, &len, folded);
        if (f != canon_fail::none) return f;
        if (len > INT32_MAX - *total) return canon_fail::asn1;
        *total += len;
        from = to;
    }
    return canon_fail::none;
}

X509_NAME *&name_of(ASN1_VALUE **slot) { return *reinterpret_cast<X509_NAME **>(slot); }

void free_name(X509_NAME *a) {
    if (a == nullptr) return;
    BUF_MEM_destroy(a->bytes);
    VELNOR_sk_destroy_all(a->entries, entry_free_fn);
    VNR_free(a->canon_enc);
    VNR_free(a);
}

int x509_name_ex_new(ASN1_VALUE **slot, const ASN1_ITEM_DESC *) {
    vnr::handle<X509_NAME, free_name> ret(static_cast<X509_NAME *>(VNR_zalloc(sizeof(X509_NAME))));
    if (!ret) return 0;
    ret->entries = VELNOR_sk_create_empty();
    if (ret->entries == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB, 0);
    ret->bytes = BUF_MEM_create();
    if (ret->bytes == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_BUF_LIB, 0);
    ret->modified = 1;
    name_of(slot) = ret.release();
    return 1;
}

void x509_name_ex_free(ASN1_VALUE **slot, const ASN1_ITEM_DESC *) {
    if (slot == nullptr) return;
    free_name(name_of(slot));
    name_of(slot) = nullptr;
}

// The decoded wire form: RDN stacks of entries; what is still in it when it
// goes is freed with it.
void free_rdns(VELNOR_SK *rdns) {
    if (rdns == nullptr) return;
    for (int i = 0; i < VELNOR_sk_count(rdns); ++i)
        VELNOR_sk_destroy_all(static_cast<VELNOR_SK *>(VELNOR_sk_get(rdns, i)), entry_free_fn);
    VELNOR_sk_destroy(rdns);
}

// Moves the decoded entries into a new name with their RDN indexes and
// computes its canonical form; null on failure.
X509_NAME *flatten(VELNOR_SK *rdns, const unsigned char *der, long derlen) {
    ASN1_VALUE *v = nullptr;
    if (!x509_name_ex_new(&v, nullptr)) return nullptr;
    vnr::handle<X509_NAME, free_name> nm(reinterpret_cast<X509_NAME *>(v));
    if (!BUF_MEM_grow(nm->bytes, static_cast<size_t>(derlen))) return nullptr;
    std::memcpy(nm->bytes->data, der, static_cast<size_t>(derlen));
    for (int i = 0; i < VELNOR_sk_count(rdns); ++i) {
        auto *rdn = static_cast<VELNOR_SK *>(VELNOR_sk_get(rdns, i));
        for (int j = 0; j < VELNOR_sk_count(rdn); ++j) {
            auto *entry = static_cast<X509_NAME_ENTRY *>(VELNOR_sk_get(rdn, j));
            entry->set = i;
            if (!VELNOR_sk_append(nm->entries, entry)) return nullptr;
            VELNOR_sk_set(rdn, j, nullptr);
        }
    }
    if (!vnr_x509_name_canon(nm.get())) return nullptr;
    nm->modified = 0;
    return nm.release();
}

int x509_name_ex_d2i(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *, int tag,
                     int aclass, char opt, ASN1_HEADER_CACHE *cache) {
    if (len > kMaxNameLength) len = kMaxNameLength;
    const unsigned char *p = *in;
    const unsigned char *q = p;
    VELNOR_SK *rdns = nullptr;
    const int ret = ASN1_item_ex_decode(reinterpret_cast<ASN1_VALUE **>(&rdns), &q, len, X509_NAME_INTERNAL_item(),
                                        tag, aclass, opt, cache);
    if (ret <= 0) return ret;
    // The wire form decoded: the old value goes now, whatever follows.
    if (*slot != nullptr) x509_name_ex_free(slot, nullptr);
    X509_NAME *nm = flatten(rdns, p, q - p);
    free_rdns(rdns);
    if (nm == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, 0);
    name_of(slot) = nm;
    *in = q;
    return ret;
}

// Rebuilds the cached DER from the entries; 1, or 0 with the reason raised.
int x509_name_encode(X509_NAME *a) {
    rdn_grouping g;
    if (!group_rdns(a, g)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB, 0);
    auto *v = reinterpret_cast<const ASN1_VALUE *>(g.rdns);
    const int len = ASN1_item_ex_i2d(&v, nullptr, X509_NAME_INTERNAL_item(), -1, -1);
    if (len <= 0 || !BUF_MEM_grow(a->bytes, static_cast<size_t>(len)))
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_BUF_LIB, 0);
    auto *p = reinterpret_cast<unsigned char *>(a->bytes->data);
    ASN1_item_ex_i2d(&v, &p, X509_NAME_INTERNAL_item(), -1, -1);
    a->modified = 0;
    return 1;
}

int x509_name_ex_i2d(const ASN1_VALUE **slot, unsigned char **out, const ASN1_ITEM_DESC *, int, int) {
    // The cache is the record's own, refreshed even through a const name.
    auto *a = reinterpret_cast<X509_NAME *>(const_cast<ASN1_VALUE *>(*slot));
    if (a->modified) {
        if (!x509_name_encode(a)) return -1;
        if (!vnr_x509_name_canon(a)) return -1;
    }
    const int len = static_cast<int>(a->bytes->length);
    if (out != nullptr) {
        std::memcpy(*out, a->bytes->data, static_cast<size_t>(len));
        *out += len;
    }
    return len;
}

// The name under the print context's name flags.  A name that prints as
// nothing (an empty name at indent 0 under flags) is printed, not a failure:
// only a failed write fails.
int x509_name_ex_print(BIO *out, const ASN1_VALUE **slot, int indent, const char *, const ASN1_PCTX *pctx) {
    const auto *a = reinterpret_cast<const X509_NAME *>(*slot);
    const unsigned long flags = ASN1_PRINT_CONTEXT_get_name_flags(pctx);
    const int r = X509_NAME_print_with_flags(out, a, indent, flags);
    return (flags == 0 ? r <= 0 : r < 0) ? 0 : 2;
}

constexpr ASN1_EXTERN_HANDLERS kNameHandlers = {
    nullptr, x509_name_ex_new, x509_name_ex_free, nullptr, x509_name_ex_d2i, x509_name_ex_i2d, x509_name_ex_print,
    nullptr, nullptr,
};

}  // namespace

extern "C" {

VNR_ASN1_SEQUENCE(X509_NAME_ENTRY) = {
    VNR_ASN1_FIELD(X509_NAME_ENTRY, object, ASN1_OBJECT),
    VNR_ASN1_FIELD(X509_NAME_ENTRY, value, ASN1_PRINTABLE),
};
VNR_ASN1_SEQUENCE_END(X509_NAME_ENTRY)

// One RDN, and the wire form of a Name.
constexpr ASN1_FIELD_TEMPLATE X509_NAME_ENTRIES_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SET_OF, 0, "RDNS", X509_NAME_ENTRY);
VNR_ASN1_ITEM_DEFINE(X509_NAME_ENTRIES, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &X509_NAME_ENTRIES_wrapped, 0, nullptr,
                     0, "X509_NAME_ENTRIES")
constexpr ASN1_FIELD_TEMPLATE X509_NAME_INTERNAL_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "Name", X509_NAME_ENTRIES);
VNR_ASN1_ITEM_DEFINE(X509_NAME_INTERNAL, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &X509_NAME_INTERNAL_wrapped, 0,
                     nullptr, 0, "X509_NAME_INTERNAL")

VNR_ASN1_ITEM_DEFINE(X509_NAME, ASN1_KIND_EXTERN, V_ASN1_SEQUENCE, nullptr, 0, &kNameHandlers, 0, "X509_NAME")

const ASN1_ITEM_DESC *X509_NAME_it(void) { return X509_NAME_item(); }
const ASN1_ITEM_DESC *X509_NAME_ENTRY_it(void) { return X509_NAME_ENTRY_item(); }
const ASN1_ITEM_DESC *X509_NAME_ENTRIES_it(void) { return X509_NAME_ENTRIES_item(); }

VNR_ASN1_ITEM_FUNCS(X509_NAME, X509_NAME)
VNR_ASN1_ITEM_FUNCS(X509_NAME_ENTRY, X509_NAME_ENTRY)

X509_NAME *X509_NAME_dup(const X509_NAME *a) {
    return static_cast<X509_NAME *>(ASN1_item_dup(X509_NAME_item(), a));
}

X509_NAME_ENTRY *X509_NAME_ENTRY_dup(const X509_NAME_ENTRY *a) {
    return static_cast<X509_NAME_ENTRY *>(ASN1_item_dup(X509_NAME_ENTRY_item(), a));
}

int vnr_x509_name_canon(X509_NAME *a) {
    VNR_free(a->canon_enc);
    a->canon_enc = nullptr;
    a->canon_enclen = 0;
    const int n = VELNOR_sk_count(a->entries);
    if (n == 0) return 1;
    // The folded lengths measured in the first walk serve the second.
    int local[32];
    vnr::handle<int, free_mem<int>> heap;
    int *folded = local;
    if (n > 32) {
        heap.reset(static_cast<int *>(VNR_alloc(size_t(n) * sizeof(int))));
        if (!heap) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
        folded = heap.get();
    }
    for (int i = 0; i < n; ++i) folded[i] = -1;
    int32_t total = 0;
    canon_fail f = canon_walk(a, nullptr, &total, folded);
    unsigned char *enc = nullptr;
    if (f == canon_fail::none) {
        enc = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(total)));
        if (enc == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
        f = canon_walk(a, enc, &total, folded);
    }
    switch (f) {
    case canon_fail::none:
        a->canon_enc = enc;
        a->canon_enclen = total;
        return 1;
    case canon_fail::obj:
        VNR_free(enc);
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_OBJ_LIB, 0);
    case canon_fail::asn1:
        VNR_free(enc);
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    case canon_fail::quiet:
        break;
    }
    VNR_free(enc);
    return 0;
}

}  // extern "C"

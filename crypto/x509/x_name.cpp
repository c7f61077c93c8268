// Distinguished names (RFC 5280 section 4.1.2.4): the items of a Name and
// its entries, the external type that keeps a Name as one flat entry list
// with each entry's RDN index, the cached DER and the canonical encoding
// that comparison and hashing use.
//
// The wire form is a SEQUENCE OF SET OF AttributeTypeAndValue; decoding
// flattens it (each entry remembers the index of its SET), encoding
// regroups it, starting a new SET whenever the index changes.  The encoding
// is kept in `bytes` until an entry operation marks the name modified.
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

void entry_free_fn(void *e) { X509_NAME_ENTRY_free(static_cast<X509_NAME_ENTRY *>(e)); }

// A stack of RDN stacks; freeing it frees the RDN stacks and, when the
// grouping owns them, the entries inside.
struct rdn_grouping {
    VELNOR_SK *rdns = nullptr;
    bool owns_entries = false;
    rdn_grouping() = default;
    rdn_grouping(const rdn_grouping &) = delete;
    rdn_grouping &operator=(const rdn_grouping &) = delete;
    ~rdn_grouping() {
        if (rdns == nullptr) return;
        for (int i = 0; i < VELNOR_sk_count(rdns); ++i) {
            auto *rdn = static_cast<VELNOR_SK *>(VELNOR_sk_get(rdns, i));
            if (owns_entries)
                VELNOR_sk_destroy_all(rdn, entry_free_fn);
            else
                VELNOR_sk_destroy(rdn);
        }
        VELNOR_sk_destroy(rdns);
    }
};

enum class group_fail { none, crypto, asn1, obj };

// Folds a character string to its canonical form in place: leading and
// trailing white space (bytes 9 to 13 and 32) dropped, every inner run of
// it one space, A-Z lower-cased; bytes of 0x80 and above are kept as they
// are (only ASCII is folded).  Returns the new length.
int fold_canonical(unsigned char *s, int len) {
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); };
    int from = 0;
    while (from < len && is_space(s[from])) ++from;
    int end = len;
    while (end > from && is_space(s[end - 1])) --end;
    int out = 0;
    while (from < end) {
        const unsigned char c = s[from];
        if (c >= 0x80) {
            s[out++] = c;
            ++from;
        } else if (is_space(c)) {
            s[out++] = ' ';
            while (from < end && is_space(s[from])) ++from;
        } else {
            s[out++] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
            ++from;
        }
    }
    return out;
}

// The canonical copy of one value into out.
bool canon_value(ASN1_STRING *out, const ASN1_STRING *in) {
    if (!(ASN1_tag_mask_bit(in->type) & kCanonTypes)) return ASN1_STRING_copy_into(out, in) != 0;
    unsigned char *utf8 = nullptr;
    const int len = ASN1_STRING_convert_utf8(&utf8, in);
    if (len < 0) return false;
    out->type = V_ASN1_UTF8STRING;
    out->flags = 0;
    ASN1_STRING_adopt(out, utf8, fold_canonical(utf8, len));
    return true;
}

// Groups a name's entries into RDN stacks, a new one wherever an entry's
// RDN index differs from that of the entry before.  With canonical set the
// stacks hold new entries with canonical values, else the name's own.
group_fail group_rdns(const X509_NAME *name, bool canonical, rdn_grouping &g) {
    g.owns_entries = canonical;
    g.rdns = VELNOR_sk_create_empty();
    if (g.rdns == nullptr) return group_fail::crypto;
    VELNOR_SK *rdn = nullptr;
    int32_t set = -1;
    const int n = VELNOR_sk_count(name->entries);
    for (int i = 0; i < n; ++i) {
        auto *entry = static_cast<X509_NAME_ENTRY *>(VELNOR_sk_get(name->entries, i));
        if (rdn == nullptr || entry->set != set) {
            rdn = VELNOR_sk_create_empty();
            if (rdn == nullptr) return group_fail::crypto;
            if (!VELNOR_sk_append(g.rdns, rdn)) {
                VELNOR_sk_destroy(rdn);
                return group_fail::crypto;
            }
            set = entry->set;
        }
        if (!canonical) {
            if (!VELNOR_sk_append(rdn, entry)) return group_fail::crypto;
            continue;
        }
        vnr::handle<X509_NAME_ENTRY, X509_NAME_ENTRY_free> tmp(X509_NAME_ENTRY_new());
        if (!tmp) return group_fail::asn1;
        tmp->object = OBJ_dup(entry->object);
        if (tmp->object == nullptr) return group_fail::obj;
        if (!canon_value(tmp->value, entry->value)) return group_fail::asn1;
        if (!VELNOR_sk_append(rdn, tmp.get())) return group_fail::crypto;
        tmp.release();
    }
    return group_fail::none;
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
    if (group_rdns(a, false, g) != group_fail::none) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB, 0);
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
    if (VELNOR_sk_count(a->entries) == 0) return 1;
    rdn_grouping g;
    switch (group_rdns(a, true, g)) {
    case group_fail::none:
        break;
    case group_fail::crypto:
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    case group_fail::asn1:
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    case group_fail::obj:
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_OBJ_LIB, 0);
    }
    // The RDNs' SETs one after another, no outer SEQUENCE header.
    const int n = VELNOR_sk_count(g.rdns);
    int32_t total = 0;
    for (int i = 0; i < n; ++i) {
        auto *v = static_cast<const ASN1_VALUE *>(VELNOR_sk_get(g.rdns, i));
        const int len = ASN1_item_ex_i2d(&v, nullptr, X509_NAME_ENTRIES_item(), -1, -1);
        if (len < 0 || len > INT32_MAX - total) return 0;
        total += len;
    }
    auto *enc = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(total)));
    if (enc == nullptr) return 0;
    unsigned char *p = enc;
    for (int i = 0; i < n; ++i) {
        auto *v = static_cast<const ASN1_VALUE *>(VELNOR_sk_get(g.rdns, i));
        ASN1_item_ex_i2d(&v, &p, X509_NAME_ENTRIES_item(), -1, -1);
    }
    a->canon_enc = enc;
    a->canon_enclen = total;
    return 1;
}

}  // extern "C"

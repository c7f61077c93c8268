// Name constraints (RFC 5280 4.2.1.10): the nameConstraints value and its
// items, its configuration and printed forms, and the matching of a
// certificate's subject and alternative names against permitted and
// excluded subtrees.  Variable time: names are public.

#include "dravik/x509_ncons.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509.h"
#include "internal/x509v3_types.h"
#include "internal/x509_name.h"
#include "internal/punycode.h"
#include "internal/mem.h"
#include "dravik/http.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_name.h"
#include "dravik/objects.h"

#include <cstring>

namespace {

constexpr int kNidCommonName = 13;
constexpr int kNidEmailAddress = 48;
constexpr int kNidSmtpUtf8Mailbox = 1208;
// At most 2^20 name-against-subtree comparisons per certificate.
constexpr int kMaxWork = 1 << 20;

void free_bytes(unsigned char *p) { VNR_free(p); }

int subtree_count(const VELNOR_SK *sk) { return sk != nullptr ? VELNOR_sk_count(sk) : 0; }

bool is_digit_or_alpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Equal ignoring ASCII case (only A-Z fold).
bool ia5_case_equal(const unsigned char *a, const unsigned char *b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

const unsigned char *last_at(const unsigned char *p, size_t n) {
    for (size_t i = n; i > 0; i--)
        if (p[i - 1] == '@') return p + i - 1;
    return nullptr;
}

// An IP address base: the address and its mask, printed as "IP:a/m".
void print_nc_ipadd(BIO *out, const ASN1_OCTET_STRING *ip) {
    const int len1 = ip->length >= 16 ? 16 : ip->length >= 4 ? 4 : ip->length;
    const int len2 = ip->length - len1;
    vnr::handle<char, vnr_v3_free_text> a(vnr_ipaddr_to_asc(ip->data, len1));
    vnr::handle<char, vnr_v3_free_text> m(vnr_ipaddr_to_asc(ip->data + len1, len2));
    if (a && m) BIO_printf(out, "IP:%s/%s", a.get(), m.get());
}

void print_subtrees(const VELNOR_SK *trees, BIO *out, int indent, const char *name) {
    if (VELNOR_sk_count(trees) > 0) BIO_printf(out, "%*s%s:\n", indent, "", name);
    for (int i = 0; i < VELNOR_sk_count(trees); i++) {
        if (i > 0) BIO_puts(out, "\n");
        const auto *tree = static_cast<const GENERAL_SUBTREE *>(VELNOR_sk_get(trees, i));
        BIO_printf(out, "%*s", indent + 2, "");
        if (tree->base->type == GEN_IPADD)
            print_nc_ipadd(out, tree->base->d.iPAddress);
        else
            GENERAL_NAME_print(out, tree->base);
    }
}

// RFC 5280 4.2.1.10: minimum is always 0 and maximum is absent; anything
// else is not supported.
bool minmax_valid(const GENERAL_SUBTREE *sub) {
    if (sub->maximum != nullptr) return false;
    if (sub->minimum != nullptr)
        for (int i = 0; i < sub->minimum->length; i++)
            if (sub->minimum->data[i] != 0) return false;
    return true;
}

// Directory names: the base's canonical encoding is a prefix of the name's
// (the base's RDNs are the name's first RDNs).
int nc_dn(const X509_NAME *nm, const X509_NAME *base) {
    if (nm->modified && i2d_X509_NAME(nm, nullptr) < 0) return X509_V_ERR_OUT_OF_MEM;
    if (base->modified && i2d_X509_NAME(base, nullptr) < 0) return X509_V_ERR_OUT_OF_MEM;
    if (base->canon_enclen > nm->canon_enclen) return X509_V_ERR_PERMITTED_VIOLATION;
    if (base->canon_enclen != 0 && std::memcmp(base->canon_enc, nm->canon_enc, base->canon_enclen) != 0)
        return X509_V_ERR_PERMITTED_VIOLATION;
    return X509_V_OK;
}

// DNS names: the base is the name or a trailing run of whole labels of it;
// an empty base matches every name.
int nc_dns(const ASN1_IA5STRING *dns, const ASN1_IA5STRING *base) {
    if (base->length == 0) return X509_V_OK;
    if (dns->length < base->length) return X509_V_ERR_PERMITTED_VIOLATION;
    const unsigned char *tail = dns->data;
    if (dns->length > base->length) {
        tail += dns->length - base->length;
        if (base->data[0] != '.' && tail[-1] != '.') return X509_V_ERR_PERMITTED_VIOLATION;
    }
    if (!ia5_case_equal(base->data, tail, static_cast<size_t>(base->length))) return X509_V_ERR_PERMITTED_VIOLATION;
    return X509_V_OK;
}

// rfc822 names: a mailbox, a host (every mailbox there) or ".domain" (every
// mailbox below it).  Local parts compare exactly, hosts ignoring case.
int nc_email(const ASN1_IA5STRING *eml, const ASN1_IA5STRING *base) {
    const unsigned char *emlptr = eml->data;
    const unsigned char *emlat = last_at(emlptr, static_cast<size_t>(eml->length));
    if (emlat == nullptr) return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
    const unsigned char *baseptr = base->data;
    const unsigned char *baseat = last_at(baseptr, static_cast<size_t>(base->length));
    const unsigned char *baseend = baseptr + base->length;

    if (baseat == nullptr && base->length > 0 && baseptr[0] == '.') {
        if (eml->length > base->length &&
            ia5_case_equal(baseptr, emlptr + eml->length - base->length, static_cast<size_t>(base->length)))
            return X509_V_OK;
        return X509_V_ERR_PERMITTED_VIOLATION;
    }
    if (baseat != nullptr) {
        if (baseat != baseptr) {
            const size_t local = static_cast<size_t>(baseat - baseptr);
            if (local != static_cast<size_t>(emlat - emlptr)) return X509_V_ERR_PERMITTED_VIOLATION;
            if (std::memchr(baseptr, 0, local) != nullptr || std::memchr(emlptr, 0, local) != nullptr)
                return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
            if (std::memcmp(baseptr, emlptr, local) != 0) return X509_V_ERR_PERMITTED_VIOLATION;
        }
        baseptr = baseat + 1;
    }
    emlptr = emlat + 1;
    const size_t basehost = static_cast<size_t>(baseend - baseptr);
    const size_t emlhost = static_cast<size_t>(eml->data + eml->length - emlptr);
    if (basehost != emlhost || !ia5_case_equal(baseptr, emlptr, emlhost)) return X509_V_ERR_PERMITTED_VIOLATION;
    return X509_V_OK;
}

// An SmtpUTF8Mailbox (RFC 9598) against an rfc822 base: the base's host
// is turned into U-labels and compared with the mailbox's host.
int nc_email_eai(const ASN1_TYPE *emltype, const ASN1_IA5STRING *base) {
    if (std::memchr(base->data, 0, static_cast<size_t>(base->length)) != nullptr)
        return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
    vnr::handle<char, vnr_v3_free_text> basecopy(
        static_cast<char *>(VNR_strndup(reinterpret_cast<const char *>(base->data), static_cast<size_t>(base->length))));
    if (!basecopy) return X509_V_ERR_OUT_OF_MEM;
    if (emltype->type != V_ASN1_UTF8STRING) return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
    const ASN1_STRING *eml = emltype->value.asn1_string;
    const unsigned char *emlptr = eml->data;
    const unsigned char *emlat = last_at(emlptr, static_cast<size_t>(eml->length));
    if (emlat == nullptr) return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;

    char ulabel[256];
    const char *b = basecopy.get();
    if (b[0] == '.') {
        ulabel[0] = '.';
        if (vnr_alabel_to_ulabel(b + 1, ulabel + 1, sizeof ulabel - 1) <= 0) return X509_V_ERR_UNSPECIFIED;
        const size_t ulen = std::strlen(ulabel);
        if (static_cast<size_t>(eml->length) > ulen &&
            ia5_case_equal(reinterpret_cast<const unsigned char *>(ulabel), emlptr + eml->length - ulen, ulen))
            return X509_V_OK;
        return X509_V_ERR_PERMITTED_VIOLATION;
    }
    // A mailbox base ("local@host") binds the local part too, compared
    // exactly as for rfc822 names; only the host takes the U-label form.
    // (Converting the whole mailbox never matches a host, so an excluded
    // mailbox would exclude nothing.)
    if (const char *at = std::strrchr(b, '@')) {
        const size_t local = static_cast<size_t>(at - b);
        if (local > 0 && (local != static_cast<size_t>(emlat - emlptr) || std::memcmp(b, emlptr, local) != 0))
            return X509_V_ERR_PERMITTED_VIOLATION;
        b = at + 1;
    }
    if (vnr_alabel_to_ulabel(b, ulabel, sizeof ulabel) <= 0) return X509_V_ERR_UNSPECIFIED;
    const size_t ulen = std::strlen(ulabel);
    emlptr = emlat + 1;
    const size_t emlhost = static_cast<size_t>(eml->data + eml->length - emlptr);
    if (emlhost != ulen || !ia5_case_equal(reinterpret_cast<const unsigned char *>(ulabel), emlptr, ulen))
        return X509_V_ERR_PERMITTED_VIOLATION;
    return X509_V_OK;
}

// URIs: the host of the URI is the base, or lies below a ".domain" base.
int nc_uri(const ASN1_IA5STRING *uri, const ASN1_IA5STRING *base) {
    vnr::handle<char, vnr_v3_free_text> copy(
        static_cast<char *>(VNR_strndup(reinterpret_cast<const char *>(uri->data), static_cast<size_t>(uri->length))));
    if (!copy) return X509_V_ERR_UNSPECIFIED;
    char *scheme = nullptr;
    char *host = nullptr;
    if (!VNR_parse_url(copy.get(), &scheme, nullptr, &host, nullptr, nullptr, nullptr, nullptr, nullptr))
        return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
    vnr::handle<char, vnr_v3_free_text> scheme_owner(scheme);
    vnr::handle<char, vnr_v3_free_text> host_owner(host);
    if (scheme == nullptr || *scheme == '\0') {
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, "x509: missing scheme in URI: %s\n",
                       copy.get());
        return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
    }
    const size_t hostlen = std::strlen(host);
    const auto *h = reinterpret_cast<const unsigned char *>(host);
    const size_t blen = static_cast<size_t>(base->length);
    if (blen > 0 && base->data[0] == '.') {
        if (hostlen > blen && ia5_case_equal(h + hostlen - blen, base->data, blen)) return X509_V_OK;
        return X509_V_ERR_PERMITTED_VIOLATION;
    }
    if (blen != hostlen || !ia5_case_equal(h, base->data, hostlen)) return X509_V_ERR_PERMITTED_VIOLATION;
    return X509_V_OK;
}

// IP addresses: the base is an address and a mask of twice the name's
// length; the mask is not required to be contiguous.
int nc_ip(const ASN1_OCTET_STRING *ip, const ASN1_OCTET_STRING *base) {
    const int hostlen = ip->length;
    const int baselen = base->length;
    if ((hostlen != 4 && hostlen != 16) || (baselen != 8 && baselen != 32)) return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
    if (hostlen * 2 != baselen) return X509_V_ERR_PERMITTED_VIOLATION;
    const unsigned char *mask = base->data + hostlen;
    for (int i = 0; i < hostlen; i++)
        if ((ip->data[i] & mask[i]) != (base->data[i] & mask[i])) return X509_V_ERR_PERMITTED_VIOLATION;
    return X509_V_OK;
}

// A DNS name whose first label is "*" stands for every name one label
// below the rest of it (RFC 6125 6.4.3): a host check accepts it for any of
// them.
bool is_wildcard(const ASN1_IA5STRING *dns) { return dns->length > 2 && dns->data[0] == '*' && dns->data[1] == '.'; }

// Whether an excluded base covers a name the wildcard can stand for, beyond
// what matching the wildcard as written finds: the wildcard's suffix lies at
// or below the base, or the base is one label below the suffix
// ("foo.example.com" against "*.example.com").
bool wildcard_meets_excluded(const ASN1_IA5STRING *dns, const ASN1_IA5STRING *base) {
    ASN1_STRING suffix{};
    suffix.length = dns->length - 2;
    suffix.data = dns->data + 2;
    suffix.type = V_ASN1_IA5STRING;
    if (nc_dns(&suffix, base) == X509_V_OK) return true;
    // The base: one label, ".", the suffix.
    const int blen = base->length;
    const int slen = suffix.length;
    if (blen < slen + 2) return false;
    const unsigned char *dot = base->data + (blen - slen - 1);
    if (*dot != '.' || !ia5_case_equal(dot + 1, suffix.data, static_cast<size_t>(slen))) return false;
    for (const unsigned char *p = base->data; p < dot; p++)
        if (*p == '.') return false;
    return true;
}

int nc_match_single(int effective_type, const GENERAL_NAME *gen, const GENERAL_NAME *base) {
    switch (gen->type) {
    case GEN_OTHERNAME:
        if (effective_type == GEN_EMAIL) return nc_email_eai(gen->d.otherName->value, base->d.rfc822Name);
        return X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE;
    case GEN_DIRNAME: return nc_dn(gen->d.directoryName, base->d.directoryName);
    case GEN_DNS: return nc_dns(gen->d.dNSName, base->d.dNSName);
    case GEN_EMAIL: return nc_email(gen->d.rfc822Name, base->d.rfc822Name);
    case GEN_URI: return nc_uri(gen->d.uniformResourceIdentifier, base->d.uniformResourceIdentifier);
    case GEN_IPADD: return nc_ip(gen->d.iPAddress, base->d.iPAddress);
    default: return X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE;
    }
}

// A subtree applies to a name of its own type (an otherName only to one of
// the same type identifier; an SmtpUTF8Mailbox counts as an rfc822 name).
bool applies(int effective_type, const GENERAL_NAME *gen, const GENERAL_SUBTREE *sub) {
    if (effective_type != sub->base->type) return false;
    return effective_type != GEN_OTHERNAME ||
           OBJ_compare(gen->d.otherName->type_id, sub->base->d.otherName->type_id) == 0;
}

// One name against the constraints: permitted subtrees of its type, when
// there are any, must hold one that matches; no excluded subtree may match.
int nc_match(const GENERAL_NAME *gen, const NAME_CONSTRAINTS *nc) {
    int effective_type = gen->type;
    if (effective_type == GEN_OTHERNAME && OBJ_object2nid(gen->d.otherName->type_id) == kNidSmtpUtf8Mailbox)
        effective_type = GEN_EMAIL;

    enum { kNone, kSeen, kMatched } match = kNone;
    for (int i = 0; i < VELNOR_sk_count(nc->permittedSubtrees); i++) {
        const auto *sub = static_cast<const GENERAL_SUBTREE *>(VELNOR_sk_get(nc->permittedSubtrees, i));
        if (!applies(effective_type, gen, sub)) continue;
        if (!minmax_valid(sub)) return X509_V_ERR_SUBTREE_MINMAX;
        if (match == kMatched) continue;
        match = kSeen;
        const int r = nc_match_single(effective_type, gen, sub->base);
        if (r == X509_V_OK)
            match = kMatched;
        else if (r != X509_V_ERR_PERMITTED_VIOLATION)
            return r;
    }
    if (match == kSeen) return X509_V_ERR_PERMITTED_VIOLATION;

    const bool wildcard = gen->type == GEN_DNS && is_wildcard(gen->d.dNSName);
    for (int i = 0; i < VELNOR_sk_count(nc->excludedSubtrees); i++) {
        const auto *sub = static_cast<const GENERAL_SUBTREE *>(VELNOR_sk_get(nc->excludedSubtrees, i));
        if (!applies(effective_type, gen, sub)) continue;
        if (!minmax_valid(sub)) return X509_V_ERR_SUBTREE_MINMAX;
        const int r = nc_match_single(effective_type, gen, sub->base);
        if (r == X509_V_OK) return X509_V_ERR_EXCLUDED_VIOLATION;
        if (r != X509_V_ERR_PERMITTED_VIOLATION) return r;
        if (wildcard && wildcard_meets_excluded(gen->d.dNSName, sub->base->d.dNSName))
            return X509_V_ERR_EXCLUDED_VIOLATION;
    }
    return X509_V_OK;
}

// A host name: letters, digits, "_", internal "-" and at least one
// internal "." between labels.
bool host_like(const unsigned char *p, int len) {
    bool dns = false;
    for (int i = 0; i < len; i++) {
        const unsigned char c = p[i];
        if (is_digit_or_alpha(c) || c == '_') continue;
        if (i > 0 && i < len - 1) {
            if (c == '-') continue;
            if (c == '.' && p[i + 1] != '.' && p[i - 1] != '-' && p[i + 1] != '-') {
                dns = true;
                continue;
            }
        }
        return false;
    }
    return dns;
}

// A commonName that looks like a host name, or is "*." and a host name
// (the wildcard form a host check accepts, which the constraints must see
// too), in UTF-8, handed out in *id (null when the name is not one): 0, 17
// or 53.
int cn_to_dns_id(const ASN1_STRING *cn, unsigned char **id, int *idlen) {
    *id = nullptr;
    *idlen = 0;
    unsigned char *utf8 = nullptr;
    int len = ASN1_STRING_convert_utf8(&utf8, cn);
    if (len < 0) return X509_V_ERR_OUT_OF_MEM;
    vnr::handle<unsigned char, free_bytes> owner(utf8);
    while (len > 0 && utf8[len - 1] == '\0') --len;
    if (len > 0 && std::memchr(utf8, 0, static_cast<size_t>(len)) != nullptr)
        return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
    const int start = len > 2 && utf8[0] == '*' && utf8[1] == '.' ? 2 : 0;
    if (host_like(utf8 + start, len - start)) {
        *id = owner.release();
        *idlen = len;
    }
    return X509_V_OK;
}

}  // namespace

extern "C" {

VNR_ASN1_SEQUENCE(GENERAL_SUBTREE) = {
    VNR_ASN1_FIELD(GENERAL_SUBTREE, base, GENERAL_NAME),
    VNR_ASN1_IMP_OPT(GENERAL_SUBTREE, minimum, ASN1_INTEGER, 0),
    VNR_ASN1_IMP_OPT(GENERAL_SUBTREE, maximum, ASN1_INTEGER, 1),
};
VNR_ASN1_SEQUENCE_END(GENERAL_SUBTREE)

VNR_ASN1_SEQUENCE(NAME_CONSTRAINTS) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 0,
                      NAME_CONSTRAINTS, permittedSubtrees, GENERAL_SUBTREE),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 1,
                      NAME_CONSTRAINTS, excludedSubtrees, GENERAL_SUBTREE),
};
VNR_ASN1_SEQUENCE_END(NAME_CONSTRAINTS)

GENERAL_SUBTREE *GENERAL_SUBTREE_new(void) {
    return reinterpret_cast<GENERAL_SUBTREE *>(ASN1_item_create(GENERAL_SUBTREE_item()));
}
void GENERAL_SUBTREE_free(GENERAL_SUBTREE *a) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), GENERAL_SUBTREE_item());
}
VNR_ASN1_ITEM_FUNCS(NAME_CONSTRAINTS, NAME_CONSTRAINTS)

NAME_CONSTRAINTS *vnr_v2i_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval) {
    vnr::handle<NAME_CONSTRAINTS, NAME_CONSTRAINTS_free> ncons(NAME_CONSTRAINTS_new());
    if (!ncons) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    const int n = VELNOR_sk_count(nval);
    for (int i = 0; i < n; i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        VELNOR_SK **ptree;
        const char *type;
        // "permitted" or "excluded", one separator character (conventionally
        // ";"), then the general-name type.
        if (std::strncmp(val->name, "permitted", 9) == 0 && val->name[9] != '\0') {
            ptree = &ncons->permittedSubtrees;
            type = val->name + 10;
        } else if (std::strncmp(val->name, "excluded", 8) == 0 && val->name[8] != '\0') {
            ptree = &ncons->excludedSubtrees;
            type = val->name + 9;
        } else {
            VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX, nullptr);
        }
        CONF_VALUE tmpval = *val;
        tmpval.name = const_cast<char *>(type);
        vnr::handle<GENERAL_SUBTREE, GENERAL_SUBTREE_free> sub(GENERAL_SUBTREE_new());
        if (!sub) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
        if (!v2i_GENERAL_NAME_ex(sub->base, method, ctx, &tmpval, 1))
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
        if (*ptree == nullptr) *ptree = VELNOR_sk_create_empty();
        if (*ptree == nullptr || !VELNOR_sk_append(*ptree, sub.get()))
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        sub.release();
    }
    return ncons.release();
}

int vnr_i2r_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *, const NAME_CONSTRAINTS *nc, BIO *out, int indent) {
    print_subtrees(nc->permittedSubtrees, out, indent, "Permitted");
    if (nc->permittedSubtrees != nullptr && nc->excludedSubtrees != nullptr) BIO_puts(out, "\n");
    print_subtrees(nc->excludedSubtrees, out, indent, "Excluded");
    return 1;
}

int NAME_CONSTRAINTS_check(X509 *x, NAME_CONSTRAINTS *nc) {
    X509_NAME *nm = X509_get_subject_name(x);
    // Work limit: names times constraints stays below 2^20.
    int name_count, constraint_count;
    if (__builtin_add_overflow(X509_NAME_entry_count(nm), VELNOR_sk_count(x->alt_names) > 0 ? VELNOR_sk_count(x->alt_names) : 0,
                               &name_count) ||
        __builtin_add_overflow(subtree_count(nc->permittedSubtrees), subtree_count(nc->excludedSubtrees),
                               &constraint_count))
        return X509_V_ERR_UNSPECIFIED;
    if (name_count > 0 && constraint_count > kMaxWork / name_count) return X509_V_ERR_UNSPECIFIED;

    if (X509_NAME_entry_count(nm) > 0) {
        GENERAL_NAME gntmp{};
        gntmp.type = GEN_DIRNAME;
        gntmp.d.directoryName = nm;
        if (int r = nc_match(&gntmp, nc)) return r;
        // Subject emailAddress attributes count as rfc822 names (RFC 5280
        // 4.2.1.10, the legacy form of 4.1.2.6).
        gntmp.type = GEN_EMAIL;
        for (int i = -1;;) {
            i = X509_NAME_get_index_by_NID(nm, kNidEmailAddress, i);
            if (i == -1) break;
            ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nm, i));
            if (value->type != V_ASN1_IA5STRING) return X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;
            gntmp.d.rfc822Name = value;
            if (int r = nc_match(&gntmp, nc)) return r;
        }
    }
    for (int i = 0; i < VELNOR_sk_count(x->alt_names); i++) {
        auto *gen = static_cast<GENERAL_NAME *>(VELNOR_sk_get(x->alt_names, i));
        if (int r = nc_match(gen, nc)) return r;
    }
    return X509_V_OK;
}

int NAME_CONSTRAINTS_check_CN(X509 *x, NAME_CONSTRAINTS *nc) {
    X509_NAME *nm = X509_get_subject_name(x);
    for (int i = -1;;) {
        i = X509_NAME_get_index_by_NID(nm, kNidCommonName, i);
        if (i == -1) break;
        unsigned char *id = nullptr;
        int idlen = 0;
        if (int r = cn_to_dns_id(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nm, i)), &id, &idlen)) return r;
        if (id == nullptr) continue;
        vnr::handle<unsigned char, free_bytes> owner(id);
        ASN1_STRING stmp{};
        stmp.length = idlen;
        stmp.data = id;
        stmp.type = V_ASN1_IA5STRING;
        GENERAL_NAME gntmp{};
        gntmp.type = GEN_DNS;
        gntmp.d.dNSName = &stmp;
        if (int r = nc_match(&gntmp, nc)) return r;
    }
    return X509_V_OK;
}

}  // extern "C"

// nameConstraints (RFC 5280 4.2.1.10), delegatedNameConstraints and
// holderNameConstraints share the codec.
const X509V3_EXT_METHOD vnr_v3_name_constraints[3] = {
    vnr::v3_row(666, 0, NAME_CONSTRAINTS_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_NAME_CONSTRAINTS>, .i2r = vnr::v3_i2r<vnr_i2r_NAME_CONSTRAINTS>}),
    vnr::v3_row(1298, 0, NAME_CONSTRAINTS_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_NAME_CONSTRAINTS>, .i2r = vnr::v3_i2r<vnr_i2r_NAME_CONSTRAINTS>}),
    vnr::v3_row(1313, 0, NAME_CONSTRAINTS_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_NAME_CONSTRAINTS>, .i2r = vnr::v3_i2r<vnr_i2r_NAME_CONSTRAINTS>}),
};

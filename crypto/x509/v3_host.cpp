// Host, e-mail and IP-address matching of a certificate (RFC 6125 section 6,
// RFC 5280 section 4.2.1.6, RFC 8398 for SmtpUTF8Mailbox).  The subject
// alternative names of the checked kind are compared first; the subject's
// commonName or emailAddress is consulted only when the certificate has no
// alternative name of that kind, or when the caller asks.  Host names fold
// only ASCII letters; wildcards are accepted only in the first label of a
// name with at least three labels, never in an IDNA A-label (RFC 6125
// 6.4.3).  Variable time: nothing compared here is secret.

#include "dravik/x509_check.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3_types.h"

#include "internal/asn1_string.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509v3.h"

#include <cstring>

namespace {

constexpr int kNidCommonName = 13;
constexpr int kNidEmailAddress = 48;
constexpr int kNidSubjectAltName = 85;
constexpr int kNidSmtpUtf8Mailbox = 1208;

using byte = unsigned char;
using compare_fn = int (*)(const byte *pattern, size_t plen, const byte *subject, size_t slen, unsigned int flags);

bool is_alnum(byte c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
byte fold(byte c) { return c >= 'A' && c <= 'Z' ? static_cast<byte>(c - 'A' + 'a') : c; }

// Equal lengths and the same bytes but for ASCII letter case; a NUL on
// either side fails, so an embedded NUL never ends a name early.
bool equal_nocase(const byte *a, const byte *b, size_t len) {
    for (size_t i = 0; i < len; i++)
        if (a[i] == 0 || b[i] == 0 || fold(a[i]) != fold(b[i])) return false;
    return true;
}

// An IDNA A-label prefix (RFC 5890 2.3.2.1), in any letter case.
bool starts_idna(const byte *p, size_t len) {
    return len >= 4 && equal_nocase(p, reinterpret_cast<const byte *>("xn--"), 4);
}

// For a sub-domain reference (an expected host beginning with "."): drops
// leading bytes of the certificate's name until it is as long as the
// reference, or (single-label sub-domains) stops at the first dot, so that
// .y.z meets x.y.z (and w.x.y.z) by their tails.
void trim_subject_prefix(const byte *&pattern, size_t &plen, size_t slen, unsigned int flags) {
    if (!(flags & X509_CHECK_FLAG_DOT_SUBDOMAINS)) return;
    const byte *p = pattern;
    size_t n = plen;
    while (n > slen && *p != 0) {
        if ((flags & X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS) && *p == '.') break;
        p++, n--;
    }
    if (n == slen) pattern = p, plen = n;
}

int match_nocase(const byte *pattern, size_t plen, const byte *subject, size_t slen, unsigned int flags) {
    trim_subject_prefix(pattern, plen, slen, flags);
    return plen == slen && equal_nocase(pattern, subject, slen);
}

int match_exact(const byte *pattern, size_t plen, const byte *subject, size_t slen, unsigned int flags) {
    trim_subject_prefix(pattern, plen, slen, flags);
    return plen == slen && std::memcmp(pattern, subject, slen) == 0;
}

// The domain after the last at sign is compared without letter case, the
// local part exactly (RFC 5321 2.4: only the domain is case-blind).
int match_email_address(const byte *a, size_t alen, const byte *b, size_t blen, unsigned int) {
    if (alen != blen) return 0;
    size_t i = alen;
    while (i > 0) {
        --i;
        if (a[i] == '@' || b[i] == '@') {
            if (!match_nocase(a + i, alen - i, b + i, alen - i, 0)) return 0;
            break;
        }
    }
    if (i == 0) i = alen;
    return match_exact(a, i, b, i, 0);
}

// The only acceptable "*" of a wildcard pattern, or null when the pattern
// is to be compared literally (RFC 6125 6.4.3).
const byte *find_wildcard_star(const byte *p, size_t len, unsigned int flags) {
    constexpr int kLabelStart = 1, kLabelHyphen = 2, kLabelIdna = 4;
    int state = kLabelStart;
    int dots = 0;
    const byte *star = nullptr;
    for (size_t i = 0; i < len; i++) {
        const byte c = p[i];
        if (c == '*') {
            const bool at_start = (state & kLabelStart) != 0;
            const bool at_end = i == len - 1 || p[i + 1] == '.';
            // One star, in the first label, not in an A-label.
            if (star != nullptr || (state & kLabelIdna) || dots != 0) return nullptr;
            if ((flags & X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS) && !(at_start && at_end)) return nullptr;
            if (!at_start && !at_end) return nullptr;
            star = p + i;
            state &= ~kLabelStart;
        } else if (is_alnum(c)) {
            if ((state & kLabelStart) && starts_idna(p + i, len - i)) state |= kLabelIdna;
            state &= ~(kLabelHyphen | kLabelStart);
        } else if (c == '.') {
            if (state & (kLabelHyphen | kLabelStart)) return nullptr;
            state = kLabelStart;
            dots++;
        } else if (c == '-') {
            if (state & kLabelStart) return nullptr;
            state |= kLabelHyphen;
        } else {
            return nullptr;
        }
    }
    if ((state & (kLabelStart | kLabelHyphen)) || dots < 2) return nullptr;
    return star;
}

int match_wildcard_pattern(const byte *prefix, size_t prefix_len, const byte *suffix, size_t suffix_len,
                           const byte *subject, size_t subject_len, unsigned int flags) {
    if (subject_len < prefix_len + suffix_len) return 0;
    if (!equal_nocase(prefix, subject, prefix_len)) return 0;
    const byte *wild_start = subject + prefix_len;
    const byte *wild_end = subject + subject_len - suffix_len;
    if (!equal_nocase(wild_end, suffix, suffix_len)) return 0;
    bool allow_multi = false, allow_idna = false;
    if (prefix_len == 0 && suffix_len > 0 && *suffix == '.') {
        // A whole first label: it matches at least one byte.
        if (wild_start == wild_end) return 0;
        allow_idna = true;
        allow_multi = (flags & X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS) != 0;
    }
    // A partial wildcard never matches into an A-label (RFC 6125 6.4.3).
    if (!allow_idna && starts_idna(subject, subject_len)) return 0;
    // The expected host "*" itself.
    if (wild_end == wild_start + 1 && *wild_start == '*') return 1;
    for (const byte *p = wild_start; p != wild_end; ++p)
        if (!is_alnum(*p) && *p != '-' && !(allow_multi && *p == '.')) return 0;
    return 1;
}

int match_with_wildcard(const byte *pattern, size_t plen, const byte *subject, size_t slen, unsigned int flags) {
    const byte *star = nullptr;
    // A sub-domain reference is met by prefix skipping, not by a wildcard.
    if (!(slen > 1 && subject[0] == '.') && plen != 0) star = find_wildcard_star(pattern, plen, flags);
    if (star == nullptr) return match_nocase(pattern, plen, subject, slen, flags);
    return match_wildcard_pattern(pattern, static_cast<size_t>(star - pattern), star + 1,
                                  static_cast<size_t>(pattern + plen - star - 1), subject, slen, flags);
}

// A new NUL-terminated copy of the matched name for the caller; -1 when it
// cannot be allocated.
int give_name(char **peername, const byte *data, size_t len) {
    if (peername == nullptr) return 1;
    char *copy = static_cast<char *>(VNR_alloc(len + 1));
    if (copy == nullptr) return -1;
    std::memcpy(copy, data, len);
    copy[len] = '\0';
    *peername = copy;
    return 1;
}

void free_utf8(byte *p) { VNR_free(p); }

// One certificate string against the expected value.  With a required
// type (cmp_type > 0) the string must have it; IA5 strings go through the
// comparison, octet strings (IP addresses) must be byte-identical.
// Without one the string is converted to UTF-8 first.
int match_name_string(const ASN1_STRING *a, int cmp_type, compare_fn equal, unsigned int flags, const byte *b,
                      size_t blen, char **peername) {
    if (a->data == nullptr || a->length <= 0) return 0;
    const size_t alen = static_cast<size_t>(a->length);
    if (cmp_type > 0) {
        if (a->type != cmp_type) return 0;
        const int rv = cmp_type == V_ASN1_IA5STRING ? equal(a->data, alen, b, blen, flags)
                                                    : alen == blen && std::memcmp(a->data, b, blen) == 0;
        return rv > 0 ? give_name(peername, a->data, alen) : rv;
    }
    byte *utf8 = nullptr;
    const int ulen = ASN1_STRING_convert_utf8(&utf8, a);
    if (ulen < 0) return -1;
    vnr::handle<byte, free_utf8> owner(utf8);
    const int rv = equal(utf8, static_cast<size_t>(ulen), b, blen, flags);
    return rv > 0 ? give_name(peername, utf8, static_cast<size_t>(ulen)) : rv;
}

enum class kind { email, host, ip };

void free_gens(GENERAL_NAMES *gens) { GENERAL_NAMES_free(gens); }

int check_cert_names(X509 *x, const byte *chk, size_t chklen, unsigned int flags, kind k, char **peername) {
    flags &= ~static_cast<unsigned int>(X509_CHECK_FLAG_DOT_SUBDOMAINS);
    int cnid = 0, alt_type = V_ASN1_IA5STRING, gen_type = GEN_EMAIL;
    compare_fn equal = match_email_address;
    switch (k) {
    case kind::email:
        cnid = kNidEmailAddress;
        break;
    case kind::host:
        cnid = kNidCommonName;
        gen_type = GEN_DNS;
        if (chklen > 1 && chk[0] == '.') flags |= X509_CHECK_FLAG_DOT_SUBDOMAINS;
        equal = (flags & X509_CHECK_FLAG_NO_WILDCARDS) ? match_nocase : match_with_wildcard;
        break;
    case kind::ip:
        alt_type = V_ASN1_OCTET_STRING;
        gen_type = GEN_IPADD;
        equal = match_exact;
        break;
    }

    bool san_present = false;
    {
        int crit = -1;
        vnr::handle<GENERAL_NAMES, free_gens> gens(
            static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(x, kNidSubjectAltName, &crit, nullptr)));
        // An alternative-names extension that cannot be read (malformed, or
        // given twice) still means the certificate has alternative names: its
        // subject must not stand in for them (RFC 6125 6.4.4).
        if (!gens && crit != -1) san_present = true;
        for (int i = 0; i < VELNOR_sk_count(gens.get()); i++) {
            const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(gens.get(), i));
            const ASN1_STRING *cstr = nullptr;
            if (k == kind::email && gen->type == GEN_OTHERNAME &&
                OBJ_object2nid(gen->d.otherName->type_id) == kNidSmtpUtf8Mailbox) {
                // RFC 8398 3: an internationalised mailbox, a UTF8String.
                const ASN1_TYPE *v = gen->d.otherName->value;
                if (v == nullptr || v->type != V_ASN1_UTF8STRING) continue;
                alt_type = 0;
                cstr = v->value.asn1_string;
            } else if (gen->type == gen_type) {
                cstr = gen_type == GEN_IPADD ? gen->d.iPAddress
                       : gen_type == GEN_DNS ? gen->d.dNSName
                                             : gen->d.rfc822Name;
            } else {
                continue;
            }
            san_present = true;
            if (cstr == nullptr) continue;
            const int rv = match_name_string(cstr, alt_type, equal, flags, chk, chklen, peername);
            if (rv != 0) return rv;
        }
    }
    if (san_present && !(flags & X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT)) return 0;
    if (cnid == 0 || (flags & X509_CHECK_FLAG_NEVER_CHECK_SUBJECT)) return 0;

    const X509_NAME *name = X509_get_subject_name(x);
    for (int j = -1; (j = X509_NAME_get_index_by_NID(name, cnid, j)) >= 0;) {
        const ASN1_STRING *str = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, j));
        if (str == nullptr) continue;
        const int rv = match_name_string(str, -1, equal, flags, chk, chklen, peername);
        if (rv != 0) return rv;
    }
    return 0;
}

// The length rules of an expected host or address: 0 means NUL-terminated;
// otherwise a NUL before the last counted byte is malformed (-2) and a NUL
// as the last of two or more bytes is dropped.
int expected_length(const char *chk, size_t &chklen) {
    if (chk == nullptr) return -2;
    if (chklen == 0) {
        chklen = std::strlen(chk);
    } else if (std::memchr(chk, '\0', chklen > 1 ? chklen - 1 : 1) != nullptr) {
        return -2;
    } else if (chklen > 1 && chk[chklen - 1] == '\0') {
        --chklen;
    }
    return 1;
}

const byte *bytes(const char *s) { return reinterpret_cast<const byte *>(s); }

}  // namespace

extern "C" {

int X509_check_host(X509 *x, const char *chk, size_t chklen, unsigned int flags, char **peername) {
    const int ok = expected_length(chk, chklen);
    if (ok <= 0) return ok;
    return check_cert_names(x, bytes(chk), chklen, flags, kind::host, peername);
}

int X509_check_email(X509 *x, const char *chk, size_t chklen, unsigned int flags) {
    const int ok = expected_length(chk, chklen);
    if (ok <= 0) return ok;
    return check_cert_names(x, bytes(chk), chklen, flags, kind::email, nullptr);
}

int X509_check_ip(X509 *x, const unsigned char *chk, size_t chklen, unsigned int flags) {
    // Binary addresses have no terminator to take a length from.
    if (chk == nullptr || chklen == 0) return -2;
    return check_cert_names(x, chk, chklen, flags, kind::ip, nullptr);
}

int X509_check_ip_asc(X509 *x, const char *ipasc, unsigned int flags) {
    if (ipasc == nullptr) return -2;
    unsigned char ipout[16];
    const int iplen = vnr_a2i_ipadd(ipout, ipasc);
    if (iplen == 0) return -2;
    return X509_check_ip(x, ipout, static_cast<size_t>(iplen), flags);
}

}  // extern "C"

// The text pieces the extension codecs share: name/value lists (CONF_VALUE)
// and the one-line list parser, booleans and integers as text, integers in
// decimal or hexadecimal, option names with a numeric suffix, and IP
// addresses between text and their 4- or 16-byte form (RFC 5280 4.2.1.6:
// IPv4 in network order, RFC 4291 2.2 text forms for IPv6).  The IP readers
// raise nothing: their callers report the address they refuse.

#include "internal/x509v3.h"

#include "dravik/crypto_str.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_name.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

using bn_owner = vnr::handle<BIGNUM, BN_free>;

// Gives vnr::handle a function of the exact type it needs for texts. Every text_owner below frees
// its buffer through this, so it may only hold memory that VNR_free accepts.
void free_text(char *p) { VNR_free(p); }
using text_owner = vnr::handle<char, free_text>;

// A fixed list instead of isspace, which depends on the locale and is undefined for negative char
// values.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The list destructor calls back with void pointers, so this converts the pointer instead of
// calling X509V3_conf_free through a mismatched function type.
void conf_value_free(void *v) { X509V3_conf_free(static_cast<CONF_VALUE *>(v)); }

// The piece [start, end) without its blanks, as a new text; an empty result
// (after trimming) gives an empty text the callers refuse.
char *trimmed(const char *start, const char *end) {
    while (start < end && is_blank(*start)) start++;
    while (end > start && is_blank(end[-1])) end--;
    // Allocates even for an empty piece, so null means only that memory ran out. Blanks inside
    // stay: " a b " becomes "a b".
    return VNR_strndup(start, static_cast<size_t>(end - start));
}

// ---- IP address text ------------------------------------------------------------

// Four decimal numbers 0-255 without leading zeros, separated by single
// dots, and nothing after them.
bool parse_ipv4_text(unsigned char out[4], const char *s, size_t len) {
    size_t i = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (i >= len || s[i] != '.') return false;
            i++;
        }
        const size_t first = i;
        // The loop takes four digits at most, so value never exceeds 9999 and cannot wrap. A
        // fourth digit is always refused below, as the number is then over 255 or starts with a
        // zero.
        unsigned value = 0;
        while (i < len && s[i] >= '0' && s[i] <= '9' && i - first < 4) value = value * 10 + unsigned(s[i++] - '0');
        const size_t digits = i - first;
        // A lone "0" is accepted; "00", "01", "256" and an empty part are not.
        if (digits == 0 || value > 255 || (digits > 1 && s[first] == '0')) return false;
        out[part] = static_cast<unsigned char>(value);
    }
    return i == len;
}

// The reader's progress through the pieces. Bytes are stored without regard to the gap, so the
// ones after "::" sit directly behind those before it until parse_ipv6_text spreads them. gap
// never exceeds total, and only the first total bytes are set.
struct ipv6_state {
    unsigned char bytes[16];
    int total = 0;    // bytes filled
    int gap = -1;     // where "::" stands, as a byte count
    int empties = 0;  // empty pieces seen
};

// One piece between colons; last says whether it ends the text.
bool ipv6_piece_step(ipv6_state &st, const char *elem, size_t len, bool last) {
    // With 16 bytes filled any further piece is too many, even an empty one; this is what refuses
    // a colon after the eighth group.
    if (st.total == 16) return false;
    // Splitting at colons makes "::" one empty piece in the middle, two at either end and three
    // when alone. "1::2" gives "1", "", "2"; "::1" gives "", "", "1". Adjacent empties see the
    // same total and pass here. In "1::2::3" the second gap comes at total 4 while gap is 2, and
    // fails.
    if (len == 0) {
        if (st.gap == -1)
            st.gap = st.total;
        else if (st.gap != st.total)
            return false;  // a second gap, not adjacent to the first
        st.empties++;
        return true;
    }
    // total is even and below 16 here, so the two bytes fit. Short groups are padded on the left:
    // "1" is stored as 00 01.
    if (len <= 4) {
        unsigned value = 0;
        for (size_t i = 0; i < len; i++) {
            const int d = VELNOR_hex_digit_value(static_cast<unsigned char>(elem[i]));
            if (d < 0) return false;
            value = (value << 4) | unsigned(d);
        }
        st.bytes[st.total++] = static_cast<unsigned char>(value >> 8);
        st.bytes[st.total++] = static_cast<unsigned char>(value & 0xFF);
        return true;
    }
    // A dotted IPv4 tail (RFC 4291 2.2 form 3): the last piece, after at
    // most six groups.
    if (!last || st.total > 12) return false;
    // The shortest dotted address has seven characters, so the test for four or fewer above never
    // takes one for a group. A total of 12 is the highest that leaves room for its four bytes.
    if (!parse_ipv4_text(st.bytes + st.total, elem, len)) return false;
    st.total += 4;
    return true;
}

bool parse_ipv6_text(unsigned char out[16], const char *s, size_t len) {
    // Pieces are gathered in st and out is written only once the whole text has been accepted, so
    // a refused text leaves out unchanged.
    ipv6_state st;
    size_t start = 0;
    for (;;) {
        const void *colon = std::memchr(s + start, ':', len - start);
        const size_t end = colon ? static_cast<size_t>(static_cast<const char *>(colon) - s) : len;
        if (!ipv6_piece_step(st, s + start, end - start, colon == nullptr)) return false;
        if (colon == nullptr) break;
        // After a final colon start equals len; the next search covers no bytes and finds nothing,
        // so the empty piece at the end is still seen, marked as the last.
        start = end + 1;
    }
    if (st.gap == -1) {
        if (st.total != 16) return false;
    } else {
        // "::" must replace at least one group: "1:2:3:4::5:6:7:8" has all 16 bytes and is
        // refused. More than three empty pieces, as in ":::", are never valid.
        if (st.total == 16 || st.empties > 3) return false;
        if (st.empties == 3) {
            // "::" alone.
            if (st.total != 0) return false;
        } else if (st.empties == 2) {
            // "::" at the start or the end; a lone ":" (two empty pieces and
            // nothing else) is not an address.
            if (st.total == 0 || (st.gap != 0 && st.gap != st.total)) return false;
        } else if (st.gap == 0 || st.gap == st.total) {
            // One empty piece: a single colon at either end.
            return false;
        }
    }
    if (st.gap == -1) {
        std::memcpy(out, st.bytes, 16);
        return true;
    }
    // The bytes after the gap move to the end and zeros fill the space between. For "1::2" total
    // is 4 and gap is 2: two bytes are copied to the front, 12 zeros follow, and the last two
    // bytes are 00 02.
    const int after = st.total - st.gap;
    std::memcpy(out, st.bytes, static_cast<size_t>(st.gap));
    std::memset(out + st.gap, 0, static_cast<size_t>(16 - st.total));
    std::memcpy(out + 16 - after, st.bytes + st.gap, static_cast<size_t>(after));
    return true;
}

// Returns the number of bytes, 16 or 4, or 0 for a refused text. A colon alone decides the family,
// since IPv4 text never has one and an IPv6 text with a dotted tail always does. After a 0 the
// output may hold the first parts of a refused IPv4 text.
int a2i_ipadd_n(unsigned char ipout[16], const char *s, size_t len) {
    if (std::memchr(s, ':', len) != nullptr) return parse_ipv6_text(ipout, s, len) ? 16 : 0;
    return parse_ipv4_text(ipout, s, len) ? 4 : 0;
}

// Address lists compare their texts byte for byte.
int text_cmp(const void *a, const void *b) {
    // The comparison receives pointers to the list's elements, which are themselves pointers,
    // hence the two levels.
    return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

void email_list_free(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, [](void *t) { VNR_free(t); }); }

// Adds an address to the list in *sk (a new one when it holds none): only
// an IA5String with data, not empty and free of NUL bytes, and only once.
// false (the list freed) when the text cannot be kept.
bool append_ia5(VELNOR_SK **sk, const ASN1_IA5STRING *email) {
    // An unsuitable text is skipped and counts as success, so one odd entry does not cost the
    // caller the whole list. A NUL inside must be refused because the copy and the comparison
    // below stop at it, and the address would be listed cut short.
    if (email->type != V_ASN1_IA5STRING || email->data == nullptr || email->length == 0 ||
        std::memchr(email->data, 0, static_cast<size_t>(email->length)) != nullptr)
        return true;
    const char *text = reinterpret_cast<const char *>(email->data);
    for (int i = 0; *sk != nullptr && i < VELNOR_sk_count(*sk); i++)
        if (std::strcmp(static_cast<const char *>(VELNOR_sk_get(*sk, i)), text) == 0) return true;
    if (*sk == nullptr && (*sk = VELNOR_sk_create(text_cmp)) == nullptr) return false;
    text_owner copy(VNR_strdup(text));
    // The copy is owned by the list only after the append. Until then the handle frees it,
    // including on the failure path here.
    if (!copy || !VELNOR_sk_append(*sk, copy.get())) {
        // The list is freed and cleared here, so the callers can return null at once without
        // cleaning up.
        email_list_free(*sk);
        *sk = nullptr;
        return false;
    }
    copy.release();
    return true;
}

// Returns a new string owned by the caller, or null with nothing left allocated.
ASN1_OCTET_STRING *octets(const unsigned char *p, int len) {
    ASN1_OCTET_STRING *ret = ASN1_OCTET_STRING_new();
    if (ret != nullptr && !ASN1_OCTET_STRING_assign(ret, p, len)) {
        ASN1_OCTET_STRING_free(ret);
        return nullptr;
    }
    return ret;
}

// An INTEGER or ENUMERATED value as text, failures raised under the
// caller's name.
char *number_text(const ASN1_STRING *a, BIGNUM *(*as_bn)(const ASN1_STRING *, BIGNUM *), const char *caller);

}  // namespace

extern "C" {

// ---- name/value lists ---------------------------------------------------------------

int x509v3_add_len_value(const char *name, const char *value, size_t vallen, VELNOR_SK **list) {
    // A value must be text: a NUL byte inside it is refused.
    if (value != nullptr && std::memchr(value, 0, vallen) != nullptr) return 0;
    // The zeroed memory lets X509V3_conf_free run on an entry that is only partly filled. section
    // is not set here and stays null.
    vnr::handle<CONF_VALUE, X509V3_conf_free> vtmp(static_cast<CONF_VALUE *>(VNR_zalloc(sizeof(CONF_VALUE))));
    if (!vtmp) return 0;
    if (name != nullptr && (vtmp->name = VNR_strdup(name)) == nullptr) return 0;
    if (value != nullptr && (vtmp->value = VNR_strndup(value, vallen)) == nullptr) return 0;
    // Holds a newly created list until the entry is in it. On failure a null *list stays null, and
    // a list supplied by the caller is kept without the new entry.
    vnr::handle<VELNOR_SK, VELNOR_sk_destroy> made;
    VELNOR_SK *sk = *list;
    if (sk == nullptr) {
        made.reset(VELNOR_sk_create_empty());
        if (!made) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
        sk = made.get();
    }
    if (!VELNOR_sk_append(sk, vtmp.get())) return 0;
    // The entry now belongs to the list; without this release it would be freed when the function
    // returns.
    vtmp.release();
    if (*list == nullptr) *list = made.release();
    return 1;
}

int x509v3_add_len_value_uchar(const char *name, const unsigned char *value, size_t vallen, VELNOR_SK **list) {
    return x509v3_add_len_value(name, reinterpret_cast<const char *>(value), vallen, list);
}

int X509V3_add_value(const char *name, const char *value, VELNOR_SK **extlist) {
    // A null value is allowed and makes an entry with only a name, as X509V3_parse_list needs for
    // items without a colon.
    return x509v3_add_len_value(name, value, value != nullptr ? std::strlen(value) : 0, extlist);
}

int X509V3_add_value_uchar(const char *name, const unsigned char *value, VELNOR_SK **extlist) {
    return X509V3_add_value(name, reinterpret_cast<const char *>(value), extlist);
}

int X509V3_add_value_bool(const char *name, int asn1_bool, VELNOR_SK **extlist) {
    return X509V3_add_value(name, asn1_bool ? "TRUE" : "FALSE", extlist);
}

int X509V3_add_value_bool_nf(const char *name, int asn1_bool, VELNOR_SK **extlist) {
    // False adds nothing and still returns 1, so the list shows the option only when it is set.
    return asn1_bool ? X509V3_add_value(name, "TRUE", extlist) : 1;
}

int X509V3_add_value_int(const char *name, const ASN1_INTEGER *aint, VELNOR_SK **extlist) {
    // An absent integer is left out of the list and is not an error.
    if (aint == nullptr) return 1;
    char *text = i2s_ASN1_INTEGER(nullptr, aint);
    if (text == nullptr) return 0;
    const int ret = X509V3_add_value(name, text, extlist);
    // The list keeps its own copy of the text, so this one is freed whether or not the add
    // succeeded.
    VNR_free(text);
    return ret;
}

void X509V3_conf_free(CONF_VALUE *value) {
    if (value == nullptr) return;
    VNR_free(value->name);
    VNR_free(value->value);
    VNR_free(value->section);
    VNR_free(value);
}

void X509V3_conf_list_free(VELNOR_SK *list) { VELNOR_sk_destroy_all(list, conf_value_free); }

// ---- reading values -------------------------------------------------------------------

int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool) {
    // Only these exact spellings count; "True" or "Yes" is refused. True is stored as 0xff, the
    // content byte of a DER TRUE. On failure *asn1_bool keeps its old value.
    static constexpr const char *kTrue[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
    static constexpr const char *kFalse[] = {"FALSE", "false", "N", "n", "NO", "no"};
    const char *btmp = value != nullptr ? value->value : nullptr;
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
    const char *name = value != nullptr && value->name != nullptr ? value->name : "<NULL>";
    VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING, "name=%s, value=%s", name,
                   btmp != nullptr ? btmp : "<NULL>");
    return 0;
}

int X509V3_get_value_int(const CONF_VALUE *value, ASN1_INTEGER **aint) {
    ASN1_INTEGER *itmp = s2i_ASN1_INTEGER(nullptr, value->value);
    if (itmp == nullptr) {
        // s2i_ASN1_INTEGER has already raised the error; this adds the entry's name and value to
        // it.
        ERR_attach_texts(4, "name=", value->name != nullptr ? value->name : "<NULL>", ", value=",
                         value->value != nullptr ? value->value : "<NULL>");
        return 0;
    }
    // The old integer is freed only after the new one exists, so a failed conversion leaves *aint
    // usable.
    ASN1_INTEGER_free(*aint);
    *aint = itmp;
    return 1;
}

// ---- numbers ----------------------------------------------------------------------------

char *bn_to_v3_text(const BIGNUM *bn) {
    // Below 2^127 in magnitude: decimal; otherwise "0x" hexadecimal.
    if (BN_num_bits(bn) < 128) return BN_bn2dec(bn);
    // The hexadecimal text puts a minus sign first, so the prefix has to go between sign and
    // digits. The result has a form that s2i_ASN1_INTEGER reads back.
    text_owner hex(BN_bn2hex(bn));
    if (!hex) return nullptr;
    const bool neg = hex.get()[0] == '-';
    const char *digits = hex.get() + (neg ? 1 : 0);
    // Room for "0x" and the terminating NUL. The sign is already counted: "-AB" has 3 characters,
    // and "-0xAB" with its NUL takes 6.
    const size_t n = std::strlen(hex.get()) + 3;
    auto *ret = static_cast<char *>(VNR_alloc(n));
    if (ret == nullptr) return nullptr;
    BIO_snprintf(ret, n, "%s0x%s", neg ? "-" : "", digits);
    return ret;
}

char *i2s_ASN1_INTEGER(const X509V3_EXT_METHOD *, const ASN1_INTEGER *a) {
    return number_text(a, ASN1_INTEGER_as_BN, __func__);
}

char *i2s_ASN1_ENUMERATED(const X509V3_EXT_METHOD *, const ASN1_ENUMERATED *a) {
    return number_text(a, ASN1_ENUMERATED_as_BN, __func__);
}

// Reads decimal or 0x hexadecimal with an optional leading minus: "-0x1F" gives -31. The caller
// owns the result.
ASN1_INTEGER *s2i_ASN1_INTEGER(const X509V3_EXT_METHOD *, const char *value) {
    if (value == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE, nullptr);
    bn_owner bn(BN_new());
    if (!bn) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_BN_LIB, nullptr);
    bool neg = false;
    if (*value == '-') {
        neg = true;
        value++;
    }
    // value[1] is read only when value[0] is '0', so an empty text is not read past its end.
    const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    if (hex) value += 2;
    // Only digits of the base, at least one: the big-number readers would
    // also take a sign of their own.
    size_t n = 0;
    while (value[n] != '\0' &&
           (hex ? VELNOR_hex_digit_value(static_cast<unsigned char>(value[n])) >= 0
                : (value[n] >= '0' && value[n] <= '9')))
        n++;
    BIGNUM *bp = bn.get();
    // A text with no digits ("", "-", "0x") or with anything after them ("12a", "--5") becomes 0
    // here and is refused below. bp points to the number bn owns, and the readers fill that one
    // instead of making another.
    const int used = n == 0 || value[n] != '\0' ? 0 : hex ? BN_hex2bn(&bp, value) : BN_dec2bn(&bp, value);
    if (used <= 0 || value[used] != '\0') VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_BN_DEC2BN_ERROR, nullptr);
    // "-0" is 0.
    if (neg && !BN_is_zero(bp)) BN_set_negative(bp, 1);
    ASN1_INTEGER *aint = ASN1_INTEGER_from_BN(bp, nullptr);
    if (aint == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_BN_TO_ASN1_INTEGER_ERROR, nullptr);
    return aint;
}

int vnr_bio_print_hex(BIO *out, const unsigned char *buf, size_t len) {
    // Nothing to print counts as success. It is answered first because the last line takes a write
    // of zero characters as a failure.
    if (len == 0) return 1;
    text_owner hex(VELNOR_buffer_to_hex(buf, static_cast<long>(len)));
    return hex && BIO_puts(out, hex.get()) > 0 ? 1 : 0;
}

}  // extern "C"

namespace {

// A null value gives null without raising anything; the other failures raise an error. The caller
// frees the text with VNR_free.
char *number_text(const ASN1_STRING *a, BIGNUM *(*as_bn)(const ASN1_STRING *, BIGNUM *), const char *caller) {
    if (a == nullptr) return nullptr;
    bn_owner bn(as_bn(a, nullptr));
    if (!bn) {
        VNR_RAISE_IN(caller, ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    char *text = bn_to_v3_text(bn.get());
    if (text == nullptr) VNR_RAISE_IN(caller, ERR_LIB_X509V3, ERR_R_X509V3_LIB);
    return text;
}

}  // namespace

extern "C" {

// ---- the one-line list ----------------------------------------------------------------

VELNOR_SK *X509V3_parse_list(const char *line) {
    if (line == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE, nullptr);
    VELNOR_SK *values = nullptr;
    // Frees the entries gathered so far on every early return. values is captured by reference
    // because the list does not exist yet; the first entry creates it.
    vnr::scope_exit undo([&] { X509V3_conf_list_free(values); });
    // A colon matters only while a name is being read. "critical, DNS:a:b" gives "critical"
    // without a value and "DNS" with the value "a:b".
    enum { name_state, value_state } state = name_state;
    text_owner name;
    const char *start = line;
    const char *p = line;
    // An entry without a value; 0 after raising.
    auto name_only = [&](const char *end) -> int {
        // Returns 1 when the entry was added, 0 when the text is blank and -1 when memory or the
        // add failed. Only 0 leaves the caller to raise an error. name_value follows the same
        // convention.
        name.reset(trimmed(start, end));
        if (!name) return -1;
        if (*name.get() == '\0') return 0;
        return X509V3_add_value(name.get(), nullptr, &values) ? 1 : -1;
    };
    auto name_value = [&](const char *end) -> int {
        text_owner value(trimmed(start, end));
        if (!value) return -1;
        if (*value.get() == '\0') return 0;
        return X509V3_add_value(name.get(), value.get(), &values) ? 1 : -1;
    };
    // The first line break ends the list; whatever follows it is ignored.
    for (; *p != '\0' && *p != '\r' && *p != '\n'; p++) {
        if (state == name_state) {
            if (*p == ':') {
                // The name is kept across iterations until the comma or the end of the line
                // completes its value.
                name.reset(trimmed(start, p));
                if (!name) return nullptr;
                if (*name.get() == '\0') VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME, nullptr);
                state = value_state;
                start = p + 1;
            } else if (*p == ',') {
                const int r = name_only(p);
                if (r == 0) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME, nullptr);
                if (r < 0) return nullptr;
                start = p + 1;
            }
        } else if (*p == ',') {
            const int r = name_value(p);
            if (r == 0) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE, nullptr);
            if (r < 0) return nullptr;
            state = name_state;
            start = p + 1;
        }
    }
    // The last entry has no comma to complete it, so it is handled here. An empty line and a
    // trailing comma ("a,") therefore fail with an empty name, and "a:" fails with a missing
    // value.
    if (state == value_state) {
        const int r = name_value(p);
        if (r == 0) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE, nullptr);
        if (r < 0) return nullptr;
    } else {
        const int r = name_only(p);
        if (r == 0) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME, nullptr);
        if (r < 0) return nullptr;
    }
    // Disarms the cleanup; the list now belongs to the caller.
    undo.release();
    return values;
}

// Entries are added in list order, and those added before a failure stay in nm.
int X509V3_NAME_from_section(X509_NAME *nm, VELNOR_SK *dn_sk, unsigned long chtype) {
    if (nm == nullptr) return 0;
    for (int i = 0; i < VELNOR_sk_count(dn_sk); i++) {
        const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(dn_sk, i));
        // "1.OU", "2,OU" and "a:OU" all name OU, so that one section can hold
        // several entries of a type; a name ending in the separator stays whole.
        const char *type = v->name;
        const char *sep = std::strpbrk(type, ":,.");
        if (sep != nullptr && sep[1] != '\0') type = sep + 1;
        // "+" joins the entry to the previous RDN (a multi-valued RDN).
        int mval = 0;
        // Looked for after the prefix is removed, so it is written "1.+OU"; in "+1.OU" it would be
        // dropped with the prefix.
        if (*type == '+') {
            mval = -1;
            type++;
        }
        if (!X509_NAME_add_entry_by_txt(nm, type, static_cast<int>(chtype),
                                        reinterpret_cast<const unsigned char *>(v->value), -1, -1, mval))
            return 0;
    }
    return 1;
}

// Returns 0 for a match, like strcmp. Wanting "DNS" accepts "DNS" and "DNS.1" but not "DNSx", so
// numbered options can repeat in one section.
int vnr_v3_name_cmp(const char *name, const char *wanted) {
    const size_t len = std::strlen(wanted);
    if (std::strncmp(name, wanted, len) != 0) return 1;
    return name[len] == '\0' || name[len] == '.' ? 0 : 1;
}

// ---- address lists ------------------------------------------------------------------------

VELNOR_SK *X509_get1_email(X509 *x) {
    constexpr int kNidPkcs9Email = 48;
    constexpr int kNidSubjectAltName = 85;
    VELNOR_SK *ret = nullptr;
    const X509_NAME *nm = X509_get_subject_name(x);
    // Each index found is where the next search resumes, and -1 starts it before the first entry.
    // Subject addresses therefore come ahead of those in the alternative name, and append_ia5
    // drops repeats between the two.
    for (int i = -1; (i = X509_NAME_get_index_by_NID(nm, kNidPkcs9Email, i)) >= 0;)
        if (!append_ia5(&ret, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nm, i)))) return nullptr;
    // Null when the extension is absent or cannot be decoded; the loop then does not run and the
    // subject's addresses are still returned.
    vnr::handle<GENERAL_NAMES, GENERAL_NAMES_free> gens(
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(x, kNidSubjectAltName, nullptr, nullptr)));
    for (int i = 0; gens && i < VELNOR_sk_count(gens.get()); i++) {
        const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(gens.get(), i));
        if (gen->type == GEN_EMAIL && !append_ia5(&ret, gen->d.rfc822Name)) return nullptr;
    }
    // Null when no address was found as well as after a failure. The list is released with
    // X509_email_free.
    return ret;
}

void X509_email_free(VELNOR_SK *sk) { email_list_free(sk); }

// ---- IP addresses ------------------------------------------------------------------------

int vnr_a2i_ipadd(unsigned char ipout[16], const char *ipasc) { return a2i_ipadd_n(ipout, ipasc, std::strlen(ipasc)); }

ASN1_OCTET_STRING *a2i_IPADDRESS(const char *ipasc) {
    unsigned char ipout[16];
    const int len = vnr_a2i_ipadd(ipout, ipasc);
    return len == 0 ? nullptr : octets(ipout, len);
}

ASN1_OCTET_STRING *a2i_IPADDRESS_NC(const char *ipasc) {
    // Name constraints (RFC 5280 4.2.1.10): address "/" mask, the mask
    // written as an address of the same family.
    const char *slash = std::strchr(ipasc, '/');
    // The mask is not optional, so a plain address is refused here.
    if (slash == nullptr) return nullptr;
    unsigned char ipout[32];
    const int len1 = a2i_ipadd_n(ipout, ipasc, static_cast<size_t>(slash - ipasc));
    if (len1 == 0) return nullptr;
    const int len2 = vnr_a2i_ipadd(ipout + len1, slash + 1);
    if (len2 != len1) return nullptr;
    return octets(ipout, len1 + len2);
}

char *vnr_ipaddr_to_asc(const unsigned char *p, int len) {
    // The longest text is eight groups of four digits with seven colons, 39 characters, plus the
    // NUL.
    char buf[40];
    if (len == 4) {
        BIO_snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
    } else if (len == 16) {
        // Every group is written out, without "::" and without leading zeros, so the loopback
        // address reads "0:0:0:0:0:0:0:1".
        char *out = buf;
        for (int i = 0; i < 8; i++) {
            const int n = BIO_snprintf(out, sizeof buf - static_cast<size_t>(out - buf), i < 7 ? "%X:" : "%X",
                                       (p[2 * i] << 8) | p[2 * i + 1]);
            out += n;
        }
    } else {
        // A wrong length is reported in the text itself, so null from this function means only
        // that the copy could not be allocated.
        BIO_snprintf(buf, sizeof buf, "<invalid length=%d>", len);
    }
    return VNR_strdup(buf);
}

}  // extern "C"

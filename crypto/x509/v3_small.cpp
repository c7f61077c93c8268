// The small extensions: the six NULL-valued flag extensions of attribute
// certificates (X.509 (2019) 17.1.2.x: noRevAvail, sOAIdentifier,
// indirectIssuer, noAssertion, singleUse, groupAC), issuedOnBehalfOf
// (a general name), the issuer's signing tools (1.2.643.100.112) and the
// TLS feature list (RFC 7633 4.2).

#include "dravik/x509v3.h"

#include "dravik/bio.h"
#include "dravik/crypto_str.h"
#include "dravik/x509v3err.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509v3_ac.h"
#include "internal/x509v3_types.h"

#include <cstdlib>
#include <cstring>

extern "C" {

// Defines the encodings, text readers and printers of the small extensions and ties them together
// in method rows. The flag extensions share one set of functions through kNullText, since their
// value carries no content. The signing-tool and TLS-feature code is driven by tables that reading
// and printing both use, so the two directions agree on names. Readers build their value inside a
// handle and release it only at the end, so a failure on the way frees what was built.
VNR_ASN1_SEQUENCE(ISSUER_SIGN_TOOL) = {
    VNR_ASN1_FIELD(ISSUER_SIGN_TOOL, signTool, ASN1_UTF8STRING),
    VNR_ASN1_FIELD(ISSUER_SIGN_TOOL, cATool, ASN1_UTF8STRING),
    VNR_ASN1_FIELD(ISSUER_SIGN_TOOL, signToolCert, ASN1_UTF8STRING),
    VNR_ASN1_FIELD(ISSUER_SIGN_TOOL, cAToolCert, ASN1_UTF8STRING),
};
VNR_ASN1_SEQUENCE_END(ISSUER_SIGN_TOOL)

VNR_ASN1_ITEM_FUNCS(ISSUER_SIGN_TOOL, ISSUER_SIGN_TOOL)
const ASN1_ITEM_DESC *ISSUER_SIGN_TOOL_it(void) { return ISSUER_SIGN_TOOL_item(); }

// TLS_FEATURE has no structure of its own: it is a stack of ASN1_INTEGER, which is why the
// functions below cast to and from the generic value type and the list functions work on it
// directly.
VNR_ASN1_WRAPPER_ITEM(TLS_FEATURE, ASN1_FIELD_SEQUENCE_OF, 0, ASN1_INTEGER)
const ASN1_ITEM_DESC *TLS_FEATURE_it(void) { return TLS_FEATURE_item(); }
TLS_FEATURE *TLS_FEATURE_new(void) { return reinterpret_cast<TLS_FEATURE *>(ASN1_item_create(TLS_FEATURE_item())); }
void TLS_FEATURE_free(TLS_FEATURE *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), TLS_FEATURE_item()); }

}  // extern "C"

namespace {

// The NULL family: the value is an ASN.1 NULL whatever the text; it prints
// nothing and its one-line form is "NULL".
int i2r_null(const X509V3_EXT_METHOD *, void *, BIO *, int) { return 1; }
void *r2i_null(const X509V3_EXT_METHOD *, X509V3_CTX *, const char *) { return ASN1_NULL_new(); }
// A fresh copy, not the literal, so that the text can be freed like that of other i2s functions.
char *i2s_null(const X509V3_EXT_METHOD *, void *) { return VNR_strdup("NULL"); }

// One function fills both reader slots, since neither looks at its text.
constexpr vnr::v3_text kNullText = {.i2s = i2s_null, .s2i = r2i_null, .i2r = i2r_null, .r2i = r2i_null};

// The issuer sign tool's fields with their configuration names and their
// printed labels, in DER order.
struct sign_tool_field {
    // Compared case-sensitively with the configuration entry's name.
    const char *name;
    // Padded to 12 characters before the colon, so that the values line up when printed.
    const char *label;
    // A pointer to member lets one loop clear, fill or print the four fields.
    ASN1_UTF8STRING *ISSUER_SIGN_TOOL::*field;
};
constexpr sign_tool_field kSignToolFields[] = {
    {"signTool", "signTool    : ", &ISSUER_SIGN_TOOL::signTool},
    {"cATool", "cATool      : ", &ISSUER_SIGN_TOOL::cATool},
    {"signToolCert", "signToolCert: ", &ISSUER_SIGN_TOOL::signToolCert},
    {"cAToolCert", "cAToolCert  : ", &ISSUER_SIGN_TOOL::cAToolCert},
};

// The TLS features with names (RFC 6066 8 status_request, RFC 6961
// status_request_v2).
struct tls_feature_name {
    // A long, to match what ASN1_INTEGER_to_long and strtol return.
    long num;
    const char *name;
};
constexpr tls_feature_name kTlsFeatureNames[] = {{5, "status_request"}, {17, "status_request_v2"}};

}  // namespace

extern "C" {

// These named functions give each flag extension its own entry points over the shared ones. The
// rows below use kNullText directly, so a change to one of these wrappers does not alter how the
// rows behave.
int i2r_NO_REV_AVAIL(const X509V3_EXT_METHOD *m, void *v, BIO *out, int indent) { return i2r_null(m, v, out, indent); }
void *r2i_NO_REV_AVAIL(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
char *i2s_NO_REV_AVAIL(const X509V3_EXT_METHOD *m, void *v) { return i2s_null(m, v); }
void *s2i_NO_REV_AVAIL(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
int i2r_SOA_ID(const X509V3_EXT_METHOD *m, void *v, BIO *out, int indent) { return i2r_null(m, v, out, indent); }
void *r2i_SOA_ID(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
char *i2s_SOA_ID(const X509V3_EXT_METHOD *m, void *v) { return i2s_null(m, v); }
void *s2i_SOA_ID(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
int i2r_INDIRECT_ISSUER(const X509V3_EXT_METHOD *m, void *v, BIO *out, int indent) {
    return i2r_null(m, v, out, indent);
}
void *r2i_INDIRECT_ISSUER(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
char *i2s_INDIRECT_ISSUER(const X509V3_EXT_METHOD *m, void *v) { return i2s_null(m, v); }
void *s2i_INDIRECT_ISSUER(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
int i2r_NO_ASSERTION(const X509V3_EXT_METHOD *m, void *v, BIO *out, int indent) { return i2r_null(m, v, out, indent); }
void *r2i_NO_ASSERTION(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
char *i2s_NO_ASSERTION(const X509V3_EXT_METHOD *m, void *v) { return i2s_null(m, v); }
void *s2i_NO_ASSERTION(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
int i2r_SINGLE_USE(const X509V3_EXT_METHOD *m, void *v, BIO *out, int indent) { return i2r_null(m, v, out, indent); }
void *r2i_SINGLE_USE(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
char *i2s_SINGLE_USE(const X509V3_EXT_METHOD *m, void *v) { return i2s_null(m, v); }
void *s2i_SINGLE_USE(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
int i2r_GROUP_AC(const X509V3_EXT_METHOD *m, void *v, BIO *out, int indent) { return i2r_null(m, v, out, indent); }
void *r2i_GROUP_AC(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }
char *i2s_GROUP_AC(const X509V3_EXT_METHOD *m, void *v) { return i2s_null(m, v); }
void *s2i_GROUP_AC(const X509V3_EXT_METHOD *m, X509V3_CTX *c, const char *s) { return r2i_null(m, c, s); }

int i2r_ISSUED_ON_BEHALF_OF(const X509V3_EXT_METHOD *, const GENERAL_NAME *gen, BIO *out, int indent) {
    // At indent 0 the "%*s" writes nothing, which is no failure.
    if (BIO_printf(out, "%*s", indent, "") < 0 || GENERAL_NAME_print(out, gen) <= 0) return 0;
    // BIO_puts returns a count, which is reduced here to 1 or 0.
    return BIO_puts(out, "\n") > 0;
}

// Entries may come in any order. An unknown name or a missing value fails the whole list, and the
// handle then frees the fields set so far.
ISSUER_SIGN_TOOL *v2i_issuer_sign_tool(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    vnr::handle<ISSUER_SIGN_TOOL, ISSUER_SIGN_TOOL_free> ist(ISSUER_SIGN_TOOL_new());
    if (!ist) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    // The fields start out absent: one the text does not name stays so, and
    // the value then does not encode (all four are mandatory in DER).
    for (const auto &f : kSignToolFields) {
        // A new structure can already hold empty strings for its mandatory fields, so they are
        // freed before the pointers are cleared.
        ASN1_STRING_free(ist.get()->*(f.field));
        ist.get()->*(f.field) = nullptr;
    }
    for (int i = 0; i < VELNOR_sk_count(values); i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        if (cnf == nullptr) continue;
        const sign_tool_field *f = nullptr;
        // An entry without a name matches no field and is refused below.
        for (const auto &cand : kSignToolFields)
            if (cnf->name != nullptr && std::strcmp(cnf->name, cand.name) == 0) f = &cand;
        if (f == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
        if (cnf->value == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
        // A reference to the structure's own pointer, so that the new string lands in the field
        // and the handle covers it at once.
        ASN1_UTF8STRING *&slot = ist.get()->*(f->field);
        // If a name is given twice, the earlier string is freed here and the last one wins.
        ASN1_STRING_free(slot);
        slot = ASN1_UTF8STRING_new();
        if (slot == nullptr || !ASN1_STRING_set(slot, cnf->value, int(std::strlen(cnf->value))))
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    }
    return ist.release();
}

int i2r_issuer_sign_tool(const X509V3_EXT_METHOD *, const ISSUER_SIGN_TOOL *ist, BIO *out, int indent) {
    if (ist == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    bool printed = false;
    for (const auto &f : kSignToolFields) {
        const ASN1_UTF8STRING *s = ist->*(f.field);
        if (s == nullptr) continue;
        // The line break goes before each field but the first printed, so absent fields leave no
        // blank lines and the text does not end in one. With only cATool and cAToolCert set, there
        // are two lines and one break.
        if (printed) BIO_puts(out, "\n");
        BIO_printf(out, "%*s%s", indent, "", f.label);
        // Written by length, since the string's bytes may include a zero.
        BIO_write(out, s->data, s->length);
        printed = true;
    }
    return 1;
}

VELNOR_SK *i2v_TLS_FEATURE(const X509V3_EXT_METHOD *, const TLS_FEATURE *tls_feature, VELNOR_SK *ext_list) {
    for (int i = 0; i < VELNOR_sk_count(tls_feature); i++) {
        const auto *ai = static_cast<const ASN1_INTEGER *>(VELNOR_sk_get(tls_feature, i));
        // Serves only to look up the name. A value that does not fit a long matches no entry.
        const long num = ASN1_INTEGER_to_long(ai);
        const char *name = nullptr;
        for (const auto &n : kTlsFeatureNames)
            if (n.num == num) name = n.name;
        // An unnamed feature is printed from the integer itself and not from num, so a value too
        // large for a long is not cut short. 5 becomes "status_request", while 6 stays a number.
        const int ok = name != nullptr ? X509V3_add_value(nullptr, name, &ext_list)
                                       : X509V3_add_value_int(nullptr, ai, &ext_list);
        if (!ok) return nullptr;
    }
    // An empty feature list hands back ext_list as it came, which may be null.
    return ext_list;
}

// Each entry is a feature name or a decimal number from 0 to 65535. Order and duplicates are kept:
// "status_request" followed by "5" gives two integers of value 5.
TLS_FEATURE *v2i_TLS_FEATURE(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *nval) {
    vnr::handle<TLS_FEATURE, TLS_FEATURE_free> tlsf(TLS_FEATURE_new());
    if (!tlsf) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    for (int i = 0; i < VELNOR_sk_count(nval); i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        // A bare list entry has its text in the name.
        const char *extval = val->value != nullptr ? val->value : val->name;
        // -1 means that no name matched; the numbers in the table are not negative.
        long tlsextid = -1;
        for (const auto &n : kTlsFeatureNames)
            if (extval != nullptr && VELNOR_compare_nocase(extval, n.name) == 0) tlsextid = n.num;
        if (tlsextid < 0) {
            char *endptr = nullptr;
            const long v = extval != nullptr ? std::strtol(extval, &endptr, 10) : -1;
            // The null test comes first because endptr is not set without a text. An unmoved
            // endptr means no digits, as in an empty string, and a leftover character refuses
            // "17x". The upper bound is that of the 16-bit TLS extension type; a number too big
            // for a long comes back from strtol as LONG_MAX and fails it too.
            if (extval == nullptr || endptr == extval || *endptr != '\0' || v < 0 || v > 65535) {
                // Null texts are replaced because passing null for %s is undefined.
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX, "name=%s, value=%s",
                               val->name != nullptr ? val->name : "", val->value != nullptr ? val->value : "");
                return nullptr;
            }
            tlsextid = v;
        }
        vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> ai(ASN1_INTEGER_new());
        if (!ai || !ASN1_INTEGER_assign_long(ai.get(), tlsextid) || !VELNOR_sk_append(tlsf.get(), ai.get()))
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
        // The list owns the integer only after the append; before that the handle frees it on
        // failure.
        ai.release();
    }
    return tlsf.release();
}

// The rows differ only in their first number, and all six read and print through the same
// functions.
const X509V3_EXT_METHOD vnr_v3_null_ext[6] = {
    vnr::v3_row(403, 0, ASN1_NULL_item, kNullText),  vnr::v3_row(1302, 0, ASN1_NULL_item, kNullText),
    vnr::v3_row(1305, 0, ASN1_NULL_item, kNullText), vnr::v3_row(1306, 0, ASN1_NULL_item, kNullText),
    vnr::v3_row(1309, 0, ASN1_NULL_item, kNullText), vnr::v3_row(1310, 0, ASN1_NULL_item, kNullText),
};
// Has a printer but no reader, so this row cannot build the value from configuration text.
const X509V3_EXT_METHOD vnr_v3_issued_on_behalf_of =
    vnr::v3_row(1308, 0, GENERAL_NAME_item, {.i2r = vnr::v3_i2r<i2r_ISSUED_ON_BEHALF_OF>});
const X509V3_EXT_METHOD vnr_v3_issuer_sign_tool =
    vnr::v3_row(1008, X509V3_EXT_MULTILINE, ISSUER_SIGN_TOOL_item,
                {.v2i = vnr::v3_v2i<v2i_issuer_sign_tool>, .i2r = vnr::v3_i2r<i2r_issuer_sign_tool>});
// Both directions use kTlsFeatureNames, so the names that are printed can be read back.
const X509V3_EXT_METHOD vnr_v3_tls_feature = vnr::v3_row(
    1020, 0, TLS_FEATURE_item, {.i2v = vnr::v3_i2v<i2v_TLS_FEATURE>, .v2i = vnr::v3_v2i<v2i_TLS_FEATURE>});

}  // extern "C"

// The extension values' internals: their method rows (listed in the
// built-in table of include/internal/x509v3.h), the text functions behind
// them, the adaptors
// that give a typed function the row's signature, the helpers the values
// share, and the key identifier of a public key.
#pragma once

#include "dravik/x509v3_types.h"

#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_info.h"
#include "dravik/x509v3_policy.h"

#include "internal/mem.h"
#include "internal/x509v3.h"

extern "C" {

// Method rows, one per extension (RFC 5280 4.2 and 5.2), listed in the
// built-in table of include/internal/x509v3.h.
extern const X509V3_EXT_METHOD vnr_v3_ns_cert_type;           // 71
extern const X509V3_EXT_METHOD vnr_v3_ns_ia5_list[7];         // 72..78
extern const X509V3_EXT_METHOD vnr_v3_skey_id;                // 82
extern const X509V3_EXT_METHOD vnr_v3_key_usage;              // 83
extern const X509V3_EXT_METHOD vnr_v3_pkey_usage_period;      // 84
extern const X509V3_EXT_METHOD vnr_v3_alt[3];                 // 85, 86, 771
extern const X509V3_EXT_METHOD vnr_v3_bcons;                  // 87
extern const X509V3_EXT_METHOD vnr_v3_crl_num;                // 88
extern const X509V3_EXT_METHOD vnr_v3_akey_id;                // 90
extern const X509V3_EXT_METHOD vnr_v3_crld;                   // 103
extern const X509V3_EXT_METHOD vnr_v3_ext_ku;                 // 126
extern const X509V3_EXT_METHOD vnr_v3_delta_crl;              // 140
extern const X509V3_EXT_METHOD vnr_v3_crl_reason;             // 141
extern const X509V3_EXT_METHOD vnr_v3_audit_id;               // 287
extern const X509V3_EXT_METHOD vnr_v3_addr;                   // 290
extern const X509V3_EXT_METHOD vnr_v3_asid;                   // 291
extern const X509V3_EXT_METHOD vnr_v3_ocsp_accresp;           // 368
extern const X509V3_EXT_METHOD vnr_v3_name_constraints[3];     // 666, 1298, 1313
extern const X509V3_EXT_METHOD vnr_v3_pci;                    // 663
extern const X509V3_EXT_METHOD vnr_v3_inhibit_anyp;           // 748
extern const X509V3_EXT_METHOD vnr_v3_idp;                    // 770
extern const X509V3_EXT_METHOD vnr_v3_freshest_crl;           // 857
extern const X509V3_EXT_METHOD vnr_v3_utf8_list[1];           // 1007
extern const X509V3_EXT_METHOD vnr_v3_acc_cert_policies;      // 1303
extern const X509V3_EXT_METHOD vnr_v3_acc_priv_policies;      // 1304
extern const X509V3_EXT_METHOD vnr_v3_aa_issuing_dist_point;  // 1307
// The admission, time-specification, attribute-certificate and small
// extensions (v3_admis, v3_timespec, v3_ac_tgt, v3_attrs, v3_small).
extern const X509V3_EXT_METHOD vnr_v3_targeting_information;        // 402
extern const X509V3_EXT_METHOD vnr_v3_null_ext[6];                  // 403, 1302, 1305, 1306, 1309, 1310
extern const X509V3_EXT_METHOD vnr_v3_subject_directory_attributes; // 769
extern const X509V3_EXT_METHOD vnr_v3_issuer_sign_tool;             // 1008
extern const X509V3_EXT_METHOD vnr_v3_tls_feature;                  // 1020
extern const X509V3_EXT_METHOD vnr_v3_admission;                    // 1093
extern const X509V3_EXT_METHOD vnr_v3_authority_attribute_identifier; // 1295
extern const X509V3_EXT_METHOD vnr_v3_role_spec_cert_identifier;    // 1296
extern const X509V3_EXT_METHOD vnr_v3_basic_att_constraints;        // 1297
extern const X509V3_EXT_METHOD vnr_v3_time_specification;           // 1299
extern const X509V3_EXT_METHOD vnr_v3_attribute_descriptor;         // 1300
extern const X509V3_EXT_METHOD vnr_v3_user_notice;                  // 1301
extern const X509V3_EXT_METHOD vnr_v3_issued_on_behalf_of;          // 1308
extern const X509V3_EXT_METHOD vnr_v3_allowed_attribute_assignments; // 1311
extern const X509V3_EXT_METHOD vnr_v3_attribute_mappings;           // 1312
extern const X509V3_EXT_METHOD vnr_v3_associated_information;       // 1319

// The policy and information-access rows (RFC 5280 4.2.1.4, 4.2.1.5,
// 4.2.1.11, 4.2.2.1, 4.2.2.2) and Strong Extranet IDs.
extern const X509V3_EXT_METHOD vnr_v3_cpols;                  // 89
extern const X509V3_EXT_METHOD vnr_v3_sxnet;                  // 143
extern const X509V3_EXT_METHOD vnr_v3_info[2];                // 177, 398
extern const X509V3_EXT_METHOD vnr_v3_policy_constraints;     // 401
extern const X509V3_EXT_METHOD vnr_v3_policy_mappings;        // 747

// The key identifier of a public key: SHA-1 of the subjectPublicKey bits
// (RFC 5280 4.2.1.2 method 1), fetched in the key's library context.
ASN1_OCTET_STRING *vnr_x509_pubkey_hash(X509_PUBKEY *pubkey);

// The general-names reader with a hook that may take an entry first: it
// returns -1 for an entry it leaves to the general-name reader, 1 when it
// handled it, 0 on failure (raised).
typedef int vnr_v3_gens_hook(X509V3_CTX *ctx, const CONF_VALUE *cnf, GENERAL_NAMES *gens);
GENERAL_NAMES *vnr_v2i_general_names_with(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval,
                                          vnr_v3_gens_hook *hook);
// Readers of the alternative names (subject: email:copy and email:move;
// issuer: issuer:copy) and the copies they make (RFC 5280 4.2.1.6).
GENERAL_NAMES *vnr_v2i_subject_alt(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
GENERAL_NAMES *vnr_v2i_issuer_alt(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
int vnr_v3_copy_email(X509V3_CTX *ctx, GENERAL_NAMES *gens, int move);
int vnr_v3_copy_issuer(X509V3_CTX *ctx, GENERAL_NAMES *gens);

// Frees a text the extension code made (a handle's release function).
inline void vnr_v3_free_text(char *text) { VNR_free(text); }

// EDI party names compared as RFC 5280 4.2.1.6 leaves them: 0 when equal.
int vnr_edipartyname_cmp(const EDIPARTYNAME *a, const EDIPARTYNAME *b);

// The text functions of the rows (RFC 5280 4.2 and 5.2 values).
VELNOR_SK *vnr_i2v_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD *method, const BASIC_CONSTRAINTS *bcons, VELNOR_SK *ret);
BASIC_CONSTRAINTS *vnr_v2i_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
VELNOR_SK *vnr_i2v_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD *method, const EXTENDED_KEY_USAGE *eku, VELNOR_SK *ret);
EXTENDED_KEY_USAGE *vnr_v2i_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
int vnr_i2r_PKEY_USAGE_PERIOD(const X509V3_EXT_METHOD *method, const PKEY_USAGE_PERIOD *usage, BIO *out, int indent);
VELNOR_SK *vnr_i2v_AUTHORITY_KEYID(const X509V3_EXT_METHOD *method, const AUTHORITY_KEYID *akeyid, VELNOR_SK *ret);
AUTHORITY_KEYID *vnr_v2i_AUTHORITY_KEYID(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
ASN1_OCTET_STRING *vnr_s2i_skey_id(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
char *vnr_i2s_ASN1_IA5STRING(const X509V3_EXT_METHOD *method, const ASN1_IA5STRING *ia5);
ASN1_IA5STRING *vnr_s2i_ASN1_IA5STRING(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
CRL_DIST_POINTS *vnr_v2i_crld(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
int vnr_i2r_CRL_DIST_POINTS(const X509V3_EXT_METHOD *method, const CRL_DIST_POINTS *crld, BIO *out, int indent);
ISSUING_DIST_POINT *vnr_v2i_idp(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
int vnr_i2r_ISSUING_DIST_POINT(const X509V3_EXT_METHOD *method, const ISSUING_DIST_POINT *idp, BIO *out, int indent);
VNR_AA_DIST_POINT *vnr_v2i_aaidp(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
int vnr_i2r_AA_DIST_POINT(const X509V3_EXT_METHOD *method, const VNR_AA_DIST_POINT *dp, BIO *out, int indent);
NAME_CONSTRAINTS *vnr_v2i_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);
int vnr_i2r_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *method, const NAME_CONSTRAINTS *nc, BIO *out, int indent);

// The policy extensions' text functions (RFC 5280 4.2.1.4, 4.2.1.5,
// 4.2.1.11); the qualifier-list printer is shared with the policy tree's
// node printer.
int vnr_i2r_CERTIFICATEPOLICIES(const X509V3_EXT_METHOD *method, const CERTIFICATEPOLICIES *pol, BIO *out, int indent);
void vnr_policy_qualifiers_print(BIO *out, const VELNOR_SK *quals, int indent);
CERTIFICATEPOLICIES *vnr_r2i_certpol(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *text);
POLICYINFO *vnr_certpol_policy_section(X509V3_CTX *ctx, VELNOR_SK *polstrs, int ia5org);
POLICYQUALINFO *vnr_certpol_notice_section(X509V3_CTX *ctx, VELNOR_SK *unot, int ia5org);
VELNOR_SK *vnr_i2v_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD *method, const POLICY_CONSTRAINTS *pcons, VELNOR_SK *ret);
POLICY_CONSTRAINTS *vnr_v2i_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
VELNOR_SK *vnr_i2v_POLICY_MAPPINGS(const X509V3_EXT_METHOD *method, const POLICY_MAPPINGS *maps, VELNOR_SK *ret);
POLICY_MAPPINGS *vnr_v2i_POLICY_MAPPINGS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
// Information access and Strong Extranet IDs.
VELNOR_SK *vnr_i2v_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method, const AUTHORITY_INFO_ACCESS *ainfo,
                                         VELNOR_SK *ret);
AUTHORITY_INFO_ACCESS *vnr_v2i_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                                     VELNOR_SK *values);
int vnr_i2r_SXNET(const X509V3_EXT_METHOD *method, const SXNET *sx, BIO *out, int indent);
SXNET *vnr_v2i_SXNET(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);

// The bit-name and reason-name tables (RFC 5280 4.2.1.3 and 5.3.1).
extern const BIT_STRING_BITNAME vnr_v3_ns_cert_type_names[];
extern const BIT_STRING_BITNAME vnr_v3_key_usage_names[];
extern const ENUMERATED_NAMES vnr_v3_crl_reasons[];

}  // extern "C"

namespace vnr {

// A typed text function in the method row's untyped signature.
template <class Fn>
struct v3_value;
template <class R, class T, class... Rest>
struct v3_value<R (*)(const X509V3_EXT_METHOD *, T *, Rest...)> {
    using type = T;
};
template <auto F>
VELNOR_SK *v3_i2v(const X509V3_EXT_METHOD *m, void *v, VELNOR_SK *list) {
    return F(m, static_cast<typename v3_value<decltype(F)>::type *>(v), list);
}
template <auto F>
char *v3_i2s(const X509V3_EXT_METHOD *m, void *v) {
    return F(m, static_cast<typename v3_value<decltype(F)>::type *>(v));
}
template <auto F>
int v3_i2r(const X509V3_EXT_METHOD *m, void *v, BIO *out, int indent) {
    return F(m, static_cast<typename v3_value<decltype(F)>::type *>(v), out, indent);
}
template <auto F>
void *v3_v2i(const X509V3_EXT_METHOD *m, X509V3_CTX *ctx, VELNOR_SK *values) {
    return F(m, ctx, values);
}
template <auto F>
void *v3_s2i(const X509V3_EXT_METHOD *m, X509V3_CTX *ctx, const char *str) {
    return F(m, ctx, str);
}

// The text functions and table of a method row; a row is made with
// v3_row(nid, flags, item, {.i2v = ..., .v2i = ...}).
struct v3_text {
    X509V3_EXT_I2S i2s = nullptr;
    X509V3_EXT_S2I s2i = nullptr;
    X509V3_EXT_I2V i2v = nullptr;
    X509V3_EXT_V2I v2i = nullptr;
    X509V3_EXT_I2R i2r = nullptr;
    X509V3_EXT_R2I r2i = nullptr;
    void *usr_data = nullptr;
};
constexpr X509V3_EXT_METHOD v3_row(int nid, int flags, const ASN1_ITEM_DESC *(*it)(void), v3_text t) {
    return {nid, flags, it, nullptr, nullptr, nullptr, nullptr, t.i2s, t.s2i, t.i2v, t.v2i, t.i2r, t.r2i, t.usr_data};
}

// A usr_data pointer to a constant name table.
template <class T>
constexpr void *v3_table(const T *table) {
    return const_cast<T *>(table);
}

}  // namespace vnr

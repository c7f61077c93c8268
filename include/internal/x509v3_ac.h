// The item getters, printers and configuration readers of the admission,
// time-specification, attribute-certificate and small extensions: the
// library's own code and the tests reach them here; applications reach the
// values through the extension method table.
#pragma once

#include "dravik/x509v3.h"
#include "dravik/x509v3_ac.h"
#include "dravik/x509v3_admis.h"

// The codec functions of an item (VNR_ASN1_ITEM_FUNCS) with its public
// getter t_it beside the internal t_item.
#define VNR_V3_AC_ITEM_FUNCS(t) \
    VNR_ASN1_ITEM_FUNCS(t, t)   \
    const ASN1_ITEM_DESC *t##_it(void) { return t##_item(); }

extern "C" {

// ---- Item getters -------------------------------------------------------------

const ASN1_ITEM_DESC *NAMING_AUTHORITY_item(void);
// Each getter has the shape v3_row takes for its item argument, a function with no arguments
// returning const ASN1_ITEM_DESC *, so its address goes into a method row without an adaptor.
const ASN1_ITEM_DESC *PROFESSION_INFO_item(void);
const ASN1_ITEM_DESC *ADMISSIONS_item(void);
const ASN1_ITEM_DESC *ADMISSION_SYNTAX_item(void);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_item(void);
// X.520 makes the time part a choice: one absolute span with a start and an end, or a set of
// periods, each narrowed by day, week, month and time-of-day bands.
const ASN1_ITEM_DESC *VNR_TIME_SPEC_TIME_item(void);
const ASN1_ITEM_DESC *VNR_TIME_PERIOD_item(void);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_ABSOLUTE_item(void);
const ASN1_ITEM_DESC *VNR_DAY_TIME_item(void);
const ASN1_ITEM_DESC *VNR_DAY_TIME_BAND_item(void);
const ASN1_ITEM_DESC *VNR_NAMED_DAY_item(void);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_X_DAY_OF_item(void);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_DAY_item(void);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_WEEKS_item(void);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_MONTH_item(void);
const ASN1_ITEM_DESC *VNR_TARGET_CERT_item(void);
const ASN1_ITEM_DESC *VNR_TARGET_item(void);
// Targeting nests twice: a TARGETING_INFORMATION is a list of TARGETS, and each of those is in
// turn a list of TARGET.
const ASN1_ITEM_DESC *VNR_TARGETS_item(void);
const ASN1_ITEM_DESC *VNR_TARGETING_INFORMATION_item(void);
const ASN1_ITEM_DESC *VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX_item(void);
const ASN1_ITEM_DESC *VNR_ROLE_SPEC_CERT_ID_item(void);
const ASN1_ITEM_DESC *VNR_ROLE_SPEC_CERT_ID_SYNTAX_item(void);
const ASN1_ITEM_DESC *VNR_BASIC_ATTR_CONSTRAINTS_item(void);
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_DESCRIPTOR_item(void);
const ASN1_ITEM_DESC *VNR_PRIVILEGE_POLICY_ID_item(void);
const ASN1_ITEM_DESC *VNR_INFO_SYNTAX_item(void);
const ASN1_ITEM_DESC *VNR_INFO_SYNTAX_POINTER_item(void);
const ASN1_ITEM_DESC *VNR_HASH_item(void);
// A mapping is a choice: the type form pairs a local with a remote attribute type, the value form
// pairs two type-and-value items (ATAV).
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_MAPPINGS_item(void);
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_MAPPING_item(void);
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_TYPE_MAPPING_item(void);
const ASN1_ITEM_DESC *VNR_ATTRIBUTE_VALUE_MAPPING_item(void);
const ASN1_ITEM_DESC *VNR_ATAV_item(void);
const ASN1_ITEM_DESC *VNR_ALLOWED_ATTRIBUTES_SYNTAX_item(void);
const ASN1_ITEM_DESC *VNR_ALLOWED_ATTRIBUTES_ITEM_item(void);
const ASN1_ITEM_DESC *VNR_ALLOWED_ATTRIBUTES_CHOICE_item(void);
const ASN1_ITEM_DESC *VNR_ATTRIBUTES_SYNTAX_item(void);
const ASN1_ITEM_DESC *VNR_USER_NOTICE_SYNTAX_item(void);
const ASN1_ITEM_DESC *ISSUER_SIGN_TOOL_item(void);
// RFC 7633 defines the value as a list of TLS extension numbers, for example 5 for status_request.
const ASN1_ITEM_DESC *TLS_FEATURE_item(void);

// ---- Printers: 1 (or positive) on success, 0 at the first failed write -----------

int i2r_NAMING_AUTHORITY(const X509V3_EXT_METHOD *method, const NAMING_AUTHORITY *na, BIO *out, int indent);
// The value must stay the second parameter: vnr::v3_value takes the type to cast to from that
// position, and a function of another shape fails to compile as an argument of v3_i2r.
int i2r_ADMISSION_SYNTAX(const X509V3_EXT_METHOD *method, const ADMISSION_SYNTAX *admission, BIO *out, int indent);
int i2r_VNR_TIME_SPEC(const X509V3_EXT_METHOD *method, const VNR_TIME_SPEC *time, BIO *out, int indent);
// As with the other printers, a 0 can follow text already written to out, so a failed call may
// leave partial output there.
int i2r_TARGETING_INFORMATION(const X509V3_EXT_METHOD *method, const VNR_TARGETING_INFORMATION *tinfo, BIO *out,
                              int indent);
// The cast in v3_i2r from the row's void * is not checked, so a row must pair this printer with
// the item that decodes to the same type.
int i2r_AUTHORITY_ATTRIBUTE_ID_SYNTAX(const X509V3_EXT_METHOD *method, const VNR_AUTHORITY_ATTRIBUTE_ID_SYNTAX *aids,
                                      BIO *out, int indent);
int i2r_ROLE_SPEC_CERT_ID_SYNTAX(const X509V3_EXT_METHOD *method, const VNR_ROLE_SPEC_CERT_ID_SYNTAX *rscids,
                                 BIO *out, int indent);
int i2r_ATTRIBUTE_DESCRIPTOR(const X509V3_EXT_METHOD *method, const VNR_ATTRIBUTE_DESCRIPTOR *ad, BIO *out,
                             int indent);
int i2r_ATTRIBUTE_MAPPINGS(const X509V3_EXT_METHOD *method, const VNR_ATTRIBUTE_MAPPINGS *ams, BIO *out, int indent);
int i2r_ALLOWED_ATTRIBUTES_SYNTAX(const X509V3_EXT_METHOD *method, const VNR_ALLOWED_ATTRIBUTES_SYNTAX *aas,
                                  BIO *out, int indent);
int i2r_ATTRIBUTES_SYNTAX(const X509V3_EXT_METHOD *method, const VNR_ATTRIBUTES_SYNTAX *attrs, BIO *out, int indent);
int i2r_USER_NOTICE_SYNTAX(const X509V3_EXT_METHOD *method, const VNR_USER_NOTICE_SYNTAX *uns, BIO *out, int indent);
// The value is a single GENERAL_NAME rather than a type of its own, so row 1308 needs an item that
// decodes to GENERAL_NAME.
int i2r_ISSUED_ON_BEHALF_OF(const X509V3_EXT_METHOD *method, const GENERAL_NAME *gen, BIO *out, int indent);
int i2r_issuer_sign_tool(const X509V3_EXT_METHOD *method, const ISSUER_SIGN_TOOL *ist, BIO *out, int indent);

// ---- Configuration conversions ----------------------------------------------------

VELNOR_SK *i2v_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *method, const VNR_BASIC_ATTR_CONSTRAINTS *battcons,
                                      VELNOR_SK *ret);
// v3_v2i only turns the typed result into void *, so the compiler does not notice when a row's
// reader and its item disagree on the type.
VNR_BASIC_ATTR_CONSTRAINTS *v2i_VNR_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                                           VELNOR_SK *values);
// The output side is i2r_issuer_sign_tool, which writes to a BIO instead of building a name/value
// list.
ISSUER_SIGN_TOOL *v2i_issuer_sign_tool(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
VELNOR_SK *i2v_TLS_FEATURE(const X509V3_EXT_METHOD *method, const TLS_FEATURE *tls_feature, VELNOR_SK *ext_list);
TLS_FEATURE *v2i_TLS_FEATURE(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval);

// ---- The NULL-valued flag extensions: any text gives a NULL, printed as nothing ----

int i2r_NO_REV_AVAIL(const X509V3_EXT_METHOD *method, void *value, BIO *out, int indent);
// The NULL meant here is the ASN.1 type, encoded as the two bytes 05 00, not a null pointer; the
// extension's presence carries the whole meaning.
void *r2i_NO_REV_AVAIL(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
char *i2s_NO_REV_AVAIL(const X509V3_EXT_METHOD *method, void *value);
// It has the same parameters and result as the r2i function, so exchanging the two in a row would
// compile without a complaint.
void *s2i_NO_REV_AVAIL(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
// With void * values these functions already have the row's untyped form and need none of the
// v3_i2r or v3_i2s adaptors. This group belongs to vnr_v3_null_ext[1], NID 1302.
int i2r_SOA_ID(const X509V3_EXT_METHOD *method, void *value, BIO *out, int indent);
void *r2i_SOA_ID(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
char *i2s_SOA_ID(const X509V3_EXT_METHOD *method, void *value);
void *s2i_SOA_ID(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
// Row vnr_v3_null_ext[2], NID 1305. The array follows the order of these groups, while the NIDs
// have gaps, so an index cannot be computed from a NID.
int i2r_INDIRECT_ISSUER(const X509V3_EXT_METHOD *method, void *value, BIO *out, int indent);
void *r2i_INDIRECT_ISSUER(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
char *i2s_INDIRECT_ISSUER(const X509V3_EXT_METHOD *method, void *value);
void *s2i_INDIRECT_ISSUER(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
// Row vnr_v3_null_ext[3], NID 1306.
int i2r_NO_ASSERTION(const X509V3_EXT_METHOD *method, void *value, BIO *out, int indent);
void *r2i_NO_ASSERTION(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
char *i2s_NO_ASSERTION(const X509V3_EXT_METHOD *method, void *value);
void *s2i_NO_ASSERTION(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
// Row vnr_v3_null_ext[4], NID 1309; 1307 and 1308 between it and the previous group carry real
// values and have their own records.
int i2r_SINGLE_USE(const X509V3_EXT_METHOD *method, void *value, BIO *out, int indent);
void *r2i_SINGLE_USE(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
char *i2s_SINGLE_USE(const X509V3_EXT_METHOD *method, void *value);
void *s2i_SINGLE_USE(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
// Row vnr_v3_null_ext[5], NID 1310, the last element: another flag extension needs the array bound
// of 6 raised as well as a row in NID order in VNR_V3_METHOD_ROWS.
int i2r_GROUP_AC(const X509V3_EXT_METHOD *method, void *value, BIO *out, int indent);
void *r2i_GROUP_AC(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
char *i2s_GROUP_AC(const X509V3_EXT_METHOD *method, void *value);
void *s2i_GROUP_AC(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);

}  // extern "C"

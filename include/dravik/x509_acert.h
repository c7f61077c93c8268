/* Attribute certificates (RFC 5755): the attribute certificate and its
 * to-be-signed part, the holder, the issuer in its two forms, the
 * issuer-and-serial and object-digest records, and the IETF attribute
 * syntax (RFC 5755 section 4.4) used by several attribute values, as ASN.1
 * items; the accessors and setters, the attribute and extension lists,
 * signing and verification, DER over transports, PEM under "ATTRIBUTE
 * CERTIFICATE" and attributes filled from a configuration section
 * (crypto/x509/x_acert.cpp, x509_acert.cpp).  The records are opaque here;
 * the library's own code reads them through internal/x509_acert.h.
 * Printing is in dravik/x509_print.h. */
#ifndef DRAVIK_X509_ACERT_H
#define DRAVIK_X509_ACERT_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/evp.h"
#include "dravik/pem.h"
#include "dravik/stack.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_acert_st X509_ACERT;
typedef struct X509_acert_info_st X509_ACERT_INFO;
typedef struct X509_holder_st X509_HOLDER;
typedef struct X509_acert_issuer_st X509_ACERT_ISSUER;
typedef struct X509_acert_issuer_v2form_st X509_ACERT_ISSUER_V2FORM;
typedef struct VNR_issuer_serial_st VNR_ISSUER_SERIAL;
typedef struct VNR_object_digest_info_st VNR_OBJECT_DIGEST_INFO;
typedef struct VNR_ietf_attr_syntax_st VNR_IETF_ATTR_SYNTAX;
typedef struct VNR_ietf_attr_syntax_value_st VNR_IETF_ATTR_SYNTAX_VALUE;
typedef struct conf_st CONF;
typedef VELNOR_SK GENERAL_NAMES;

#ifndef PEM_STRING_ACERT
#define PEM_STRING_ACERT "ATTRIBUTE CERTIFICATE"
#endif

/* The version of an RFC 5755 attribute certificate (v2). */
#define X509_ACERT_VERSION_2 1

/* The forms of the issuer (the selector of X509_ACERT_ISSUER). */
#define X509_ACERT_ISSUER_V1 0
#define X509_ACERT_ISSUER_V2 1

/* The value types of the IETF attribute syntax (RFC 5755 section 4.4). */
#define VNR_IETFAS_OCTETS 0
#define VNR_IETFAS_OID 1
#define VNR_IETFAS_STRING 2

/* Items. */
const ASN1_ITEM_DESC *VNR_OBJECT_DIGEST_INFO_item(void);
const ASN1_ITEM_DESC *VNR_ISSUER_SERIAL_item(void);
const ASN1_ITEM_DESC *X509_ACERT_ISSUER_V2FORM_item(void);
const ASN1_ITEM_DESC *X509_ACERT_ISSUER_item(void);
const ASN1_ITEM_DESC *X509_HOLDER_item(void);
const ASN1_ITEM_DESC *X509_ACERT_INFO_item(void);
const ASN1_ITEM_DESC *X509_ACERT_item(void);
const ASN1_ITEM_DESC *VNR_IETF_ATTR_SYNTAX_VALUE_item(void);
const ASN1_ITEM_DESC *VNR_IETF_ATTR_SYNTAX_item(void);

/* Codecs and objects. */
X509_ACERT *X509_ACERT_new(void);
void X509_ACERT_free(X509_ACERT *a);
X509_ACERT *X509_ACERT_dup(const X509_ACERT *a);
X509_ACERT *d2i_X509_ACERT(X509_ACERT **a, const unsigned char **in, long len);
int i2d_X509_ACERT(const X509_ACERT *a, unsigned char **out);
X509_ACERT_INFO *X509_ACERT_INFO_new(void);
void X509_ACERT_INFO_free(X509_ACERT_INFO *a);
X509_ACERT_ISSUER_V2FORM *X509_ACERT_ISSUER_V2FORM_new(void);
void X509_ACERT_ISSUER_V2FORM_free(X509_ACERT_ISSUER_V2FORM *a);
VNR_ISSUER_SERIAL *VNR_ISSUER_SERIAL_new(void);
void VNR_ISSUER_SERIAL_free(VNR_ISSUER_SERIAL *a);
VNR_OBJECT_DIGEST_INFO *VNR_OBJECT_DIGEST_INFO_new(void);
void VNR_OBJECT_DIGEST_INFO_free(VNR_OBJECT_DIGEST_INFO *a);
VNR_IETF_ATTR_SYNTAX *VNR_IETF_ATTR_SYNTAX_new(void);
void VNR_IETF_ATTR_SYNTAX_free(VNR_IETF_ATTR_SYNTAX *a);
int i2d_VNR_IETF_ATTR_SYNTAX(const VNR_IETF_ATTR_SYNTAX *a, unsigned char **out);
VNR_IETF_ATTR_SYNTAX_VALUE *VNR_IETF_ATTR_SYNTAX_VALUE_new(void);
void VNR_IETF_ATTR_SYNTAX_VALUE_free(VNR_IETF_ATTR_SYNTAX_VALUE *a);

/* PEM under "ATTRIBUTE CERTIFICATE". */
X509_ACERT *PEM_read_bio_X509_ACERT(BIO *bp, X509_ACERT **x, pem_password_cb cb, void *u);
int PEM_write_bio_X509_ACERT(BIO *bp, const X509_ACERT *x);

/* DER over transports. */
X509_ACERT *d2i_X509_ACERT_bio(BIO *bp, X509_ACERT **acert);
int i2d_X509_ACERT_bio(BIO *bp, const X509_ACERT *acert);

/* Signing (the signature length, 0 on failure) and verification (1 for a
 * good signature, 0 or negative otherwise). */
int X509_ACERT_sign(X509_ACERT *x, EVP_PKEY *pkey, const EVP_MD *md);
int X509_ACERT_sign_ctx(X509_ACERT *x, EVP_MD_CTX *ctx);
int X509_ACERT_verify(X509_ACERT *a, EVP_PKEY *r);

/* Accessors (all borrow). */
long X509_ACERT_get_version(const X509_ACERT *x);
void X509_ACERT_get0_signature(const X509_ACERT *x, const ASN1_BIT_STRING **psig, const X509_ALGOR **palg);
int X509_ACERT_get_signature_nid(const X509_ACERT *x);
const GENERAL_NAMES *X509_ACERT_get0_holder_entityName(const X509_ACERT *x);
const VNR_ISSUER_SERIAL *X509_ACERT_get0_holder_baseCertId(const X509_ACERT *x);
const VNR_OBJECT_DIGEST_INFO *X509_ACERT_get0_holder_digest(const X509_ACERT *x);
const X509_NAME *X509_ACERT_get0_issuerName(const X509_ACERT *x);
const ASN1_BIT_STRING *X509_ACERT_get0_issuerUID(const X509_ACERT *x);
const X509_ALGOR *X509_ACERT_get0_info_sigalg(const X509_ACERT *x);
const ASN1_INTEGER *X509_ACERT_get0_serialNumber(const X509_ACERT *x);
const ASN1_GENERALIZEDTIME *X509_ACERT_get0_notBefore(const X509_ACERT *x);
const ASN1_GENERALIZEDTIME *X509_ACERT_get0_notAfter(const X509_ACERT *x);
const VELNOR_SK *X509_ACERT_get0_extensions(const X509_ACERT *x); /* of X509_EXTENSION */
void *X509_ACERT_get_ext_d2i(const X509_ACERT *x, int nid, int *crit, int *idx);
int X509_ACERT_add1_ext_i2d(X509_ACERT *x, int nid, void *value, int crit, unsigned long flags);

/* Attributes (the attribute-list functions over the attributes field). */
int X509_ACERT_get_attr_count(const X509_ACERT *x);
int X509_ACERT_get_attr_by_NID(const X509_ACERT *x, int nid, int lastpos);
int X509_ACERT_get_attr_by_OBJ(const X509_ACERT *x, const ASN1_OBJECT *obj, int lastpos);
X509_ATTRIBUTE *X509_ACERT_get_attr(const X509_ACERT *x, int loc);
X509_ATTRIBUTE *X509_ACERT_delete_attr(X509_ACERT *x, int loc);
int X509_ACERT_add1_attr(X509_ACERT *x, X509_ATTRIBUTE *attr);
int X509_ACERT_add1_attr_by_OBJ(X509_ACERT *x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                int len);
int X509_ACERT_add1_attr_by_NID(X509_ACERT *x, int nid, int type, const unsigned char *bytes, int len);
int X509_ACERT_add1_attr_by_txt(X509_ACERT *x, const char *attrname, int type, const unsigned char *bytes,
                                int len);
int X509_ACERT_add_attr_nconf(CONF *conf, const char *section, X509_ACERT *acert);

/* Setters. */
int X509_ACERT_set_version(X509_ACERT *x, long version);
void X509_ACERT_set0_holder_entityName(X509_ACERT *x, GENERAL_NAMES *name);
void X509_ACERT_set0_holder_baseCertId(X509_ACERT *x, VNR_ISSUER_SERIAL *isss);
void X509_ACERT_set0_holder_digest(X509_ACERT *x, VNR_OBJECT_DIGEST_INFO *dinfo);
int X509_ACERT_set1_issuerName(X509_ACERT *x, const X509_NAME *name);
int X509_ACERT_set1_serialNumber(X509_ACERT *x, const ASN1_INTEGER *serial);
int X509_ACERT_set1_notBefore(X509_ACERT *x, const ASN1_GENERALIZEDTIME *time);
int X509_ACERT_set1_notAfter(X509_ACERT *x, const ASN1_GENERALIZEDTIME *time);

/* Issuer and serial (RFC 5755 section 4.2.2). */
const X509_NAME *VNR_ISSUER_SERIAL_get0_issuer(const VNR_ISSUER_SERIAL *isss);
const ASN1_INTEGER *VNR_ISSUER_SERIAL_get0_serial(const VNR_ISSUER_SERIAL *isss);
const ASN1_BIT_STRING *VNR_ISSUER_SERIAL_get0_issuerUID(const VNR_ISSUER_SERIAL *isss);
int VNR_ISSUER_SERIAL_set1_issuer(VNR_ISSUER_SERIAL *isss, const X509_NAME *issuer);
int VNR_ISSUER_SERIAL_set1_serial(VNR_ISSUER_SERIAL *isss, const ASN1_INTEGER *serial);
int VNR_ISSUER_SERIAL_set1_issuerUID(VNR_ISSUER_SERIAL *isss, const ASN1_BIT_STRING *uid);

/* Object digest info (RFC 5755 section 4.2.2). */
void VNR_OBJECT_DIGEST_INFO_get0_digest(const VNR_OBJECT_DIGEST_INFO *o, int *digestedObjectType,
                                        const X509_ALGOR **digestAlgorithm, const ASN1_BIT_STRING **digest);
int VNR_OBJECT_DIGEST_INFO_set1_digest(VNR_OBJECT_DIGEST_INFO *o, int digestedObjectType,
                                       const X509_ALGOR *digestAlgorithm, const ASN1_BIT_STRING *digest);

/* The IETF attribute syntax: all values of one syntax share a type. */
VNR_IETF_ATTR_SYNTAX *d2i_VNR_IETF_ATTR_SYNTAX(VNR_IETF_ATTR_SYNTAX **a, const unsigned char **in, long len);
const GENERAL_NAMES *VNR_IETF_ATTR_SYNTAX_get0_policyAuthority(const VNR_IETF_ATTR_SYNTAX *a);
void VNR_IETF_ATTR_SYNTAX_set0_policyAuthority(VNR_IETF_ATTR_SYNTAX *a, GENERAL_NAMES *names);
int VNR_IETF_ATTR_SYNTAX_get_value_num(const VNR_IETF_ATTR_SYNTAX *a);
void *VNR_IETF_ATTR_SYNTAX_get0_value(VNR_IETF_ATTR_SYNTAX *a, int ind, int *type);
int VNR_IETF_ATTR_SYNTAX_add1_value(VNR_IETF_ATTR_SYNTAX *a, int type, void *data);
int VNR_IETF_ATTR_SYNTAX_print(BIO *bp, VNR_IETF_ATTR_SYNTAX *a, int indent);

#ifdef __cplusplus
}
#endif

#endif

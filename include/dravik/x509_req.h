/* Certificate requests (PKCS#10, RFC 2986): the request and its
 * CertificationRequestInfo with their DER items, the fields and
 * attributes, the extensions a request asks for (kept in an attribute of
 * one of the opener's extension-request types, RFC 2985 section 5.4.2),
 * signing and verification, the conversions between certificates and
 * requests, and requests over transports in DER and PEM ("CERTIFICATE
 * REQUEST"; "NEW CERTIFICATE REQUEST" is read too). */
#ifndef DRAVIK_X509_REQ_H
#define DRAVIK_X509_REQ_H

#include "dravik/pem.h"
#include "dravik/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_req_st X509_REQ;
typedef struct X509_req_info_st X509_REQ_INFO;

/* ---- Items and codecs --------------------------------------------------- */

const ASN1_ITEM_DESC *X509_REQ_INFO_item(void);
const ASN1_ITEM_DESC *X509_REQ_INFO_it(void);
X509_REQ_INFO *X509_REQ_INFO_new(void);
void X509_REQ_INFO_free(X509_REQ_INFO *a);
X509_REQ_INFO *d2i_X509_REQ_INFO(X509_REQ_INFO **a, const unsigned char **in, long len);
int i2d_X509_REQ_INFO(const X509_REQ_INFO *a, unsigned char **out);

const ASN1_ITEM_DESC *X509_REQ_item(void);
const ASN1_ITEM_DESC *X509_REQ_it(void);
X509_REQ *X509_REQ_new(void);
void X509_REQ_free(X509_REQ *a);
X509_REQ *d2i_X509_REQ(X509_REQ **a, const unsigned char **in, long len);
int i2d_X509_REQ(const X509_REQ *a, unsigned char **out);
/* A copy with its own decoded key and the source's context and query. */
X509_REQ *X509_REQ_dup(const X509_REQ *a);

/* ---- Life cycle and context --------------------------------------------- */

X509_REQ *X509_REQ_new_ex(VNR_LIB_CTX *libctx, const char *propq);
void X509_REQ_set0_distinguishing_id(X509_REQ *x, ASN1_OCTET_STRING *d_id);
ASN1_OCTET_STRING *X509_REQ_get0_distinguishing_id(X509_REQ *x);

/* ---- Fields (setters mark the signed part modified) --------------------- */

/* Only version 0 (the one RFC 2986 defines) is accepted. */
int X509_REQ_set_version(X509_REQ *x, long version);
int X509_REQ_set_subject_name(X509_REQ *req, const X509_NAME *name);
int X509_REQ_set_pubkey(X509_REQ *x, EVP_PKEY *pkey);
long X509_REQ_get_version(const X509_REQ *req);
X509_NAME *X509_REQ_get_subject_name(const X509_REQ *req);
X509_PUBKEY *X509_REQ_get_X509_PUBKEY(X509_REQ *req);
EVP_PKEY *X509_REQ_get0_pubkey(const X509_REQ *req);
EVP_PKEY *X509_REQ_get_pubkey(X509_REQ *req);
int X509_REQ_check_private_key(const X509_REQ *req, EVP_PKEY *pkey);
void X509_REQ_get0_signature(const X509_REQ *req, const ASN1_BIT_STRING **psig, const X509_ALGOR **palg);
void X509_REQ_set0_signature(X509_REQ *req, ASN1_BIT_STRING *psig);
int X509_REQ_set1_signature_algo(X509_REQ *req, X509_ALGOR *palg);
int X509_REQ_get_signature_nid(const X509_REQ *req);
/* Encodes the signed part afresh (not from the cached bytes). */
int i2d_re_X509_REQ_tbs(X509_REQ *req, unsigned char **pp);

/* ---- Attributes (one attribute of a type at most) ----------------------- */

int X509_REQ_get_attr_count(const X509_REQ *req);
int X509_REQ_get_attr_by_NID(const X509_REQ *req, int nid, int lastpos);
int X509_REQ_get_attr_by_OBJ(const X509_REQ *req, const ASN1_OBJECT *obj, int lastpos);
X509_ATTRIBUTE *X509_REQ_get_attr(const X509_REQ *req, int loc);
X509_ATTRIBUTE *X509_REQ_delete_attr(X509_REQ *req, int loc);
int X509_REQ_add1_attr(X509_REQ *req, X509_ATTRIBUTE *attr);
int X509_REQ_add1_attr_by_OBJ(X509_REQ *req, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                              int len);
int X509_REQ_add1_attr_by_NID(X509_REQ *req, int nid, int type, const unsigned char *bytes, int len);
int X509_REQ_add1_attr_by_txt(X509_REQ *req, const char *attrname, int type, const unsigned char *bytes,
                              int len);

/* ---- Requested extensions ----------------------------------------------- */

/* The opener's extension-request attribute types: a 0-terminated array of
 * NIDs, at first {NID_ext_req, NID_ms_ext_req, 0}.  The array set is the
 * caller's and must outlive its use; NULL leaves the list empty. */
int X509_REQ_extension_nid(int nid);
const int *X509_REQ_get_extension_nids(void);
void X509_REQ_set_extension_nids(const int *nids);
/* The extensions of the first attribute type of the list that holds any
 * (a new list, empty when none); NULL when an attribute does not decode. */
X509_EXTENSIONS *X509_REQ_get_extensions(X509_REQ *req);
/* Merges exts into the attribute of the type: an extension replaces those
 * of its type, others are appended. */
int X509_REQ_add_extensions_nid(X509_REQ *req, const X509_EXTENSIONS *exts, int nid);
int X509_REQ_add_extensions(X509_REQ *req, const X509_EXTENSIONS *exts);

/* ---- Conversions --------------------------------------------------------- */

/* A request for the certificate's subject and key, signed with pkey and md
 * when pkey is given. */
X509_REQ *X509_to_X509_REQ(X509 *x, EVP_PKEY *pkey, const EVP_MD *md);
/* A self-issued certificate for the request's subject and key, valid from
 * now for days days, with a random positive serial, signed with pkey under
 * its default digest (none for the keys that take none). */
X509 *X509_REQ_to_X509(X509_REQ *r, int days, EVP_PKEY *pkey);

/* ---- Signing, verification, digests -------------------------------------- */

/* 1 for a good signature, 0 or negative otherwise; -1 for a version other
 * than 0. */
int X509_REQ_verify_ex(X509_REQ *a, EVP_PKEY *r, VNR_LIB_CTX *libctx, const char *propq);
int X509_REQ_verify(X509_REQ *a, EVP_PKEY *r);
/* The signature length, 0 on failure. */
int X509_REQ_sign(X509_REQ *x, EVP_PKEY *pkey, const EVP_MD *md);
int X509_REQ_sign_ctx(X509_REQ *x, EVP_MD_CTX *ctx);
int X509_REQ_digest(const X509_REQ *data, const EVP_MD *type, unsigned char *md, unsigned int *len);

/* ---- Over transports ------------------------------------------------------ */

X509_REQ *d2i_X509_REQ_bio(BIO *bp, X509_REQ **req);
int i2d_X509_REQ_bio(BIO *bp, const X509_REQ *req);
X509_REQ *PEM_read_bio_X509_REQ(BIO *bp, X509_REQ **x, pem_password_cb cb, void *u);
int PEM_write_bio_X509_REQ(BIO *bp, const X509_REQ *x);
int PEM_write_bio_X509_REQ_NEW(BIO *bp, const X509_REQ *x);

#ifdef __cplusplus
}
#endif

#endif

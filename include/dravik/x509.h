// Certificates (RFC 5280 section 4.1): the certificate record with its
// to-be-signed part and the auxiliary trust data of the trusted form, their
// codecs, setters and getters, the signature summary, signing,
// verification, digests and the DER readers and writers over transports;
// the public-key information (SubjectPublicKeyInfo, RFC 5280 section
// 4.1.2.7) with its decoded key and the DER public-key readers and writers
// of every key family (crypto/x509/x_pubkey.cpp); names, extensions and
// attributes come with dravik/x509_name.h and dravik/x509_ext.h.
#ifndef DRAVIK_X509_H
#define DRAVIK_X509_H

#include "dravik/asn1t.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509err.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The certificate subsystem's records, opaque here (include/internal/). */
typedef struct x509_st X509;
typedef struct x509_cinf_st X509_CINF;
typedef struct x509_cert_aux_st X509_CERT_AUX;
typedef struct X509_name_st X509_NAME;
typedef struct X509_extension_st X509_EXTENSION;
typedef struct AUTHORITY_KEYID_st AUTHORITY_KEYID;
typedef struct NAME_CONSTRAINTS_st NAME_CONSTRAINTS;
typedef struct X509_POLICY_CACHE_st X509_POLICY_CACHE;
typedef struct ASIdentifiers_st ASIdentifiers;
typedef VELNOR_SK GENERAL_NAMES;

/* Flags of the signature summary. */
#define X509_SIG_INFO_VALID 0x1
#define X509_SIG_INFO_TLS 0x2

/* Items and codecs: the certificate, its to-be-signed part and the
 * auxiliary trust data. */
const ASN1_ITEM_DESC *X509_item(void);
const ASN1_ITEM_DESC *X509_it(void);
X509 *X509_new(void);
void X509_free(X509 *a);
X509 *d2i_X509(X509 **a, const unsigned char **in, long len);
int i2d_X509(const X509 *a, unsigned char **out);
X509 *X509_dup(const X509 *a);
const ASN1_ITEM_DESC *X509_CINF_item(void);
const ASN1_ITEM_DESC *X509_CINF_it(void);
X509_CINF *X509_CINF_new(void);
void X509_CINF_free(X509_CINF *a);
X509_CINF *d2i_X509_CINF(X509_CINF **a, const unsigned char **in, long len);
int i2d_X509_CINF(const X509_CINF *a, unsigned char **out);
const ASN1_ITEM_DESC *X509_CERT_AUX_item(void);
const ASN1_ITEM_DESC *X509_CERT_AUX_it(void);
X509_CERT_AUX *X509_CERT_AUX_new(void);
void X509_CERT_AUX_free(X509_CERT_AUX *a);
X509_CERT_AUX *d2i_X509_CERT_AUX(X509_CERT_AUX **a, const unsigned char **in, long len);
int i2d_X509_CERT_AUX(const X509_CERT_AUX *a, unsigned char **out);

/* Life cycle and context. */
X509 *X509_new_ex(VNR_LIB_CTX *libctx, const char *propq);
int X509_up_ref(X509 *x);
int X509_set_ex_data(X509 *x, int idx, void *arg);
void *X509_get_ex_data(const X509 *x, int idx);
void X509_set0_distinguishing_id(X509 *x, ASN1_OCTET_STRING *d_id);
ASN1_OCTET_STRING *X509_get0_distinguishing_id(X509 *x);

/* The trusted form: the certificate followed by its auxiliary data. */
X509 *d2i_X509_AUX(X509 **a, const unsigned char **pp, long length);
int i2d_X509_AUX(const X509 *a, unsigned char **pp);
int i2d_re_X509_tbs(X509 *x, unsigned char **pp);

/* Setters: 1, or 0 on failure and for a null certificate. */
int X509_set_version(X509 *x, long version);
int X509_set_serialNumber(X509 *x, ASN1_INTEGER *serial);
int X509_set_issuer_name(X509 *x, const X509_NAME *name);
int X509_set_subject_name(X509 *x, const X509_NAME *name);
int X509_set1_notBefore(X509 *x, const ASN1_TIME *tm);
int X509_set1_notAfter(X509 *x, const ASN1_TIME *tm);
int X509_set_pubkey(X509 *x, EVP_PKEY *pkey);

/* Getters (borrowed). */
long X509_get_version(const X509 *x);
const ASN1_TIME *X509_get0_notBefore(const X509 *x);
ASN1_TIME *X509_getm_notBefore(const X509 *x);
const ASN1_TIME *X509_get0_notAfter(const X509 *x);
ASN1_TIME *X509_getm_notAfter(const X509 *x);
X509_PUBKEY *X509_get_X509_PUBKEY(const X509 *x);
ASN1_BIT_STRING *X509_get0_pubkey_bitstr(const X509 *x);
const VELNOR_SK *X509_get0_extensions(const X509 *x);
void X509_get0_uids(const X509 *x, const ASN1_BIT_STRING **piuid, const ASN1_BIT_STRING **psuid);
const X509_ALGOR *X509_get0_tbs_sigalg(const X509 *x);
void X509_get0_signature(const ASN1_BIT_STRING **psig, const X509_ALGOR **palg, const X509 *x);
int X509_get_signature_nid(const X509 *x);
int X509_get_signature_type(const X509 *x);
int X509_SIG_INFO_get(const X509_SIG_INFO *siginf, int *mdnid, int *pknid, int *secbits, uint32_t *flags);
void X509_SIG_INFO_set(X509_SIG_INFO *siginf, int mdnid, int pknid, int secbits, uint32_t flags);
int X509_get_signature_info(X509 *x, int *mdnid, int *pknid, int *secbits, uint32_t *flags);

/* Auxiliary trust data. */
int X509_trusted(const X509 *x);
int X509_alias_set1(X509 *x, const unsigned char *name, int len);
int X509_keyid_set1(X509 *x, const unsigned char *id, int len);
unsigned char *X509_alias_get0(X509 *x, int *len);
unsigned char *X509_keyid_get0(X509 *x, int *len);
int X509_add1_trust_object(X509 *x, const ASN1_OBJECT *obj);
int X509_add1_reject_object(X509 *x, const ASN1_OBJECT *obj);
void X509_trust_clear(X509 *x);
void X509_reject_clear(X509 *x);
VELNOR_SK *X509_get0_trust_objects(X509 *x);
VELNOR_SK *X509_get0_reject_objects(X509 *x);


/* Signing (the signature length, 0 on failure) and verification (1 for a
 * good signature, 0 or negative otherwise). */
int X509_verify(X509 *x, EVP_PKEY *pkey);
int X509_sign(X509 *x, EVP_PKEY *pkey, const EVP_MD *md);
int X509_sign_ctx(X509 *x, EVP_MD_CTX *ctx);

/* Digests: of the DER certificate, of the key's bits, and with the hash
 * of the certificate's own signature algorithm. */
int X509_digest(const X509 *x, const EVP_MD *md, unsigned char *out, unsigned int *len);
int X509_pubkey_digest(const X509 *x, const EVP_MD *md, unsigned char *out, unsigned int *len);
ASN1_OCTET_STRING *X509_digest_sig(const X509 *cert, EVP_MD **md_used, int *md_is_fallback);

/* Certificates and revocation lists over transports and HTTP. */
X509 *d2i_X509_bio(BIO *bp, X509 **x);
int i2d_X509_bio(BIO *bp, const X509 *x);
X509 *X509_load_http(const char *url, BIO *bio, BIO *rbio, int timeout);
X509_CRL *d2i_X509_CRL_bio(BIO *bp, X509_CRL **crl);
int i2d_X509_CRL_bio(BIO *bp, const X509_CRL *crl);
X509_CRL *X509_CRL_load_http(const char *url, BIO *bio, BIO *rbio, int timeout);

/* Revocation lists: signing and digests (verification is the list
 * method's, dravik/x509_crl.h). */
int X509_CRL_sign(X509_CRL *x, EVP_PKEY *pkey, const EVP_MD *md);
int X509_CRL_sign_ctx(X509_CRL *x, EVP_MD_CTX *ctx);
int X509_CRL_digest(const X509_CRL *data, const EVP_MD *type, unsigned char *md, unsigned int *len);

/* The digest of a name. */
int X509_NAME_digest(const X509_NAME *data, const EVP_MD *type, unsigned char *md, unsigned int *len);

/* The certificate's extension list (each forwards to the X509v3_* list
 * operation of the same name; none marks the signed part modified). */
int X509_get_ext_count(const X509 *x);
int X509_get_ext_by_NID(const X509 *x, int nid, int lastpos);
int X509_get_ext_by_OBJ(const X509 *x, const ASN1_OBJECT *obj, int lastpos);
int X509_get_ext_by_critical(const X509 *x, int crit, int lastpos);
X509_EXTENSION *X509_get_ext(const X509 *x, int loc);
X509_EXTENSION *X509_delete_ext(X509 *x, int loc);
int X509_add_ext(X509 *x, X509_EXTENSION *ex, int loc);
void *X509_get_ext_d2i(const X509 *x, int nid, int *crit, int *idx);
int X509_add1_ext_i2d(X509 *x, int nid, void *value, int crit, unsigned long flags);



/* The public-key information: an algorithm identifier and the encoded key
 * as a BIT STRING, with the key object decoded from them (when it could
 * be).  X509_PUBKEY_item is the item certificates and requests use. */
const ASN1_ITEM_DESC *X509_PUBKEY_item(void);
const ASN1_ITEM_DESC *X509_PUBKEY_it(void);
X509_PUBKEY *X509_PUBKEY_new(void);
X509_PUBKEY *X509_PUBKEY_new_ex(VNR_LIB_CTX *libctx, const char *propq);
void X509_PUBKEY_free(X509_PUBKEY *a);
X509_PUBKEY *d2i_X509_PUBKEY(X509_PUBKEY **a, const unsigned char **in, long len);
int i2d_X509_PUBKEY(const X509_PUBKEY *a, unsigned char **out);
X509_PUBKEY *X509_PUBKEY_dup(const X509_PUBKEY *a);
int X509_PUBKEY_eq(const X509_PUBKEY *a, const X509_PUBKEY *b);

int X509_PUBKEY_set(X509_PUBKEY **x, EVP_PKEY *pkey);
EVP_PKEY *X509_PUBKEY_get0(const X509_PUBKEY *key);
EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *key);
int X509_PUBKEY_set0_param(X509_PUBKEY *pub, ASN1_OBJECT *aobj, int ptype, void *pval, unsigned char *penc,
                           int penclen);
void X509_PUBKEY_set0_public_key(X509_PUBKEY *pub, unsigned char *penc, int penclen);
int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen, X509_ALGOR **pa,
                           const X509_PUBKEY *pub);
int X509_PUBKEY_get0_libctx(VNR_LIB_CTX **plibctx, const char **ppropq, const X509_PUBKEY *key);

/* Public keys as DER SubjectPublicKeyInfo. */
EVP_PKEY *d2i_PUBKEY(EVP_PKEY **a, const unsigned char **pp, long length);
EVP_PKEY *d2i_PUBKEY_ex(EVP_PKEY **a, const unsigned char **pp, long length, VNR_LIB_CTX *libctx,
                        const char *propq);
int i2d_PUBKEY(const EVP_PKEY *a, unsigned char **pp);
RSA *d2i_RSA_PUBKEY(RSA **a, const unsigned char **pp, long length);
int i2d_RSA_PUBKEY(const RSA *a, unsigned char **pp);
DSA *d2i_DSA_PUBKEY(DSA **a, const unsigned char **pp, long length);
int i2d_DSA_PUBKEY(const DSA *a, unsigned char **pp);
EC_KEY *d2i_EC_PUBKEY(EC_KEY **a, const unsigned char **pp, long length);
int i2d_EC_PUBKEY(const EC_KEY *a, unsigned char **pp);

/* DER over transports: a reader reads one DER object and decodes it into
 * the slot (or a new value), a writer writes the whole encoding, 1 or 0. */
X509_SIG *d2i_PKCS8_bio(BIO *bp, X509_SIG **p8);
int i2d_PKCS8_bio(BIO *bp, const X509_SIG *p8);
PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, PKCS8_PRIV_KEY_INFO **p8inf);
int i2d_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, const PKCS8_PRIV_KEY_INFO *p8inf);
X509_PUBKEY *d2i_X509_PUBKEY_bio(BIO *bp, X509_PUBKEY **xpk);
int i2d_X509_PUBKEY_bio(BIO *bp, const X509_PUBKEY *xpk);
RSA *d2i_RSAPrivateKey_bio(BIO *bp, RSA **rsa);
int i2d_RSAPrivateKey_bio(BIO *bp, const RSA *rsa);
RSA *d2i_RSAPublicKey_bio(BIO *bp, RSA **rsa);
int i2d_RSAPublicKey_bio(BIO *bp, const RSA *rsa);
RSA *d2i_RSA_PUBKEY_bio(BIO *bp, RSA **rsa);
int i2d_RSA_PUBKEY_bio(BIO *bp, const RSA *rsa);
DSA *d2i_DSAPrivateKey_bio(BIO *bp, DSA **dsa);
int i2d_DSAPrivateKey_bio(BIO *bp, const DSA *dsa);
DSA *d2i_DSA_PUBKEY_bio(BIO *bp, DSA **dsa);
int i2d_DSA_PUBKEY_bio(BIO *bp, const DSA *dsa);
EC_KEY *d2i_EC_PUBKEY_bio(BIO *bp, EC_KEY **eck);
int i2d_EC_PUBKEY_bio(BIO *bp, const EC_KEY *eck);
EC_KEY *d2i_ECPrivateKey_bio(BIO *bp, EC_KEY **eck);
int i2d_ECPrivateKey_bio(BIO *bp, const EC_KEY *eck);
int i2d_PKCS8PrivateKeyInfo_bio(BIO *bp, const EVP_PKEY *key);
EVP_PKEY *d2i_PrivateKey_bio(BIO *bp, EVP_PKEY **a);
int i2d_PrivateKey_bio(BIO *bp, const EVP_PKEY *pkey);
EVP_PKEY *d2i_PrivateKey_ex_bio(BIO *bp, EVP_PKEY **a, VNR_LIB_CTX *libctx, const char *propq);
EVP_PKEY *d2i_PUBKEY_bio(BIO *bp, EVP_PKEY **a);
int i2d_PUBKEY_bio(BIO *bp, const EVP_PKEY *pkey);
EVP_PKEY *d2i_PUBKEY_ex_bio(BIO *bp, EVP_PKEY **a, VNR_LIB_CTX *libctx, const char *propq);

#ifdef __cplusplus
}
#endif

/* The extension cache, issuer checks and comparisons of certificates. */
#include "dravik/x509_cmp.h"
#include "dravik/x509v3_cache.h"

/* Certificates and revocation lists in PEM. */
#include "dravik/x509_pem.h"

/* Path validation. */
#include "dravik/x509_vfy.h"

/* Text print-outs. */
#include "dravik/x509_print.h"
/* Certificate requests. */
#include "dravik/x509_req.h"
/* Signed public keys and challenges; the certificate type. */
#include "dravik/x509_spki.h"

#endif

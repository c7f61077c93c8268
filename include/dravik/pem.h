/* PEM blocks (RFC 7468 text wrapping of DER; RFC 1421 section 4.6 for the
 * traditional "Proc-Type:" and "DEK-Info:" encryption headers): reading and
 * writing one block over a transport, finding the block of an expected
 * label, parsing and applying the encryption headers, and the default
 * pass-phrase callback; over them the typed readers and writers of each
 * object kind, of key objects and of PKCS#8 private keys (RFC 5958), and
 * signatures in Base64. */
#ifndef DRAVIK_PEM_H
#define DRAVIK_PEM_H

#include "dravik/asn1t.h"
#include "dravik/bio.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "dravik/pemerr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ec_group_st EC_GROUP;

/* Labels of the begin and end lines. */
#define PEM_STRING_X509_OLD "X509 CERTIFICATE"
#define PEM_STRING_X509 "CERTIFICATE"
#define PEM_STRING_X509_TRUSTED "TRUSTED CERTIFICATE"
#define PEM_STRING_X509_REQ_OLD "NEW CERTIFICATE REQUEST"
#define PEM_STRING_X509_REQ "CERTIFICATE REQUEST"
#define PEM_STRING_X509_CRL "X509 CRL"
#define PEM_STRING_EVP_PKEY "ANY PRIVATE KEY"
#define PEM_STRING_PUBLIC "PUBLIC KEY"
#define PEM_STRING_RSA "RSA PRIVATE KEY"
#define PEM_STRING_RSA_PUBLIC "RSA PUBLIC KEY"
#define PEM_STRING_DSA "DSA PRIVATE KEY"
#define PEM_STRING_DSA_PUBLIC "DSA PUBLIC KEY"
#define PEM_STRING_PKCS7 "PKCS7"
#define PEM_STRING_PKCS7_SIGNED "PKCS #7 SIGNED DATA"
#define PEM_STRING_PKCS8 "ENCRYPTED PRIVATE KEY"
#define PEM_STRING_PKCS8INF "PRIVATE KEY"
#define PEM_STRING_DHPARAMS "DH PARAMETERS"
#define PEM_STRING_DHXPARAMS "X9.42 DH PARAMETERS"
#define PEM_STRING_DSAPARAMS "DSA PARAMETERS"
#define PEM_STRING_ECPARAMETERS "EC PARAMETERS"
#define PEM_STRING_ECPRIVATEKEY "EC PRIVATE KEY"
#define PEM_STRING_PARAMETERS "PARAMETERS"
#define PEM_STRING_CMS "CMS"
#define PEM_STRING_SM2PARAMETERS "SM2 PARAMETERS"

/* Proc-Type values (RFC 1421 section 4.6.1.1). */
#define PEM_TYPE_ENCRYPTED 10
#define PEM_TYPE_MIC_ONLY 20
#define PEM_TYPE_MIC_CLEAR 30
#define PEM_TYPE_CLEAR 40

/* Read flags of PEM_read_bio_ex. */
#define PEM_FLAG_SECURE 0x1
#define PEM_FLAG_TRIM_WHITESPACE 0x2
#define PEM_FLAG_ONLY_B64 0x4

/* The parsed encryption header: the cipher "DEK-Info:" names (borrowed,
 * NULL when the block is not encrypted) and its IV, zero-padded. */
typedef struct evp_cipher_info_st {
    const EVP_CIPHER *cipher;
    unsigned char iv[EVP_MAX_IV_LENGTH];
} EVP_CIPHER_INFO;

/* The pass-phrase callback: (buffer, size, 0 to decrypt or 1 to encrypt,
 * user data) -> length placed in the buffer, negative on failure. */
typedef int (*pem_password_cb)(char *buf, int size, int rwflag, void *userdata);

/* An encoder that takes a context: (object, output cursor or NULL, ctx). */
typedef int i2d_of_void_ctx(const void *value, unsigned char **out, void *vctx);

/* Reading. */
int PEM_read_bio_ex(BIO *bp, char **name, char **header, unsigned char **data, long *len, unsigned int flags);
int PEM_read_bio(BIO *bp, char **name, char **header, unsigned char **data, long *len);
int PEM_bytes_read_bio(unsigned char **pdata, long *plen, char **pnm, const char *name, BIO *bp,
                       pem_password_cb cb, void *u);
int PEM_bytes_read_bio_secmem(unsigned char **pdata, long *plen, char **pnm, const char *name, BIO *bp,
                              pem_password_cb cb, void *u);
void *PEM_ASN1_read_bio(d2i_of_void *d2i, const char *name, BIO *bp, void **x, pem_password_cb cb, void *u);
int PEM_get_EVP_CIPHER_INFO(char *header, EVP_CIPHER_INFO *cipher);
int PEM_do_header(EVP_CIPHER_INFO *cipher, unsigned char *data, long *len, pem_password_cb callback, void *u);

/* Writing. */
int PEM_write_bio(BIO *bp, const char *name, const char *hdr, const unsigned char *data, long len);
int PEM_ASN1_write_bio(i2d_of_void *i2d, const char *name, BIO *bp, const void *x, const EVP_CIPHER *enc,
                       const unsigned char *kstr, int klen, pem_password_cb cb, void *u);
int PEM_ASN1_write_bio_ctx(i2d_of_void_ctx *i2d, void *vctx, const char *name, BIO *bp, const void *x,
                           const EVP_CIPHER *enc, const unsigned char *kstr, int klen, pem_password_cb cb,
                           void *u);
void PEM_proc_type(char *buf, int type);
void PEM_dek_info(char *buf, const char *type, int len, const char *str);

/* The default pass-phrase callback: the user data as the pass phrase, or a
 * prompt through the user interface. */
int PEM_def_callback(char *buf, int num, int rwflag, void *userdata);

/* The typed readers and writers: a reader takes (transport, object slot or
 * NULL, callback, user data) and returns the object of the first block of
 * its label, or NULL; a writer returns 1 or 0, the encrypting ones under a
 * cipher (NULL: none) with a pass phrase or the callback's. */
X509_PUBKEY *PEM_read_bio_X509_PUBKEY(BIO *bp, X509_PUBKEY **x, pem_password_cb cb, void *u);
int PEM_write_bio_X509_PUBKEY(BIO *bp, const X509_PUBKEY *x);
NETSCAPE_CERT_SEQUENCE *PEM_read_bio_NETSCAPE_CERT_SEQUENCE(BIO *bp, NETSCAPE_CERT_SEQUENCE **x, pem_password_cb cb,
                                                            void *u);
int PEM_write_bio_NETSCAPE_CERT_SEQUENCE(BIO *bp, const NETSCAPE_CERT_SEQUENCE *x);
RSA *PEM_read_bio_RSAPrivateKey(BIO *bp, RSA **x, pem_password_cb cb, void *u);
int PEM_write_bio_RSAPrivateKey(BIO *bp, const RSA *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                                pem_password_cb cb, void *u);
RSA *PEM_read_bio_RSAPublicKey(BIO *bp, RSA **x, pem_password_cb cb, void *u);
int PEM_write_bio_RSAPublicKey(BIO *bp, const RSA *x);
RSA *PEM_read_bio_RSA_PUBKEY(BIO *bp, RSA **x, pem_password_cb cb, void *u);
int PEM_write_bio_RSA_PUBKEY(BIO *bp, const RSA *x);
DSA *PEM_read_bio_DSAPrivateKey(BIO *bp, DSA **x, pem_password_cb cb, void *u);
int PEM_write_bio_DSAPrivateKey(BIO *bp, const DSA *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                                pem_password_cb cb, void *u);
DSA *PEM_read_bio_DSA_PUBKEY(BIO *bp, DSA **x, pem_password_cb cb, void *u);
int PEM_write_bio_DSA_PUBKEY(BIO *bp, const DSA *x);
DSA *PEM_read_bio_DSAparams(BIO *bp, DSA **x, pem_password_cb cb, void *u);
int PEM_write_bio_DSAparams(BIO *bp, const DSA *x);
EC_GROUP *PEM_read_bio_ECPKParameters(BIO *bp, EC_GROUP **x, pem_password_cb cb, void *u);
int PEM_write_bio_ECPKParameters(BIO *bp, const EC_GROUP *x);
EC_KEY *PEM_read_bio_ECPrivateKey(BIO *bp, EC_KEY **x, pem_password_cb cb, void *u);
int PEM_write_bio_ECPrivateKey(BIO *bp, const EC_KEY *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                               pem_password_cb cb, void *u);
EC_KEY *PEM_read_bio_EC_PUBKEY(BIO *bp, EC_KEY **x, pem_password_cb cb, void *u);
int PEM_write_bio_EC_PUBKEY(BIO *bp, const EC_KEY *x);
/* "DH PARAMETERS" as PKCS#3 DHparams, "X9.42 DH PARAMETERS" as X9.42. */
DH *PEM_read_bio_DHparams(BIO *bp, DH **x, pem_password_cb cb, void *u);
int PEM_write_bio_DHparams(BIO *bp, const DH *x);
int PEM_write_bio_DHxparams(BIO *bp, const DH *x);
X509_SIG *PEM_read_bio_PKCS8(BIO *bp, X509_SIG **x, pem_password_cb cb, void *u);
int PEM_write_bio_PKCS8(BIO *bp, const X509_SIG *x);
PKCS8_PRIV_KEY_INFO *PEM_read_bio_PKCS8_PRIV_KEY_INFO(BIO *bp, PKCS8_PRIV_KEY_INFO **x, pem_password_cb cb, void *u);
int PEM_write_bio_PKCS8_PRIV_KEY_INFO(BIO *bp, const PKCS8_PRIV_KEY_INFO *x);

/* Key objects, through the provider decoders and encoders first and the
 * key ASN.1 methods after. */
EVP_PKEY *PEM_read_bio_PrivateKey_ex(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                                     const char *propq);
EVP_PKEY *PEM_read_bio_PrivateKey(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u);
EVP_PKEY *PEM_read_bio_PUBKEY_ex(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                                 const char *propq);
EVP_PKEY *PEM_read_bio_PUBKEY(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u);
EVP_PKEY *PEM_read_bio_Parameters_ex(BIO *bp, EVP_PKEY **x, VNR_LIB_CTX *libctx, const char *propq);
EVP_PKEY *PEM_read_bio_Parameters(BIO *bp, EVP_PKEY **x);
int PEM_write_bio_PrivateKey_ex(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const unsigned char *kstr,
                                int klen, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq);
int PEM_write_bio_PrivateKey(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                             pem_password_cb cb, void *u);
int PEM_write_bio_PrivateKey_traditional(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc,
                                         const unsigned char *kstr, int klen, pem_password_cb cb, void *u);
int PEM_write_bio_PUBKEY_ex(BIO *bp, const EVP_PKEY *x, VNR_LIB_CTX *libctx, const char *propq);
int PEM_write_bio_PUBKEY(BIO *bp, const EVP_PKEY *x);
int PEM_write_bio_Parameters(BIO *bp, const EVP_PKEY *x);

/* PKCS#8 private keys, in the clear or encrypted (RFC 5958 section 3)
 * under a cipher (PBES2) or a PBE algorithm's NID. */
int PEM_write_bio_PKCS8PrivateKey(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const char *kstr, int klen,
                                  pem_password_cb cb, void *u);
int PEM_write_bio_PKCS8PrivateKey_nid(BIO *bp, const EVP_PKEY *x, int nid, const char *kstr, int klen,
                                      pem_password_cb cb, void *u);
int i2d_PKCS8PrivateKey_bio(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const char *kstr, int klen,
                            pem_password_cb cb, void *u);
int i2d_PKCS8PrivateKey_nid_bio(BIO *bp, const EVP_PKEY *x, int nid, const char *kstr, int klen,
                                pem_password_cb cb, void *u);
EVP_PKEY *d2i_PKCS8PrivateKey_bio(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u);

/* Signatures in Base64: the caller's buffer of PEM_SignFinal holds
 * 4 * ceil(size / 3) characters and a terminator, size being the key's
 * maximum signature size. */
int PEM_SignInit(EVP_MD_CTX *ctx, const EVP_MD *type);
int PEM_SignUpdate(EVP_MD_CTX *ctx, const unsigned char *d, unsigned int cnt);
int PEM_SignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, unsigned int *siglen, EVP_PKEY *pkey);

#ifdef __cplusplus
}
#endif

#endif

/* PEM blocks (RFC 7468 text wrapping of DER; RFC 1421 section 4.6 for the
 * traditional "Proc-Type:" and "DEK-Info:" encryption headers): reading and
 * writing one block over a transport, finding the block of an expected
 * label, parsing and applying the encryption headers, and the default
 * pass-phrase callback. */
#ifndef DRAVIK_PEM_H
#define DRAVIK_PEM_H

#include "dravik/asn1t.h"
#include "dravik/bio.h"
#include "dravik/evp.h"
#include "dravik/pemerr.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif

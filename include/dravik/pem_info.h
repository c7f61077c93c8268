/* PEM information records (crypto/x509/x509_pem_info.cpp): a PEM file of
 * certificates, revocation lists and private keys read in one pass into a
 * stack (VELNOR_SK) of records, each holding at most one certificate, one
 * list and one key; a record written back as a key block and a certificate
 * block.  An encrypted private key is kept as read, undecrypted, with its
 * cipher information, so a file loads without a pass phrase and is written
 * out again unchanged. */
#ifndef DRAVIK_PEM_INFO_H
#define DRAVIK_PEM_INFO_H

#include "dravik/pem.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;

/* The private-key holder (public layout). */
typedef struct private_key_st {
    int version;                  /* 0: nothing sets it */
    X509_ALGOR *enc_algor;        /* created with the holder */
    ASN1_OCTET_STRING *enc_pkey;  /* created with the holder */
    EVP_PKEY *dec_pkey;           /* the decoded key or NULL; owned */
    int key_length;               /* not used */
    char *key_data;               /* freed with the holder when key_free is set */
    int key_free;
    EVP_CIPHER_INFO cipher;       /* not used */
} X509_PKEY;

/* One information record (public layout). */
typedef struct X509_info_st {
    X509 *x509;               /* owned or NULL */
    X509_CRL *crl;            /* owned or NULL */
    X509_PKEY *x_pkey;        /* owned or NULL */
    EVP_CIPHER_INFO enc_cipher; /* cipher and IV of a key kept encrypted (cipher NULL: no header) */
    int enc_len;              /* length of the kept key bytes */
    char *enc_data;           /* the kept key block's body, owned, or NULL */
} X509_INFO;

X509_INFO *X509_INFO_new(void);
void X509_INFO_free(X509_INFO *a);
X509_PKEY *X509_PKEY_new(void);
void X509_PKEY_free(X509_PKEY *a);

/* Reads every block of the transport into records appended to sk (a new
 * stack when NULL): the stack, or NULL on failure. */
VELNOR_SK *PEM_X509_INFO_read_bio_ex(BIO *bp, VELNOR_SK *sk, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                                     const char *propq);
VELNOR_SK *PEM_X509_INFO_read_bio(BIO *bp, VELNOR_SK *sk, pem_password_cb cb, void *u);
/* Writes the record's key (kept bytes or an RSA key) and certificate: 1 or
 * 0. */
int PEM_X509_INFO_write_bio(BIO *bp, const X509_INFO *xi, EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                            pem_password_cb cb, void *u);

#ifdef __cplusplus
}
#endif

#endif

/* Signing, verifying and hashing the DER encoding of an ASN.1 value: the
 * item forms (an item descriptor and a value) that certificates, requests,
 * revocation lists and the protocol messages are signed and verified
 * through, and the three older forms that take a caller's encoding
 * function.  Signing fills the signed structure's algorithm identifiers
 * (either may be null) and replaces the signature BIT STRING's contents. */
#ifndef DRAVIK_ASN1_SIGN_H
#define DRAVIK_ASN1_SIGN_H

#include "dravik/asn1t.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reasons of the ASN1 library raised by these operations. */
#define ASN1_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD 154
#define ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM 161
#define ASN1_R_UNKNOWN_OBJECT_TYPE 162
#define ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED 198
#define ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM 199
#define ASN1_R_WRONG_PUBLIC_KEY_TYPE 200
#define ASN1_R_CONTEXT_NOT_INITIALISED 217

/* Item forms.  Signing returns the signature length, 0 on failure;
 * verifying 1 for a valid signature, 0 for an invalid one (or a digest
 * layer set-up failure), -1 on other errors; hashing 1 or 0. */
int ASN1_item_sign_ctx(const ASN1_ITEM_DESC *it, X509_ALGOR *algor1, X509_ALGOR *algor2,
                       ASN1_BIT_STRING *signature, const void *data, EVP_MD_CTX *ctx);
int ASN1_item_sign_ex(const ASN1_ITEM_DESC *it, X509_ALGOR *algor1, X509_ALGOR *algor2,
                      ASN1_BIT_STRING *signature, const void *data, const ASN1_OCTET_STRING *id,
                      EVP_PKEY *pkey, const EVP_MD *md, VNR_LIB_CTX *libctx, const char *propq);
int ASN1_item_sign_default(const ASN1_ITEM_DESC *it, X509_ALGOR *algor1, X509_ALGOR *algor2,
                           ASN1_BIT_STRING *signature, const void *data, EVP_PKEY *pkey, const EVP_MD *md);
int ASN1_item_verify_ctx(const ASN1_ITEM_DESC *it, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature,
                         const void *data, EVP_MD_CTX *ctx);
int ASN1_item_verify_with_key(const ASN1_ITEM_DESC *it, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature,
                              const void *data, const ASN1_OCTET_STRING *id, EVP_PKEY *pkey,
                              VNR_LIB_CTX *libctx, const char *propq);
int ASN1_item_verify_default(const ASN1_ITEM_DESC *it, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature,
                             const void *data, EVP_PKEY *pkey);
int ASN1_item_hash_ex(const ASN1_ITEM_DESC *it, const EVP_MD *md, const void *data, unsigned char *md_out,
                      unsigned int *len, VNR_LIB_CTX *libctx, const char *propq);
int ASN1_item_hash(const ASN1_ITEM_DESC *it, const EVP_MD *md, const void *data, unsigned char *md_out,
                   unsigned int *len);

/* Older forms: i2d is called once to measure and once to write. */
int ASN1_sign(i2d_of_void *i2d, X509_ALGOR *algor1, X509_ALGOR *algor2, ASN1_BIT_STRING *signature,
              const void *data, EVP_PKEY *pkey, const EVP_MD *md);
int ASN1_verify(i2d_of_void *i2d, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature, const void *data,
                EVP_PKEY *pkey);
int ASN1_digest(i2d_of_void *i2d, const EVP_MD *md, const void *data, unsigned char *md_out, unsigned int *len);

#ifdef __cplusplus
}
#endif

#endif

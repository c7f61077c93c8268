/* PKCS#12 key derivation and password-based encryption (RFC 7292 appendix
 * B and C): passwords in their BMPString form, the PKCS#12 key derivation
 * (through the built-in KDF "PKCS12KDF"), the key-and-IV routine of the
 * PBE table's PKCS#12 rows, encryption and decryption of buffers and
 * encoded values under a password-based-encryption algorithm identifier,
 * and PKCS#8 private-key encryption (the EncryptedPrivateKeyInfo of RFC
 * 5958 section 3, held in an X509_SIG).  The reasons are in
 * dravik/pkcs12err.h. */
#ifndef DRAVIK_PKCS12_H
#define DRAVIK_PKCS12_H

#include "dravik/pbe.h"
#include "dravik/pkcs12err.h"
#include "dravik/x509_algor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Purposes of the key derivation (the ID byte of RFC 7292 appendix B.3). */
#define PKCS12_KEY_ID 1
#define PKCS12_IV_ID 2
#define PKCS12_MAC_ID 3

/* ---- passwords in BMPString form ---- */

/* A password of asclen bytes (-1: NUL-terminated) as BMP bytes, each byte
 * b as 0x00 b, then two zero bytes; NULL on failure.  The result and its
 * length are also stored where uni and unilen point, when not NULL. */
unsigned char *VELNOR_asc2uni(const char *asc, int asclen, unsigned char **uni, int *unilen);
/* BMP bytes back to a NUL-terminated string of their low bytes. */
char *VELNOR_uni2asc(const unsigned char *uni, int unilen);
/* UTF-8 text as big-endian UTF-16 with a zero unit; text that is not valid
 * UTF-8 is taken byte by byte (as VELNOR_asc2uni does). */
unsigned char *VELNOR_utf82uni(const char *asc, int asclen, unsigned char **uni, int *unilen);
/* BMP (UTF-16) bytes to a NUL-terminated UTF-8 string. */
char *VELNOR_uni2utf8(const unsigned char *uni, int unilen);

/* ---- the key derivation ---- */

int PKCS12_key_gen_uni_ex(const unsigned char *pass, int passlen, const unsigned char *salt, int saltlen, int id,
                          int iter, int n, unsigned char *out, const EVP_MD *md_type, VNR_LIB_CTX *libctx,
                          const char *propq);
int PKCS12_key_gen_uni(const unsigned char *pass, int passlen, const unsigned char *salt, int saltlen, int id,
                       int iter, int n, unsigned char *out, const EVP_MD *md_type);
int PKCS12_key_gen_asc_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter,
                          int n, unsigned char *out, const EVP_MD *md_type, VNR_LIB_CTX *libctx, const char *propq);
int PKCS12_key_gen_asc(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter, int n,
                       unsigned char *out, const EVP_MD *md_type);
int PKCS12_key_gen_utf8_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter,
                           int n, unsigned char *out, const EVP_MD *md_type, VNR_LIB_CTX *libctx,
                           const char *propq);
int PKCS12_key_gen_utf8(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter,
                        int n, unsigned char *out, const EVP_MD *md_type);

/* The key-and-IV routine of the PBE table's PKCS#12 rows (the parameter is
 * a PBEPARAM: salt and iteration count). */
int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                           const EVP_CIPHER *cipher, const EVP_MD *md, int en_de, VNR_LIB_CTX *libctx,
                           const char *propq);
int PKCS12_PBE_keyivgen(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                        const EVP_CIPHER *cipher, const EVP_MD *md, int en_de);
/* Nothing to do: the PBE table holds the PKCS#12 rows from the start. */
void PKCS12_PBE_add(void);

/* ---- encryption of buffers and encoded values ---- */

unsigned char *PKCS12_pbe_crypt_ex(const X509_ALGOR *algor, const char *pass, int passlen, const unsigned char *in,
                                   int inlen, unsigned char **data, int *datalen, int en_de, VNR_LIB_CTX *libctx,
                                   const char *propq);
unsigned char *PKCS12_pbe_crypt(const X509_ALGOR *algor, const char *pass, int passlen, const unsigned char *in,
                                int inlen, unsigned char **data, int *datalen, int en_de);
void *PKCS12_item_decrypt_d2i_ex(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass, int passlen,
                                 const ASN1_OCTET_STRING *oct, int zbuf, VNR_LIB_CTX *libctx, const char *propq);
void *PKCS12_item_decrypt_d2i(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass, int passlen,
                              const ASN1_OCTET_STRING *oct, int zbuf);
ASN1_OCTET_STRING *PKCS12_item_i2d_encrypt_ex(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass,
                                              int passlen, const void *obj, int zbuf, VNR_LIB_CTX *libctx,
                                              const char *propq);
ASN1_OCTET_STRING *PKCS12_item_i2d_encrypt(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass,
                                           int passlen, const void *obj, int zbuf);

/* ---- PKCS#8 private-key encryption ---- */

PKCS8_PRIV_KEY_INFO *PKCS8_decrypt_ex(const X509_SIG *p8, const char *pass, int passlen, VNR_LIB_CTX *libctx,
                                      const char *propq);
PKCS8_PRIV_KEY_INFO *PKCS8_decrypt(const X509_SIG *p8, const char *pass, int passlen);
/* Takes pbe over on success; the info stays the caller's. */
X509_SIG *PKCS8_set0_pbe_ex(const char *pass, int passlen, const PKCS8_PRIV_KEY_INFO *p8inf, X509_ALGOR *pbe,
                            VNR_LIB_CTX *libctx, const char *propq);
X509_SIG *PKCS8_set0_pbe(const char *pass, int passlen, const PKCS8_PRIV_KEY_INFO *p8inf, X509_ALGOR *pbe);
/* pbe_nid -1: PBES2 with the cipher and the default PRF; a PRF's NID:
 * PBES2 with that PRF; a PBES1 scheme's NID: that scheme. */
X509_SIG *PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER *cipher, const char *pass, int passlen,
                           const unsigned char *salt, int saltlen, int iter, const PKCS8_PRIV_KEY_INFO *p8inf,
                           VNR_LIB_CTX *libctx, const char *propq);
X509_SIG *PKCS8_encrypt(int pbe_nid, const EVP_CIPHER *cipher, const char *pass, int passlen,
                        const unsigned char *salt, int saltlen, int iter, const PKCS8_PRIV_KEY_INFO *p8inf);

#ifdef __cplusplus
}
#endif

#endif

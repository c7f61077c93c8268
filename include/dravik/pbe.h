/* Password-based encryption: the ASN.1 parameter types of PKCS#5 (PBES1,
 * PBES2 with PBKDF2 or scrypt, PBMAC1) with their builders, the table of
 * password-based-encryption algorithms and the cipher set-up from an
 * algorithm identifier, the key-and-IV generators, PBKDF2 and scrypt, the
 * pass-phrase prompts and the byte-to-key derivation. */
#ifndef DRAVIK_PBE_H
#define DRAVIK_PBE_H

#include <stddef.h>
#include <stdint.h>

#include "dravik/asn1t.h"
#include "dravik/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- parameter types ---- */

typedef struct PBEPARAM_st {
    /* PKCS#5 fixes the PBES1 salt at eight octets, but the OCTET STRING type itself sets no such
       limit. There is no IV field beside it, because PBES1 derives the IV from the password along
       with the key. */
    ASN1_OCTET_STRING *salt;
    ASN1_INTEGER *iter;
} PBEPARAM;

typedef struct PBE2PARAM_st {
    /* Names the key derivation function and carries its parameters nested inside, a PBKDF2PARAM or
       a SCRYPT_PARAMS in encoded form. The derivation has to run before the cipher can be keyed. */
    X509_ALGOR *keyfunc;
    /* Names the cipher; its own parameter carries the IV, which PBES2 does not derive from the
       password. */
    X509_ALGOR *encryption;
} PBE2PARAM;

typedef struct PBKDF2PARAM_st {
    /* PKCS#5 makes the salt a choice between an OCTET STRING and an algorithm identifier, hence
       the general ASN1_TYPE. Check its type before reading the value as a string. */
    ASN1_TYPE *salt; /* an OCTET STRING: the specified-salt choice */
    ASN1_INTEGER *iter;
    ASN1_INTEGER *keylength; /* optional */
    /* DER leaves out a field that equals its default, so NULL here is a valid way of naming
       hmacWithSHA1, not a sign of damaged input. */
    X509_ALGOR *prf;         /* optional; absent means hmacWithSHA1 */
} PBKDF2PARAM;

typedef struct PBMAC1PARAM_st {
    X509_ALGOR *keyDerivationFunc;
    /* Takes the place that the cipher has in PBE2PARAM: the derived key feeds a MAC and nothing is
       encrypted. */
    X509_ALGOR *messageAuthScheme;
} PBMAC1PARAM;

typedef struct SCRYPT_PARAMS_st {
    ASN1_OCTET_STRING *salt;
    /* This is scrypt's N, which must be a power of two greater than 1; blockSize is r and
       parallelizationParameter is p. */
    ASN1_INTEGER *costParameter;
    ASN1_INTEGER *blockSize;
    ASN1_INTEGER *parallelizationParameter;
    ASN1_INTEGER *keyLength; /* optional */
} SCRYPT_PARAMS;

const ASN1_ITEM_DESC *PBEPARAM_item(void);
PBEPARAM *PBEPARAM_new(void);
void PBEPARAM_free(PBEPARAM *a);
PBEPARAM *d2i_PBEPARAM(PBEPARAM **a, const unsigned char **in, long len);
int i2d_PBEPARAM(const PBEPARAM *a, unsigned char **out);

const ASN1_ITEM_DESC *PBE2PARAM_item(void);
PBE2PARAM *PBE2PARAM_new(void);
void PBE2PARAM_free(PBE2PARAM *a);
PBE2PARAM *d2i_PBE2PARAM(PBE2PARAM **a, const unsigned char **in, long len);
int i2d_PBE2PARAM(const PBE2PARAM *a, unsigned char **out);

const ASN1_ITEM_DESC *PBKDF2PARAM_item(void);
PBKDF2PARAM *PBKDF2PARAM_new(void);
void PBKDF2PARAM_free(PBKDF2PARAM *a);
PBKDF2PARAM *d2i_PBKDF2PARAM(PBKDF2PARAM **a, const unsigned char **in, long len);
int i2d_PBKDF2PARAM(const PBKDF2PARAM *a, unsigned char **out);

const ASN1_ITEM_DESC *PBMAC1PARAM_item(void);
PBMAC1PARAM *PBMAC1PARAM_new(void);
void PBMAC1PARAM_free(PBMAC1PARAM *a);
PBMAC1PARAM *d2i_PBMAC1PARAM(PBMAC1PARAM **a, const unsigned char **in, long len);
int i2d_PBMAC1PARAM(const PBMAC1PARAM *a, unsigned char **out);

const ASN1_ITEM_DESC *SCRYPT_PARAMS_item(void);
SCRYPT_PARAMS *SCRYPT_PARAMS_new(void);
void SCRYPT_PARAMS_free(SCRYPT_PARAMS *a);
SCRYPT_PARAMS *d2i_SCRYPT_PARAMS(SCRYPT_PARAMS **a, const unsigned char **in, long len);
int i2d_SCRYPT_PARAMS(const SCRYPT_PARAMS *a, unsigned char **out);

/* Builders of algorithm identifiers. */
int PKCS5_pbe_set0_algor_ex(X509_ALGOR *algor, int alg, int iter, const unsigned char *salt, int saltlen,
                            VNR_LIB_CTX *libctx);
int PKCS5_pbe_set0_algor_default(X509_ALGOR *algor, int alg, int iter, const unsigned char *salt, int saltlen);
/* Returns an identifier instead of filling in the caller's, so failure shows as a NULL pointer and
   not as a zero result. */
X509_ALGOR *PKCS5_pbe_set_ex(int alg, int iter, const unsigned char *salt, int saltlen, VNR_LIB_CTX *libctx);
X509_ALGOR *PKCS5_pbe_set_default(int alg, int iter, const unsigned char *salt, int saltlen);
X509_ALGOR *PKCS5_pbkdf2_set_ex(int iter, const unsigned char *salt, int saltlen, int prf_nid, int keylen,
                                VNR_LIB_CTX *libctx);
X509_ALGOR *PKCS5_pbkdf2_set_default(int iter, const unsigned char *salt, int saltlen, int prf_nid, int keylen);
X509_ALGOR *PKCS5_pbe2_set_iv_ex(const EVP_CIPHER *cipher, int iter, const unsigned char *salt, int saltlen,
                                 const unsigned char *aiv, int prf_nid, VNR_LIB_CTX *libctx);
X509_ALGOR *PKCS5_pbe2_set_iv_default(const EVP_CIPHER *cipher, int iter, const unsigned char *salt, int saltlen,
                                      const unsigned char *aiv, int prf_nid);
X509_ALGOR *PKCS5_pbe2_set_default(const EVP_CIPHER *cipher, int iter, const unsigned char *salt, int saltlen);
/* N, r and p replace the iteration count and PRF of the PBKDF2 builders, since scrypt sets its
   cost through these three numbers. */
X509_ALGOR *PKCS5_pbe2_set_scrypt(const EVP_CIPHER *cipher, const unsigned char *salt, int saltlen,
                                  const unsigned char *aiv, uint64_t N, uint64_t r, uint64_t p);

/* ---- the table of password-based-encryption algorithms ---- */

#define EVP_PBE_TYPE_OUTER 0x0
/* The three kinds follow the nesting of PBES2 parameters: an outer scheme names a derivation
   function, which in the case of PBKDF2 names a PRF in turn. */
#define EVP_PBE_TYPE_PRF 0x1
#define EVP_PBE_TYPE_KDF 0x2

/* This is a function type, not a pointer type. The generators further down are therefore declared
   with it directly, while lookups and registration use EVP_PBE_KEYGEN *. Changing the parameters
   here changes the plain generators and the registration interface together. */
typedef int EVP_PBE_KEYGEN(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                           const EVP_CIPHER *cipher, const EVP_MD *md, int en_de);
typedef int EVP_PBE_KEYGEN_EX(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                              const EVP_CIPHER *cipher, const EVP_MD *md, int en_de, VNR_LIB_CTX *libctx,
                              const char *propq);

int EVP_PBE_lookup_ex(int type, int pbe_nid, int *pcnid, int *pmnid, EVP_PBE_KEYGEN **pkeygen,
                      EVP_PBE_KEYGEN_EX **pkeygen_ex);
int EVP_PBE_lookup(int type, int pbe_nid, int *pcnid, int *pmnid, EVP_PBE_KEYGEN **pkeygen);
/* Accepts only the plain generator form, so an algorithm added this way supplies no
   EVP_PBE_KEYGEN_EX and has no way to receive a library context or property query. */
int EVP_PBE_alg_add_type(int pbe_type, int pbe_nid, int cipher_nid, int md_nid, EVP_PBE_KEYGEN *keygen);
int EVP_PBE_alg_add_cipher_digest(int nid, const EVP_CIPHER *cipher, const EVP_MD *md, EVP_PBE_KEYGEN *keygen);
int EVP_PBE_get_builtin(int *ptype, int *ppbe_nid, size_t num);
void EVP_PBE_release_added(void);
void PKCS5_PBE_setup(void);

/* pbe_obj and param are the two halves of an algorithm identifier: the object selects the scheme,
   and param holds that scheme's still generic parameters, such as a salt and iteration count. */
int EVP_PBE_CipherInit_ex(ASN1_OBJECT *pbe_obj, const char *pass, int passlen, ASN1_TYPE *param,
                          EVP_CIPHER_CTX *ctx, int en_de, VNR_LIB_CTX *libctx, const char *propq);
int EVP_PBE_CipherInit_default(ASN1_OBJECT *pbe_obj, const char *pass, int passlen, ASN1_TYPE *param,
                               EVP_CIPHER_CTX *ctx, int en_de);

/* ---- key-and-IV generators ---- */

EVP_PBE_KEYGEN PKCS5_PBE_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_PBE_keyivgen_ex;
EVP_PBE_KEYGEN PKCS5_v2_PBE_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_v2_PBE_keyivgen_ex;
EVP_PBE_KEYGEN PKCS5_v2_PBKDF2_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_v2_PBKDF2_keyivgen_ex;
EVP_PBE_KEYGEN PKCS5_v2_scrypt_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_v2_scrypt_keyivgen_ex;

/* ---- PBKDF2 and scrypt ---- */

int PKCS5_pbkdf2_hmac_derive(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                             const EVP_MD *digest, int keylen, unsigned char *out);
/* Takes no digest because the PRF is HMAC-SHA1, whose output is 20 bytes. PBKDF2 runs the full
   iteration count for each output block, so keylen 32 needs two blocks and costs twice as much as
   keylen 20. */
int PKCS5_pbkdf2_hmac_sha1_derive(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                                  int keylen, unsigned char *out);
/* scrypt's large table takes 128 * N * r bytes, which is what maxmem has to be weighed against: N
   = 16384 with r = 8 needs 16777216 bytes, or 16 MiB, before the smaller buffers. */
int EVP_PBE_scrypt_ex(const char *pass, size_t passlen, const unsigned char *salt, size_t saltlen, uint64_t N,
                      uint64_t r, uint64_t p, uint64_t maxmem, unsigned char *key, size_t keylen,
                      VNR_LIB_CTX *ctx, const char *propq);
int EVP_PBE_scrypt_default(const char *pass, size_t passlen, const unsigned char *salt, size_t saltlen, uint64_t N,
                           uint64_t r, uint64_t p, uint64_t maxmem, unsigned char *key, size_t keylen);

/* ---- pass-phrase prompts and byte-to-key ---- */

void EVP_set_default_prompt(const char *prompt);
char *EVP_get_default_prompt(void);
int EVP_read_password_min(char *buf, int minlen, int maxlen, const char *prompt, int verify);
int EVP_read_password(char *buf, int length, const char *prompt, int verify);
/* Only data comes with a length. The salt must have the fixed size the derivation reads, and key
   and iv must have room for the lengths that type calls for: 32 and 16 bytes for AES-256 in CBC
   mode. */
int EVP_PassphraseToKey(const EVP_CIPHER *type, const EVP_MD *md, const unsigned char *salt,
                        const unsigned char *data, int datal, int count, unsigned char *key, unsigned char *iv);

#ifdef __cplusplus
}
#endif

#endif

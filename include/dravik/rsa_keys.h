/* RSA keys: generation (multi-prime, NIST SP 800-56B and ANSI X9.31), the
 * classic key-pair check, and the DER structures RSAPublicKey,
 * RSAPrivateKey (RFC 8017 appendix A.1), RSASSA-PSS-params and
 * RSAES-OAEP-params (RFC 4055, RFC 8017 appendix A.2).  Included by
 * dravik/rsa.h. */
#ifndef DRAVIK_RSA_KEYS_H
#define DRAVIK_RSA_KEYS_H

#include "dravik/asn1t.h"
#include "dravik/bn.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rsa_st RSA;
typedef struct X509_algor_st X509_ALGOR;

/* ---- generation ---------------------------------------------------------- */

/* The usual public exponents. */
#define RSA_3 0x3L
#define RSA_F4 0x10001L

/* A key of bits bits with primes primes (2 to the cap for the size) and
 * public exponent e; progress goes to cb (kind 2 after a rejected prime,
 * 3 after prime i is accepted; a new-style callback returning 0 stops the
 * generation).  1 or 0. */
int RSA_generate_multi_prime_key(RSA *rsa, int bits, int primes, BIGNUM *e, BN_GENCB *cb);
int RSA_generate_key_ex(RSA *rsa, int bits, BIGNUM *e, BN_GENCB *cb);
/* The older form: a new key or NULL; e is the low 32 bits of e_word and
 * callback an old-style progress function. */
RSA *RSA_generate_key(int bits, unsigned long e_word, void (*callback)(int, int, void *), void *cb_arg);
/* ANSI X9.31: derives p and q from the given X values (a missing one is
 * left as it is: the result is then 2) and the rest of the key from them. */
int RSA_X931_derive_ex(RSA *rsa, BIGNUM *p1, BIGNUM *p2, BIGNUM *q1, BIGNUM *q2, const BIGNUM *Xp1,
                       const BIGNUM *Xp2, const BIGNUM *Xp, const BIGNUM *Xq1, const BIGNUM *Xq2, const BIGNUM *Xq,
                       const BIGNUM *e, BN_GENCB *cb);
int RSA_X931_generate_key_ex(RSA *rsa, int bits, const BIGNUM *e, BN_GENCB *cb);

/* ---- checks -------------------------------------------------------------- */

/* The whole key pair: 1 valid, 0 with one queued reason per defect, -1 when
 * a computation failed.  cb receives the primality test's progress. */
int RSA_check_key_ex(const RSA *rsa, BN_GENCB *cb);
int RSA_check_key(const RSA *rsa);

/* ---- DER structures ------------------------------------------------------ */

/* RSASSA-PSS-params.  maskHash is the decoded hash of the MGF1
 * parameters, kept beside the fields and never encoded. */
typedef struct rsa_pss_params_st {
    X509_ALGOR *hashAlgorithm;
    X509_ALGOR *maskGenAlgorithm;
    ASN1_INTEGER *saltLength;
    ASN1_INTEGER *trailerField;
    X509_ALGOR *maskHash;
} RSA_PSS_PARAMS;

/* RSAES-OAEP-params, with the decoded MGF1 hash in maskHash. */
typedef struct rsa_oaep_params_st {
    X509_ALGOR *hashFunc;
    X509_ALGOR *maskGenFunc;
    X509_ALGOR *pSourceFunc;
    X509_ALGOR *maskHash;
} RSA_OAEP_PARAMS;

const ASN1_ITEM_DESC *RSAPrivateKey_item(void);
const ASN1_ITEM_DESC *RSAPublicKey_item(void);
const ASN1_ITEM_DESC *RSA_PSS_PARAMS_item(void);
const ASN1_ITEM_DESC *RSA_OAEP_PARAMS_item(void);

RSA *d2i_RSAPrivateKey(RSA **slot, const unsigned char **in, long len);
int i2d_RSAPrivateKey(const RSA *rsa, unsigned char **out);
RSA *RSAPrivateKey_dup(const RSA *rsa);
RSA *d2i_RSAPublicKey(RSA **slot, const unsigned char **in, long len);
int i2d_RSAPublicKey(const RSA *rsa, unsigned char **out);
RSA *RSAPublicKey_dup(const RSA *rsa);

RSA_PSS_PARAMS *RSA_PSS_PARAMS_new(void);
void RSA_PSS_PARAMS_free(RSA_PSS_PARAMS *params);
RSA_PSS_PARAMS *d2i_RSA_PSS_PARAMS(RSA_PSS_PARAMS **slot, const unsigned char **in, long len);
int i2d_RSA_PSS_PARAMS(const RSA_PSS_PARAMS *params, unsigned char **out);
RSA_PSS_PARAMS *RSA_PSS_PARAMS_dup(const RSA_PSS_PARAMS *params);

RSA_OAEP_PARAMS *RSA_OAEP_PARAMS_new(void);
void RSA_OAEP_PARAMS_free(RSA_OAEP_PARAMS *params);
RSA_OAEP_PARAMS *d2i_RSA_OAEP_PARAMS(RSA_OAEP_PARAMS **slot, const unsigned char **in, long len);
int i2d_RSA_OAEP_PARAMS(const RSA_OAEP_PARAMS *params, unsigned char **out);

#ifdef __cplusplus
}
#endif

#endif

// DSA keys (FIPS 186-4): the key record and its method, the signature pair
// and its DER form, signing and verification, parameter and key
// generation.
#ifndef DRAVIK_DSA_H
#define DRAVIK_DSA_H

#include <stddef.h>

#include "dravik/bn.h"
#include "dravik/engine.h"
#include "dravik/extradata.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dsa_st DSA;
typedef struct DSA_SIG_st DSA_SIG;
typedef struct bignum_st BIGNUM;

// The largest p signing and verification accept, in bits.
#define DSA_MAX_MODULUS_BITS 10000

// Key flags.
#define DSA_FLAG_CACHE_MONT_P 0x01
// Method flag: never copied into a key.
#define DSA_FLAG_FIPS_METHOD 0x400

// Reasons of library 10, "dsa routines".
#define DSA_R_MISSING_PARAMETERS 101
#define DSA_R_BAD_Q_VALUE 102
#define DSA_R_MODULUS_TOO_LARGE 103
#define DSA_R_DECODE_ERROR 104
#define DSA_R_PARAMETER_ENCODING_ERROR 105
#define DSA_R_INVALID_DIGEST_TYPE 106
#define DSA_R_NO_PARAMETERS_SET 107
#define DSA_R_BN_DECODE_ERROR 108
#define DSA_R_BN_ERROR 109
#define DSA_R_Q_NOT_PRIME 113
#define DSA_R_SEED_LEN_SMALL 110
#define DSA_R_MISSING_PRIVATE_KEY 111
#define DSA_R_INVALID_PARAMETERS 112
#define DSA_R_BAD_FFC_PARAMETERS 114
#define DSA_R_P_NOT_PRIME 115
#define DSA_R_TOO_MANY_RETRIES 116

DSA *DSA_new(void);
DSA *DSA_new_method(ENGINE *engine);
void DSA_free(DSA *dsa);
int DSA_up_ref(DSA *dsa);

void DSA_get0_pqg(const DSA *d, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g);
const BIGNUM *DSA_get0_p(const DSA *d);
const BIGNUM *DSA_get0_q(const DSA *d);
const BIGNUM *DSA_get0_g(const DSA *d);
int DSA_set0_pqg(DSA *d, BIGNUM *p, BIGNUM *q, BIGNUM *g);
void DSA_get0_key(const DSA *d, const BIGNUM **pub_key, const BIGNUM **priv_key);
const BIGNUM *DSA_get0_pub_key(const DSA *d);
const BIGNUM *DSA_get0_priv_key(const DSA *d);
int DSA_set0_key(DSA *d, BIGNUM *pub_key, BIGNUM *priv_key);

int DSA_bits(const DSA *d);
int DSA_security_bits(const DSA *d);
int DSA_size(const DSA *d);

void DSA_set_flags(DSA *d, int flags);
void DSA_clear_flags(DSA *d, int flags);
int DSA_test_flags(const DSA *d, int flags);
ENGINE *DSA_get0_engine(DSA *d);
const DSA_METHOD *DSA_get_method(DSA *d);
int DSA_set_method(DSA *dsa, const DSA_METHOD *meth);
int DSA_set_ex_data(DSA *d, int idx, void *arg);
void *DSA_get_ex_data(const DSA *d, int idx);

void DSA_set_default_method(const DSA_METHOD *meth);
const DSA_METHOD *DSA_get_default_method(void);
const DSA_METHOD *DSA_builtin_method(void);

DSA_METHOD *DSA_meth_new(const char *name, int flags);
void DSA_meth_free(DSA_METHOD *dsam);
DSA_METHOD *DSA_meth_dup(const DSA_METHOD *dsam);
const char *DSA_meth_get0_name(const DSA_METHOD *dsam);
int DSA_meth_set1_name(DSA_METHOD *dsam, const char *name);
int DSA_meth_set_sign(DSA_METHOD *dsam, DSA_SIG *(*sign)(const unsigned char *, int, DSA *));
int DSA_meth_set_sign_setup(DSA_METHOD *dsam, int (*sign_setup)(DSA *, BN_CTX *, BIGNUM **, BIGNUM **));
int DSA_meth_set_verify(DSA_METHOD *dsam, int (*verify)(const unsigned char *, int, DSA_SIG *, DSA *));
int DSA_meth_set_init(DSA_METHOD *dsam, int (*init)(DSA *));
int DSA_meth_set_finish(DSA_METHOD *dsam, int (*finish)(DSA *));

DSA_SIG *DSA_SIG_new(void);
void DSA_SIG_free(DSA_SIG *sig);
void DSA_SIG_get0(const DSA_SIG *sig, const BIGNUM **pr, const BIGNUM **ps);
int DSA_SIG_set0(DSA_SIG *sig, BIGNUM *r, BIGNUM *s);
int i2d_DSA_SIG(const DSA_SIG *sig, unsigned char **ppout);
DSA_SIG *d2i_DSA_SIG(DSA_SIG **psig, const unsigned char **ppin, long len);

DSA_SIG *DSA_do_sign(const unsigned char *dgst, int dlen, DSA *dsa);
int DSA_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp);
int DSA_do_verify(const unsigned char *dgst, int dgst_len, DSA_SIG *sig, DSA *dsa);
int DSA_sign(int type, const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen, DSA *dsa);
int DSA_verify(int type, const unsigned char *dgst, int dgst_len, const unsigned char *sigbuf, int siglen,
               DSA *dsa);

int DSA_generate_parameters_ex(DSA *dsa, int bits, const unsigned char *seed, int seed_len, int *counter_ret,
                               unsigned long *h_ret, BN_GENCB *cb);
int DSA_generate_key(DSA *dsa);

/* ---- DER structures and printing ------------------------------------------ */

/* DSAPrivateKey (version, p, q, g, y, x), DSAPublicKey (y, p, q, g) and
 * DSAparams (p, q, g); each decodes into a new record. */
DSA *d2i_DSAPrivateKey(DSA **a, const unsigned char **pp, long length);
int i2d_DSAPrivateKey(const DSA *a, unsigned char **pp);
DSA *d2i_DSAPublicKey(DSA **a, const unsigned char **pp, long length);
int i2d_DSAPublicKey(const DSA *a, unsigned char **pp);
DSA *d2i_DSAparams(DSA **a, const unsigned char **pp, long length);
int i2d_DSAparams(const DSA *a, unsigned char **pp);
DSA *DSAparams_dup(const DSA *a);

/* The key with its private part, or the parameters, as text. */
int DSA_print(BIO *bp, const DSA *x, int off);
int DSAparams_print(BIO *bp, const DSA *x);

/* ---- DSA settings of key operation contexts ------------------------------ */

typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;

/* Control numbers of the DSA key methods. */
#define EVP_PKEY_CTRL_DSA_PARAMGEN_BITS 0x1001
#define EVP_PKEY_CTRL_DSA_PARAMGEN_Q_BITS 0x1002
#define EVP_PKEY_CTRL_DSA_PARAMGEN_MD 0x1003

/* Parameter generation (a context started for parameter or key
 * generation): each returns the set result, -2 with "command not supported"
 * outside generation, -1 on a legacy method of another key type. */
int EVP_PKEY_CTX_set_dsa_paramgen_pbits(EVP_PKEY_CTX *ctx, int pbits);
int EVP_PKEY_CTX_set_dsa_paramgen_qbits(EVP_PKEY_CTX *ctx, int qbits);
/* The digest by name, with its properties when md_properties is not NULL. */
int EVP_PKEY_CTX_set_dsa_paramgen_md_props(EVP_PKEY_CTX *ctx, const char *md_name, const char *md_properties);
int EVP_PKEY_CTX_set_dsa_paramgen_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
/* "fips186_4", "fips186_2" or "default". */
int EVP_PKEY_CTX_set_dsa_paramgen_type(EVP_PKEY_CTX *ctx, const char *name);
int EVP_PKEY_CTX_set_dsa_paramgen_gindex(EVP_PKEY_CTX *ctx, int gindex);
int EVP_PKEY_CTX_set_dsa_paramgen_seed(EVP_PKEY_CTX *ctx, const unsigned char *seed, size_t seedlen);

#ifdef __cplusplus
}
#endif

#endif

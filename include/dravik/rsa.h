/* RSA keys: the key record with its further primes, the method record that
 * performs the raw operations, the component accessors, the raw public and
 * private operations and the blinding switches (RFC 8017). */
#ifndef DRAVIK_RSA_H
#define DRAVIK_RSA_H

#include <stddef.h>

#include "dravik/bn.h"
#include "dravik/engine.h"
#include "dravik/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rsa_st RSA;
typedef struct rsa_pss_params_st RSA_PSS_PARAMS;

/* Padding modes of the encryption and decryption operations (2 is unused). */
#define RSA_PKCS1_PADDING 1
#define RSA_NO_PADDING 3
#define RSA_PKCS1_OAEP_PADDING 4
#define RSA_X931_PADDING 5
#define RSA_PKCS1_PSS_PADDING 6
#define RSA_PKCS1_WITH_TLS_PADDING 7
#define RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING 8

/* Flag bits of a key and of a method. */
/* A method whose keys are not compared or checked (the private half lives in a token). */
#define RSA_METHOD_FLAG_NO_CHECK 0x0001
#define RSA_FLAG_CACHE_PUBLIC 0x0002
#define RSA_FLAG_CACHE_PRIVATE 0x0004
#define RSA_FLAG_BLINDING 0x0008
#define RSA_FLAG_EXT_PKEY 0x0020
#define RSA_FLAG_NO_BLINDING 0x0080
#define RSA_FLAG_FIPS_METHOD 0x0400
/* The variant of a key in its flags: 0 plain RSA, 0x1000 RSA-PSS. */
#define RSA_FLAG_TYPE_MASK 0xF000
#define RSA_FLAG_TYPE_RSA 0x0000
#define RSA_FLAG_TYPE_RSASSAPSS 0x1000

/* Key versions: two primes, or more (RFC 8017 A.1.2). */
#define RSA_ASN1_VERSION_DEFAULT 0
#define RSA_ASN1_VERSION_MULTI 1
/* The most primes any key may have. */
#define RSA_MAX_PRIME_NUM 5

/* Reasons of library 4 (ERR_LIB_RSA). */
#define RSA_R_ALGORITHM_MISMATCH 100
#define RSA_R_BAD_E_VALUE 101
#define RSA_R_BAD_FIXED_HEADER_DECRYPT 102
#define RSA_R_BAD_PAD_BYTE_COUNT 103
#define RSA_R_BAD_SIGNATURE 104
#define RSA_R_MODULUS_TOO_LARGE 105
#define RSA_R_BLOCK_TYPE_IS_NOT_01 106
#define RSA_R_BLOCK_TYPE_IS_NOT_02 107
#define RSA_R_DATA_GREATER_THAN_MOD_LEN 108
#define RSA_R_DATA_TOO_LARGE 109
#define RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE 110
#define RSA_R_DATA_TOO_SMALL 111
#define RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY 112
#define RSA_R_NULL_BEFORE_BLOCK_MISSING 113
#define RSA_R_PADDING_CHECK_FAILED 114
#define RSA_R_SSLV3_ROLLBACK_ATTACK 115
#define RSA_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD 116
#define RSA_R_UNKNOWN_ALGORITHM_TYPE 117
#define RSA_R_UNKNOWN_PADDING_TYPE 118
#define RSA_R_WRONG_SIGNATURE_LENGTH 119
#define RSA_R_KEY_SIZE_TOO_SMALL 120
#define RSA_R_OAEP_DECODING_ERROR 121
#define RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE 122
#define RSA_R_D_E_NOT_CONGRUENT_TO_1 123
#define RSA_R_DMP1_NOT_CONGRUENT_TO_D 124
#define RSA_R_DMQ1_NOT_CONGRUENT_TO_D 125
#define RSA_R_IQMP_NOT_INVERSE_OF_Q 126
#define RSA_R_N_DOES_NOT_EQUAL_P_Q 127
#define RSA_R_P_NOT_PRIME 128
#define RSA_R_Q_NOT_PRIME 129
#define RSA_R_OPERATIONS_NOT_SUPPORTED 130
#define RSA_R_INVALID_MESSAGE_LENGTH 131
#define RSA_R_DATA_TOO_LARGE_FOR_MODULUS 132
#define RSA_R_FIRST_OCTET_INVALID 133
#define RSA_R_LAST_OCTET_INVALID 134
#define RSA_R_SLEN_RECOVERY_FAILED 135
#define RSA_R_SLEN_CHECK_FAILED 136
#define RSA_R_INVALID_HEADER 137
#define RSA_R_INVALID_PADDING 138
#define RSA_R_INVALID_TRAILER 139
#define RSA_R_NO_PUBLIC_EXPONENT 140
#define RSA_R_INVALID_PADDING_MODE 141
#define RSA_R_INVALID_X931_DIGEST 142
#define RSA_R_INVALID_DIGEST_LENGTH 143
#define RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE 144
#define RSA_R_DIGEST_NOT_ALLOWED 145
#define RSA_R_INVALID_PSS_SALTLEN 146
#define RSA_R_VALUE_MISSING 147
#define RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE 148
#define RSA_R_INVALID_PSS_PARAMETERS 149
#define RSA_R_INVALID_SALT_LENGTH 150
#define RSA_R_UNKNOWN_MASK_DIGEST 151
#define RSA_R_MGF1_DIGEST_NOT_ALLOWED 152
#define RSA_R_UNSUPPORTED_MASK_ALGORITHM 153
#define RSA_R_UNSUPPORTED_MASK_PARAMETER 154
#define RSA_R_UNSUPPORTED_SIGNATURE_TYPE 155
#define RSA_R_INVALID_MGF1_MD 156
#define RSA_R_INVALID_DIGEST 157
#define RSA_R_DIGEST_DOES_NOT_MATCH 158
#define RSA_R_PKCS_DECODING_ERROR 159
#define RSA_R_INVALID_LABEL 160
#define RSA_R_INVALID_OAEP_PARAMETERS 161
#define RSA_R_UNSUPPORTED_ENCRYPTION_TYPE 162
#define RSA_R_UNSUPPORTED_LABEL_SOURCE 163
#define RSA_R_PSS_SALTLEN_TOO_SMALL 164
#define RSA_R_KEY_PRIME_NUM_INVALID 165
#define RSA_R_UNKNOWN_DIGEST 166
#define RSA_R_INVALID_MULTI_PRIME_KEY 167
#define RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R 168
#define RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D 169
#define RSA_R_MP_R_NOT_PRIME 170
#define RSA_R_INVALID_KEYPAIR 171
#define RSA_R_N_DOES_NOT_EQUAL_PRODUCT_OF_PRIMES 172
#define RSA_R_INVALID_KEY_LENGTH 173
#define RSA_R_INVALID_MODULUS 174
#define RSA_R_INVALID_REQUEST 175
#define RSA_R_INVALID_STRENGTH 176
#define RSA_R_PAIRWISE_TEST_FAILURE 177
#define RSA_R_PUB_EXPONENT_OUT_OF_RANGE 178
#define RSA_R_MISSING_PRIVATE_KEY 179
#define RSA_R_RAND_SOURCE_STRENGTH_INSUFFICIENT 180
#define RSA_R_INVALID_LENGTH 181

/* The slots of a method record. */
typedef int (*RSA_crypt_fn)(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);
typedef int (*RSA_mod_exp_fn)(BIGNUM *r0, const BIGNUM *i, RSA *rsa, BN_CTX *ctx);
typedef int (*RSA_bn_mod_exp_fn)(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                                 BN_MONT_CTX *m_ctx);
typedef int (*RSA_init_fn)(RSA *rsa);
typedef int (*RSA_sign_fn)(int type, const unsigned char *m, unsigned int m_length, unsigned char *sigret,
                           unsigned int *siglen, const RSA *rsa);
typedef int (*RSA_verify_fn)(int dtype, const unsigned char *m, unsigned int m_length,
                             const unsigned char *sigbuf, unsigned int siglen, const RSA *rsa);
typedef int (*RSA_keygen_fn)(RSA *rsa, int bits, BIGNUM *e, BN_GENCB *cb);
typedef int (*RSA_multi_prime_keygen_fn)(RSA *rsa, int bits, int primes, BIGNUM *e, BN_GENCB *cb);

/* ---- the key record ------------------------------------------------------ */

RSA *RSA_new(void);
RSA *RSA_new_method(ENGINE *engine);
void RSA_free(RSA *rsa);
/* 1 when the new count is above 1. */
int RSA_up_ref(RSA *rsa);

const RSA_METHOD *RSA_get_method(const RSA *rsa);
int RSA_set_method(RSA *rsa, const RSA_METHOD *meth);
/* The flags of the key's method; 0 for NULL. */
int RSA_flags(const RSA *rsa);
/* The opener's default method for new keys (NULL: the built-in one). */
void RSA_set_default_method(const RSA_METHOD *meth);
const RSA_METHOD *RSA_get_default_method(void);
const RSA_METHOD *RSA_PKCS1_default_method(void);
const RSA_METHOD *RSA_null_method(void);

/* Bits of the modulus, its length in bytes, and the key's strength in bits
 * (0 for a multi-prime key with more primes than its size allows). */
int RSA_bits(const RSA *rsa);
int RSA_size(const RSA *rsa);
int RSA_security_bits(const RSA *rsa);

/* Components: the setters take ownership; a NULL argument keeps the stored
 * value, and fails when there is none. */
int RSA_set0_key(RSA *r, BIGNUM *n, BIGNUM *e, BIGNUM *d);
int RSA_set0_factors(RSA *r, BIGNUM *p, BIGNUM *q);
int RSA_set0_crt_params(RSA *r, BIGNUM *dmp1, BIGNUM *dmq1, BIGNUM *iqmp);
void RSA_get0_key(const RSA *r, const BIGNUM **n, const BIGNUM **e, const BIGNUM **d);
void RSA_get0_factors(const RSA *r, const BIGNUM **p, const BIGNUM **q);
void RSA_get0_crt_params(const RSA *r, const BIGNUM **dmp1, const BIGNUM **dmq1, const BIGNUM **iqmp);
const BIGNUM *RSA_get0_n(const RSA *r);
const BIGNUM *RSA_get0_e(const RSA *r);
const BIGNUM *RSA_get0_d(const RSA *r);
const BIGNUM *RSA_get0_p(const RSA *r);
const BIGNUM *RSA_get0_q(const RSA *r);
const BIGNUM *RSA_get0_dmp1(const RSA *r);
const BIGNUM *RSA_get0_dmq1(const RSA *r);
const BIGNUM *RSA_get0_iqmp(const RSA *r);
/* The third and further primes with their exponents and coefficients
 * (RFC 8017 A.1.2 OtherPrimeInfo), pnum of each. */
int RSA_set0_multi_prime_params(RSA *r, BIGNUM *primes[], BIGNUM *exps[], BIGNUM *coeffs[], int pnum);
int RSA_get_multi_prime_extra_count(const RSA *r);
int RSA_get0_multi_prime_factors(const RSA *r, const BIGNUM *primes[]);
int RSA_get0_multi_prime_crt_params(const RSA *r, const BIGNUM *exps[], const BIGNUM *coeffs[]);
int RSA_get_version(const RSA *r);
ENGINE *RSA_get0_engine(const RSA *r);
void RSA_set_flags(RSA *r, int flags);
void RSA_clear_flags(RSA *r, int flags);
/* The key's flag bits under the mask. */
int RSA_test_flags(const RSA *r, int flags);
int RSA_set_ex_data(RSA *r, int idx, void *arg);
void *RSA_get_ex_data(const RSA *r, int idx);
const RSA_PSS_PARAMS *RSA_get0_pss_params(const RSA *r);

/* ---- operations through the key's method ------------------------------- */

/* Each returns the length written to `to` (which has room for RSA_size
 * bytes) or -1. */
int RSA_public_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);
int RSA_private_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);
int RSA_public_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);
int RSA_private_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);

/* Blinding of the private operations. */
BN_BLINDING *RSA_setup_blinding(RSA *rsa, BN_CTX *ctx);
int RSA_blinding_on(RSA *rsa, BN_CTX *ctx);
void RSA_blinding_off(RSA *rsa);

/* ---- method records ------------------------------------------------------- */

RSA_METHOD *RSA_meth_new(const char *name, int flags);
void RSA_meth_free(RSA_METHOD *meth);
RSA_METHOD *RSA_meth_dup(const RSA_METHOD *meth);
const char *RSA_meth_get0_name(const RSA_METHOD *meth);
int RSA_meth_set1_name(RSA_METHOD *meth, const char *name);
int RSA_meth_get_flags(const RSA_METHOD *meth);
int RSA_meth_set_flags(RSA_METHOD *meth, int flags);
void *RSA_meth_get0_app_data(const RSA_METHOD *meth);
int RSA_meth_set0_app_data(RSA_METHOD *meth, void *app_data);
RSA_crypt_fn RSA_meth_get_pub_enc(const RSA_METHOD *meth);
int RSA_meth_set_pub_enc(RSA_METHOD *meth, RSA_crypt_fn pub_enc);
RSA_crypt_fn RSA_meth_get_pub_dec(const RSA_METHOD *meth);
int RSA_meth_set_pub_dec(RSA_METHOD *meth, RSA_crypt_fn pub_dec);
RSA_crypt_fn RSA_meth_get_priv_enc(const RSA_METHOD *meth);
int RSA_meth_set_priv_enc(RSA_METHOD *meth, RSA_crypt_fn priv_enc);
RSA_crypt_fn RSA_meth_get_priv_dec(const RSA_METHOD *meth);
int RSA_meth_set_priv_dec(RSA_METHOD *meth, RSA_crypt_fn priv_dec);
RSA_mod_exp_fn RSA_meth_get_mod_exp(const RSA_METHOD *meth);
int RSA_meth_set_mod_exp(RSA_METHOD *meth, RSA_mod_exp_fn mod_exp);
RSA_bn_mod_exp_fn RSA_meth_get_bn_mod_exp(const RSA_METHOD *meth);
int RSA_meth_set_bn_mod_exp(RSA_METHOD *meth, RSA_bn_mod_exp_fn bn_mod_exp);
RSA_init_fn RSA_meth_get_init(const RSA_METHOD *meth);
int RSA_meth_set_init(RSA_METHOD *meth, RSA_init_fn init);
RSA_init_fn RSA_meth_get_finish(const RSA_METHOD *meth);
int RSA_meth_set_finish(RSA_METHOD *meth, RSA_init_fn finish);
RSA_sign_fn RSA_meth_get_sign(const RSA_METHOD *meth);
int RSA_meth_set_sign(RSA_METHOD *meth, RSA_sign_fn sign);
RSA_verify_fn RSA_meth_get_verify(const RSA_METHOD *meth);
int RSA_meth_set_verify(RSA_METHOD *meth, RSA_verify_fn verify);
RSA_keygen_fn RSA_meth_get_keygen(const RSA_METHOD *meth);
int RSA_meth_set_keygen(RSA_METHOD *meth, RSA_keygen_fn keygen);
RSA_multi_prime_keygen_fn RSA_meth_get_multi_prime_keygen(const RSA_METHOD *meth);
int RSA_meth_set_multi_prime_keygen(RSA_METHOD *meth, RSA_multi_prime_keygen_fn keygen);

/* ---- RSA options on key operation contexts -------------------------------- */

/* Control numbers of the RSA key methods (EVP_PKEY_CTX_ctrl). */
#define EVP_PKEY_CTRL_RSA_PADDING 0x1001
#define EVP_PKEY_CTRL_RSA_PSS_SALTLEN 0x1002
#define EVP_PKEY_CTRL_RSA_KEYGEN_BITS 0x1003
#define EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP 0x1004
#define EVP_PKEY_CTRL_RSA_MGF1_MD 0x1005
#define EVP_PKEY_CTRL_GET_RSA_PADDING 0x1006
#define EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN 0x1007
#define EVP_PKEY_CTRL_GET_RSA_MGF1_MD 0x1008
#define EVP_PKEY_CTRL_RSA_OAEP_MD 0x1009
#define EVP_PKEY_CTRL_RSA_OAEP_LABEL 0x100A
#define EVP_PKEY_CTRL_GET_RSA_OAEP_MD 0x100B
#define EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL 0x100C
#define EVP_PKEY_CTRL_RSA_KEYGEN_PRIMES 0x100D
#define EVP_PKEY_CTRL_RSA_IMPLICIT_REJECTION 0x100E

/* The key's text form, as EVP_PKEY_print_private writes it, indented by
 * offset: above 0 on success, 0 on failure. */
int RSA_print(BIO *bp, const RSA *r, int offset);

/* Each returns what the key-context layer returns: above 0 success, 0 or -1
 * failure, -2 a command the context does not support. */
int RSA_pkey_ctx_ctrl(EVP_PKEY_CTX *ctx, int optype, int cmd, int p1, void *p2);
int EVP_PKEY_CTX_set_rsa_padding(EVP_PKEY_CTX *ctx, int pad_mode);
int EVP_PKEY_CTX_get_rsa_padding(EVP_PKEY_CTX *ctx, int *pad_mode);
int EVP_PKEY_CTX_set_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int saltlen);
int EVP_PKEY_CTX_get_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int *saltlen);
int EVP_PKEY_CTX_set_rsa_keygen_bits(EVP_PKEY_CTX *ctx, int bits);
int EVP_PKEY_CTX_set_rsa_keygen_primes(EVP_PKEY_CTX *ctx, int primes);
/* The context owns e once the result is above 0 (set0 form); set1 copies. */
int EVP_PKEY_CTX_set_rsa_keygen_pubexp(EVP_PKEY_CTX *ctx, BIGNUM *pubexp);
int EVP_PKEY_CTX_set1_rsa_keygen_pubexp(EVP_PKEY_CTX *ctx, BIGNUM *pubexp);
int EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(EVP_PKEY_CTX *ctx, int saltlen);
int EVP_PKEY_CTX_set_rsa_pss_keygen_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_set_rsa_pss_keygen_md_name(EVP_PKEY_CTX *ctx, const char *mdname, const char *mdprops);
int EVP_PKEY_CTX_set_rsa_pss_keygen_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_set_rsa_pss_keygen_mgf1_md_name(EVP_PKEY_CTX *ctx, const char *mdname);
int EVP_PKEY_CTX_set_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_get_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD **md);
int EVP_PKEY_CTX_set_rsa_mgf1_md_name(EVP_PKEY_CTX *ctx, const char *mdname, const char *mdprops);
int EVP_PKEY_CTX_get_rsa_mgf1_md_name(EVP_PKEY_CTX *ctx, char *name, size_t namesize);
int EVP_PKEY_CTX_set_rsa_oaep_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_get_rsa_oaep_md(EVP_PKEY_CTX *ctx, const EVP_MD **md);
int EVP_PKEY_CTX_set_rsa_oaep_md_name(EVP_PKEY_CTX *ctx, const char *mdname, const char *mdprops);
int EVP_PKEY_CTX_get_rsa_oaep_md_name(EVP_PKEY_CTX *ctx, char *name, size_t namesize);
/* The context copies the label; on success the caller's buffer is freed. */
int EVP_PKEY_CTX_set0_rsa_oaep_label(EVP_PKEY_CTX *ctx, void *label, int llen);
int EVP_PKEY_CTX_get0_rsa_oaep_label(EVP_PKEY_CTX *ctx, unsigned char **label);

#ifdef __cplusplus
}
#endif

/* The message encodings and the DigestInfo signatures. */
#include "dravik/rsa_padding.h"
/* Generation, checks and DER structures. */
#include "dravik/rsa_keys.h"

#endif

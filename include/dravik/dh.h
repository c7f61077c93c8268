// Diffie-Hellman keys over finite fields: the key record and its method,
// key generation and the shared secret (plain and padded to the size of
// p), parameter generation and checks, and the named groups of RFC 7919
// and RFC 3526.
#ifndef DRAVIK_DH_H
#define DRAVIK_DH_H

#include "dravik/bn.h"
#include "dravik/engine.h"
#include "dravik/extradata.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dh_st DH;
typedef struct bignum_st BIGNUM;

// Limits, in bits of p (and of q for key generation and the secret).
#define DH_MAX_MODULUS_BITS 10000
#define DH_MIN_MODULUS_BITS 512
#define DH_CHECK_MAX_MODULUS_BITS 32768

// Key flags: cache the Montgomery form of p; the key type (plain or X9.42).
#define DH_FLAG_CACHE_MONT_P 0x01
#define DH_FLAG_TYPE_MASK 0xF000
#define DH_FLAG_TYPE_DH 0x0000
#define DH_FLAG_TYPE_DHX 0x1000
// Method flag of the built-in method.
#define DH_FLAG_FIPS_METHOD 0x400

// Generators of DH_generate_parameters_ex.
#define DH_GENERATOR_2 2
#define DH_GENERATOR_5 5

// Result bits of DH_check and DH_check_params.
#define DH_CHECK_P_NOT_PRIME 0x01
#define DH_CHECK_P_NOT_SAFE_PRIME 0x02
#define DH_UNABLE_TO_CHECK_GENERATOR 0x04
#define DH_NOT_SUITABLE_GENERATOR 0x08
#define DH_CHECK_Q_NOT_PRIME 0x10
#define DH_CHECK_INVALID_Q_VALUE 0x20
#define DH_CHECK_INVALID_J_VALUE 0x40
#define DH_MODULUS_TOO_SMALL 0x80
#define DH_MODULUS_TOO_LARGE 0x100
// Result bits of DH_check_pub_key.
#define DH_CHECK_PUBKEY_TOO_SMALL 0x01
#define DH_CHECK_PUBKEY_TOO_LARGE 0x02
#define DH_CHECK_PUBKEY_INVALID 0x04

// Parameter-generation types.
#define DH_PARAMGEN_TYPE_GENERATOR 0
#define DH_PARAMGEN_TYPE_FIPS_186_2 1
#define DH_PARAMGEN_TYPE_FIPS_186_4 2
#define DH_PARAMGEN_TYPE_GROUP 3

// Reasons of library 5, "Diffie-Hellman routines".
#define DH_R_NO_PRIVATE_VALUE 100
#define DH_R_BAD_GENERATOR 101
#define DH_R_INVALID_PUBKEY 102
#define DH_R_MODULUS_TOO_LARGE 103
#define DH_R_DECODE_ERROR 104
#define DH_R_PARAMETER_ENCODING_ERROR 105
#define DH_R_BN_ERROR 106
#define DH_R_NO_PARAMETERS_SET 107
#define DH_R_KEYS_NOT_SET 108
#define DH_R_BN_DECODE_ERROR 109
#define DH_R_INVALID_PARAMETER_NAME 110
#define DH_R_PEER_KEY_ERROR 111
#define DH_R_KDF_PARAMETER_ERROR 112
#define DH_R_SHARED_INFO_ERROR 113
#define DH_R_INVALID_PARAMETER_NID 114
#define DH_R_CHECK_INVALID_J_VALUE 115
#define DH_R_CHECK_INVALID_Q_VALUE 116
#define DH_R_CHECK_P_NOT_PRIME 117
#define DH_R_CHECK_P_NOT_SAFE_PRIME 118
#define DH_R_CHECK_Q_NOT_PRIME 119
#define DH_R_NOT_SUITABLE_GENERATOR 120
#define DH_R_UNABLE_TO_CHECK_GENERATOR 121
#define DH_R_CHECK_PUBKEY_INVALID 122
#define DH_R_CHECK_PUBKEY_TOO_LARGE 123
#define DH_R_CHECK_PUBKEY_TOO_SMALL 124
#define DH_R_MISSING_PUBKEY 125
#define DH_R_MODULUS_TOO_SMALL 126
#define DH_R_BAD_FFC_PARAMETERS 127
#define DH_R_INVALID_SECRET 128
#define DH_R_INVALID_SIZE 129
#define DH_R_Q_TOO_LARGE 130

// Records.
DH *DH_new(void);
DH *DH_new_method(ENGINE *engine);
void DH_free(DH *dh);
int DH_up_ref(DH *dh);
int DH_set_method(DH *dh, const DH_METHOD *meth);
const DH_METHOD *DH_get_default_method(void);
void DH_set_default_method(const DH_METHOD *meth);
const DH_METHOD *DH_builtin_method(void);
int DH_set_ex_data(DH *d, int idx, void *arg);
void *DH_get_ex_data(const DH *d, int idx);

// Accessors.
void DH_get0_pqg(const DH *dh, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g);
const BIGNUM *DH_get0_p(const DH *dh);
const BIGNUM *DH_get0_q(const DH *dh);
const BIGNUM *DH_get0_g(const DH *dh);
int DH_set0_pqg(DH *dh, BIGNUM *p, BIGNUM *q, BIGNUM *g);
void DH_get0_key(const DH *dh, const BIGNUM **pub_key, const BIGNUM **priv_key);
const BIGNUM *DH_get0_pub_key(const DH *dh);
const BIGNUM *DH_get0_priv_key(const DH *dh);
int DH_set0_key(DH *dh, BIGNUM *pub_key, BIGNUM *priv_key);
ENGINE *DH_get0_engine(DH *dh);
long DH_get_length(const DH *dh);
int DH_set_length(DH *dh, long length);
int DH_bits(const DH *dh);
int DH_size(const DH *dh);
int DH_security_bits(const DH *dh);
void DH_set_flags(DH *dh, int flags);
void DH_clear_flags(DH *dh, int flags);
int DH_test_flags(const DH *dh, int flags);
// The identifier of the key's named group; 0 for other domains and for a
// NULL key.
int DH_get_nid(const DH *dh);
DH *DH_new_by_nid(int nid);
// New records holding copies of p, q and g of the groups of RFC 5114
// sections 2.1, 2.2 and 2.3 (their group id is not set); null on failure.
DH *DH_get_1024_160(void);
DH *DH_get_2048_224(void);
DH *DH_get_2048_256(void);

// Keys and secrets.
int DH_generate_key(DH *dh);
int DH_compute_key(unsigned char *key, const BIGNUM *pub_key, DH *dh);
int DH_compute_key_padded(unsigned char *key, const BIGNUM *pub_key, DH *dh);

// Parameters and checks.
int DH_generate_parameters_ex(DH *dh, int prime_len, int generator, BN_GENCB *cb);
DH *DH_generate_parameters(int prime_len, int generator, void (*callback)(int, int, void *), void *cb_arg);
int DH_check_params(const DH *dh, int *ret);
int DH_check_params_ex(const DH *dh);
int DH_check(const DH *dh, int *codes);
int DH_check_ex(const DH *dh);
int DH_check_pub_key(const DH *dh, const BIGNUM *pub_key, int *codes);
int DH_check_pub_key_ex(const DH *dh, const BIGNUM *pub_key);

// Method records and the types of their slots.
typedef int (*DH_generate_key_fn)(DH *dh);
typedef int (*DH_compute_key_fn)(unsigned char *key, const BIGNUM *pub_key, DH *dh);
typedef int (*DH_bn_mod_exp_fn)(const DH *dh, BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                                BN_CTX *ctx, BN_MONT_CTX *m_ctx);
typedef int (*DH_init_fn)(DH *dh);
typedef int (*DH_finish_fn)(DH *dh);
typedef int (*DH_generate_params_fn)(DH *dh, int prime_len, int generator, BN_GENCB *cb);
DH_METHOD *DH_meth_new(const char *name, int flags);
void DH_meth_free(DH_METHOD *dhm);
DH_METHOD *DH_meth_dup(const DH_METHOD *dhm);
const char *DH_meth_get0_name(const DH_METHOD *dhm);
int DH_meth_set1_name(DH_METHOD *dhm, const char *name);
int DH_meth_get_flags(const DH_METHOD *dhm);
int DH_meth_set_flags(DH_METHOD *dhm, int flags);
void *DH_meth_get0_app_data(const DH_METHOD *dhm);
int DH_meth_set0_app_data(DH_METHOD *dhm, void *app_data);
DH_generate_key_fn DH_meth_get_generate_key(const DH_METHOD *dhm);
int DH_meth_set_generate_key(DH_METHOD *dhm, DH_generate_key_fn generate_key);
DH_compute_key_fn DH_meth_get_compute_key(const DH_METHOD *dhm);
int DH_meth_set_compute_key(DH_METHOD *dhm, DH_compute_key_fn compute_key);
DH_bn_mod_exp_fn DH_meth_get_bn_mod_exp(const DH_METHOD *dhm);
int DH_meth_set_bn_mod_exp(DH_METHOD *dhm, DH_bn_mod_exp_fn bn_mod_exp);
DH_init_fn DH_meth_get_init(const DH_METHOD *dhm);
int DH_meth_set_init(DH_METHOD *dhm, DH_init_fn init);
DH_finish_fn DH_meth_get_finish(const DH_METHOD *dhm);
int DH_meth_set_finish(DH_METHOD *dhm, DH_finish_fn finish);
DH_generate_params_fn DH_meth_get_generate_params(const DH_METHOD *dhm);
int DH_meth_set_generate_params(DH_METHOD *dhm, DH_generate_params_fn generate_params);

// DER forms of the parameters: PKCS#3 DHparams (p, g, the optional
// private-value length) and the X9.42 DomainParameters (p, g, q, the
// optional j and validation parameters).
typedef struct ASN1_ITEM_DESC ASN1_ITEM_DESC;
typedef struct asn1_object_st ASN1_OBJECT;
const ASN1_ITEM_DESC *DHparams_it(void);
DH *d2i_DHparams(DH **a, const unsigned char **pp, long length);
int i2d_DHparams(const DH *a, unsigned char **pp);
DH *d2i_DHxparams(DH **a, const unsigned char **pp, long length);
int i2d_DHxparams(const DH *a, unsigned char **pp);
DH *DHparams_dup(const DH *dh);
// The parameters as text, indented by 4.
int DHparams_print(BIO *bp, const DH *x);
// The X9.42 key derivation of RFC 2631 section 2.1.2 for the key-wrap
// algorithm key_oid, with optional user keying material.
int DH_KDF_X9_42(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen, ASN1_OBJECT *key_oid,
                 const unsigned char *ukm, size_t ukmlen, const EVP_MD *md);

// 1 when the key's domain is one of the named safe-prime groups (the MODP
// groups of RFC 3526, the FFDHE groups of RFC 7919).
int vnr_dh_is_named_safe_prime_group(const DH *dh);

#ifdef __cplusplus
}
#endif

#endif

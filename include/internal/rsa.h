// The RSA key record, the method record, the record of one further prime,
// and the internal calls the RSA code and the key front end share (context
// binding, whole-key setters from stacks, the multi-prime products, the
// strength computation DH shares, the default method's operations).
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/extradata.h"
#include "dravik/rsa.h"
#include "dravik/stack.h"
#include "internal/callback.h"
#include "internal/refcount.h"

#include <cstdint>

// The PSS restrictions of an RSA-PSS key (RFC 8017 A.2.3): all zero is an
// unrestricted key.
struct rsa_pss_settings_st {
    int hash_algorithm_nid;
    int mask_gen_algorithm_nid;
    int mask_gen_hash_algorithm_nid;
    int salt_len;
    int trailer_field;
};
typedef struct rsa_pss_settings_st RSA_PSS_SETTINGS;

// One further prime of a multi-prime key (RFC 8017 A.1.2 OtherPrimeInfo).
struct rsa_prime_info_st {
    BIGNUM *r;  // the prime
    BIGNUM *d;  // its exponent, d mod (r - 1)
    BIGNUM *t;  // its coefficient: the inverse of pp modulo r
    BIGNUM *pp; // the product of every earlier prime
    BN_MONT_CTX *m;  // Montgomery context of r, cached by the default method
};
typedef struct rsa_prime_info_st RSA_PRIME_INFO;

struct rsa_meth_st {
    char *name;
    vnr::callback<RSA_crypt_fn> rsa_pub_enc;
    vnr::callback<RSA_crypt_fn> rsa_pub_dec;
    vnr::callback<RSA_crypt_fn> rsa_priv_enc;
    vnr::callback<RSA_crypt_fn> rsa_priv_dec;
    vnr::callback<RSA_mod_exp_fn> rsa_mod_exp;
    vnr::callback<RSA_bn_mod_exp_fn> bn_mod_exp;
    vnr::callback<RSA_init_fn> init;
    vnr::callback<RSA_init_fn> finish;
    int flags;
    void *app_data;
    vnr::callback<RSA_sign_fn> rsa_sign;
    vnr::callback<RSA_verify_fn> rsa_verify;
    vnr::callback<RSA_keygen_fn> rsa_keygen;
    vnr::callback<RSA_multi_prime_keygen_fn> rsa_multi_prime_keygen;
};

struct rsa_st {
    int32_t pad;  // always zero
    VNR_LIB_CTX *libctx;
    int32_t version;
    const RSA_METHOD *meth;
    ENGINE *engine;
    BIGNUM *n;
    BIGNUM *e;
    BIGNUM *d;
    BIGNUM *p;
    BIGNUM *q;
    BIGNUM *dmp1;
    BIGNUM *dmq1;
    BIGNUM *iqmp;
    RSA_PSS_SETTINGS pss_params;
    RSA_PSS_PARAMS *pss;
    VELNOR_SK *prime_infos;  // of RSA_PRIME_INFO: the third and further primes
    CRYPTO_EXTRA_DATA ex_data;
    vnr::refcount references;
    int flags;
    BN_MONT_CTX *method_mod_n;
    BN_MONT_CTX *method_mod_p;
    BN_MONT_CTX *method_mod_q;
    BN_BLINDING *blinding;     // owned by the task that made it
    BN_BLINDING *mt_blinding;  // shared by every other task
    VNR_LOCK *lock;            // guards the two above and the Montgomery caches
    int dirty_cnt;
};

// ---- records -------------------------------------------------------------------

RSA *vnr_rsa_new_with_ctx(VNR_LIB_CTX *libctx);
VNR_LIB_CTX *vnr_rsa_get0_libctx(RSA *r);
void vnr_rsa_set0_libctx(RSA *r, VNR_LIB_CTX *libctx);
RSA_PSS_SETTINGS *vnr_rsa_get0_pss_settings(RSA *r);

// Pushes p, q and the further primes onto primes, dmp1, dmq1 and the further
// exponents onto exps, iqmp and the further coefficients onto coeffs (the
// values stay the key's); 1, or 0 for a null key.
int vnr_rsa_get0_all_params(RSA *r, VELNOR_SK *primes, VELNOR_SK *exps, VELNOR_SK *coeffs);
// Takes the primes, exponents and coefficients (in that order, third prime
// first) off the front of the three stacks into the key.
int vnr_rsa_set0_all_params(RSA *r, VELNOR_SK *primes, VELNOR_SK *exps, VELNOR_SK *coeffs);
// 1 when no component of the private key is longer than n.
int vnr_rsa_check_factors(RSA *r);
// RSA_bits, reading the public modulus's top word directly (no scan over
// every allocated word unless n is marked constant-time).
int vnr_rsa_public_bits(const RSA *r);
// RSA_security_bits of a key whose modulus is bits long (RSA_bits).
int vnr_rsa_security_bits_of(const RSA *rsa, int bits);

// ---- further primes --------------------------------------------------------------

RSA_PRIME_INFO *vnr_rsa_multip_info_new(void);
void vnr_rsa_multip_info_free(RSA_PRIME_INFO *pinfo);
// Frees pp and the record; r, d and t stay the caller's.
void vnr_rsa_multip_info_free_ex(RSA_PRIME_INFO *pinfo);
int vnr_rsa_multip_calc_product(RSA *rsa);
// The most primes a modulus of this many bits may have.
int vnr_rsa_multip_cap(int bits);

// ---- strength ----------------------------------------------------------------------

// Strength in bits of an n-bit RSA modulus or finite-field prime (SP 800-56B
// rev. 2 appendix D, rounded to a multiple of 8).
uint16_t vnr_ifc_ffc_compute_security_bits(int n);

// ---- the default method ------------------------------------------------------------

// r0 = i^d mod n through the whole private key (CRT with a check of the
// result), for the default method's mod_exp slot.
int vnr_rsa_default_mod_exp(BIGNUM *r0, const BIGNUM *i, RSA *rsa, BN_CTX *ctx);

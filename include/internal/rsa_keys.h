// Internal operations of RSA key generation, the key checks of NIST SP
// 800-56B revision 2 and the classic pair check (crypto/rsa/rsa_gen.cpp,
// rsa_sp800_56b_gen.cpp, rsa_chk.cpp, rsa_sp800_56b_check.cpp).  The public
// entry points are in dravik/rsa_keys.h.
#pragma once

#include "dravik/bn.h"
#include "dravik/rsa.h"
#include "dravik/stack.h"

// ---- generation --------------------------------------------------------------

// Derives the CRT exponents and coefficients of a key holding n, e and d
// from its ordered primes (p, q, r3, ...) in factors: appends d mod (r-1)
// for every prime to exps, and q^-1 mod p, then for every further prime the
// inverse of the product of the earlier ones, to coeffs.  1 or 0.
int vnr_rsa_multiprime_derive(RSA *rsa, int bits, int primes, BIGNUM *e, VELNOR_SK *factors, VELNOR_SK *exps,
                              VELNOR_SK *coeffs);
// Two-prime generation by SP 800-56B rev. 2 section 6.3.1 with FIPS 186-4
// B.3.3 probable primes and the pairwise test; e null means 65537.
int vnr_rsa_sp800_56b_generate_key(RSA *rsa, int nbits, const BIGNUM *efixed, BN_GENCB *cb);
// FIPS 186-4 B.3.3: sets p and q (the second argument is ignored).
int vnr_rsa_fips186_4_gen_prob_primes(RSA *rsa, void *test, int nbits, const BIGNUM *e, BN_CTX *ctx,
                                      BN_GENCB *cb);
// SP 800-56B 6.3.1.1 step 4 onwards: e, d, n and the CRT values from p and
// q.  1, 0 when d is too small (new primes are needed), -1 on error.
int vnr_rsa_sp800_56b_derive_params_from_pq(RSA *rsa, int nbits, const BIGNUM *e, BN_CTX *ctx);
// 1 when strength is -1 or the modulus strength, else 0 (reason 176).
int vnr_rsa_sp800_56b_validate_strength(int nbits, int strength);
// 2^e^d = 2 mod n, or 0 (reason 177).
int vnr_rsa_sp800_56b_pairwise_test(RSA *rsa, BN_CTX *ctx);

// ---- checks ------------------------------------------------------------------

int vnr_rsa_validate_public(const RSA *rsa);
int vnr_rsa_validate_private(const RSA *rsa);
int vnr_rsa_validate_pairwise(const RSA *rsa);
int vnr_rsa_sp800_56b_check_public(const RSA *rsa);
int vnr_rsa_sp800_56b_check_private(const RSA *rsa);
int vnr_rsa_sp800_56b_check_keypair(const RSA *rsa, const BIGNUM *efixed, int strength, int nbits);
int vnr_rsa_check_public_exponent(const BIGNUM *e);
int vnr_rsa_check_prime_factor(BIGNUM *p, BIGNUM *e, int nbits, BN_CTX *ctx);
int vnr_rsa_check_prime_factor_range(const BIGNUM *p, int nbits, BN_CTX *ctx);
int vnr_rsa_check_pminusq_diff(BIGNUM *diff, const BIGNUM *p, const BIGNUM *q, int nbits);
int vnr_rsa_get_lcm(BN_CTX *ctx, const BIGNUM *p, const BIGNUM *q, BIGNUM *lcm, BIGNUM *gcd, BIGNUM *p1,
                    BIGNUM *q1, BIGNUM *p1q1);
int vnr_rsa_check_private_exponent(const RSA *rsa, int nbits, BN_CTX *ctx);
int vnr_rsa_check_crt_components(const RSA *rsa, BN_CTX *ctx);

// The x86-64 row of the P-256 and P-384 groups' arithmetic modulo the
// order n (ecp_x86_ord.cpp): the inversion by constant-time divsteps and
// ECDSA's s = kinv (m + r d) mod n by Montgomery multiplication over 4 and
// 6 64-bit limbs (MULX), as vnr_ec_ord_fns describes them.
#pragma once

#include "internal/ec_records.h"

#if defined(__x86_64__)
int vnr_ec_x86_p256_ord_inverse(const EC_GROUP *, BIGNUM *r, const BIGNUM *x);
int vnr_ec_x86_p384_ord_inverse(const EC_GROUP *, BIGNUM *r, const BIGNUM *x);
int vnr_ec_x86_p256_ord_sign_s(const EC_GROUP *, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
                               const BIGNUM *kinv);
int vnr_ec_x86_p384_ord_sign_s(const EC_GROUP *, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
                               const BIGNUM *kinv);
#endif

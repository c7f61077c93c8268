// The x86-64 row of the P-256, P-384 and P-521 groups' arithmetic modulo
// the order n (ecp_x86_ord.cpp): the inversion by constant-time divsteps
// and ECDSA's s = kinv (m + r d) mod n by Montgomery multiplication over 4,
// 6 and 9 64-bit limbs (MULX), as vnr_ec_ord_fns describes them.
#pragma once

#include "internal/ec_records.h"

#if defined(__x86_64__)
// For the fields of ecp_x86.cpp: r = a^-1 in Montgomery form (a below p in
// Montgomery form; 0 for 0) by the same divsteps.
void vnr_ec_x86_p256_field_inverse(uint64_t r[4], const uint64_t a[4]);
void vnr_ec_x86_p384_field_inverse(uint64_t r[6], const uint64_t a[6]);
void vnr_ec_x86_p521_field_inverse(uint64_t r[9], const uint64_t a[9]);
int vnr_ec_x86_p256_ord_inverse(const EC_GROUP *, BIGNUM *r, const BIGNUM *x);
int vnr_ec_x86_p384_ord_inverse(const EC_GROUP *, BIGNUM *r, const BIGNUM *x);
int vnr_ec_x86_p521_ord_inverse(const EC_GROUP *, BIGNUM *r, const BIGNUM *x);
int vnr_ec_x86_p256_ord_sign_s(const EC_GROUP *, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
                               const BIGNUM *kinv);
int vnr_ec_x86_p384_ord_sign_s(const EC_GROUP *, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
                               const BIGNUM *kinv);
int vnr_ec_x86_p521_ord_sign_s(const EC_GROUP *, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
                               const BIGNUM *kinv);
#endif

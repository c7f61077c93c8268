// The x86-64 rows of the P-256, P-384 and P-521 groups (ecp_x86.cpp):
// scalar multiplication over a fixed-width Montgomery field of 4, 6 and 9
// 64-bit limbs (each prime with its own multiplication, squaring and
// inversion), compiled with MULX (BMI2; the carry chains are plain ADC and
// SBB, so the row needs no ADX).  The group's method and its points are
// those of the Montgomery method, whose field form for these primes
// (R = 2^256, 2^384 and 2^576) is the rows' own, so coordinates pass
// through the boundary as words.
#pragma once

#include "internal/ec_records.h"

#if defined(__x86_64__)
// EC_POINTs_mul for the group when it is the curve the row was picked for
// (parameters, generator, order and cofactor checked on every call): 1 or
// 0 as the generic path answers, -1 when the call is not one the row takes
// (several points, a negative or over-long scalar, another curve), which
// the caller then hands to the generic path.
int vnr_ec_x86_p256_mul(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
                        const BIGNUM *scalars[], BN_CTX *);
int vnr_ec_x86_p384_mul(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
                        const BIGNUM *scalars[], BN_CTX *);
// The same, reading the tables with AVX2 (ecp_x86_select.cpp), for a
// processor with BMI2 and AVX2.
int vnr_ec_x86_p256_mul_avx2(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num,
                             const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *);
int vnr_ec_x86_p384_mul_avx2(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num,
                             const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *);
int vnr_ec_x86_p521_mul(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num, const EC_POINT *points[],
                        const BIGNUM *scalars[], BN_CTX *);
int vnr_ec_x86_p521_mul_avx2(const EC_GROUP *, EC_POINT *r, const BIGNUM *scalar, size_t num,
                             const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *);
// For the tests, on a processor with BMI2: the P-256 and P-384 fields'
// dedicated Montgomery operations and the generic 4- and 6-limb ones they
// replace, on words below p, least significant first (R = 2^256, 2^384):
// r = a b / R mod p (op 0 dedicated, 1 generic), a^2 / R mod p (op 2, 3),
// the inverse of a (op 4, 5; 0 for 0), a + b mod p (op 6, 7) or a - b
// mod p (op 8, 9).
void vnr_ec_x86_p256_field_op(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], int op);
void vnr_ec_x86_p384_field_op(uint64_t r[6], const uint64_t a[6], const uint64_t b[6], int op);
// The P-521 field's operations (the template's, but for the inversion by
// the divsteps), with the same ops (R = 2^576).
void vnr_ec_x86_p521_field_op(uint64_t r[9], const uint64_t a[9], const uint64_t b[9], int op);
#endif

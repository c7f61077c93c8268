// The X25519 ladder over GF(2^255 - 19) in five unsigned 51-bit limbs with
// 128-bit products (field51.h), for compilers that have them (x86-64): the
// same ladder and exponent chain as the ten-limb row (field_generic.h), a
// quarter of the products.
//
// Constant time: in every element, the scalar and the peer value.
#include "internal/curve25519.h"

#if defined(__SIZEOF_INT128__)

#include "field51.h"
#include "field_generic.h"

void c25519_ladder_51(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]) {
    c25519::ladder<c25519::ops51>(out, e, u);
}

#endif

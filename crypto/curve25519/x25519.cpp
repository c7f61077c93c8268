// X25519 (RFC 7748): the Montgomery ladder over the u-coordinate for a
// shared secret, and the public key through the constant-time fixed-base
// multiplication on the birationally equivalent Edwards curve, u = (1 + y) /
// (1 - y).
//
// Constant time: in the private key and the peer value.
#include "internal/curve25519.h"

#include "dravik/crypto.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// RFC 7748 decodeScalar25519.
inline void clamp(uint8_t e[32], const uint8_t k[32]) {
    std::memcpy(e, k, 32);
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;
}

}  // namespace

int vnr_x25519(uint8_t out[32], const uint8_t private_key[32], const uint8_t peer_public_value[32]) {
    static constexpr uint8_t kZero[32] = {};
    uint8_t e[32];
    vnr_wipe_guard wipe_e(e, sizeof e);
    clamp(e, private_key);

    c25519_field x1, x2, z2, x3, z3, tmp0, tmp1;
    c25519_field_from_bytes(&x1, peer_public_value);
    c25519_field_one(&x2);
    c25519_field_zero(&z2);
    x3 = x1;
    c25519_field_one(&z3);

    unsigned swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const unsigned bit = (e[pos / 8] >> (pos & 7)) & 1;
        swap ^= bit;
        c25519_field_cswap(&x2, &x3, swap);
        c25519_field_cswap(&z2, &z3, swap);
        swap = bit;
        // One ladder step of RFC 7748 section 5; z2 = E (BB + 121666 E)
        // equals the RFC's E (AA + a24 E).
        c25519_field_sub(&tmp0, &x3, &z3);
        c25519_field_sub(&tmp1, &x2, &z2);
        c25519_field_add(&x2, &x2, &z2);
        c25519_field_add(&z2, &x3, &z3);
        c25519_field_mul(&z3, &tmp0, &x2);
        c25519_field_mul(&z2, &z2, &tmp1);
        c25519_field_square(&tmp0, &tmp1);
        c25519_field_square(&tmp1, &x2);
        c25519_field_add(&x3, &z3, &z2);
        c25519_field_sub(&z2, &z3, &z2);
        c25519_field_mul(&x2, &tmp1, &tmp0);
        c25519_field_sub(&tmp1, &tmp1, &tmp0);
        c25519_field_square(&z2, &z2);
        c25519_field_mul_121666(&z3, &tmp1);
        c25519_field_square(&x3, &x3);
        c25519_field_add(&tmp0, &tmp0, &z3);
        c25519_field_mul(&z3, &x1, &z2);
        c25519_field_mul(&z2, &tmp1, &tmp0);
    }
    // Bit 0 is clear after clamping, so swap is 0 here: no final exchange.
    c25519_field_invert(&z2, &z2);
    c25519_field_mul(&x2, &x2, &z2);
    c25519_field_to_bytes(out, &x2);
    return CRYPTO_compare_const_time(out, kZero, 32) != 0;
}

void vnr_x25519_public_from_private(uint8_t out[32], const uint8_t private_key[32]) {
    uint8_t e[32];
    vnr_wipe_guard wipe_e(e, sizeof e);
    clamp(e, private_key);
    ed25519_point_ext A;
    ed25519_base_mul(&A, e);
    // No clamped scalar is a multiple of L, so Z - Y is never 0.
    c25519_field zplusy, zminusy;
    c25519_field_add(&zplusy, &A.Z, &A.Y);
    c25519_field_sub(&zminusy, &A.Z, &A.Y);
    c25519_field_invert(&zminusy, &zminusy);
    c25519_field_mul(&zplusy, &zplusy, &zminusy);
    c25519_field_to_bytes(out, &zplusy);
}

// IDEA: the encryption schedule (128-bit rotations by 25), the decryption
// schedule (inverses modulo 65537 and negations), the block function and
// the 64-bit modes.
//
// Not constant time: the product modulo 65537 branches on a zero product of key
// and data, and the decryption schedule's inverses loop by the key.

#include "dravik/idea.h"
#include "internal/block64.h"
#include "internal/mem.h"

#include <cstring>
#include <initializer_list>

namespace b64 = vnr::block64;
using O = b64::order;

namespace {

// Multiplication modulo 65537, 0 standing for 65536.
inline uint32_t mul(uint32_t a, uint32_t b) {
    const uint32_t p = a * b;
    if (p != 0) {
        uint32_t r = (p & 0xFFFF) - (p >> 16);
        r -= r >> 16;
        return r & 0xFFFF;
    }
    return (1 - a - b) & 0xFFFF;
}

// The inverse modulo 65537 by the extended Euclidean algorithm; 0 and 1
// are their own inverses.
uint32_t inv(uint32_t x) {
    if (x <= 1) return x;
    long n1 = 0x10001, n2 = x, b1 = 0, b2 = 1;
    while (n2 != 0) {
        const long q = n1 / n2, r = n1 % n2, t = b1 - q * b2;
        n1 = n2;
        n2 = r;
        b1 = b2;
        b2 = t;
    }
    if (b1 < 0) b1 += 0x10001;
    return static_cast<uint32_t>(b1) & 0xFFFF;
}

inline uint32_t neg(uint32_t x) { return (0x10000 - x) & 0xFFFF; }

void block(uint32_t d[2], const IDEA_KEY *ks) {
    uint32_t x1 = d[0] >> 16, x2 = d[0] & 0xFFFF, x3 = d[1] >> 16, x4 = d[1] & 0xFFFF;
    for (int r = 0; r < 8; ++r) {
        const IDEA_INT *z = ks->data[r];
        x1 = mul(x1, z[0]);
        x2 = (x2 + z[1]) & 0xFFFF;
        x3 = (x3 + z[2]) & 0xFFFF;
        x4 = mul(x4, z[3]);
        uint32_t t0 = mul(x1 ^ x3, z[4]);
        const uint32_t t1 = mul(((x2 ^ x4) + t0) & 0xFFFF, z[5]);
        t0 = (t0 + t1) & 0xFFFF;
        x1 ^= t1;
        x4 ^= t0;
        const uint32_t nx2 = x3 ^ t1, nx3 = x2 ^ t0;
        x2 = nx2;
        x3 = nx3;
    }
    const IDEA_INT *z = ks->data[8];
    const uint32_t y1 = mul(x1, z[0]), y2 = (x3 + z[1]) & 0xFFFF, y3 = (x2 + z[2]) & 0xFFFF, y4 = mul(x4, z[3]);
    d[0] = y1 << 16 | y2;
    d[1] = y3 << 16 | y4;
}

// The inversion of IDEA_set_decrypt_key.
void set_decrypt_key_run(const IDEA_KEY *ek, IDEA_KEY *dk) {
    for (int i = 0; i <= 8; ++i) {
        const IDEA_INT *e = ek->data[8 - i];
        IDEA_INT *d = dk->data[i];
        d[0] = inv(e[0]);
        d[1] = neg(e[2]);
        d[2] = neg(e[1]);
        d[3] = inv(e[3]);
        if (i < 8) {
            d[4] = ek->data[7 - i][4];
            d[5] = ek->data[7 - i][5];
        }
    }
    // The first and last additive subkeys are not exchanged.
    for (int row : {0, 8}) {
        const IDEA_INT t = dk->data[row][1];
        dk->data[row][1] = dk->data[row][2];
        dk->data[row][2] = t;
    }
}

}  // namespace

extern "C" {

void IDEA_set_encrypt_key(const unsigned char *key, IDEA_KEY *ks) {
    IDEA_INT *w = &ks->data[0][0];
    for (int i = 0; i < 8; ++i) w[i] = uint32_t(key[2 * i]) << 8 | key[2 * i + 1];
    for (int g = 8; g < 54; g += 8) {
        const IDEA_INT *p = w + g - 8;
        for (int k = 0; k < 8 && g + k < 54; ++k)
            w[g + k] = ((p[(k + 1) & 7] << 9) | (p[(k + 2) & 7] >> 7)) & 0xFFFF;
    }
}

// Unoptimised, the inversion's helpers and its swap keep subkeys in their
// frames (optimised, in registers): the burn clears them.
void IDEA_set_decrypt_key(IDEA_KEY *ek, IDEA_KEY *dk) {
    set_decrypt_key_run(ek, dk);
    vnr_burn_stack_if_unoptimised();
}

void IDEA_encrypt(IDEA_INT *in, IDEA_KEY *ks) { block(in, ks); }

const char *IDEA_options(void) { return "idea(int)"; }

void IDEA_ecb_encrypt(const unsigned char *in, unsigned char *out, IDEA_KEY *ks) {
    b64::ecb<O::big>(in, out, [&](uint32_t *d) { block(d, ks); });
}

void IDEA_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, IDEA_KEY *ks,
                      unsigned char *iv, int enc) {
    auto f = [&](uint32_t *d) { block(d, ks); };
    b64::cbc<O::big>(in, out, length, iv, enc, true, f, f);
}

void IDEA_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, IDEA_KEY *ks,
                        unsigned char *iv, int *num, int enc) {
    if (*num < 0) {
        *num = -1;
        return;
    }
    b64::cfb64<O::big>(in, out, length, iv, num, enc, [&](uint32_t *d) { block(d, ks); });
}

void IDEA_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, IDEA_KEY *ks,
                        unsigned char *iv, int *num) {
    if (*num < 0) {
        *num = -1;
        return;
    }
    b64::ofb64<O::big>(in, out, length, iv, num, [&](uint32_t *d) { block(d, ks); });
}

}  // extern "C"

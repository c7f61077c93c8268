// SEED (RFC 4269): the G function by four tables built at compile time from
// the two S-boxes, the key schedule, the Feistel rounds and the bindings of
// the generic 128-bit modes.
//
// Not constant time: G-function table look-ups indexed by key and data.

#include "dravik/seed.h"
#include "dravik/modes.h"
#include "internal/endian.h"
#include "seed_sbox.h"

namespace {

// G(X) = SS0[X0] ^ SS1[X1] ^ SS2[X2] ^ SS3[X3] (X0 the low byte), with the
// byte masks m0 = 0xfc, m1 = 0xf3, m2 = 0xcf, m3 = 0x3f of RFC 4269.
struct g_tables {
    uint32_t ss[4][256];
    constexpr g_tables() : ss() {
        constexpr uint32_t m0 = 0xFC, m1 = 0xF3, m2 = 0xCF, m3 = 0x3F;
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t a = kS1[x], b = kS2[x];
            ss[0][x] = (a & m3) << 24 | (a & m2) << 16 | (a & m1) << 8 | (a & m0);
            ss[1][x] = (b & m0) << 24 | (b & m3) << 16 | (b & m2) << 8 | (b & m1);
            ss[2][x] = (a & m1) << 24 | (a & m0) << 16 | (a & m3) << 8 | (a & m2);
            ss[3][x] = (b & m2) << 24 | (b & m1) << 16 | (b & m0) << 8 | (b & m3);
        }
    }
};
constexpr g_tables kG;

inline uint32_t g(uint32_t x) {
    return kG.ss[0][x & 0xFF] ^ kG.ss[1][(x >> 8) & 0xFF] ^ kG.ss[2][(x >> 16) & 0xFF] ^ kG.ss[3][x >> 24];
}

using vnr::load_be32;
using vnr::store_be32;

// The 16 rounds with the subkeys of rounds first, first + step, ...; the
// halves are not exchanged after the last round.
void crypt(const unsigned char *s, unsigned char *d, const SEED_KEY *ks, int first, int step) {
    uint32_t l0 = load_be32(s), l1 = load_be32(s + 4), r0 = load_be32(s + 8), r1 = load_be32(s + 12);
    for (int i = 0, k = first; i < 16; ++i, k += step) {
        uint32_t c = r0 ^ ks->data[2 * k], e = r1 ^ ks->data[2 * k + 1];
        e ^= c;
        e = g(e);
        c += e;
        c = g(c);
        e += c;
        e = g(e);
        c += e;
        l0 ^= c;
        l1 ^= e;
        if (i != 15) {
            uint32_t t = l0;
            l0 = r0;
            r0 = t;
            t = l1;
            l1 = r1;
            r1 = t;
        }
    }
    store_be32(d, l0);
    store_be32(d + 4, l1);
    store_be32(d + 8, r0);
    store_be32(d + 12, r1);
}

void seed_enc(const unsigned char in[16], unsigned char out[16], const void *key) {
    SEED_encrypt(in, out, static_cast<const SEED_KEY *>(key));
}
void seed_dec(const unsigned char in[16], unsigned char out[16], const void *key) {
    SEED_decrypt(in, out, static_cast<const SEED_KEY *>(key));
}

}  // namespace

extern "C" {

void SEED_set_key(const unsigned char *rawkey, SEED_KEY *ks) {
    uint32_t a = load_be32(rawkey), b = load_be32(rawkey + 4), c = load_be32(rawkey + 8), d = load_be32(rawkey + 12);
    uint32_t kc = 0x9E3779B9u;
    for (int i = 0; i < 16; ++i) {
        ks->data[2 * i] = g(a + c - kc);
        ks->data[2 * i + 1] = g(b - d + kc);
        kc = (kc << 1) | (kc >> 31);
        if ((i & 1) == 0) {  // after an odd round (1-based): A:B right by 8
            const uint32_t t = a;
            a = (a >> 8) | (b << 24);
            b = (b >> 8) | (t << 24);
        } else {  // after an even round: C:D left by 8
            const uint32_t t = c;
            c = (c << 8) | (d >> 24);
            d = (d << 8) | (t >> 24);
        }
    }
}

void SEED_encrypt(const unsigned char *s, unsigned char *d,
                  const SEED_KEY *ks) {
    crypt(s, d, ks, 0, 1);
}

void SEED_decrypt(const unsigned char *s, unsigned char *d,
                  const SEED_KEY *ks) {
    crypt(s, d, ks, 15, -1);
}

void SEED_ecb_encrypt(const unsigned char *in, unsigned char *out, const SEED_KEY *ks, int enc) {
    if (enc)
        SEED_encrypt(in, out, ks);
    else
        SEED_decrypt(in, out, ks);
}

void SEED_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t len, const SEED_KEY *ks,
                      unsigned char *ivec, int enc) {
    if (enc)
        CRYPTO_cbc128_encrypt(in, out, len, ks, ivec, seed_enc);
    else
        CRYPTO_cbc128_decrypt(in, out, len, ks, ivec, seed_dec);
}

void SEED_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const SEED_KEY *ks,
                         unsigned char *ivec, int *num, int enc) {
    CRYPTO_cfb128_encrypt(in, out, len, ks, ivec, num, enc, seed_enc);
}

void SEED_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const SEED_KEY *ks,
                         unsigned char *ivec, int *num) {
    CRYPTO_ofb128_encrypt(in, out, len, ks, ivec, num, seed_enc);
}

}  // extern "C"

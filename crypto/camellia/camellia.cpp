// The Camellia block cipher of RFC 3713: the key schedule, one-block
// encryption and decryption over the subkey table, and the Camellia
// bindings of the generic 128-bit modes.
//
// The round function uses four 256-word tables that fold the S-boxes and the
// P function together (RFC 3713 section 2.4): for an input byte x, with the
// bytes most significant first, T1 = s1 s1 s1 0, T2 = s4 s4 0 s4,
// T3 = 0 s2 s2 s2 and T4 = s3 0 s3 s3.  The left word of F is then the XOR
// of the eight lookups, and the right word that value XOR the first half's
// lookups rotated right by eight bits.
//
// Not constant time: S-box and table look-ups indexed by key and data.

#include "dravik/camellia.h"
#include "dravik/modes.h"
#include "internal/camellia.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint8_t kSbox1[256] = {
    0x70, 0x82, 0x2c, 0xec, 0xb3, 0x27, 0xc0, 0xe5, 0xe4, 0x85, 0x57, 0x35, 0xea, 0x0c, 0xae, 0x41,
    0x23, 0xef, 0x6b, 0x93, 0x45, 0x19, 0xa5, 0x21, 0xed, 0x0e, 0x4f, 0x4e, 0x1d, 0x65, 0x92, 0xbd,
    0x86, 0xb8, 0xaf, 0x8f, 0x7c, 0xeb, 0x1f, 0xce, 0x3e, 0x30, 0xdc, 0x5f, 0x5e, 0xc5, 0x0b, 0x1a,
    0xa6, 0xe1, 0x39, 0xca, 0xd5, 0x47, 0x5d, 0x3d, 0xd9, 0x01, 0x5a, 0xd6, 0x51, 0x56, 0x6c, 0x4d,
    0x8b, 0x0d, 0x9a, 0x66, 0xfb, 0xcc, 0xb0, 0x2d, 0x74, 0x12, 0x2b, 0x20, 0xf0, 0xb1, 0x84, 0x99,
    0xdf, 0x4c, 0xcb, 0xc2, 0x34, 0x7e, 0x76, 0x05, 0x6d, 0xb7, 0xa9, 0x31, 0xd1, 0x17, 0x04, 0xd7,
    0x14, 0x58, 0x3a, 0x61, 0xde, 0x1b, 0x11, 0x1c, 0x32, 0x0f, 0x9c, 0x16, 0x53, 0x18, 0xf2, 0x22,
    0xfe, 0x44, 0xcf, 0xb2, 0xc3, 0xb5, 0x7a, 0x91, 0x24, 0x08, 0xe8, 0xa8, 0x60, 0xfc, 0x69, 0x50,
    0xaa, 0xd0, 0xa0, 0x7d, 0xa1, 0x89, 0x62, 0x97, 0x54, 0x5b, 0x1e, 0x95, 0xe0, 0xff, 0x64, 0xd2,
    0x10, 0xc4, 0x00, 0x48, 0xa3, 0xf7, 0x75, 0xdb, 0x8a, 0x03, 0xe6, 0xda, 0x09, 0x3f, 0xdd, 0x94,
    0x87, 0x5c, 0x83, 0x02, 0xcd, 0x4a, 0x90, 0x33, 0x73, 0x67, 0xf6, 0xf3, 0x9d, 0x7f, 0xbf, 0xe2,
    0x52, 0x9b, 0xd8, 0x26, 0xc8, 0x37, 0xc6, 0x3b, 0x81, 0x96, 0x6f, 0x4b, 0x13, 0xbe, 0x63, 0x2e,
    0xe9, 0x79, 0xa7, 0x8c, 0x9f, 0x6e, 0xbc, 0x8e, 0x29, 0xf5, 0xf9, 0xb6, 0x2f, 0xfd, 0xb4, 0x59,
    0x78, 0x98, 0x06, 0x6a, 0xe7, 0x46, 0x71, 0xba, 0xd4, 0x25, 0xab, 0x42, 0x88, 0xa2, 0x8d, 0xfa,
    0x72, 0x07, 0xb9, 0x55, 0xf8, 0xee, 0xac, 0x0a, 0x36, 0x49, 0x2a, 0x68, 0x3c, 0x38, 0xf1, 0xa4,
    0x40, 0x28, 0xd3, 0x7b, 0xbb, 0xc9, 0x43, 0xc1, 0x15, 0xe3, 0xad, 0xf4, 0x77, 0xc7, 0x80, 0x9e,
};

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
constexpr uint8_t s1(uint8_t x) { return kSbox1[x]; }
constexpr uint8_t s2(uint8_t x) { return rotl8(kSbox1[x], 1); }
constexpr uint8_t s3(uint8_t x) { return rotl8(kSbox1[x], 7); }
constexpr uint8_t s4(uint8_t x) { return kSbox1[rotl8(x, 1)]; }

constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

struct Tables {
    uint32_t t1[256], t2[256], t3[256], t4[256];
};

constexpr Tables make_tables() {
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t x = static_cast<uint8_t>(i);
        t.t1[i] = word(s1(x), s1(x), s1(x), 0);
        t.t2[i] = word(s4(x), s4(x), 0, s4(x));
        t.t3[i] = word(0, s2(x), s2(x), s2(x));
        t.t4[i] = word(s3(x), 0, s3(x), s3(x));
    }
    return t;
}

constexpr Tables kT = make_tables();

// The key-schedule constants Sigma1 to Sigma6, high word first.
constexpr uint32_t kSigma[12] = {0xa09e667f, 0x3bcc908b, 0xb67ae858, 0x4caa73b2, 0xc6ef372f, 0xe94f82be,
                                 0x54ff53a5, 0xf1d36f1c, 0x10e527fa, 0xde682d1d, 0xb05688c2, 0xb3e6c1fd};

// One Feistel round: (s2, s3) ^= F((s0, s1) ^ (k0, k1)).
inline void feistel(const uint32_t s0, const uint32_t s1w, uint32_t &s2w, uint32_t &s3w, uint32_t k0, uint32_t k1) {
    const uint32_t x = s0 ^ k0, y = s1w ^ k1;
    const uint32_t a = kT.t1[x >> 24] ^ kT.t3[(x >> 16) & 0xff] ^ kT.t4[(x >> 8) & 0xff] ^ kT.t2[x & 0xff];
    const uint32_t b = kT.t3[y >> 24] ^ kT.t4[(y >> 16) & 0xff] ^ kT.t2[(y >> 8) & 0xff] ^ kT.t1[y & 0xff];
    s2w ^= a ^ b;
    s3w ^= a ^ b ^ vnr::rotr(a, 8);
}

// FL on (l0, l1) and FL^-1 on (r0, r1), with the subkeys (k0, k1) and
// (k2, k3), passed as words so that no copy of them lands in the stack.
inline void fl_layer(uint32_t s[4], uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) {
    s[1] ^= vnr::rotl(s[0] & k0, 1);
    s[0] ^= s[1] | k1;
    s[2] ^= s[3] | k3;
    s[3] ^= vnr::rotl(s[2] & k2, 1);
}

// A 128-bit value as four words, most significant first, rotated left by n
// bits (0 <= n < 128) into out.
void rot128(const uint32_t in[4], int n, uint32_t out[4]) {
    const int w = n / 32, b = n % 32;
    for (int i = 0; i < 4; ++i) {
        const uint32_t hi = in[(i + w) % 4], lo = in[(i + w + 1) % 4];
        out[i] = b == 0 ? hi : (hi << b) | (lo >> (32 - b));
    }
}

// Stores the two 64-bit subkeys of v rotated left by n: both halves, or
// only the high (which = 1) or the low half (which = 2), at dst.
void put(uint32_t *dst, const uint32_t v[4], int n, int which = 3) {
    uint32_t r[4];
    vnr_wipe_guard wipe(r, sizeof r);
    rot128(v, n, r);
    if (which & 1) {
        dst[0] = r[0];
        dst[1] = r[1];
    }
    if (which & 2) {
        dst[which == 2 ? 0 : 2] = r[2];
        dst[which == 2 ? 1 : 3] = r[3];
    }
}

// Out of line: the compiler keeps key words in spill slots of this frame,
// which vnr_camellia_keygen burns.
[[gnu::noinline]] int keygen_run(int bits, const unsigned char *key, uint32_t *k) {
    // The key halves KL and KR, KA, KB and the Feistel state: wiped on return.
    uint32_t kl[4], kr[4] = {0, 0, 0, 0}, ka[4], kb[4], d[4];
    vnr_wipe_guard wipe_kl(kl, sizeof kl), wipe_kr(kr, sizeof kr), wipe_ka(ka, sizeof ka), wipe_kb(kb, sizeof kb),
        wipe_d(d, sizeof d);
    for (int i = 0; i < 4; ++i) kl[i] = vnr::load_be32(key + 4 * i);
    if (bits == 192) {
        kr[0] = vnr::load_be32(key + 16);
        kr[1] = vnr::load_be32(key + 20);
        kr[2] = ~kr[0];
        kr[3] = ~kr[1];
    } else if (bits == 256) {
        for (int i = 0; i < 4; ++i) kr[i] = vnr::load_be32(key + 16 + 4 * i);
    }
    // KA from KL ^ KR; KB from KA ^ KR (RFC 3713 section 2.2).
    for (int i = 0; i < 4; ++i) d[i] = kl[i] ^ kr[i];
    feistel(d[0], d[1], d[2], d[3], kSigma[0], kSigma[1]);
    feistel(d[2], d[3], d[0], d[1], kSigma[2], kSigma[3]);
    for (int i = 0; i < 4; ++i) d[i] ^= kl[i];
    feistel(d[0], d[1], d[2], d[3], kSigma[4], kSigma[5]);
    feistel(d[2], d[3], d[0], d[1], kSigma[6], kSigma[7]);
    for (int i = 0; i < 4; ++i) ka[i] = d[i];
    if (bits == 128) {
        put(k + 0, kl, 0);    // kw1, kw2
        put(k + 4, ka, 0);    // k1, k2
        put(k + 8, kl, 15);   // k3, k4
        put(k + 12, ka, 15);  // k5, k6
        put(k + 16, ka, 30);  // ke1, ke2
        put(k + 20, kl, 45);  // k7, k8
        put(k + 24, ka, 45, 1);  // k9
        put(k + 26, kl, 60, 2);  // k10
        put(k + 28, ka, 60);     // k11, k12
        put(k + 32, kl, 77);     // ke3, ke4
        put(k + 36, kl, 94);     // k13, k14
        put(k + 40, ka, 94);     // k15, k16
        put(k + 44, kl, 111);    // k17, k18
        put(k + 48, ka, 111);    // kw3, kw4
        return 3;
    }
    for (int i = 0; i < 4; ++i) d[i] = ka[i] ^ kr[i];
    feistel(d[0], d[1], d[2], d[3], kSigma[8], kSigma[9]);
    feistel(d[2], d[3], d[0], d[1], kSigma[10], kSigma[11]);
    for (int i = 0; i < 4; ++i) kb[i] = d[i];
    put(k + 0, kl, 0);     // kw1, kw2
    put(k + 4, kb, 0);     // k1, k2
    put(k + 8, kr, 15);    // k3, k4
    put(k + 12, ka, 15);   // k5, k6
    put(k + 16, kr, 30);   // ke1, ke2
    put(k + 20, kb, 30);   // k7, k8
    put(k + 24, kl, 45);   // k9, k10
    put(k + 28, ka, 45);   // k11, k12
    put(k + 32, kl, 60);   // ke3, ke4
    put(k + 36, kr, 60);   // k13, k14
    put(k + 40, kb, 60);   // k15, k16
    put(k + 44, kl, 77);   // k17, k18
    put(k + 48, ka, 77);   // ke5, ke6
    put(k + 52, kr, 94);   // k19, k20
    put(k + 56, ka, 94);   // k21, k22
    put(k + 60, kl, 111);  // k23, k24
    put(k + 64, kb, 111);  // kw3, kw4
    return 4;
}

}  // namespace

int vnr_camellia_keygen(int bits, const unsigned char *key, uint32_t *k) {
    const int grand_rounds = keygen_run(bits, key, k);
    vnr_burn_stack();
    return grand_rounds;
}

void vnr_camellia_encrypt_block(int grand_rounds, const unsigned char *in, const uint32_t *k, unsigned char *out) {
    uint32_t s[4];
    for (int i = 0; i < 4; ++i) s[i] = vnr::load_be32(in + 4 * i) ^ k[i];
    const uint32_t *kp = k + 4;
    for (int g = 0;; ++g) {
        for (int r = 0; r < 3; ++r, kp += 4) {
            feistel(s[0], s[1], s[2], s[3], kp[0], kp[1]);
            feistel(s[2], s[3], s[0], s[1], kp[2], kp[3]);
        }
        if (g == grand_rounds - 1) break;
        fl_layer(s, kp[0], kp[1], kp[2], kp[3]);
        kp += 4;
    }
    const uint32_t o[4] = {s[2] ^ kp[0], s[3] ^ kp[1], s[0] ^ kp[2], s[1] ^ kp[3]};
    for (int i = 0; i < 4; ++i) vnr::store_be32(out + 4 * i, o[i]);
}

void vnr_camellia_decrypt_block(int grand_rounds, const unsigned char *in, const uint32_t *k, unsigned char *out) {
    const uint32_t *kp = k + 16 * grand_rounds;
    uint32_t s[4];
    for (int i = 0; i < 4; ++i) s[i] = vnr::load_be32(in + 4 * i) ^ kp[i];
    for (int g = grand_rounds - 1;; --g) {
        // The group's six rounds with its subkeys from the last pair down.
        for (int r = 0; r < 3; ++r) {
            kp -= 4;
            feistel(s[0], s[1], s[2], s[3], kp[2], kp[3]);
            feistel(s[2], s[3], s[0], s[1], kp[0], kp[1]);
        }
        if (g == 0) break;
        kp -= 4;
        // FL with the second ke subkey on the left, FL^-1 with the first on
        // the right.
        fl_layer(s, kp[2], kp[3], kp[0], kp[1]);
    }
    const uint32_t o[4] = {s[2] ^ k[0], s[3] ^ k[1], s[0] ^ k[2], s[1] ^ k[3]};
    for (int i = 0; i < 4; ++i) vnr::store_be32(out + 4 * i, o[i]);
}

void vnr_camellia_encrypt_f(const unsigned char *in, unsigned char *out, const void *key) {
    const CAMELLIA_KEY *k = static_cast<const CAMELLIA_KEY *>(key);
    vnr_camellia_encrypt_block(k->grand_rounds, in, k->rd_key, out);
}

void vnr_camellia_decrypt_f(const unsigned char *in, unsigned char *out, const void *key) {
    const CAMELLIA_KEY *k = static_cast<const CAMELLIA_KEY *>(key);
    vnr_camellia_decrypt_block(k->grand_rounds, in, k->rd_key, out);
}

// Unoptimised, the rounds' helpers take subkey words as arguments in their
// frames (optimised, they are inlined into registers): burnt once a call.
void vnr_camellia_cbc_f(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                        unsigned char ivec[16], int enc) {
    if (enc)
        CRYPTO_cbc128_encrypt(in, out, len, key, ivec, vnr_camellia_encrypt_f);
    else
        CRYPTO_cbc128_decrypt(in, out, len, key, ivec, vnr_camellia_decrypt_f);
    vnr_burn_stack_if_unoptimised();
}

extern "C" {

int Camellia_set_key(const unsigned char *userKey, const int bits, CAMELLIA_KEY *key) {
    if (userKey == nullptr || key == nullptr) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    key->grand_rounds = vnr_camellia_keygen(bits, userKey, key->rd_key);
    return 0;
}

void Camellia_encrypt(const unsigned char *in, unsigned char *out, const CAMELLIA_KEY *key) {
    vnr_camellia_encrypt_block(key->grand_rounds, in, key->rd_key, out);
}

void Camellia_decrypt(const unsigned char *in, unsigned char *out, const CAMELLIA_KEY *key) {
    vnr_camellia_decrypt_block(key->grand_rounds, in, key->rd_key, out);
}

void Camellia_ecb_encrypt(const unsigned char *in, unsigned char *out, const CAMELLIA_KEY *key, const int enc) {
    if (enc == CAMELLIA_ENCRYPT)
        Camellia_encrypt(in, out, key);
    else
        Camellia_decrypt(in, out, key);
}

void Camellia_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                          unsigned char *ivec, const int enc) {
    vnr_camellia_cbc_f(in, out, length, key, ivec, enc);
}

void Camellia_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                             unsigned char *ivec, int *num, const int enc) {
    CRYPTO_cfb128_encrypt(in, out, length, key, ivec, num, enc, vnr_camellia_encrypt_f);
}

void Camellia_cfb1_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                           unsigned char *ivec, int *num, const int enc) {
    CRYPTO_cfb128_1_encrypt(in, out, length, key, ivec, num, enc, vnr_camellia_encrypt_f);
}

void Camellia_cfb8_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                           unsigned char *ivec, int *num, const int enc) {
    CRYPTO_cfb128_8_encrypt(in, out, length, key, ivec, num, enc, vnr_camellia_encrypt_f);
}

void Camellia_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                             unsigned char *ivec, int *num) {
    CRYPTO_ofb128_encrypt(in, out, length, key, ivec, num, vnr_camellia_encrypt_f);
}

void Camellia_ctr128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                             unsigned char ivec[CAMELLIA_BLOCK_SIZE], unsigned char ecount_buf[CAMELLIA_BLOCK_SIZE],
                             unsigned int *num) {
    CRYPTO_ctr128_encrypt(in, out, length, key, ivec, ecount_buf, num, vnr_camellia_encrypt_f);
}

}  // extern "C"

// RC5 with 32-bit words: the key expansion with the magic constants P32
// and Q32, the rounds and the 64-bit modes.
//
// Constant time: in the key and data (the data-dependent rotations are single
// rotate instructions on both legs).

#include "dravik/rc5.h"
#include "internal/block64.h"
#include "internal/mem.h"

namespace b64 = vnr::block64;
using O = b64::order;

namespace {

inline uint32_t rotl(uint32_t x, uint32_t n) {
    n &= 31;
    return (x << n) | (x >> ((32 - n) & 31));
}
inline uint32_t rotr(uint32_t x, uint32_t n) {
    n &= 31;
    return (x >> n) | (x << ((32 - n) & 31));
}

void encrypt_words(uint32_t d[2], const RC5_KEY *key) {
    const RC5_32_INT *s = key->data;
    uint32_t a = d[0] + s[0], b = d[1] + s[1];
    for (int i = 1; i <= key->rounds; ++i) {
        a = rotl(a ^ b, b) + s[2 * i];
        b = rotl(b ^ a, a) + s[2 * i + 1];
    }
    d[0] = a;
    d[1] = b;
}

void decrypt_words(uint32_t d[2], const RC5_KEY *key) {
    const RC5_32_INT *s = key->data;
    uint32_t a = d[0], b = d[1];
    for (int i = key->rounds; i >= 1; --i) {
        b = rotr(b - s[2 * i + 1], a) ^ a;
        a = rotr(a - s[2 * i], b) ^ b;
    }
    d[1] = b - s[1];
    d[0] = a - s[0];
}

// The expansion of RC5_set_key.
int set_key_run(RC5_KEY *key, int len, const unsigned char *data, int rounds) {
    if (len >= 256) return 0;
    if (len < 0) len = 0;
    if (rounds != RC5_8_ROUNDS && rounds != RC5_12_ROUNDS && rounds != RC5_16_ROUNDS) rounds = RC5_16_ROUNDS;
    key->rounds = rounds;
    uint32_t l[64] = {0};  // the key words: wiped on return
    vnr_wipe_guard wipe(l, sizeof l);
    const int c = len == 0 ? 1 : (len + 3) / 4;
    for (int i = 0; i < len; ++i) l[i / 4] |= uint32_t(data[i]) << (8 * (i % 4));
    const int t = 2 * rounds + 2;
    RC5_32_INT *s = key->data;
    s[0] = 0xB7E15163u;
    for (int i = 1; i < t; ++i) s[i] = s[i - 1] + 0x9E3779B9u;
    uint32_t a = 0, b = 0;
    for (int n = 3 * (t > c ? t : c), i = 0, j = 0; n > 0; --n) {
        a = s[i] = rotl(s[i] + a + b, 3);
        b = l[j] = rotl(l[j] + a + b, a + b);
        if (++i == t) i = 0;
        if (++j == c) j = 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// Unoptimised, A, B and the helpers' arguments (words of S and L) stay in
// the expansion's frames (optimised, in registers): the burn clears them.
int RC5_set_key(RC5_KEY *key, int len, const unsigned char *data, int rounds) {
    const int r = set_key_run(key, len, data, rounds);
    vnr_burn_stack_if_unoptimised();
    return r;
}

void RC5_encrypt(RC5_32_INT *data, RC5_KEY *key) { encrypt_words(data, key); }
void RC5_decrypt(RC5_32_INT *data, RC5_KEY *key) { decrypt_words(data, key); }

void RC5_ecb_encrypt(const unsigned char *in, unsigned char *out, RC5_KEY *key, int enc) {
    b64::ecb<O::little>(in, out, [&](uint32_t *d) { enc ? encrypt_words(d, key) : decrypt_words(d, key); });
}

void RC5_32_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, RC5_KEY *ks,
                        unsigned char *iv, int enc) {
    b64::cbc<O::little>(
        in, out, length, iv, enc, true, [&](uint32_t *d) { encrypt_words(d, ks); },
        [&](uint32_t *d) { decrypt_words(d, ks); });
}

void RC5_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC5_KEY *schedule,
                       unsigned char *ivec, int *num, int enc) {
    b64::cfb64<O::little>(in, out, length, ivec, num, enc, [&](uint32_t *d) { encrypt_words(d, schedule); });
}

void RC5_32_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC5_KEY *schedule,
                          unsigned char *ivec, int *num) {
    b64::ofb64<O::little>(in, out, length, ivec, num, [&](uint32_t *d) { encrypt_words(d, schedule); });
}

}  // extern "C"

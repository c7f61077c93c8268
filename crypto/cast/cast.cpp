// CAST-128 (RFC 2144): the key schedule of section 2.4, the three round
// types and the 64-bit modes.
//
// Not constant time: S-box look-ups indexed by key and data.

#include "dravik/cast.h"
#include "cast_s.h"
#include "internal/block64.h"
#include "internal/mem.h"

#include <cstring>

namespace b64 = vnr::block64;
using O = b64::order;

namespace {

// Expands a key of up to 16 bytes into 16 pairs of masking and rotation subkeys, then runs a
// Feistel cipher over two 32-bit words with them. Key set-up must come first, since it also
// records whether 12 or 16 rounds apply. Decryption is the same loop with the rounds in reverse
// order. The mode functions pass these block operations as callbacks to shared 64-bit block
// templates, which are told to use big-endian order.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }

using vnr::load_be32;
using vnr::store_be32;

// One half of the schedule (RFC 2144 section 2.4): from x (updated in
// place), the next 16 subkeys.
void schedule_half(uint8_t x[16], uint32_t k[16]) {
    const uint32_t *S5 = kCastS5, *S6 = kCastS6, *S7 = kCastS7, *S8 = kCastS8;
    uint8_t z[16];
    vnr_wipe_guard wipe(z, sizeof z);
    // Each pass mixes x into z and draws four subkeys from z, then mixes z back into x and draws
    // four more, so two passes give 16.
    for (int pass = 0; pass < 2; ++pass) {
        // The order of these four stores matters: each one after the first takes S-box indexes
        // from z bytes that the store before it wrote.
        store_be32(z + 0, load_be32(x + 0) ^ S5[x[0xD]] ^ S6[x[0xF]] ^ S7[x[0xC]] ^ S8[x[0xE]] ^ S7[x[0x8]]);
        store_be32(z + 4, load_be32(x + 8) ^ S5[z[0x0]] ^ S6[z[0x2]] ^ S7[z[0x1]] ^ S8[z[0x3]] ^ S8[x[0xA]]);
        store_be32(z + 8, load_be32(x + 12) ^ S5[z[0x7]] ^ S6[z[0x6]] ^ S7[z[0x5]] ^ S8[z[0x4]] ^ S5[x[0x9]]);
        store_be32(z + 12, load_be32(x + 4) ^ S5[z[0xA]] ^ S6[z[0x9]] ^ S7[z[0xB]] ^ S8[z[0x8]] ^ S6[x[0xB]]);
        uint32_t *kz = k + 8 * pass;
        if (pass == 0) {
            kz[0] = S5[z[0x8]] ^ S6[z[0x9]] ^ S7[z[0x7]] ^ S8[z[0x6]] ^ S5[z[0x2]];
            kz[1] = S5[z[0xA]] ^ S6[z[0xB]] ^ S7[z[0x5]] ^ S8[z[0x4]] ^ S6[z[0x6]];
            kz[2] = S5[z[0xC]] ^ S6[z[0xD]] ^ S7[z[0x3]] ^ S8[z[0x2]] ^ S7[z[0x9]];
            kz[3] = S5[z[0xE]] ^ S6[z[0xF]] ^ S7[z[0x1]] ^ S8[z[0x0]] ^ S8[z[0xC]];
        } else {
            kz[0] = S5[z[0x3]] ^ S6[z[0x2]] ^ S7[z[0xC]] ^ S8[z[0xD]] ^ S5[z[0x9]];
            kz[1] = S5[z[0x1]] ^ S6[z[0x0]] ^ S7[z[0xE]] ^ S8[z[0xF]] ^ S6[z[0xC]];
            kz[2] = S5[z[0x7]] ^ S6[z[0x6]] ^ S7[z[0x8]] ^ S8[z[0x9]] ^ S7[z[0x2]];
            kz[3] = S5[z[0x5]] ^ S6[z[0x4]] ^ S7[z[0xA]] ^ S8[z[0xB]] ^ S8[z[0x6]];
        }
        // Overwriting x is possible because these steps read old state from z alone; their x
        // indexes refer to bytes already renewed here.
        store_be32(x + 0, load_be32(z + 8) ^ S5[z[0x5]] ^ S6[z[0x7]] ^ S7[z[0x4]] ^ S8[z[0x6]] ^ S7[z[0x0]]);
        store_be32(x + 4, load_be32(z + 0) ^ S5[x[0x0]] ^ S6[x[0x2]] ^ S7[x[0x1]] ^ S8[x[0x3]] ^ S8[z[0x2]]);
        store_be32(x + 8, load_be32(z + 4) ^ S5[x[0x7]] ^ S6[x[0x6]] ^ S7[x[0x5]] ^ S8[x[0x4]] ^ S5[z[0x1]]);
        store_be32(x + 12, load_be32(z + 12) ^ S5[x[0xA]] ^ S6[x[0x9]] ^ S7[x[0xB]] ^ S8[x[0x8]] ^ S6[z[0x3]]);
        if (pass == 0) {
            kz[4] = S5[x[0x3]] ^ S6[x[0x2]] ^ S7[x[0xC]] ^ S8[x[0xD]] ^ S5[x[0x8]];
            kz[5] = S5[x[0x1]] ^ S6[x[0x0]] ^ S7[x[0xE]] ^ S8[x[0xF]] ^ S6[x[0xD]];
            kz[6] = S5[x[0x7]] ^ S6[x[0x6]] ^ S7[x[0x8]] ^ S8[x[0x9]] ^ S7[x[0x3]];
            kz[7] = S5[x[0x5]] ^ S6[x[0x4]] ^ S7[x[0xA]] ^ S8[x[0xB]] ^ S8[x[0x7]];
        } else {
            kz[4] = S5[x[0x8]] ^ S6[x[0x9]] ^ S7[x[0x7]] ^ S8[x[0x6]] ^ S5[x[0x3]];
            kz[5] = S5[x[0xA]] ^ S6[x[0xB]] ^ S7[x[0x5]] ^ S8[x[0x4]] ^ S6[x[0x7]];
            kz[6] = S5[x[0xC]] ^ S6[x[0xD]] ^ S7[x[0x3]] ^ S8[x[0x2]] ^ S7[x[0x8]];
            kz[7] = S5[x[0xE]] ^ S6[x[0xF]] ^ S7[x[0x1]] ^ S8[x[0x0]] ^ S8[x[0xD]];
        }
    }
}

// Round i (0-based) with the stored rotation: the index bytes come from the
// rotated value with its halves exchanged.
inline uint32_t round_f(int i, uint32_t d, const CAST_KEY *k) {
    // Masking and rotation subkeys are interleaved, so round 3 reads words 6 and 7.
    const uint32_t km = k->data[2 * i], kr = k->data[2 * i + 1];
    uint32_t t;
    switch (i % 3) {
        case 0: t = km + d; break;
        case 1: t = km ^ d; break;
        default: t = km - d; break;
    }
    // A stored rotation of 0 leaves t unchanged, since rotl masks its right shift to 0 instead of
    // shifting by 32.
    t = rotl(t, kr);
    // The stored rotation is 16 more than the cipher's own, so the byte that would be the most
    // significant now sits in bits 8 to 15 and indexes the first S-box.
    const uint32_t a = kCastS1[(t >> 8) & 0xFF], b = kCastS2[t & 0xFF], c = kCastS3[t >> 24],
                   e = kCastS4[(t >> 16) & 0xFF];
    switch (i % 3) {
        case 0: return ((a ^ b) - c) + e;
        case 1: return ((a - b) + c) ^ e;
        default: return ((a + b) ^ c) - e;
    }
}

}  // namespace

extern "C" {

void CAST_set_key(CAST_KEY *key, int len, const unsigned char *data) {
    // The key as x0..xF and the 32 subkeys: wiped on return.
    uint8_t x[16] = {0};
    uint32_t k[32];
    vnr_wipe_guard wipe_x(x, sizeof x), wipe_k(k, sizeof k);
    // Key bytes past the sixteenth are ignored; a shorter key keeps the zeros already in x as
    // padding.
    if (len > 16) len = 16;
    if (len > 0 && data != nullptr) std::memcpy(x, data, static_cast<size_t>(len));
    // Keys of at most 10 bytes (80 bits) use 12 rounds instead of 16.
    key->short_key = len <= 10 ? 1 : 0;
    schedule_half(x, k);
    // Continues from the x left by the first call, so the two calls cannot be swapped or start
    // from a fresh copy of the key.
    schedule_half(x, k + 16);
    for (int i = 0; i < 16; ++i) {
        key->data[2 * i] = k[i];
        // Only the low five bits count, with 16 added modulo 32: 5 is stored as 21, 20 as 4 and 16
        // as 0.
        key->data[2 * i + 1] = ((k[16 + i] & 31) + 16) & 31;
    }
}

void CAST_encrypt(CAST_LONG *data, const CAST_KEY *key) {
    uint32_t l = data[0], r = data[1];
    const int n = key->short_key ? 12 : 16;
    for (int i = 0; i < n; ++i) {
        const uint32_t t = l ^ round_f(i, r, key);
        l = r;
        r = t;
    }
    // The halves go out exchanged, which lets CAST_decrypt use the same round step: it starts with
    // l as the last r and r as the last l, so its first XOR cancels the last round.
    data[0] = r;
    data[1] = l;
}

void CAST_decrypt(CAST_LONG *data, const CAST_KEY *key) {
    uint32_t l = data[0], r = data[1];
    // Must start at the last round CAST_encrypt ran, 11 for a short key and 15 otherwise, because
    // the round number selects both the subkeys and the round type.
    for (int i = key->short_key ? 11 : 15; i >= 0; --i) {
        const uint32_t t = l ^ round_f(i, r, key);
        l = r;
        r = t;
    }
    data[0] = r;
    data[1] = l;
}

void CAST_ecb_encrypt(const unsigned char *in, unsigned char *out, const CAST_KEY *key, int enc) {
    b64::ecb<O::big>(in, out, [&](CAST_LONG *d) { enc ? CAST_encrypt(d, key) : CAST_decrypt(d, key); });
}

void CAST_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, const CAST_KEY *ks,
                      unsigned char *iv, int enc) {
    b64::cbc<O::big>(
        in, out, length, iv, enc, true, [&](CAST_LONG *d) { CAST_encrypt(d, ks); },
        [&](CAST_LONG *d) { CAST_decrypt(d, ks); });
}

void CAST_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const CAST_KEY *schedule,
                        unsigned char *ivec, int *num, int enc) {
    // CFB uses the cipher only to produce keystream, so the block encryption serves both
    // directions and enc goes to the template alone.
    b64::cfb64<O::big>(in, out, length, ivec, num, enc, [&](CAST_LONG *d) { CAST_encrypt(d, schedule); });
}

void CAST_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const CAST_KEY *schedule,
                        unsigned char *ivec, int *num) {
    // OFB XORs the data with a keystream that does not depend on it, so the same call encrypts and
    // decrypts and no direction is taken.
    b64::ofb64<O::big>(in, out, length, ivec, num, [&](CAST_LONG *d) { CAST_encrypt(d, schedule); });
}

}  // extern "C"

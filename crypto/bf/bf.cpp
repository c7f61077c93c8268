// Blowfish: the key schedule from the digits of pi, the block functions
// with the rounds written out, and the 64-bit modes.
//
// Not constant time: S-box look-ups indexed by data into key-dependent S-boxes.

#include "dravik/blowfish.h"
#include "bf_pi.h"
#include "internal/block64.h"
#include "internal/mem.h"

#include <cstring>

namespace b64 = vnr::block64;
using O = b64::order;

namespace {

// Runs the 16-round Blowfish cipher on a pair of 32-bit halves and fits it into ECB, CBC, CFB and
// OFB through shared 64-bit block templates. BF_set_key must fill the key record first; it runs
// BF_encrypt over the very tables it is rebuilding, and afterwards the record is only read. The
// mode functions hand the templates a lambda for the block step and big-endian byte order. CFB and
// OFB need only the encrypting direction, since they combine its output with the data. The round
// function here takes one look-up from each 256-entry box, top byte first.
inline BF_LONG f(const BF_KEY *k, BF_LONG x) {
    const BF_LONG *s = k->S;
    return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) + s[768 + (x & 0xFF)];
}

}  // namespace

extern "C" {

// The halves are never swapped between rounds; each pair updates r, then l, so eight pairs use
// p[1] to p[16]. p[0] and p[17] are mixed in outside the rounds, and the halves cross over when
// stored.
void BF_encrypt(BF_LONG *data, const BF_KEY *key) {
    const BF_LONG *p = key->P;
    BF_LONG l = data[0] ^ p[0], r = data[1];
#define VNR_BF_PAIR(i)                \
    r ^= p[i] ^ f(key, l);            \
    l ^= p[i + 1] ^ f(key, r);
    VNR_BF_PAIR(1) VNR_BF_PAIR(3) VNR_BF_PAIR(5) VNR_BF_PAIR(7)
    VNR_BF_PAIR(9) VNR_BF_PAIR(11) VNR_BF_PAIR(13) VNR_BF_PAIR(15)
#undef VNR_BF_PAIR
    data[0] = r ^ p[17];
    data[1] = l;
}

// The same network with the subkeys in reverse order, p[17] down to p[0]. Because encryption
// stored its r in data[0], l here starts as that r.
void BF_decrypt(BF_LONG *data, const BF_KEY *key) {
    const BF_LONG *p = key->P;
    BF_LONG l = data[0] ^ p[17], r = data[1];
#define VNR_BF_PAIR(i)                \
    r ^= p[i] ^ f(key, l);            \
    l ^= p[i - 1] ^ f(key, r);
    VNR_BF_PAIR(16) VNR_BF_PAIR(14) VNR_BF_PAIR(12) VNR_BF_PAIR(10)
    VNR_BF_PAIR(8) VNR_BF_PAIR(6) VNR_BF_PAIR(4) VNR_BF_PAIR(2)
#undef VNR_BF_PAIR
    data[0] = r ^ p[0];
    data[1] = l;
}

void BF_set_key(BF_KEY *key, int len, const unsigned char *data) {
    static_assert(sizeof(BF_KEY) == sizeof(kBfInit), "the record is the initial constants' size");
    std::memcpy(key, kBfInit, sizeof(BF_KEY));
    // A key of no bytes has nothing to read (the key index would run
    // before the key); the schedule keeps the initial constants.
    if (len <= 0 || data == nullptr) return;
    // 18 subkeys of 4 bytes take 72 key bytes, so later ones would never be used.
    if (len > 72) len = 72;
    int k = 0;
    for (BF_LONG &p : key->P) {
        BF_LONG w = 0;
        for (int i = 0; i < 4; ++i) {
            w = (w << 8) | data[k];
            // The key repeats as often as needed: bytes A, B, C give the words ABCA, BCAB, CABC
            // and so on.
            if (++k == len) k = 0;
        }
        p ^= w;
    }
    BF_LONG block[2] = {0, 0};
    vnr_wipe_guard wipe_block(block, sizeof block);
    // Each encryption uses the entries replaced so far and the previous block, so P must be
    // finished before S and the order cannot change. That makes 9 + 512 = 521 encryptions.
    for (int i = 0; i < BF_ROUNDS + 2; i += 2) {
        BF_encrypt(block, key);
        key->P[i] = block[0];
        key->P[i + 1] = block[1];
    }
    for (int i = 0; i < 4 * 256; i += 2) {
        BF_encrypt(block, key);
        key->S[i] = block[0];
        key->S[i + 1] = block[1];
    }
}

void BF_ecb_encrypt(const unsigned char *in, unsigned char *out, const BF_KEY *key, int enc) {
    b64::ecb<O::big>(in, out, [&](BF_LONG *d) { enc ? BF_encrypt(d, key) : BF_decrypt(d, key); });
}

void BF_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, const BF_KEY *schedule,
                    unsigned char *ivec, int enc) {
    b64::cbc<O::big>(
        in, out, length, ivec, enc, true, [&](BF_LONG *d) { BF_encrypt(d, schedule); },
        [&](BF_LONG *d) { BF_decrypt(d, schedule); });
}

void BF_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const BF_KEY *schedule,
                      unsigned char *ivec, int *num, int enc) {
    b64::cfb64<O::big>(in, out, length, ivec, num, enc, [&](BF_LONG *d) { BF_encrypt(d, schedule); });
}

void BF_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const BF_KEY *schedule,
                      unsigned char *ivec, int *num) {
    b64::ofb64<O::big>(in, out, length, ivec, num, [&](BF_LONG *d) { BF_encrypt(d, schedule); });
}

const char *BF_options(void) { return "blowfish(ptr)"; }

}  // extern "C"

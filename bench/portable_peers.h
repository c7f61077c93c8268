// What the portable AES benchmark compares the bitsliced row with besides
// the peers: the variable-time table AES the library shipped as its
// portable path before it (kept here only, for the comparison: its S-box
// look-ups are indexed by key and data).
#pragma once

#include "../crypto/aes/aes_local.h"

#include "dravik/aes.h"
#include "internal/endian.h"

#include <cstdint>

namespace vnrbench::table_aes {

using namespace vnr::aes;

struct SBoxes {
    uint8_t fwd[256];
    uint8_t inv[256];
};

// FIPS 197 section 5.1.1: the inverse followed by the affine transform.
constexpr SBoxes make_sboxes() {
    SBoxes t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = affine(gf_inv(static_cast<uint8_t>(x))) ^ 0x63;
        t.fwd[x] = s;
        t.inv[s] = static_cast<uint8_t>(x);
    }
    return t;
}

inline constexpr SBoxes kBoxes = make_sboxes();

// SubBytes and ShiftRows for one output column.
inline uint32_t sub_shift(const uint8_t *box, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (static_cast<uint32_t>(box[a >> 24]) << 24) | (static_cast<uint32_t>(box[(b >> 16) & 0xff]) << 16) |
           (static_cast<uint32_t>(box[(c >> 8) & 0xff]) << 8) | static_cast<uint32_t>(box[d & 0xff]);
}

inline uint32_t sub_word(uint32_t w) { return sub_shift(kBoxes.fwd, w, w, w, w); }

inline int set_encrypt_key(const unsigned char *user_key, int bits, AES_KEY *key) {
    if (!user_key || !key) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    const int nk = bits / 32;
    key->rounds = nk + 6;
    expand_key(user_key, nk, 4 * (key->rounds + 1), key->rd_key, sub_word);
    return 0;
}

// One block through the cipher (FIPS 197 5.1).
inline void encrypt(const unsigned char *in, unsigned char *out, const void *k) {
    const AES_KEY *key = static_cast<const AES_KEY *>(k);
    const uint8_t *box = kBoxes.fwd;
    const uint32_t *rk = key->rd_key;
    uint32_t s0 = vnr::load_be32(in) ^ rk[0], s1 = vnr::load_be32(in + 4) ^ rk[1];
    uint32_t s2 = vnr::load_be32(in + 8) ^ rk[2], s3 = vnr::load_be32(in + 12) ^ rk[3];
    for (int r = key->rounds;;) {
        const uint32_t t0 = sub_shift(box, s0, s1, s2, s3), t1 = sub_shift(box, s1, s2, s3, s0);
        const uint32_t t2 = sub_shift(box, s2, s3, s0, s1), t3 = sub_shift(box, s3, s0, s1, s2);
        rk += 4;
        if (--r == 0) {
            s0 = t0 ^ rk[0];
            s1 = t1 ^ rk[1];
            s2 = t2 ^ rk[2];
            s3 = t3 ^ rk[3];
            break;
        }
        s0 = mix_column(t0) ^ rk[0];
        s1 = mix_column(t1) ^ rk[1];
        s2 = mix_column(t2) ^ rk[2];
        s3 = mix_column(t3) ^ rk[3];
    }
    vnr::store_be32(out, s0);
    vnr::store_be32(out + 4, s1);
    vnr::store_be32(out + 8, s2);
    vnr::store_be32(out + 12, s3);
}

}  // namespace vnrbench::table_aes

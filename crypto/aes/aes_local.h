// Arithmetic shared by the AES code paths: GF(2^8) products and inverses
// (for the constant tables, at compile time), the S-box's affine transform,
// and column operations on 32-bit words (a column's first byte in the most
// significant position, as vnr::load_be32 reads it).
//
// Constant time in the column operations; the GF(2^8) products and inverses
// branch on their operands and run only at compile time, for the tables.
#pragma once

#include "internal/endian.h"

#include <bit>
#include <cstdint>

namespace vnr::aes {

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return r;
}

// The multiplicative inverse as a^254 (0 for 0).
constexpr uint8_t gf_inv(uint8_t a) {
    uint8_t r = 1, p = a;
    for (int e = 254; e; e >>= 1) {
        if (e & 1) r = gf_mul(r, p);
        p = gf_mul(p, p);
    }
    return a ? r : 0;
}

// The linear part of the S-box's affine transform (FIPS 197 5.1.1), and
// its inverse.
constexpr uint8_t affine(uint8_t b) {
    return b ^ std::rotl(b, 1) ^ std::rotl(b, 2) ^ std::rotl(b, 3) ^ std::rotl(b, 4);
}
constexpr uint8_t affine_inv(uint8_t b) { return std::rotl(b, 1) ^ std::rotl(b, 3) ^ std::rotl(b, 6); }

// Multiplies each of the four bytes by x (FIPS 197 4.2.1), without a
// branch.
inline uint32_t xtime4(uint32_t x) {
    uint32_t hi = x & 0x80808080u;
    return ((x & 0x7f7f7f7fu) << 1) ^ ((hi - (hi >> 7)) & 0x1b1b1b1bu);
}

inline uint32_t mix_column(uint32_t x) {
    uint32_t x2 = xtime4(x);
    return x2 ^ std::rotl(x ^ x2, 8) ^ std::rotl(x, 16) ^ std::rotl(x, 24);
}

// InvMixColumns of one column.  Its matrix (14 11 13 9, rotated) is the
// MixColumns matrix (2 3 1 1) times (5 0 4 0, rotated), so the column first
// takes 4 (a0 + a2) into rows 0 and 2 and 4 (a1 + a3) into rows 1 and 3,
// then goes through MixColumns: three doublings in all.
inline uint32_t inv_mix_column(uint32_t x) {
    uint32_t t = x ^ std::rotl(x, 16);
    return mix_column(x ^ xtime4(xtime4(t)));
}

// The FIPS 197 key expansion (5.2) of an nk-word key into total words,
// with sub_word the S-box applied to each byte of a word.  The round
// constants 01, 02, 04, ... 1b, 36 are the successive doublings of 01.
template <class SubWord>
inline void expand_key(const unsigned char *user_key, int nk, int total, uint32_t *w, SubWord sub_word) {
    for (int i = 0; i < nk; ++i) w[i] = vnr::load_be32(user_key + 4 * i);
    uint32_t rcon = 0x01000000;
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = sub_word(std::rotl(t, 8)) ^ rcon;
            rcon = xtime4(rcon);
        } else if (nk == 8 && i % nk == 4) {
            t = sub_word(t);
        }
        w[i] = w[i - nk] ^ t;
    }
}

}  // namespace vnr::aes

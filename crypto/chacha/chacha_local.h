// The ChaCha20 block function shared by the code paths.
//
// Constant time: in the key and data.
#pragma once

#include "internal/endian.h"

#include <cstdint>

namespace vnr::chacha {

// "expand 32-byte k".
constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

inline void load_state(uint32_t s[16], const uint32_t key[8], const uint32_t counter[4]) {
    for (int i = 0; i < 4; ++i) s[i] = kSigma[i];
    for (int i = 0; i < 8; ++i) s[4 + i] = key[i];
    for (int i = 0; i < 4; ++i) s[12 + i] = counter[i];
}

inline void quarter(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d) {
    a += b;
    d = vnr::rotl(d ^ a, 16);
    c += d;
    b = vnr::rotl(b ^ c, 12);
    a += b;
    d = vnr::rotl(d ^ a, 8);
    c += d;
    b = vnr::rotl(b ^ c, 7);
}

// One column round and one diagonal round.
inline void double_round(uint32_t x[16]) {
    quarter(x[0], x[4], x[8], x[12]);
    quarter(x[1], x[5], x[9], x[13]);
    quarter(x[2], x[6], x[10], x[14]);
    quarter(x[3], x[7], x[11], x[15]);
    quarter(x[0], x[5], x[10], x[15]);
    quarter(x[1], x[6], x[11], x[12]);
    quarter(x[2], x[7], x[8], x[13]);
    quarter(x[3], x[4], x[9], x[14]);
}

// x = the keystream block of the state in: 20 rounds, then in added.
inline void block(uint32_t x[16], const uint32_t in[16]) {
    for (int i = 0; i < 16; ++i) x[i] = in[i];
    for (int r = 0; r < 10; ++r) double_round(x);
    for (int i = 0; i < 16; ++i) x[i] += in[i];
}

}  // namespace vnr::chacha

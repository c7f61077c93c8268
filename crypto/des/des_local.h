// Inside the DES core: the initial and final permutations, the round
// function and the salted round of crypt(3), shared by the core, the modes
// and the checksums.
//
// Not constant time: the SP-table look-ups of the round function are indexed by
// key and data.
#pragma once

#include "dravik/des.h"
#include "des_tables.h"

#include <cstdint>

namespace vnr_des {

inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }

// The swap step S(a, b, n, m): exchanges the bits of a (shifted down by n)
// and b selected by m.
inline void swap_step(uint32_t &a, uint32_t &b, unsigned n, uint32_t m) {
    const uint32_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// The initial permutation on (r, l) = (word 0, word 1), leaving R0 and L0 in
// the inner form.
inline void initial_perm(uint32_t &r, uint32_t &l) {
    swap_step(l, r, 4, 0x0F0F0F0Fu);
    swap_step(r, l, 16, 0x0000FFFFu);
    swap_step(l, r, 2, 0x33333333u);
    swap_step(r, l, 8, 0x00FF00FFu);
    swap_step(l, r, 1, 0x55555555u);
}

inline void final_perm(uint32_t &r, uint32_t &l) {
    swap_step(r, l, 1, 0x55555555u);
    swap_step(l, r, 8, 0x00FF00FFu);
    swap_step(r, l, 2, 0x33333333u);
    swap_step(l, r, 16, 0x0000FFFFu);
    swap_step(r, l, 4, 0x0F0F0F0Fu);
}

inline uint32_t sp_lookup(uint32_t u, uint32_t v) {
    return kSP[0][(u >> 2) & 63] ^ kSP[2][(u >> 10) & 63] ^ kSP[4][(u >> 18) & 63] ^ kSP[6][(u >> 26) & 63] ^
           kSP[1][(v >> 2) & 63] ^ kSP[3][(v >> 10) & 63] ^ kSP[5][(v >> 18) & 63] ^ kSP[7][(v >> 26) & 63];
}

// F on a half rotated left by 3: the six-bit windows at bits 2-7, 10-15, ...
// are the E-expansion groups, matching the round-key placement.
inline uint32_t round_f(uint32_t x, const DES_LONG *k) { return sp_lookup(x ^ k[0], rotr(x ^ k[1], 4)); }

// The 16 rounds on halves already rotated left by 3.
inline void rounds(uint32_t &r, uint32_t &l, const DES_KEY *ks, int enc) {
    if (enc) {
        for (int i = 0; i < 16; i += 2) {
            l ^= round_f(r, ks->ks[i]);
            r ^= round_f(l, ks->ks[i + 1]);
        }
    } else {
        for (int i = 15; i > 0; i -= 2) {
            l ^= round_f(r, ks->ks[i]);
            r ^= round_f(l, ks->ks[i - 1]);
        }
    }
}

}  // namespace vnr_des

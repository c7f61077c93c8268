// Helpers shared by the generic modes: whole-block XOR at any alignment and
// the big-endian counter arithmetic (and the wipe guard of their temporaries).
//
// Constant time: in the key and data.
#pragma once

#include "internal/mem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vnr::modes {

// A machine word at any alignment, through a copy the compiler turns into
// a plain load or store.
inline size_t load_word(const unsigned char *p) {
    size_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_word(unsigned char *p, size_t v) { std::memcpy(p, &v, sizeof v); }

// out = a ^ b over 16 bytes; out may be a or b.  A machine word at a time,
// all read before any is written; the words stay in registers (no copy of
// the blocks, which may be key stream, is made in memory).
inline void xor16(unsigned char *out, const unsigned char *a, const unsigned char *b) {
    constexpr size_t W = sizeof(size_t);
    if constexpr (W == 8) {
        const size_t x0 = load_word(a) ^ load_word(b), x1 = load_word(a + 8) ^ load_word(b + 8);
        store_word(out, x0);
        store_word(out + 8, x1);
    } else {
        const size_t x0 = load_word(a) ^ load_word(b), x1 = load_word(a + 4) ^ load_word(b + 4),
                     x2 = load_word(a + 8) ^ load_word(b + 8), x3 = load_word(a + 12) ^ load_word(b + 12);
        store_word(out, x0);
        store_word(out + 4, x1);
        store_word(out + 8, x2);
        store_word(out + 12, x3);
    }
}

// Adds one to the big-endian number in the first n bytes of p, carrying
// through all of them (wrapping to zero after all ones).
inline void increment_be(unsigned char *p, size_t n) {
    unsigned carry = 1;
    while (n--) {
        carry += p[n];
        p[n] = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
}

}  // namespace vnr::modes

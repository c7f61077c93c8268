// Helpers shared by the generic modes: whole-block XOR at any alignment and
// the big-endian counter arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vnr::modes {

// out = a ^ b over 16 bytes; out may be a or b.  Done a machine word at a
// time through copies, which the compiler turns into plain loads and stores
// (any alignment).
inline void xor16(unsigned char *out, const unsigned char *a, const unsigned char *b) {
    size_t x[16 / sizeof(size_t)], y[16 / sizeof(size_t)];
    std::memcpy(x, a, 16);
    std::memcpy(y, b, 16);
    for (size_t i = 0; i < 16 / sizeof(size_t); ++i) x[i] ^= y[i];
    std::memcpy(out, x, 16);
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

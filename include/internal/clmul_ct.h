// Carry-less multiplication with integer multiplies, for the code paths
// without a carry-less multiply instruction (GHASH and POLYVAL in
// crypto/modes/gcm128.cpp, the GF(2^m) fields of crypto/ec/ec2_field.cpp).
//
// An integer product is the carry-less product plus carries.  With each
// operand cut into four parts, bit i of part r kept only where i = r mod 4
// (three holes between kept bits), a product of two parts holds its terms
// at every fourth bit, and a term's count of contributions (at most 8 for
// 32-bit operands, at most 15 below bit 64 for 64-bit ones) fits in the
// three holes above it: the kept bits of the sixteen products, masked and
// combined, are the carry-less product.
//
// Constant time in every value it is given, where the processor's integer
// multiply takes a time independent of its operands.
#pragma once

#include <cstdint>

namespace vnr::holes {

constexpr uint64_t kHoles = 0x1111111111111111u;

// The four parts of a word, made once for all the products it takes part in.
template <class W>
struct parts {
    W p[4];
    constexpr parts() : p{} {}
    constexpr explicit parts(W y)
        : p{static_cast<W>(y & kHoles), static_cast<W>(y & (kHoles << 1)), static_cast<W>(y & (kHoles << 2)),
            static_cast<W>(y & (kHoles << 3))} {}
};

// The carry-less product of x and the word whose parts are y, in the
// product word P: for 32-bit words into 64 bits, the whole product (one
// mullw and one mulhwu each on 32-bit PowerPC); for 64-bit words its low
// half only (a term above bit 63 may count 16 contributions, so the high
// half comes from the reversed operands instead; see rev64).
template <class P, class W>
inline P clmul(W x, const parts<W> &y) {
    const parts<W> xs(x);
    const P x0 = xs.p[0], x1 = xs.p[1], x2 = xs.p[2], x3 = xs.p[3];
    const P y0 = y.p[0], y1 = y.p[1], y2 = y.p[2], y3 = y.p[3];
    const P z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    const P z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    const P z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    const P z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return static_cast<P>((z0 & kHoles) | (z1 & (kHoles << 1)) | (z2 & (kHoles << 2)) | (z3 & (kHoles << 3)));
}

// The bits of x in the reverse order.  For 64-bit words x and y with
// carry-less product p (127 bits), the low half of the product of rev64(x)
// and rev64(y) is bits 126 down to 63 of p: rev64 of it, shifted right by
// one, is the high half of p.
inline uint64_t rev64(uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555u) | ((x & 0x5555555555555555u) << 1);
    x = ((x >> 2) & 0x3333333333333333u) | ((x & 0x3333333333333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((x & 0x0F0F0F0F0F0F0F0Fu) << 4);
    return __builtin_bswap64(x);
}

}  // namespace vnr::holes

// GF(2^255 - 19) in five unsigned 51-bit limbs with 128-bit products, for
// compilers that have them (x86-64): the field of the X25519 ladder row
// and of the edwards25519 group row on 64-bit processors, with the
// operations field_generic.h expects (Ops) and those of the group (neg,
// cmov, carry, the sign and zero tests on the canonical encoding).
//
// Bounds.  mul, square, mul_121666 and carry return limbs below 2^51 + 2^20
// ("reduced"); from_bytes below 2^51.  add of two reduced elements gives
// limbs below 2^53; sub f - g adds 2p first, so g must be reduced (limbs
// below 2^52 - 38) and the result is below f + 2^52.  mul and square take limbs up to 2^55: five products of
// 2^55 by 19 times 2^55 stay below 2^117.
//
// Constant time: in every element.
#pragma once

#if defined(__SIZEOF_INT128__)

#include "internal/endian.h"

#include <cstdint>

namespace c25519 {

using u128 = unsigned __int128;
constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

struct fe51 {
    uint64_t v[5];
};

// Carries the five sums into limbs below 2^51 (the top carry times 19 into
// limb 0, whose own carry goes on into limb 1).
inline void carry_wide(fe51 *h, u128 t[5]) {
    for (int i = 0; i < 4; ++i) {
        t[i + 1] += t[i] >> 51;
        t[i] &= kMask51;
    }
    t[0] += 19 * (t[4] >> 51);
    t[4] &= kMask51;
    t[1] += t[0] >> 51;
    t[0] &= kMask51;
    for (int i = 0; i < 5; ++i) h->v[i] = static_cast<uint64_t>(t[i]);
}

struct ops51 {
    using F = fe51;

    static void from_bytes(F *h, const uint8_t s[32]) {
        h->v[0] = vnr::load_le64(s) & kMask51;
        h->v[1] = (vnr::load_le64(s + 6) >> 3) & kMask51;
        h->v[2] = (vnr::load_le64(s + 12) >> 6) & kMask51;
        h->v[3] = (vnr::load_le64(s + 19) >> 1) & kMask51;
        h->v[4] = (vnr::load_le64(s + 24) >> 12) & kMask51;  // bit 255 dropped
    }

    static void to_bytes(uint8_t s[32], const F *f) {
        uint64_t h[5] = {f->v[0], f->v[1], f->v[2], f->v[3], f->v[4]};
        // Two carry passes leave the value below 2p with limbs of 51 bits
        // (limb 0 may hold 19 more).
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 4; ++i) {
                h[i + 1] += h[i] >> 51;
                h[i] &= kMask51;
            }
            h[0] += 19 * (h[4] >> 51);
            h[4] &= kMask51;
        }
        // q = 1 exactly when the value is at least p (the carry out of
        // value + 19); subtract q p by adding 19 q and dropping bit 255.
        uint64_t q = (h[0] + 19) >> 51;
        for (int i = 1; i < 5; ++i) q = (h[i] + q) >> 51;
        h[0] += 19 * q;
        for (int i = 0; i < 4; ++i) {
            h[i + 1] += h[i] >> 51;
            h[i] &= kMask51;
        }
        h[4] &= kMask51;
        vnr::store_le64(s, h[0] | (h[1] << 51));
        vnr::store_le64(s + 8, (h[1] >> 13) | (h[2] << 38));
        vnr::store_le64(s + 16, (h[2] >> 26) | (h[3] << 25));
        vnr::store_le64(s + 24, (h[3] >> 39) | (h[4] << 12));
    }

    static void zero(F *h) {
        for (uint64_t &x : h->v) x = 0;
    }
    static void one(F *h) {
        zero(h);
        h->v[0] = 1;
    }

    static void add(F *h, const F *f, const F *g) {
        for (int i = 0; i < 5; ++i) h->v[i] = f->v[i] + g->v[i];
    }

    // f + 2p - g, for g with limbs below 2^52.
    static void sub(F *h, const F *f, const F *g) {
        constexpr uint64_t kTwoP0 = (uint64_t{1} << 52) - 38, kTwoP = (uint64_t{1} << 52) - 2;
        h->v[0] = f->v[0] + kTwoP0 - g->v[0];
        for (int i = 1; i < 5; ++i) h->v[i] = f->v[i] + kTwoP - g->v[i];
    }

    static void mul(F *h, const F *f, const F *g) {
        const uint64_t *a = f->v, *b = g->v;
        const uint64_t b1 = 19 * b[1], b2 = 19 * b[2], b3 = 19 * b[3], b4 = 19 * b[4];
        u128 t[5];
        t[0] = (u128)a[0] * b[0] + (u128)a[1] * b4 + (u128)a[2] * b3 + (u128)a[3] * b2 + (u128)a[4] * b1;
        t[1] = (u128)a[0] * b[1] + (u128)a[1] * b[0] + (u128)a[2] * b4 + (u128)a[3] * b3 + (u128)a[4] * b2;
        t[2] = (u128)a[0] * b[2] + (u128)a[1] * b[1] + (u128)a[2] * b[0] + (u128)a[3] * b4 + (u128)a[4] * b3;
        t[3] = (u128)a[0] * b[3] + (u128)a[1] * b[2] + (u128)a[2] * b[1] + (u128)a[3] * b[0] + (u128)a[4] * b4;
        t[4] = (u128)a[0] * b[4] + (u128)a[1] * b[3] + (u128)a[2] * b[2] + (u128)a[3] * b[1] + (u128)a[4] * b[0];
        carry_wide(h, t);
    }

    static void square(F *h, const F *f) {
        const uint64_t *a = f->v;
        const uint64_t d0 = 2 * a[0], d1 = 2 * a[1], d2 = 2 * a[2] * 19, d4 = 19 * a[4], d3 = 2 * a[3];
        const uint64_t a3_19 = 19 * a[3];
        u128 t[5];
        t[0] = (u128)a[0] * a[0] + (u128)d1 * d4 + (u128)d2 * a[3];
        t[1] = (u128)d0 * a[1] + (u128)d2 * a[4] + (u128)a[3] * a3_19;
        t[2] = (u128)d0 * a[2] + (u128)a[1] * a[1] + (u128)d3 * d4;
        t[3] = (u128)d0 * a[3] + (u128)d1 * a[2] + (u128)a[4] * d4;
        t[4] = (u128)d0 * a[4] + (u128)d1 * a[3] + (u128)a[2] * a[2];
        carry_wide(h, t);
    }

    static void mul_121666(F *h, const F *f) {
        u128 t[5];
        for (int i = 0; i < 5; ++i) t[i] = (u128)f->v[i] * 121666;
        carry_wide(h, t);
    }

    static void cswap(F *f, F *g, unsigned bit) {
        const uint64_t mask = 0 - static_cast<uint64_t>(bit);
        for (int i = 0; i < 5; ++i) {
            const uint64_t x = mask & (f->v[i] ^ g->v[i]);
            f->v[i] ^= x;
            g->v[i] ^= x;
        }
    }

    // 2p - f, for f as sub's g.
    static void neg(F *h, const F *f) {
        F z;
        zero(&z);
        sub(h, &z, f);
    }

    // Limbs below 2^51 + 2^13 from any limbs below 2^63.
    static void carry(F *h) {
        for (int i = 0; i < 4; ++i) {
            h->v[i + 1] += h->v[i] >> 51;
            h->v[i] &= kMask51;
        }
        h->v[0] += 19 * (h->v[4] >> 51);
        h->v[4] &= kMask51;
    }

    static void cmov(F *f, const F *g, unsigned bit) {
        const uint64_t mask = 0 - static_cast<uint64_t>(bit);
        for (int i = 0; i < 5; ++i) f->v[i] ^= mask & (f->v[i] ^ g->v[i]);
    }

    // The lowest bit of the canonical encoding.
    static int is_negative(const F *f) {
        uint8_t s[32];
        to_bytes(s, f);
        return s[0] & 1;
    }

    // 1 unless the canonical encoding is 32 zero bytes.
    static int is_nonzero(const F *f) {
        uint8_t s[32];
        to_bytes(s, f);
        uint8_t acc = 0;
        for (uint8_t x : s) acc |= x;
        return acc != 0;
    }
};

}  // namespace c25519

#endif

// The constant vectors of the vector-permutation AES, computed at compile
// time.
//
// The S-box is evaluated in a tower representation of GF(2^8) in which every
// step is a lookup in a table of 16 bytes, so a vector permute instruction
// does all sixteen lookups of a block at once and no memory address depends
// on key or data (M. Hamburg, "Accelerating AES with Vector Permute
// Instructions", CHES 2009).
//
// GF(16) is GF(2)[x]/(x^4 + x + 1); GF(256) is taken as GF(16)[z]/(z^2 + z +
// 1/a), and an AES field element x corresponds to u z + v under a field
// isomorphism.  A state byte holds the nibbles i = u/a (high) and k = v
// (low).  With j = i + k, the nibbles
//
//     io = j + 1/(1/i + a/k),    jo = i + 1/(1/j + a/k)
//
// are reciprocals of GF(16)-linear combinations of the coordinates of 1/x:
// 1/io = v' and 1/jo = a u' + (1 + a) v' where 1/x = u' z + v'.  So any
// GF(2)-linear function of the inverse (the S-box's affine part, its
// products with the MixColumns coefficients, a change of basis) is the XOR
// of one 16-entry table indexed by io and one indexed by jo.
//
// Division by zero gives "infinity", a byte with bit 4 set and a zero low
// nibble: adding a finite nibble keeps bit 4, a lookup with bit 4 set reads
// the zero vector (the second operand of the permute), so 1/infinity = 0,
// and infinity + infinity = 0 occurs only for x = 0, where it gives the
// right result as well.  Every index stays below 32.
//
// No secret inputs: constant vectors, used as permute operands in registers.
#pragma once

#include "aes_local.h"

#include <cstdint>

namespace vnr::vpaes {

struct Tables {
    // Nibble tables: [0] and [1] are a pair indexed by the low and the high
    // nibble of a byte (input transforms), or by io and jo (outputs).
    alignas(16) uint8_t inv[16];          // 1/n in GF(16), infinity for 0
    alignas(16) uint8_t inva[16];         // a/n, infinity for 0
    alignas(16) uint8_t enc_in[2][16];    // AES byte -> state byte
    alignas(16) uint8_t enc_mid1[2][16];  // state byte of M(1/x), M the S-box's linear part
    alignas(16) uint8_t enc_mid2[2][16];  // state byte of 2 M(1/x)
    alignas(16) uint8_t enc_out[2][16];   // AES byte M(1/x)
    alignas(16) uint8_t dec_in[2][16];    // AES byte y -> state byte of M^-1 y
    alignas(16) uint8_t dec_mid[4][2][16];  // decryption state bytes of 9, 11, 13, 14 times 1/x
    alignas(16) uint8_t dec_out[2][16];   // AES byte 1/x
    // Byte permutations of a block (FIPS 197 byte order, column-major).
    alignas(16) uint8_t shift_rows[16];
    alignas(16) uint8_t inv_shift_rows[16];
    alignas(16) uint8_t rotate[16];       // within each column: byte r takes byte r + 1
    alignas(16) uint8_t rotate_back[16];  // byte r takes byte r - 1
    // The state byte images of 0x63 under both transforms, and 0x63, each
    // in every byte of a row.
    alignas(16) uint8_t enc_c63[16];
    alignas(16) uint8_t dec_c63[16];
    alignas(16) uint8_t c63[16];
};

namespace detail {

constexpr uint8_t kInfinity = 0x10;

constexpr uint8_t mul16(uint8_t a, uint8_t b) {
    unsigned r = 0;
    for (int i = 0; i < 4; ++i)
        if (b >> i & 1) r ^= static_cast<unsigned>(a) << i;
    for (int i = 6; i >= 4; --i)
        if (r >> i & 1) r ^= 0x13u << (i - 4);
    return static_cast<uint8_t>(r);
}

constexpr uint8_t inv16(uint8_t a) {
    for (uint8_t b = 1; b < 16; ++b)
        if (mul16(a, b) == 1) return b;
    return 0;
}

using vnr::aes::affine;
using vnr::aes::affine_inv;
constexpr auto mul256 = vnr::aes::gf_mul;
constexpr auto inv256 = vnr::aes::gf_inv;

struct Tower {
    uint8_t a = 0, lambda = 0;
    uint8_t to_tower[256]{};    // AES field -> (u << 4 | v)
    uint8_t from_tower[256]{};

    constexpr uint8_t mul(uint8_t x, uint8_t y) const {
        uint8_t u1 = x >> 4, v1 = x & 15, u2 = y >> 4, v2 = y & 15;
        uint8_t uu = mul16(u1, u2);
        return static_cast<uint8_t>(((uu ^ mul16(u1, v2) ^ mul16(v1, u2)) << 4) | (mul16(uu, lambda) ^ mul16(v1, v2)));
    }
};

constexpr Tower make_tower() {
    Tower t{};
    // The first a for which z^2 + z + 1/a has no root in GF(16).
    for (uint8_t a = 1; a < 16 && !t.a; ++a) {
        uint8_t lam = inv16(a);
        bool root = false;
        for (uint8_t w = 0; w < 16; ++w)
            if ((mul16(w, w) ^ w ^ lam) == 0) root = true;
        if (!root) {
            t.a = a;
            t.lambda = lam;
        }
    }
    // A root of the AES polynomial x^8 + x^4 + x^3 + x + 1 in the tower
    // gives the isomorphism: x^e -> beta^e.
    uint8_t beta = 0;
    for (unsigned b = 2; b < 256 && !beta; ++b) {
        uint8_t p[9] = {1};
        for (int e = 1; e <= 8; ++e) p[e] = t.mul(p[e - 1], static_cast<uint8_t>(b));
        if ((p[8] ^ p[4] ^ p[3] ^ p[1] ^ p[0]) == 0) beta = static_cast<uint8_t>(b);
    }
    uint8_t powers[8] = {1};
    for (int e = 1; e < 8; ++e) powers[e] = t.mul(powers[e - 1], beta);
    for (unsigned x = 0; x < 256; ++x) {
        uint8_t r = 0;
        for (int e = 0; e < 8; ++e)
            if (x >> e & 1) r ^= powers[e];
        t.to_tower[x] = r;
        t.from_tower[r] = static_cast<uint8_t>(x);
    }
    return t;
}

constexpr Tower kTower = make_tower();

// The state byte of an AES field element: (u/a) << 4 | v.
constexpr uint8_t to_state(uint8_t x) {
    uint8_t t = kTower.to_tower[x];
    return static_cast<uint8_t>((mul16(t >> 4, inv16(kTower.a)) << 4) | (t & 15));
}

// A 16-entry lookup as the permute instruction does it with a zero second
// operand.
constexpr uint8_t lookup(const uint8_t *table, uint8_t index) {
    index &= 0x1f;
    return index < 16 ? table[index] : 0;
}

template <class F>
constexpr void output_pair(uint8_t (&pair)[2][16], F f) {
    uint8_t ia = inv16(kTower.a);
    uint8_t c1 = mul16(static_cast<uint8_t>(1 ^ kTower.a), ia);
    pair[0][0] = pair[1][0] = 0;
    for (uint8_t n = 1; n < 16; ++n) {
        uint8_t w = inv16(n);
        pair[0][n] = f(kTower.from_tower[(mul16(c1, w) << 4) | w]);
        pair[1][n] = f(kTower.from_tower[mul16(w, ia) << 4]);
    }
}

template <class F>
constexpr void input_pair(uint8_t (&pair)[2][16], F f) {
    for (unsigned n = 0; n < 16; ++n) {
        pair[0][n] = f(static_cast<uint8_t>(n));
        pair[1][n] = f(static_cast<uint8_t>(n << 4));
    }
}

constexpr uint8_t dec_state_of(uint8_t y) { return to_state(affine_inv(y)); }

constexpr Tables make_tables() {
    Tables t{};
    t.inv[0] = t.inva[0] = kInfinity;
    for (uint8_t n = 1; n < 16; ++n) {
        t.inv[n] = inv16(n);
        t.inva[n] = mul16(kTower.a, inv16(n));
    }
    input_pair(t.enc_in, to_state);
    output_pair(t.enc_mid1, [](uint8_t y) { return to_state(affine(y)); });
    output_pair(t.enc_mid2, [](uint8_t y) { return to_state(mul256(2, affine(y))); });
    output_pair(t.enc_out, affine);
    input_pair(t.dec_in, dec_state_of);
    output_pair(t.dec_mid[0], [](uint8_t y) { return dec_state_of(mul256(9, y)); });
    output_pair(t.dec_mid[1], [](uint8_t y) { return dec_state_of(mul256(11, y)); });
    output_pair(t.dec_mid[2], [](uint8_t y) { return dec_state_of(mul256(13, y)); });
    output_pair(t.dec_mid[3], [](uint8_t y) { return dec_state_of(mul256(14, y)); });
    output_pair(t.dec_out, [](uint8_t y) { return y; });
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            t.shift_rows[4 * c + r] = static_cast<uint8_t>(4 * ((c + r) & 3) + r);
            t.inv_shift_rows[4 * c + r] = static_cast<uint8_t>(4 * ((c - r) & 3) + r);
            t.rotate[4 * c + r] = static_cast<uint8_t>(4 * c + ((r + 1) & 3));
            t.rotate_back[4 * c + r] = static_cast<uint8_t>(4 * c + ((r + 3) & 3));
        }
    for (int n = 0; n < 16; ++n) {
        t.enc_c63[n] = to_state(0x63);
        t.dec_c63[n] = dec_state_of(0x63);
        t.c63[n] = 0x63;
    }
    return t;
}

// The nibble steps of the inversion, as the vector code does them.
struct Inverted {
    uint8_t io, jo;
};
constexpr Inverted invert(const Tables &t, uint8_t s) {
    uint8_t hi = s >> 4, lo = s & 15;
    uint8_t ak = lookup(t.inva, lo);
    uint8_t j = hi ^ lo;
    uint8_t iak = lookup(t.inv, hi) ^ ak;
    uint8_t jak = lookup(t.inv, j) ^ ak;
    return {static_cast<uint8_t>(j ^ lookup(t.inv, iak)), static_cast<uint8_t>(hi ^ lookup(t.inv, jak))};
}

constexpr uint8_t out_of(const uint8_t (&pair)[2][16], Inverted v) {
    return lookup(pair[0], v.io) ^ lookup(pair[1], v.jo);
}
constexpr uint8_t in_of(const uint8_t (&pair)[2][16], uint8_t x) {
    return pair[0][x & 15] ^ pair[1][x >> 4];
}

// Proves, at compile time, that the nibble steps and the tables give the
// AES S-box, its inverse and the products the rounds need, for every byte.
constexpr bool check(const Tables &t) {
    for (unsigned xi = 0; xi < 256; ++xi) {
        uint8_t x = static_cast<uint8_t>(xi);
        uint8_t sbox = affine(inv256(x)) ^ 0x63;
        Inverted e = invert(t, in_of(t.enc_in, x));
        if ((out_of(t.enc_out, e) ^ 0x63) != sbox) return false;
        if (out_of(t.enc_mid1, e) != (to_state(sbox) ^ t.enc_c63[0])) return false;
        if (out_of(t.enc_mid2, e) != to_state(mul256(2, sbox ^ 0x63))) return false;
        // Decryption enters with the state byte of M^-1 (y + 0x63), y the
        // byte after AddRoundKey, and leaves with the inverse S-box of y.
        Inverted d = invert(t, in_of(t.dec_in, x) ^ t.dec_c63[0]);
        uint8_t inv_sbox = inv256(affine_inv(x ^ 0x63));
        if (out_of(t.dec_out, d) != inv_sbox) return false;
        if (in_of(t.enc_in, x) != to_state(x) || in_of(t.dec_in, x) != dec_state_of(x)) return false;
        for (int m = 0; m < 4; ++m) {
            constexpr uint8_t kFactor[4] = {9, 11, 13, 14};
            if (out_of(t.dec_mid[m], d) != dec_state_of(mul256(kFactor[m], inv_sbox))) return false;
        }
    }
    return true;
}

}  // namespace detail

inline constexpr Tables kTables = detail::make_tables();
static_assert(detail::check(kTables), "vector-permutation AES tables");

}  // namespace vnr::vpaes

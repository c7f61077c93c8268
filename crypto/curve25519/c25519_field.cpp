// GF(2^255 - 19) in ten signed 32-bit limbs of 26 and 25 bits (radix
// 2^25.5) with 64-bit products, the representation that suits processors
// with 32-bit registers: every product of two limbs and every sum of the
// ten products of one output limb fits a signed 64-bit accumulator, and
// additions and subtractions need no carry.  2^255 = 19 (mod p) folds the
// products that reach past the top limb back into the bottom ones.
//
// Constant time: in every element (no branch or memory index depends on a
// limb; the zero test compares through CRYPTO_compare_const_time).
#include "internal/curve25519.h"

#include "field_generic.h"

#include "dravik/crypto.h"
#include "internal/endian.h"

namespace {

constexpr int kWidth[10] = {26, 25, 26, 25, 26, 25, 26, 25, 26, 25};
constexpr int kPos[10] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};

// A carry with rounding out of limb i into limb i+1 (limb 9's enters limb 0
// times 19): the limb ends in [-2^(w-1), 2^(w-1)).
inline void carry_round(int64_t h[10], int i) {
    const int w = kWidth[i];
    int64_t c = (h[i] + (int64_t{1} << (w - 1))) >> w;
    h[i] -= c * (int64_t{1} << w);
    if (i == 9)
        h[0] += c * 19;
    else
        h[i + 1] += c;
}

// The carry order of decoding and of the 121666 multiplication.
inline void carry_wide(c25519_field *out, int64_t h[10]) {
    constexpr int kOrder[10] = {9, 1, 3, 5, 7, 0, 2, 4, 6, 8};
#pragma GCC unroll 10
    for (int i : kOrder) carry_round(h, i);
    for (int i = 0; i < 10; ++i) out->v[i] = static_cast<int32_t>(h[i]);
}

// The carry order after a multiplication or squaring: two interleaved
// chains, then the wrap into limb 0 and its carry.
inline void carry_product(c25519_field *out, int64_t h[10]) {
    constexpr int kOrder[12] = {0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 9, 0};
#pragma GCC unroll 12
    for (int i : kOrder) carry_round(h, i);
    for (int i = 0; i < 10; ++i) out->v[i] = static_cast<int32_t>(h[i]);
}

// The 64-bit sums of f^2 (doubled when twice is set), using the symmetric
// half of the products.
inline void square_sums(int64_t h[10], const c25519_field *f, bool twice) {
    for (int k = 0; k < 10; ++k) h[k] = 0;
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) {
#pragma GCC unroll 10
        for (int j = i; j < 10; ++j) {
            // Off-diagonal products count twice; two odd limbs' positions
            // sum to one bit above the target; past 2^255 multiply by 19.
            int32_t a = f->v[i] * ((i != j ? 2 : 1) * ((i & j & 1) ? 2 : 1));
            int32_t b = f->v[j] * (i + j >= 10 ? 19 : 1);
            h[(i + j) % 10] += static_cast<int64_t>(a) * b;
        }
    }
    if (twice)
        for (int k = 0; k < 10; ++k) h[k] += h[k];
}

}  // namespace

void c25519_field_from_bytes(c25519_field *h, const uint8_t s[32]) {
    // Each limb from the bytes that cover it, shifted to its position; the
    // top limb takes bits 230 to 254, so bit 255 is dropped.
    int64_t t[10];
    t[0] = vnr::load_le32(s);
    t[1] = static_cast<int64_t>(vnr::load_le32(s + 4) & 0xffffff) << 6;
    t[2] = static_cast<int64_t>(vnr::load_le32(s + 7) & 0xffffff) << 5;
    t[3] = static_cast<int64_t>(vnr::load_le32(s + 10) & 0xffffff) << 3;
    t[4] = static_cast<int64_t>(vnr::load_le32(s + 13) & 0xffffff) << 2;
    t[5] = vnr::load_le32(s + 16);
    t[6] = static_cast<int64_t>(vnr::load_le32(s + 20) & 0xffffff) << 7;
    t[7] = static_cast<int64_t>(vnr::load_le32(s + 23) & 0xffffff) << 5;
    t[8] = static_cast<int64_t>(vnr::load_le32(s + 26) & 0xffffff) << 4;
    t[9] = static_cast<int64_t>((vnr::load_le32(s + 28) >> 8) & 0x7fffff) << 2;
    carry_wide(h, t);
}

void c25519_field_to_bytes(uint8_t s[32], const c25519_field *f) {
    int32_t h[10];
    for (int i = 0; i < 10; ++i) h[i] = f->v[i];
    // q = 1 exactly when the value is at least p.
    int32_t q = (19 * h[9] + (int32_t{1} << 24)) >> 25;
    for (int i = 0; i < 10; ++i) q = (h[i] + q) >> kWidth[i];
    // Subtract q p: add 19 q and drop the carry out of the top limb.
    h[0] += 19 * q;
    for (int i = 0; i < 9; ++i) {
        int32_t c = h[i] >> kWidth[i];
        h[i + 1] += c;
        h[i] -= c * (int32_t{1} << kWidth[i]);
    }
    h[9] &= (int32_t{1} << 25) - 1;
    // Pack the 255 bits into eight little-endian words.
    uint32_t words[8] = {};
    for (int i = 0; i < 10; ++i) {
        const uint64_t limb = static_cast<uint32_t>(h[i]);
        const int word = kPos[i] / 32, shift = kPos[i] % 32;
        const uint64_t placed = limb << shift;
        words[word] |= static_cast<uint32_t>(placed);
        if (word + 1 < 8) words[word + 1] |= static_cast<uint32_t>(placed >> 32);
    }
    for (int i = 0; i < 8; ++i) vnr::store_le32(s + 4 * i, words[i]);
}

void c25519_field_zero(c25519_field *h) {
    for (int32_t &x : h->v) x = 0;
}

void c25519_field_one(c25519_field *h) {
    c25519_field_zero(h);
    h->v[0] = 1;
}

void c25519_field_add(c25519_field *h, const c25519_field *f, const c25519_field *g) {
    for (int i = 0; i < 10; ++i) h->v[i] = f->v[i] + g->v[i];
}

void c25519_field_sub(c25519_field *h, const c25519_field *f, const c25519_field *g) {
    for (int i = 0; i < 10; ++i) h->v[i] = f->v[i] - g->v[i];
}

void c25519_field_neg(c25519_field *h, const c25519_field *f) {
    for (int i = 0; i < 10; ++i) h->v[i] = -f->v[i];
}

void c25519_field_mul(c25519_field *h, const c25519_field *f, const c25519_field *g) {
    int32_t g19[10], f2[10];
    for (int i = 0; i < 10; ++i) {
        g19[i] = 19 * g->v[i];
        f2[i] = (i & 1) ? 2 * f->v[i] : f->v[i];
    }
    int64_t t[10] = {};
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) {
#pragma GCC unroll 10
        for (int j = 0; j < 10; ++j) {
            // Two odd limbs: their positions sum to one bit above the target.
            const int32_t a = (j & 1) ? f2[i] : f->v[i];
            const int32_t b = i + j >= 10 ? g19[j] : g->v[j];
            t[(i + j) % 10] += static_cast<int64_t>(a) * b;
        }
    }
    carry_product(h, t);
}

void c25519_field_square(c25519_field *h, const c25519_field *f) {
    int64_t t[10];
    square_sums(t, f, false);
    carry_product(h, t);
}

void c25519_field_square_double(c25519_field *h, const c25519_field *f) {
    int64_t t[10];
    square_sums(t, f, true);
    carry_product(h, t);
}

void c25519_field_mul_121666(c25519_field *h, const c25519_field *f) {
    int64_t t[10];
    for (int i = 0; i < 10; ++i) t[i] = static_cast<int64_t>(f->v[i]) * 121666;
    carry_wide(h, t);
}

namespace {

struct ops25 {
    using F = c25519_field;
    static void mul(F *h, const F *f, const F *g) { c25519_field_mul(h, f, g); }
    static void square(F *h, const F *f) { c25519_field_square(h, f); }
};

}  // namespace

void c25519_field_invert(c25519_field *h, const c25519_field *z) { c25519::invert<ops25>(h, z); }

void c25519_field_pow_root_exp(c25519_field *h, const c25519_field *z) { c25519::pow_root_exp<ops25>(h, z); }

void c25519_field_cswap(c25519_field *f, c25519_field *g, unsigned bit) {
    const int32_t mask = -static_cast<int32_t>(bit);
    for (int i = 0; i < 10; ++i) {
        const int32_t x = mask & (f->v[i] ^ g->v[i]);
        f->v[i] ^= x;
        g->v[i] ^= x;
    }
}

void c25519_field_cmov(c25519_field *f, const c25519_field *g, unsigned bit) {
    const int32_t mask = -static_cast<int32_t>(bit);
    for (int i = 0; i < 10; ++i) f->v[i] ^= mask & (f->v[i] ^ g->v[i]);
}

int c25519_field_is_nonzero(const c25519_field *f) {
    static constexpr uint8_t kZero[32] = {};
    uint8_t s[32];
    c25519_field_to_bytes(s, f);
    return CRYPTO_compare_const_time(s, kZero, 32) != 0;
}

int c25519_field_is_negative(const c25519_field *f) {
    uint8_t s[32];
    c25519_field_to_bytes(s, f);
    return s[0] & 1;
}

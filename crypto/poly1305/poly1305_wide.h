// Poly1305 over several blocks at once in vector registers: the
// accumulator in five 26-bit limbs per 64-bit lane, one independent
// accumulator per lane (lane i takes every kLanes-th block), each
// multiplied by r^kLanes per step; the last step multiplies each lane by
// the power of r that its blocks still lack, and the lanes are summed.
// Shared by the AVX2 (4 lanes) and AVX-512 (8 lanes) routine sets, which
// pass V: the vector type, kLanes, add, mul (the low 32 bits of each lane
// times those of the other, 64-bit products), and_, or_, srli<n>, slli<n>,
// set1, lanes (a vector of kLanes numbers), load (the lanes' low and high
// halves of 16 * kLanes bytes) and sum (the lanes added).
//
// Limbs stay below 2^28 between steps and r's limbs below 2^26, so each of
// the 25 products is below 2^57 and each limb's sum of five below 2^60.
// Lane order: load takes the blocks at offsets 0, kLanes / 2, 1,
// kLanes / 2 + 1, ... into lanes 0, 1, 2, 3, ...
//
// Constant time: in the key and data.
#pragma once

#include "poly1305_mulx.h"

namespace vnr::poly1305 {

constexpr uint64_t kMask26 = (uint64_t{1} << 26) - 1;

// The 26-bit limbs of a number below 2^131 in 64-bit limbs.
inline void split26(uint64_t l[5], uint64_t h0, uint64_t h1, uint64_t h2) {
    l[0] = h0 & kMask26;
    l[1] = (h0 >> 26) & kMask26;
    l[2] = ((h0 >> 52) | (h1 << 12)) & kMask26;
    l[3] = (h1 >> 14) & kMask26;
    l[4] = (h1 >> 40) | (h2 << 24);
}

// Carries 26-bit limbs (each below 2^60) through, folding what passes
// 2^130 back in times 5: limbs below 2^26 after, but for limb 1, below
// 2^26 + 2^10.
inline void carry26(uint64_t l[5]) {
    uint64_t c;
    for (int i = 0; i < 4; ++i) {
        c = l[i] >> 26;
        l[i] &= kMask26;
        l[i + 1] += c;
    }
    c = l[4] >> 26;
    l[4] &= kMask26;
    l[0] += c * 5;
    c = l[0] >> 26;
    l[0] &= kMask26;
    l[1] += c;
}

// 26-bit limbs (each below 2^31) back to 64-bit limbs, carried: the result
// is below 2^130 + 2^37.
inline void join26(uint64_t h[3], uint64_t l[5]) {
    carry26(l);
    u128 t = static_cast<u128>(l[0]) + (static_cast<u128>(l[1]) << 26) + (static_cast<u128>(l[2]) << 52);
    h[0] = lo64(t);
    t = (t >> 64) + (static_cast<u128>(l[3]) << 14) + (static_cast<u128>(l[4]) << 40);
    h[1] = lo64(t);
    h[2] = hi64(t);
}

// a * b modulo 2^130 - 5 in 26-bit limbs, fully carried (limbs below 2^26
// but for limb 1, below 2^26 + 2^10): the key's powers of r.
inline void mul26(uint64_t out[5], const uint64_t a[5], const uint64_t b[5]) {
    uint64_t d[5] = {};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const int k = i + j;
            d[k % 5] += a[i] * (k >= 5 ? 5 * b[j] : b[j]);
        }
    carry26(d);
    for (int i = 0; i < 5; ++i) out[i] = d[i];
}

// The set-up of the vector sets: r clamped; its powers wait for the first
// run long enough to need them, so that short messages do not pay for them.
inline void init_wide(vnr_poly1305_opaque *opaque, const unsigned char key[32]) {
    auto &st = opaque->v;
    st.h[0] = st.h[1] = st.h[2] = 0;
    clamp64(st.r, key);
    st.have_pow = 0;
}

// r^2 ... r^lanes, the powers a set of that many lanes uses (the AVX2 set
// needs three of the seven: a message pays for its own key's powers).
inline void powers_wide(vnr_poly1305_opaque *opaque, size_t lanes) {
    auto &st = opaque->v;
    uint64_t r1[5], p[5];
    split26(r1, st.r[0], st.r[1], 0);
    for (int i = 0; i < 5; ++i) p[i] = r1[i];
    for (size_t k = 0; k + 1 < lanes; ++k) {
        mul26(p, p, r1);
        for (int i = 0; i < 5; ++i) st.pow[k][i] = static_cast<uint32_t>(p[i]);
    }
    st.have_pow = 1;
}

// h = h * r with the carries cut short (each limb below 2^27 after).
template <class V>
[[gnu::always_inline]] inline void wide_mul(typename V::type h[5], const typename V::type r[5], const typename V::type s[5]) {
    using T = typename V::type;
    T d0 = V::mul(h[0], r[0]), d1 = V::mul(h[0], r[1]), d2 = V::mul(h[0], r[2]), d3 = V::mul(h[0], r[3]),
      d4 = V::mul(h[0], r[4]);
    d0 = V::add(d0, V::mul(h[1], s[4]));
    d1 = V::add(d1, V::mul(h[1], r[0]));
    d2 = V::add(d2, V::mul(h[1], r[1]));
    d3 = V::add(d3, V::mul(h[1], r[2]));
    d4 = V::add(d4, V::mul(h[1], r[3]));
    d0 = V::add(d0, V::mul(h[2], s[3]));
    d1 = V::add(d1, V::mul(h[2], s[4]));
    d2 = V::add(d2, V::mul(h[2], r[0]));
    d3 = V::add(d3, V::mul(h[2], r[1]));
    d4 = V::add(d4, V::mul(h[2], r[2]));
    d0 = V::add(d0, V::mul(h[3], s[2]));
    d1 = V::add(d1, V::mul(h[3], s[3]));
    d2 = V::add(d2, V::mul(h[3], s[4]));
    d3 = V::add(d3, V::mul(h[3], r[0]));
    d4 = V::add(d4, V::mul(h[3], r[1]));
    d0 = V::add(d0, V::mul(h[4], s[1]));
    d1 = V::add(d1, V::mul(h[4], s[2]));
    d2 = V::add(d2, V::mul(h[4], s[3]));
    d3 = V::add(d3, V::mul(h[4], s[4]));
    d4 = V::add(d4, V::mul(h[4], r[0]));
    const T m = V::set1(kMask26);
    T c;
    c = V::template srli<26>(d3), d3 = V::and_(d3, m), d4 = V::add(d4, c);
    c = V::template srli<26>(d0), d0 = V::and_(d0, m), d1 = V::add(d1, c);
    c = V::template srli<26>(d4), d4 = V::and_(d4, m);
    d0 = V::add(d0, V::add(c, V::template slli<2>(c)));
    c = V::template srli<26>(d1), d1 = V::and_(d1, m), d2 = V::add(d2, c);
    c = V::template srli<26>(d2), d2 = V::and_(d2, m), d3 = V::add(d3, c);
    c = V::template srli<26>(d0), d0 = V::and_(d0, m), d1 = V::add(d1, c);
    c = V::template srli<26>(d3), d3 = V::and_(d3, m), d4 = V::add(d4, c);
    h[0] = d0;
    h[1] = d1;
    h[2] = d2;
    h[3] = d3;
    h[4] = d4;
}

// Below this many bytes a run costs less in 64-bit limbs (blocks_mulx)
// than in the vector registers, the powers of r that each message's key
// needs included: on Zen 3 the AVX2 set passes the 64-bit one between 1
// and 2 KiB (bench/digest_bench.cpp).
constexpr size_t kWideFrom = 1536;

// The whole steps of len bytes (at least kWideFrom) in the vector
// registers; returns the bytes taken.  Out of line: its frame and saved
// registers are not paid by the short runs.
template <class V>
[[gnu::noinline]] size_t wide_run(vnr_poly1305_opaque *opaque, const unsigned char *in, size_t len,
                                  unsigned int padbit) {
    using T = typename V::type;
    constexpr size_t N = V::kLanes;
    constexpr size_t kStep = VNR_POLY1305_BLOCK_SIZE * N;
    static_assert(kWideFrom >= 2 * kStep);
    auto &st = opaque->v;
    const size_t steps = len / kStep;
    {
        if (!st.have_pow) powers_wide(opaque, N);
        // pw[k] = r^(k + 1).
        uint64_t pw[N][5];
        split26(pw[0], st.r[0], st.r[1], 0);
        for (size_t k = 1; k < N; ++k)
            for (int i = 0; i < 5; ++i) pw[k][i] = st.pow[k - 1][i];
        T r[5], s[5], rl[5], sl[5], h[5];
        for (int i = 0; i < 5; ++i) {
            r[i] = V::set1(pw[N - 1][i]);
            s[i] = V::set1(5 * pw[N - 1][i]);
            // Lane j holds the blocks at offset (j % 2) * N / 2 + j / 2 in
            // each step: after the last step they lack r^(N - offset).
            uint64_t lane[N], lane5[N];
            for (size_t j = 0; j < N; ++j) {
                lane[j] = pw[N - 1 - ((j % 2) * (N / 2) + j / 2)][i];
                lane5[j] = 5 * lane[j];
            }
            rl[i] = V::lanes(lane);
            sl[i] = V::lanes(lane5);
        }
        uint64_t l[5];
        split26(l, st.h[0], st.h[1], st.h[2]);
        for (int i = 0; i < 5; ++i) {
            uint64_t lane[N] = {l[i]};
            h[i] = V::lanes(lane);
        }
        const T m = V::set1(kMask26), pad = V::set1(static_cast<uint64_t>(padbit) << 24);
        for (size_t k = 0; k < steps; ++k, in += kStep) {
            T lo, hi;
            V::load(in, lo, hi);
            h[0] = V::add(h[0], V::and_(lo, m));
            h[1] = V::add(h[1], V::and_(V::template srli<26>(lo), m));
            h[2] = V::add(h[2], V::and_(V::or_(V::template srli<52>(lo), V::template slli<12>(hi)), m));
            h[3] = V::add(h[3], V::and_(V::template srli<14>(hi), m));
            h[4] = V::add(h[4], V::or_(V::template srli<40>(hi), pad));
            if (k + 1 < steps)
                wide_mul<V>(h, r, s);
            else
                wide_mul<V>(h, rl, sl);
        }
        for (int i = 0; i < 5; ++i) l[i] = V::sum(h[i]);
        join26(st.h, l);
    }
    return steps * kStep;
}

// The blocks routine of a vector set: runs of at least kWideFrom bytes in
// the vector registers (the last partial step and what follows it in
// 64-bit limbs), shorter ones in 64-bit limbs.
template <class V>
inline void wide_blocks(vnr_poly1305_opaque *opaque, const unsigned char *in, size_t len, unsigned int padbit) {
    auto &st = opaque->v;
    if (len >= kWideFrom) {
        const size_t done = wide_run<V>(opaque, in, len, padbit);
        in += done;
        len -= done;
    }
    blocks_mulx(st.h, st.r, in, len, padbit);
}

}  // namespace vnr::poly1305

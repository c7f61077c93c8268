// The ChaCha20 rounds over many blocks at once, one state word per vector
// register and one block per 32-bit lane (RFC 8439 section 2.3), shared by
// the AVX2 (8 blocks) and AVX-512 (16 blocks) paths.  V gives the vector
// type and add, xor_, rotl<n>, set1 and the lane numbers 0, 1, ...
//
// Constant time: in the key and data.
#pragma once

#include "internal/mem.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vnr::chacha {

template <class V>
inline void wide_quarter(typename V::type &a, typename V::type &b, typename V::type &c, typename V::type &d) {
    a = V::add(a, b);
    d = V::template rotl<16>(V::xor_(d, a));
    c = V::add(c, d);
    b = V::template rotl<12>(V::xor_(b, c));
    a = V::add(a, b);
    d = V::template rotl<8>(V::xor_(d, a));
    c = V::add(c, d);
    b = V::template rotl<7>(V::xor_(b, c));
}

// The state of a step: the constants, key and nonce words in every lane,
// the block counter counter[0] + first + lane (modulo 2^32).
template <class V>
[[gnu::always_inline]] inline void wide_state(typename V::type s[16], const uint32_t key[8],
                                              const uint32_t counter[4], uint32_t first = 0) {
    for (int i = 0; i < 4; ++i) s[i] = V::set1(kSigma[i]);
    for (int i = 0; i < 8; ++i) s[4 + i] = V::set1(key[i]);
    s[12] = V::add(V::set1(counter[0] + first), V::lanes());
    for (int i = 1; i < 4; ++i) s[12 + i] = V::set1(counter[i]);
}

// Work the caller runs between the double rounds of a step: none.
struct no_side_work {
    void operator()(int) const {}
};

// x = the keystream words of the V::kBlocks blocks from counter[0] + first
// on: the twenty rounds of their state, then the state added, taken again
// from memory (the compiler keeps no second copy of the state in registers
// through the rounds, which would push the working words out to the
// stack).  side(r) runs after double round r (0 to 9): integer work that
// the processor overlaps with the vector rounds.
template <class V, class Side = no_side_work>
[[gnu::always_inline]] inline void wide_block(typename V::type x[16], const uint32_t key[8],
                                              const uint32_t counter[4], uint32_t first, Side side = {}) {
    if constexpr (std::is_same_v<Side, no_side_work> && requires { V::rounds_add(x); }) {
        // The vector form's whole step in one run, in place: the input
        // state from x, the ten double rounds, the input added from x.
        wide_state<V>(x, key, counter, first);
        V::rounds_add(x);
        return;
    }
    wide_state<V>(x, key, counter, first);
    for (int r = 0; r < 10; ++r) {
        if constexpr (requires { V::double_round(x); }) {
            // The vector form's own double round.
            V::double_round(x);
        } else {
            wide_quarter<V>(x[0], x[4], x[8], x[12]);
            wide_quarter<V>(x[1], x[5], x[9], x[13]);
            wide_quarter<V>(x[2], x[6], x[10], x[14]);
            wide_quarter<V>(x[3], x[7], x[11], x[15]);
            wide_quarter<V>(x[0], x[5], x[10], x[15]);
            wide_quarter<V>(x[1], x[6], x[11], x[12]);
            wide_quarter<V>(x[2], x[7], x[8], x[13]);
            wide_quarter<V>(x[3], x[4], x[9], x[14]);
        }
        side(r);
    }
    __asm__ __volatile__("" : : : "memory");
    typename V::type s[16];
    wide_state<V>(s, key, counter, first);
    for (int i = 0; i < 16; ++i) x[i] = V::add(x[i], s[i]);
}

// Groups of four registers turned so that each 128-bit lane holds four
// consecutive words of one block: after the call, element l of lane k of
// a[0..3] is words w..w+3 of block 4k + l, in a[l] lane k.
template <class V>
inline void wide_transpose4(typename V::type (&a)[4]) {
    const auto t0 = V::unpacklo32(a[0], a[1]), t1 = V::unpacklo32(a[2], a[3]);
    const auto t2 = V::unpackhi32(a[0], a[1]), t3 = V::unpackhi32(a[2], a[3]);
    a[0] = V::unpacklo64(t0, t1);
    a[1] = V::unpackhi64(t0, t1);
    a[2] = V::unpacklo64(t2, t3);
    a[3] = V::unpackhi64(t2, t3);
}

// out = in XOR the keystream of the V::kBlocks blocks of x (whole blocks),
// through V::put(rows of four 128-bit lanes, l, out, in), which writes
// blocks l, 4 + l, ... from the word groups 0-3, 4-7, 8-11, 12-15.  The
// transposed keystream stays in registers (what the compiler spills lies
// in the frame the caller burns).
template <class V>
[[gnu::always_inline]] inline void wide_xor(const typename V::type x[16], unsigned char *out, const unsigned char *in) {
    typename V::type g[4][4];
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i < 4; ++i) g[q][i] = x[4 * q + i];
        wide_transpose4<V>(g[q]);
    }
    for (int l = 0; l < 4; ++l) V::put(g[0][l], g[1][l], g[2][l], g[3][l], l, out, in);
}

// The wide steps, out of line: the compiler spills state and keystream
// registers to this frame, which the caller burns once per call.  Returns
// the blocks written; len is left at the bytes still to do.
template <class V, void (*Wipe)(void *, size_t)>
[[gnu::noinline]] uint32_t wide_steps(unsigned char *out, const unsigned char *in, size_t &len, const uint32_t key[8],
                                      const uint32_t counter[4], size_t tail_below) {
    constexpr size_t kStep = 64 * V::kBlocks;
    uint32_t done = 0;  // blocks written so far
    {
        alignas(64) typename V::type x[16];
        for (; len >= kStep; len -= kStep, in += kStep, out += kStep, done += V::kBlocks) {
            wide_block<V>(x, key, counter, done);
            wide_xor<V>(x, out, in);
        }
        if (len >= tail_below) {
            alignas(64) unsigned char ks[kStep] = {};
            wide_block<V>(x, key, counter, done);
            wide_xor<V>(x, ks, ks);
            // The count through a local: len is the caller's, and a store
            // through out might change it, which would keep the loop from
            // being vectorised.
            const size_t n = len;
            for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ ks[i];
            Wipe(ks, sizeof ks);
            len = 0;
        }
        Wipe(x, sizeof x);
    }
    return done;
}

// The whole keystream run: full steps straight from in to out; a last
// partial step through a keystream buffer, unless it is short enough that
// the one-block path (tail) is cheaper, which gets the counter of its
// first block.
template <class V, void (*Tail)(unsigned char *, const unsigned char *, size_t, const uint32_t *, const uint32_t *),
          void (*Wipe)(void *, size_t)>
inline void wide_ctr32(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                       const uint32_t counter[4], size_t tail_below) {
    constexpr size_t kStep = 64 * V::kBlocks;
    uint32_t done = 0;  // blocks written so far
    const bool wide = len >= kStep || len >= tail_below;
    if (wide) {
        const size_t before = len;
        done = wide_steps<V, Wipe>(out, in, len, key, counter, tail_below);
        in += before - len;
        out += before - len;
    }
    if (len != 0) {
        const uint32_t c[4] = {counter[0] + done, counter[1], counter[2], counter[3]};
        Tail(out, in, len, key, c);
    }
    // A long run burns its frames once, the tail's with them; a short one
    // (a few blocks, the hot path of short messages) leaves that to the
    // caller's final.
    if (wide) vnr_burn_stack();
}

}  // namespace vnr::chacha

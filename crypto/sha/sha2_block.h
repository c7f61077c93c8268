// The SHA-2 compression function (FIPS 180-4 sections 6.2.2 and 6.4.2),
// shared by SHA-256 (32-bit words, 64 rounds) and SHA-512 (64-bit words,
// 80 rounds): the 16 rounds that load message words, then passes of 16
// over a ring of schedule words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnr::sha2 {

// T gives: word, kBlock, kRounds, K (the round constants), load (a
// big-endian word), and the four functions Sigma0, Sigma1, sigma0, sigma1.
template <class T>
inline void compress(typename T::word *state, const unsigned char *p, size_t blocks) {
    using W = typename T::word;
    W X[16];
    while (blocks--) {
        W a = state[0], b = state[1], c = state[2], d = state[3];
        W e = state[4], f = state[5], g = state[6], h = state[7];
#define VNR_SHA2_R(a, b, c, d, e, f, g, h, k, w)                                  \
    do {                                                                          \
        const W t1 = h + T::Sigma1(e) + (g ^ (e & (f ^ g))) + (k) + (w);          \
        d += t1;                                                                  \
        h = t1 + T::Sigma0(a) + ((a & b) | (c & (a | b)));                        \
    } while (0)
#define VNR_SHA2_R8(i, K, Wf)                                      \
    VNR_SHA2_R(a, b, c, d, e, f, g, h, K[(i) + 0], Wf((i) + 0)); \
    VNR_SHA2_R(h, a, b, c, d, e, f, g, K[(i) + 1], Wf((i) + 1)); \
    VNR_SHA2_R(g, h, a, b, c, d, e, f, K[(i) + 2], Wf((i) + 2)); \
    VNR_SHA2_R(f, g, h, a, b, c, d, e, K[(i) + 3], Wf((i) + 3)); \
    VNR_SHA2_R(e, f, g, h, a, b, c, d, K[(i) + 4], Wf((i) + 4)); \
    VNR_SHA2_R(d, e, f, g, h, a, b, c, K[(i) + 5], Wf((i) + 5)); \
    VNR_SHA2_R(c, d, e, f, g, h, a, b, K[(i) + 6], Wf((i) + 6)); \
    VNR_SHA2_R(b, c, d, e, f, g, h, a, K[(i) + 7], Wf((i) + 7))
#define VNR_SHA2_LOAD(i) (X[i] = T::load(p + sizeof(W) * (i)))
#define VNR_SHA2_X(i) (X[(i) & 15] += T::sigma1(X[((i) + 14) & 15]) + X[((i) + 9) & 15] + T::sigma0(X[((i) + 1) & 15]))
        VNR_SHA2_R8(0, T::K, VNR_SHA2_LOAD);
        VNR_SHA2_R8(8, T::K, VNR_SHA2_LOAD);
        for (int r = 16; r < T::kRounds; r += 16) {
            const W *k = T::K + r;
            VNR_SHA2_R8(0, k, VNR_SHA2_X);
            VNR_SHA2_R8(8, k, VNR_SHA2_X);
        }
#undef VNR_SHA2_X
#undef VNR_SHA2_LOAD
#undef VNR_SHA2_R8
#undef VNR_SHA2_R
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
        p += T::kBlock;
    }
}

}  // namespace vnr::sha2

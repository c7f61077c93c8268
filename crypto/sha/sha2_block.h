// The SHA-2 compression function (FIPS 180-4 sections 6.2.2 and 6.4.2),
// shared by SHA-256 (32-bit words, 64 rounds) and SHA-512 (64-bit words,
// 80 rounds): the 16 rounds that load message words, then passes of 16
// over a ring of schedule words; rounds alone over a schedule computed
// elsewhere (with the constants added); the round constants (FIPS 180-4
// section 4.2) and the two word sizes' functions.
//
// Constant time: in the data.
#pragma once

#include "internal/endian.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vnr::sha2 {

// Entry t belongs to round t. The scalar rounds reach the table through Sha256::K and the
// eight-lane AVX2 rounds index it directly, so a reordering would break both. The 32-byte
// alignment puts each group of eight words, counted from entry 0, on a vector boundary.
alignas(32) inline constexpr uint32_t K256[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

// The upper halves of the first 64 entries are K256's words: 0x428a2f98d728ae22 begins with
// 0x428a2f98.
alignas(32) inline constexpr uint64_t K512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

// Compile-time parameters for compress and rounds8, with no object state. The unsigned word type
// supplies the additions modulo 2^32 that the rounds rely on.
struct Sha256 {
    using word = uint32_t;
    static constexpr size_t kBlock = 64;
    static constexpr int kRounds = 64;
    static constexpr const uint32_t *K = K256;
    static uint32_t load(const void *p) { return vnr::load_be32(p); }
    static uint32_t Sigma0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
    static uint32_t Sigma1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
    // The last term is a shift, not a rotation, so its low bits are lost: sigma0(1) is 0x02000000
    // ^ 0x00004000 ^ 0 = 0x02004000.
    static uint32_t sigma0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
    static uint32_t sigma1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

// The same interface with 64-bit words: 16 words of 8 bytes fill the 128-byte block, and the 80
// rounds are one loading pass and four schedule passes of 16.
struct Sha512 {
    using word = uint64_t;
    static constexpr size_t kBlock = 128;
    static constexpr int kRounds = 80;
    static constexpr const uint64_t *K = K512;
    static uint64_t load(const void *p) { return vnr::load_be64(p); }
    static uint64_t Sigma0(uint64_t x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
    static uint64_t Sigma1(uint64_t x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
    static uint64_t sigma0(uint64_t x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
    static uint64_t sigma1(uint64_t x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

// One round without moving the eight variables: the new e is left in d and the new a in h, and the
// next round renames them. The choice g ^ (e & (f ^ g)) takes f's bit where e is 1 and g's where
// it is 0. The argument w must be expanded exactly once, because the schedule macros passed in it
// modify X. W and T come from the enclosing function.
#define VNR_SHA2_R(a, b, c, d, e, f, g, h, k, w)                                  \
    do {                                                                          \
        const W t1 = h + T::Sigma1(e) + (g ^ (e & (f ^ g))) + (k) + (w);          \
        d += t1;                                                                  \
        h = t1 + T::Sigma0(a) + ((a & b) | (c & (a | b)));                        \
    } while (0)
// Each line shifts the names by one place: round 0 leaves the new a in h, so round 1 passes h
// first. After eight rounds the names are back in their starting places, so these groups can be
// chained.
#define VNR_SHA2_R8(i, K, Wf)                                      \
    VNR_SHA2_R(a, b, c, d, e, f, g, h, K[(i) + 0], Wf((i) + 0)); \
    VNR_SHA2_R(h, a, b, c, d, e, f, g, K[(i) + 1], Wf((i) + 1)); \
    VNR_SHA2_R(g, h, a, b, c, d, e, f, K[(i) + 2], Wf((i) + 2)); \
    VNR_SHA2_R(f, g, h, a, b, c, d, e, K[(i) + 3], Wf((i) + 3)); \
    VNR_SHA2_R(e, f, g, h, a, b, c, d, K[(i) + 4], Wf((i) + 4)); \
    VNR_SHA2_R(d, e, f, g, h, a, b, c, K[(i) + 5], Wf((i) + 5)); \
    VNR_SHA2_R(c, d, e, f, g, h, a, b, K[(i) + 6], Wf((i) + 6)); \
    VNR_SHA2_R(b, c, d, e, f, g, h, a, K[(i) + 7], Wf((i) + 7))

// T gives: word, kBlock, kRounds, K (the round constants), load (a
// big-endian word), and the four functions Sigma0, Sigma1, sigma0, sigma1.
template <class T>
inline void compress(typename T::word *state, const unsigned char *p, size_t blocks) {
    using W = typename T::word;
    // Sixteen words are enough, since a schedule word depends on none older than the sixteenth
    // before it.
    W X[16];
    while (blocks--) {
        // The rounds work on copies because the old chaining values are needed again for the
        // additions at the end of the block. With zero blocks the state is left as it was.
        W a = state[0], b = state[1], c = state[2], d = state[3];
        W e = state[4], f = state[5], g = state[6], h = state[7];
#define VNR_SHA2_LOAD(i) (X[i] = T::load(p + sizeof(W) * (i)))
// Before the update, slot i holds W[t - 16]; modulo 16, the offsets 14, 9 and 1 reach W[t - 2],
// W[t - 7] and W[t - 15]. For t = 16 this is X[0] += sigma1(X[14]) + X[9] + sigma0(X[1]). The
// slots must be updated in rising order, once per round.
#define VNR_SHA2_X(i) (X[(i) & 15] += T::sigma1(X[((i) + 14) & 15]) + X[((i) + 9) & 15] + T::sigma0(X[((i) + 1) & 15]))
        VNR_SHA2_R8(0, T::K, VNR_SHA2_LOAD);
        VNR_SHA2_R8(8, T::K, VNR_SHA2_LOAD);
        // SHA-256 runs this with r = 16, 32 and 48; SHA-512 adds 64. As r is a multiple of 16, the
        // ring index restarts at 0 and only the constant pointer advances. kRounds must therefore
        // be a multiple of 16 too.
        for (int r = 16; r < T::kRounds; r += 16) {
            const W *k = T::K + r;
            VNR_SHA2_R8(0, k, VNR_SHA2_X);
            VNR_SHA2_R8(8, k, VNR_SHA2_X);
        }
#undef VNR_SHA2_X
#undef VNR_SHA2_LOAD
        // The round count is a multiple of eight, so each variable again matches its own state
        // word.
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

// Eight rounds over wk[0..7] = W[t] + K[t] (a schedule computed elsewhere,
// with the constants added), on the working variables a to h.  The
// majority is ((a ^ b) & (b ^ c)) ^ b, whose b ^ c is the round before's
// a ^ b: bc carries it from round to round (and from call to call; b ^ c
// of the chaining words before the first).
template <class T>
[[gnu::always_inline]] inline void rounds8(typename T::word &a, typename T::word &b, typename T::word &c,
                                           typename T::word &d, typename T::word &e, typename T::word &f,
                                           typename T::word &g, typename T::word &h, typename T::word &bc,
                                           const typename T::word *wk) {
    using W = typename T::word;
    W ab;
// Where a and b agree, ab is 0 and the majority is b; where they differ, bc flips b exactly when c
// sides with a. With a = 1, b = 0, c = 1 this gives (1 & 1) ^ 0 = 1.
#define VNR_SHA2_RM(a, b, c, d, e, f, g, h, w, ab, bc)                   \
    do {                                                                 \
        const W t1 = h + T::Sigma1(e) + (g ^ (e & (f ^ g))) + (w);       \
        ab = a ^ b;                                                      \
        d += t1;                                                         \
        h = t1 + T::Sigma0(a) + ((ab & bc) ^ b);                         \
    } while (0)
    // The last two arguments alternate: this round stores a ^ b in ab, and the next, whose b and c
    // are this round's a and b, reads it as its b ^ c.
    VNR_SHA2_RM(a, b, c, d, e, f, g, h, wk[0], ab, bc);
    VNR_SHA2_RM(h, a, b, c, d, e, f, g, wk[1], bc, ab);
    VNR_SHA2_RM(g, h, a, b, c, d, e, f, wk[2], ab, bc);
    VNR_SHA2_RM(f, g, h, a, b, c, d, e, wk[3], bc, ab);
    VNR_SHA2_RM(e, f, g, h, a, b, c, d, wk[4], ab, bc);
    VNR_SHA2_RM(d, e, f, g, h, a, b, c, wk[5], bc, ab);
    VNR_SHA2_RM(c, d, e, f, g, h, a, b, wk[6], ab, bc);
    // The eighth round writes bc, leaving it equal to b ^ c in the caller's names, as the
    // following call expects.
    VNR_SHA2_RM(b, c, d, e, f, g, h, a, wk[7], bc, ab);
#undef VNR_SHA2_RM
}

#undef VNR_SHA2_R8
#undef VNR_SHA2_R

}  // namespace vnr::sha2

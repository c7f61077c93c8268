// SM3 (GB/T 32905-2016) over the 32-bit block-hash framework, big-endian.
//
// Constant time: in the data.

#include "internal/endian.h"
#include "internal/md32.h"
#include "internal/sm3.h"

#include <cstring>

namespace {

using vnr::rotl;

// Computes SM3 digests by giving the vnr::md32 framework the SM3 starting values and compression
// function. The running hash stays in the caller's SM3_CTX, so a digest is one init, then updates
// in message order, then final. Update and final both reach vnr_sm3_block_data_order, which
// expands each 64-byte block and runs 64 rounds over it. The round constants are built at compile
// time.
constexpr uint32_t kIv[8] = {0x7380166fu, 0x4914b2b9u, 0x172442d7u, 0xda8a0600u,
                             0xa96f30bcu, 0x163138aau, 0xe38dee4du, 0xb0fb0e4eu};

// T_j rotated left by j mod 32, for every round.
struct RoundConstants {
    uint32_t t[64];
};
constexpr RoundConstants make_constants() {
    RoundConstants r{};
    for (int j = 0; j < 64; ++j) {
        const uint32_t T = j < 16 ? 0x79cc4519u : 0x7a879d8au;
        const int n = j % 32;
        // Rounds 0 and 32 have n == 0, where T >> 32 would be undefined, so they take T as it is.
        // Round 33 has n = 1 and gets 0x7a879d8a << 1 = 0xf50f3b14.
        r.t[j] = n == 0 ? T : (T << n) | (T >> (32 - n));
    }
    return r;
}
constexpr RoundConstants kT = make_constants();

inline uint32_t P0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
inline uint32_t P1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }

}  // namespace

void vnr_sm3_block_data_order(SM3_CTX *ctx, const void *in, size_t blocks) {
    const unsigned char *p = static_cast<const unsigned char *>(in);
    while (blocks--) {
        // There are 68 words, not 64, because round 63 also reads W[67].
        uint32_t W[68];
        for (int j = 0; j < 16; ++j) W[j] = vnr::load_be32(p + 4 * j);
        for (int j = 16; j < 68; ++j)
            W[j] = P1(W[j - 16] ^ W[j - 9] ^ rotl(W[j - 3], 15)) ^ rotl(W[j - 13], 7) ^ W[j - 6];
        uint32_t A = ctx->h[0], B = ctx->h[1], C = ctx->h[2], D = ctx->h[3];
        uint32_t E = ctx->h[4], F = ctx->h[5], G = ctx->h[6], H = ctx->h[7];
// FF and GG are pasted in as expressions over A to G, so tt1 and tt2 must be computed before any
// register moves. The moves then run from D and H upwards, each reading a value not yet
// overwritten.
#define VNR_SM3_ROUND(j, FF, GG)                                     \
    do {                                                             \
        const uint32_t a12 = rotl(A, 12);                            \
        const uint32_t ss1 = rotl(a12 + E + kT.t[j], 7);             \
        const uint32_t ss2 = ss1 ^ a12;                              \
        const uint32_t tt1 = FF + D + ss2 + (W[j] ^ W[(j) + 4]);     \
        const uint32_t tt2 = GG + H + ss1 + W[j];                    \
        D = C;                                                       \
        C = rotl(B, 9);                                              \
        B = A;                                                       \
        A = tt1;                                                     \
        H = G;                                                       \
        G = rotl(F, 19);                                             \
        F = E;                                                       \
        E = P0(tt2);                                                 \
    } while (0)
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) VNR_SM3_ROUND(j, (A ^ B ^ C), (E ^ F ^ G));
#pragma GCC unroll 48
        // From round 16 on, FF is the bitwise majority of A, B and C, and GG lets E choose between
        // F and G.
        for (int j = 16; j < 64; ++j)
            VNR_SM3_ROUND(j, ((A & B) | (A & C) | (B & C)), ((E & F) | (~E & G)));
#undef VNR_SM3_ROUND
        // The old state is combined by XOR, not by addition as in SHA-2.
        ctx->h[0] ^= A;
        ctx->h[1] ^= B;
        ctx->h[2] ^= C;
        ctx->h[3] ^= D;
        ctx->h[4] ^= E;
        ctx->h[5] ^= F;
        ctx->h[6] ^= G;
        ctx->h[7] ^= H;
        p += 64;
    }
}

int vnr_sm3_init(SM3_CTX *c) { return vnr::md32::init(c, kIv); }

int vnr_sm3_update(SM3_CTX *c, const void *data, size_t len) {
    return vnr::md32::update<SM3_CTX, vnr_sm3_block_data_order>(c, data, len);
}

void vnr_sm3_transform(SM3_CTX *c, const unsigned char *block) { vnr_sm3_block_data_order(c, block, 1); }

int vnr_sm3_final(unsigned char *md, SM3_CTX *c) {
    return vnr::md32::final<SM3_CTX, vnr_sm3_block_data_order, true>(md, c);
}

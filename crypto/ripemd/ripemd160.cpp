// RIPEMD-160 (ISO/IEC 10118-3): two parallel lines of 80 steps over the
// 32-bit block-hash framework, little-endian.
//
// Constant time: in the data.

#include "dravik/ripemd.h"

#include "internal/area.h"
#include "internal/endian.h"
#include "internal/hash_oneshot.h"
#include "internal/md32.h"
#include "internal/ripemd.h"

#include <cstring>

namespace {

using vnr::rotl;

// The four words of MD5 and the fifth of SHA-1.
constexpr uint32_t kRmd160Init[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};

// Word selection and rotation of each step, left line then right line.
constexpr unsigned char RL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,   //
    3, 10, 14, 4, 9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,  //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2,   //
    4, 0, 5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// In both selection tables every row of 16 is a permutation of 0 to 15, so each line uses each
// message word once per round. Only the order differs between the lines.
constexpr unsigned char RR[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,  //
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// All rotation counts, left and right, lie between 5 and 15, indexed by the same step number as
// the word selection.
constexpr unsigned char SL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,  //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr unsigned char SR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,   //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One constant per round. The zero entries sit at the left line's first round and the right line's
// last, which are the rounds that use the plain XOR function f<0>.
constexpr uint32_t KL[5] = {0x00000000u, 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xa953fd4eu};
constexpr uint32_t KR[5] = {0x50a28be6u, 0x5c4dd124u, 0x6d703ef3u, 0x7a6d76e9u, 0x00000000u};

// Round must be 0 to 4; the choice is made at compile time, so a step carries no branch on it.
template <int Round>
inline uint32_t f(uint32_t x, uint32_t y, uint32_t z) {
    if constexpr (Round == 0) return x ^ y ^ z;
    if constexpr (Round == 1) return (x & y) | (~x & z);
    if constexpr (Round == 2) return (x | ~y) ^ z;
    if constexpr (Round == 3) return (x & z) | (y & ~z);
    if constexpr (Round == 4) return x ^ (y | ~z);
}

// Sixteen steps of both lines; the right line uses the functions in the
// reverse order.
template <int Round>
inline void sixteen(uint32_t &al, uint32_t &bl, uint32_t &cl, uint32_t &dl, uint32_t &el, uint32_t &ar,
                    uint32_t &br, uint32_t &cr, uint32_t &dr, uint32_t &er, const uint32_t *X) {
#pragma GCC unroll 16
    for (int j = Round * 16; j < Round * 16 + 16; ++j) {
        // Step 16, the first of round 1, adds X[7] and KL[1] on the left and rotates by 7. In the
        // same pass the right line adds X[6] and KR[1], uses f<3> and rotates by 9.
        uint32_t t = rotl(al + f<Round>(bl, cl, dl) + X[RL[j]] + KL[Round], SL[j]) + el;
        // The five variables shift along by one place, and the old cl is rotated by 10 on its way
        // to dl. The order matters: each value is copied on before it is overwritten, and t keeps
        // the new bl until the old one has moved.
        al = el;
        el = dl;
        dl = rotl(cl, 10);
        cl = bl;
        bl = t;
        t = rotl(ar + f<4 - Round>(br, cr, dr) + X[RR[j]] + KR[Round], SR[j]) + er;
        ar = er;
        er = dr;
        dr = rotl(cr, 10);
        cr = br;
        br = t;
    }
}

}  // namespace

// Folds whole 64-byte blocks into ctx->h, reading blocks * 64 bytes from in. With blocks at 0 the
// state is left unchanged.
void ripemd160_block_data_order(RIPEMD160_CTX *ctx, const void *in, size_t blocks) {
    const unsigned char *p = static_cast<const unsigned char *>(in);
    while (blocks--) {
        uint32_t X[16];
        for (int i = 0; i < 16; ++i) X[i] = vnr::load_le32(p + 4 * i);
        uint32_t al = ctx->h[0], bl = ctx->h[1], cl = ctx->h[2], dl = ctx->h[3], el = ctx->h[4];
        // Both lines start from the same chaining value and do not meet again until the sums after
        // the last round.
        uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
        // The rounds must run in this order, as each call carries on from the ten variables the
        // last one left.
        sixteen<0>(al, bl, cl, dl, el, ar, br, cr, dr, er, X);
        sixteen<1>(al, bl, cl, dl, el, ar, br, cr, dr, er, X);
        sixteen<2>(al, bl, cl, dl, el, ar, br, cr, dr, er, X);
        sixteen<3>(al, bl, cl, dl, el, ar, br, cr, dr, er, X);
        sixteen<4>(al, bl, cl, dl, el, ar, br, cr, dr, er, X);
        // Each new word adds an old chaining word, one left value and one right value, shifted
        // against each other. The new h[0] waits in t because the sum for h[4] still needs the old
        // h[0]; the other words are stored only after their old value has been read.
        const uint32_t t = ctx->h[1] + cl + dr;
        ctx->h[1] = ctx->h[2] + dl + er;
        ctx->h[2] = ctx->h[3] + el + ar;
        ctx->h[3] = ctx->h[4] + al + br;
        ctx->h[4] = ctx->h[0] + bl + cr;
        ctx->h[0] = t;
        p += 64;
    }
}

extern "C" {

int RIPEMD160_Init(RIPEMD160_CTX *c) { return vnr::md32::init(c, kRmd160Init); }

int RIPEMD160_Update(RIPEMD160_CTX *c, const void *data, size_t len) {
    // The block function is a template argument, fixed at compile time, so the shared buffering
    // code calls this hash's compression directly.
    return vnr::md32::update<RIPEMD160_CTX, ripemd160_block_data_order>(c, data, len);
}

// Runs the compression on exactly one 64-byte block and changes nothing in the context but h.
void RIPEMD160_Transform(RIPEMD160_CTX *c, const unsigned char *block) { ripemd160_block_data_order(c, block, 1); }

int RIPEMD160_Final(unsigned char *md, RIPEMD160_CTX *c) {
    return vnr::md32::final<RIPEMD160_CTX, ripemd160_block_data_order, false>(md, c);
}

unsigned char *RIPEMD160(const unsigned char *data, size_t len, unsigned char *md) {
    return vnr_hash_oneshot<RIPEMD160_CTX, void, RIPEMD160_Init, RIPEMD160_Update, RIPEMD160_Final>(
        data, len, md, vnr_g().hash.ripemd160_md);
}

}  // extern "C"

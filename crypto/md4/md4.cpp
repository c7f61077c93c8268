// MD4 (RFC 1320) over the 32-bit block-hash framework, little-endian.
//
// Constant time: in the data.

#include "dravik/md4.h"

#include "internal/area.h"
#include "internal/endian.h"
#include "internal/hash_oneshot.h"
#include "internal/md32.h"
#include "internal/md5.h"

#include <cstring>

namespace {

using vnr::rotl;

// Hashes messages with MD4 in 64-byte blocks. Init, Update and Final go through the vnr::md32
// templates; the last two are handed md4_block_data_order, which does the compression and changes
// nothing in the context but the four words of h. Those words carry the state from block to block,
// so a digest needs Init first, then the data in order, then Final.
constexpr uint32_t kMd4Init[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Majority: a result bit is set when at least two inputs have it. Bits 1, 0, 1 give (1 & 0) | (1 &
// (1 | 0)) = 1.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

}  // namespace

void md4_block_data_order(MD4_CTX *ctx, const void *in, size_t blocks) {
    const unsigned char *p = static_cast<const unsigned char *>(in);
    while (blocks--) {
        uint32_t X[16];
        for (int i = 0; i < 16; ++i) X[i] = vnr::load_le32(p + 4 * i);
        uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
// Only the first argument is written. The rounds pass the variables rotated (a, d, c, b as
// target), so four steps bring the names back into place and no values need moving.
#define VNR_MD4_STEP(f, a, b, c, d, x, t, s) a = rotl(a + f(b, c, d) + (x) + (t), s)
#define VNR_MD4_ROUND1(k) \
    VNR_MD4_STEP(F, a, b, c, d, X[k], 0u, 3); \
    VNR_MD4_STEP(F, d, a, b, c, X[k + 1], 0u, 7); \
    VNR_MD4_STEP(F, c, d, a, b, X[k + 2], 0u, 11); \
    VNR_MD4_STEP(F, b, c, d, a, X[k + 3], 0u, 19)
#define VNR_MD4_ROUND2(k) \
    VNR_MD4_STEP(G, a, b, c, d, X[k], 0x5a827999u, 3); \
    VNR_MD4_STEP(G, d, a, b, c, X[k + 4], 0x5a827999u, 5); \
    VNR_MD4_STEP(G, c, d, a, b, X[k + 8], 0x5a827999u, 9); \
    VNR_MD4_STEP(G, b, c, d, a, X[k + 12], 0x5a827999u, 13)
// Called with k = 0, 2, 1, 3, in that order: the words run 0, 8, 4, 12, then 2, 10, 6, 14, and so
// on.
#define VNR_MD4_ROUND3(k) \
    VNR_MD4_STEP(H, a, b, c, d, X[k], 0x6ed9eba1u, 3); \
    VNR_MD4_STEP(H, d, a, b, c, X[k + 8], 0x6ed9eba1u, 9); \
    VNR_MD4_STEP(H, c, d, a, b, X[k + 4], 0x6ed9eba1u, 11); \
    VNR_MD4_STEP(H, b, c, d, a, X[k + 12], 0x6ed9eba1u, 15)
        VNR_MD4_ROUND1(0);
        VNR_MD4_ROUND1(4);
        VNR_MD4_ROUND1(8);
        VNR_MD4_ROUND1(12);
        VNR_MD4_ROUND2(0);
        VNR_MD4_ROUND2(1);
        VNR_MD4_ROUND2(2);
        VNR_MD4_ROUND2(3);
        VNR_MD4_ROUND3(0);
        VNR_MD4_ROUND3(2);
        VNR_MD4_ROUND3(1);
        VNR_MD4_ROUND3(3);
#undef VNR_MD4_ROUND3
#undef VNR_MD4_ROUND2
#undef VNR_MD4_ROUND1
#undef VNR_MD4_STEP
        ctx->h[0] += a;
        ctx->h[1] += b;
        ctx->h[2] += c;
        ctx->h[3] += d;
        p += 64;
    }
}

extern "C" {

int MD4_Init(MD4_CTX *c) { return vnr::md32::init(c, kMd4Init); }

int MD4_Update(MD4_CTX *c, const void *data, size_t len) {
    return vnr::md32::update<MD4_CTX, md4_block_data_order>(c, data, len);
}

// Reads exactly 64 bytes and updates h alone; nothing else in the context records the block.
void MD4_Transform(MD4_CTX *c, const unsigned char *block) { md4_block_data_order(c, block, 1); }

int MD4_Final(unsigned char *md, MD4_CTX *c) { return vnr::md32::final<MD4_CTX, md4_block_data_order, false>(md, c); }

unsigned char *MD4(const unsigned char *data, size_t len, unsigned char *md) {
    return vnr_hash_oneshot<MD4_CTX, void, MD4_Init, MD4_Update, MD4_Final>(data, len, md, vnr_g().hash.md4_md);
}

}  // extern "C"

// MD5 (RFC 1321) over the 32-bit block-hash framework, little-endian.
//
// Constant time: in the data.

#include "dravik/md5.h"

#include "internal/area.h"
#include "internal/endian.h"
#include "internal/hash_oneshot.h"
#include "internal/md32.h"
#include "internal/md5.h"

#include <cstring>

namespace {

using vnr::rotl;

// RFC 1321 (shared by RFC 1320).
constexpr uint32_t kMd5Init[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Bitwise choice: where x is 1 the bit of y is taken, where it is 0 that of z. This form does it
// without a branch and with one AND.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The same choice with the roles turned, G(x, y, z) = F(z, x, y): z picks x where it is 1 and y
// where it is 0.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// With z = 0, ~z is all ones and the result is ~y whatever x holds; with z all ones it is y ^ x.
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

}  // namespace

// Reads blocks * 64 bytes from in and folds them into h one block after the other; each block
// starts from the words the previous one left. With blocks = 0 neither the input nor the state is
// touched.
void md5_block_data_order(MD5_CTX *ctx, const void *in, size_t blocks) {
    const unsigned char *p = static_cast<const unsigned char *>(in);
    while (blocks--) {
        uint32_t X[16];
        for (int i = 0; i < 16; ++i) X[i] = vnr::load_le32(p + 4 * i);
        uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
// Unlike the MD4 step, b is added after the rotation. The step writes its first argument only, and
// the next step already reads that new value, so the 64 steps form one chain and cannot be
// reordered.
#define VNR_MD5_STEP(f, a, b, c, d, x, t, s) a = b + rotl(a + f(b, c, d) + (x) + (t), s)
        // First round: step i, counted from 0, takes word i. The shifts 7, 12, 17, 22 repeat every
        // four steps, in time with the rotation of the variable names.
        VNR_MD5_STEP(F, a, b, c, d, X[0], 0xd76aa478u, 7);
        VNR_MD5_STEP(F, d, a, b, c, X[1], 0xe8c7b756u, 12);
        VNR_MD5_STEP(F, c, d, a, b, X[2], 0x242070dbu, 17);
        VNR_MD5_STEP(F, b, c, d, a, X[3], 0xc1bdceeeu, 22);
        VNR_MD5_STEP(F, a, b, c, d, X[4], 0xf57c0fafu, 7);
        VNR_MD5_STEP(F, d, a, b, c, X[5], 0x4787c62au, 12);
        VNR_MD5_STEP(F, c, d, a, b, X[6], 0xa8304613u, 17);
        VNR_MD5_STEP(F, b, c, d, a, X[7], 0xfd469501u, 22);
        VNR_MD5_STEP(F, a, b, c, d, X[8], 0x698098d8u, 7);
        VNR_MD5_STEP(F, d, a, b, c, X[9], 0x8b44f7afu, 12);
        VNR_MD5_STEP(F, c, d, a, b, X[10], 0xffff5bb1u, 17);
        VNR_MD5_STEP(F, b, c, d, a, X[11], 0x895cd7beu, 22);
        VNR_MD5_STEP(F, a, b, c, d, X[12], 0x6b901122u, 7);
        VNR_MD5_STEP(F, d, a, b, c, X[13], 0xfd987193u, 12);
        VNR_MD5_STEP(F, c, d, a, b, X[14], 0xa679438eu, 17);
        VNR_MD5_STEP(F, b, c, d, a, X[15], 0x49b40821u, 22);

        // Second round: step i takes word (5 * i + 1) mod 16, so i = 3 gives 16 mod 16 = 0. Since
        // 5 is odd, every word is used exactly once.
        VNR_MD5_STEP(G, a, b, c, d, X[1], 0xf61e2562u, 5);
        VNR_MD5_STEP(G, d, a, b, c, X[6], 0xc040b340u, 9);
        VNR_MD5_STEP(G, c, d, a, b, X[11], 0x265e5a51u, 14);
        VNR_MD5_STEP(G, b, c, d, a, X[0], 0xe9b6c7aau, 20);
        VNR_MD5_STEP(G, a, b, c, d, X[5], 0xd62f105du, 5);
        VNR_MD5_STEP(G, d, a, b, c, X[10], 0x02441453u, 9);
        VNR_MD5_STEP(G, c, d, a, b, X[15], 0xd8a1e681u, 14);
        VNR_MD5_STEP(G, b, c, d, a, X[4], 0xe7d3fbc8u, 20);
        VNR_MD5_STEP(G, a, b, c, d, X[9], 0x21e1cde6u, 5);
        VNR_MD5_STEP(G, d, a, b, c, X[14], 0xc33707d6u, 9);
        VNR_MD5_STEP(G, c, d, a, b, X[3], 0xf4d50d87u, 14);
        VNR_MD5_STEP(G, b, c, d, a, X[8], 0x455a14edu, 20);
        VNR_MD5_STEP(G, a, b, c, d, X[13], 0xa9e3e905u, 5);
        VNR_MD5_STEP(G, d, a, b, c, X[2], 0xfcefa3f8u, 9);
        VNR_MD5_STEP(G, c, d, a, b, X[7], 0x676f02d9u, 14);
        VNR_MD5_STEP(G, b, c, d, a, X[12], 0x8d2a4c8au, 20);

        // Third round: step i takes word (3 * i + 5) mod 16; i = 4 gives 17 mod 16 = 1.
        VNR_MD5_STEP(H, a, b, c, d, X[5], 0xfffa3942u, 4);
        VNR_MD5_STEP(H, d, a, b, c, X[8], 0x8771f681u, 11);
        VNR_MD5_STEP(H, c, d, a, b, X[11], 0x6d9d6122u, 16);
        VNR_MD5_STEP(H, b, c, d, a, X[14], 0xfde5380cu, 23);
        VNR_MD5_STEP(H, a, b, c, d, X[1], 0xa4beea44u, 4);
        VNR_MD5_STEP(H, d, a, b, c, X[4], 0x4bdecfa9u, 11);
        VNR_MD5_STEP(H, c, d, a, b, X[7], 0xf6bb4b60u, 16);
        VNR_MD5_STEP(H, b, c, d, a, X[10], 0xbebfbc70u, 23);
        VNR_MD5_STEP(H, a, b, c, d, X[13], 0x289b7ec6u, 4);
        VNR_MD5_STEP(H, d, a, b, c, X[0], 0xeaa127fau, 11);
        VNR_MD5_STEP(H, c, d, a, b, X[3], 0xd4ef3085u, 16);
        VNR_MD5_STEP(H, b, c, d, a, X[6], 0x04881d05u, 23);
        VNR_MD5_STEP(H, a, b, c, d, X[9], 0xd9d4d039u, 4);
        VNR_MD5_STEP(H, d, a, b, c, X[12], 0xe6db99e5u, 11);
        VNR_MD5_STEP(H, c, d, a, b, X[15], 0x1fa27cf8u, 16);
        VNR_MD5_STEP(H, b, c, d, a, X[2], 0xc4ac5665u, 23);

        // Fourth round: step i takes word 7 * i mod 16; i = 3 gives 21 mod 16 = 5. Checking an
        // index against these formulas is the quickest way to find a slip in the table.
        VNR_MD5_STEP(I, a, b, c, d, X[0], 0xf4292244u, 6);
        VNR_MD5_STEP(I, d, a, b, c, X[7], 0x432aff97u, 10);
        VNR_MD5_STEP(I, c, d, a, b, X[14], 0xab9423a7u, 15);
        VNR_MD5_STEP(I, b, c, d, a, X[5], 0xfc93a039u, 21);
        VNR_MD5_STEP(I, a, b, c, d, X[12], 0x655b59c3u, 6);
        VNR_MD5_STEP(I, d, a, b, c, X[3], 0x8f0ccc92u, 10);
        VNR_MD5_STEP(I, c, d, a, b, X[10], 0xffeff47du, 15);
        VNR_MD5_STEP(I, b, c, d, a, X[1], 0x85845dd1u, 21);
        VNR_MD5_STEP(I, a, b, c, d, X[8], 0x6fa87e4fu, 6);
        VNR_MD5_STEP(I, d, a, b, c, X[15], 0xfe2ce6e0u, 10);
        VNR_MD5_STEP(I, c, d, a, b, X[6], 0xa3014314u, 15);
        VNR_MD5_STEP(I, b, c, d, a, X[13], 0x4e0811a1u, 21);
        VNR_MD5_STEP(I, a, b, c, d, X[4], 0xf7537e82u, 6);
        VNR_MD5_STEP(I, d, a, b, c, X[11], 0xbd3af235u, 10);
        VNR_MD5_STEP(I, c, d, a, b, X[2], 0x2ad7d2bbu, 15);
        VNR_MD5_STEP(I, b, c, d, a, X[9], 0xeb86d391u, 21);
#undef VNR_MD5_STEP
        // The words from before the block are added to the result, modulo 2^32. Without this the
        // steps could be run backwards from the output for a known block.
        ctx->h[0] += a;
        ctx->h[1] += b;
        ctx->h[2] += c;
        ctx->h[3] += d;
        p += 64;
    }
}

extern "C" {

int MD5_Init(MD5_CTX *c) { return vnr::md32::init(c, kMd5Init); }

int MD5_Update(MD5_CTX *c, const void *data, size_t len) {
    return vnr::md32::update<MD5_CTX, md5_block_data_order>(c, data, len);
}

// Goes past the buffering of MD5_Update: block must hold 64 bytes, and only h changes, so bytes
// passed here are not entered anywhere else in the context.
void MD5_Transform(MD5_CTX *c, const unsigned char *block) { md5_block_data_order(c, block, 1); }

int MD5_Final(unsigned char *md, MD5_CTX *c) { return vnr::md32::final<MD5_CTX, md5_block_data_order, false>(md, c); }

unsigned char *MD5(const unsigned char *data, size_t len, unsigned char *md) {
    return vnr_hash_oneshot<MD5_CTX, void, MD5_Init, MD5_Update, MD5_Final>(data, len, md, vnr_g().hash.md5_md);
}

}  // extern "C"

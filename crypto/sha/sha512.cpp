// SHA-384, SHA-512, SHA-512/224 and SHA-512/256 (FIPS 180-4 section 6.4):
// one state, one update, one final that writes the output by md_len.

#include "internal/endian.h"
#include "internal/sha.h"
#include "sha2_block.h"

#include <cstring>

namespace {

using vnr::rotr;

constexpr size_t kBlock = SHA512_CBLOCK;

constexpr uint64_t kSha384Init[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
constexpr uint64_t kSha512Init[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
constexpr uint64_t kSha512_224Init[8] = {
    0x8c3d37c819544da2ull, 0x73e1996689dcd4d6ull, 0x1dfab7ae32ff9c82ull, 0x679dd514582f9fcfull,
    0x0f6d2b697bd44da8ull, 0x77e36f7304c48942ull, 0x3f9d85a86a1d36c8ull, 0x1112e6ad91d692a1ull};
constexpr uint64_t kSha512_256Init[8] = {
    0x22312194fc2bf72cull, 0x9f555fa3c84c64c2ull, 0x2393b86b6f53b151ull, 0x963877195940eabdull,
    0x96283ee2a88effe3ull, 0xbe5e1e2553863992ull, 0x2b0199fc2c85b8aaull, 0x0eb72ddc81c52ca2ull};

constexpr uint64_t K512[80] = {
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

struct Sha512 {
    using word = uint64_t;
    static constexpr size_t kBlock = 128;
    static constexpr int kRounds = 80;
    static constexpr const uint64_t *K = K512;
    static uint64_t load(const void *p) { return vnr::load_be64(p); }
    static uint64_t Sigma0(uint64_t x) { return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39); }
    static uint64_t Sigma1(uint64_t x) { return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41); }
    static uint64_t sigma0(uint64_t x) { return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7); }
    static uint64_t sigma1(uint64_t x) { return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6); }
};

// Each Init sets the chaining words, the counters, num and md_len; the block
// buffer keeps its bytes.
int sha512_init_with(SHA512_CTX *c, const uint64_t (&iv)[8], uint32_t md_len) {
    std::memcpy(c->h, iv, sizeof iv);
    c->bits_lo = 0;
    c->bits_hi = 0;
    c->num = 0;
    c->md_len = md_len;
    return 1;
}

}  // namespace

void sha512_block_data_order(SHA512_CTX *ctx, const void *in, size_t blocks) {
    vnr::sha2::compress<Sha512>(ctx->h, static_cast<const unsigned char *>(in), blocks);
}

int vnr_sha512_224_init(SHA512_CTX *c) { return sha512_init_with(c, kSha512_224Init, SHA224_DIGEST_LENGTH); }
int vnr_sha512_256_init(SHA512_CTX *c) { return sha512_init_with(c, kSha512_256Init, SHA256_DIGEST_LENGTH); }

extern "C" {

int SHA384_Init(SHA512_CTX *c) { return sha512_init_with(c, kSha384Init, SHA384_DIGEST_LENGTH); }
int SHA512_Init(SHA512_CTX *c) { return sha512_init_with(c, kSha512Init, SHA512_DIGEST_LENGTH); }

int SHA512_Update(SHA512_CTX *c, const void *data, size_t len) {
    if (len == 0) return 1;
    const unsigned char *in = static_cast<const unsigned char *>(data);
    const uint64_t lo = c->bits_lo + (static_cast<uint64_t>(len) << 3);
    if (lo < c->bits_lo) c->bits_hi++;
    // A length of 2^61 bytes or more (possible only with a 64-bit size)
    // carries into the high word as well.
    c->bits_hi += static_cast<uint64_t>(len) >> 61;
    c->bits_lo = lo;

    unsigned char *buf = reinterpret_cast<unsigned char *>(c->data);
    if (c->num != 0) {
        const size_t n = c->num;
        if (len < kBlock - n) {
            std::memcpy(buf + n, in, len);
            c->num = static_cast<uint32_t>(n + len);
            return 1;
        }
        std::memcpy(buf + n, in, kBlock - n);
        c->num = 0;
        len -= kBlock - n;
        in += kBlock - n;
        sha512_block_data_order(c, buf, 1);
    }
    if (len >= kBlock) {
        const size_t blocks = len / kBlock;
        sha512_block_data_order(c, in, blocks);
        in += blocks * kBlock;
        len -= blocks * kBlock;
    }
    if (len != 0) {
        std::memcpy(buf, in, len);
        c->num = static_cast<uint32_t>(len);
    }
    return 1;
}
int SHA384_Update(SHA512_CTX *c, const void *data, size_t len) { return SHA512_Update(c, data, len); }

void SHA512_Transform(SHA512_CTX *c, const unsigned char *block) { sha512_block_data_order(c, block, 1); }

// Pads with the 128-bit bit count and writes md_len bytes; a null output or
// an unknown md_len fails after finishing the state.  The buffer keeps the
// last padded block.
int SHA512_Final(unsigned char *md, SHA512_CTX *c) {
    unsigned char *buf = reinterpret_cast<unsigned char *>(c->data);
    size_t n = c->num;
    buf[n++] = 0x80;
    if (n > kBlock - 16) {
        std::memset(buf + n, 0, kBlock - n);
        n = 0;
        sha512_block_data_order(c, buf, 1);
    }
    std::memset(buf + n, 0, kBlock - 16 - n);
    vnr::store_be64(buf + kBlock - 16, c->bits_hi);
    vnr::store_be64(buf + kBlock - 8, c->bits_lo);
    sha512_block_data_order(c, buf, 1);

    if (md == nullptr) return 0;
    switch (c->md_len) {
    case SHA224_DIGEST_LENGTH:
        for (int i = 0; i < 3; ++i) vnr::store_be64(md + 8 * i, c->h[i]);
        vnr::store_be32(md + 24, static_cast<uint32_t>(c->h[3] >> 32));
        return 1;
    case SHA256_DIGEST_LENGTH:
    case SHA384_DIGEST_LENGTH:
    case SHA512_DIGEST_LENGTH:
        for (uint32_t i = 0; i < c->md_len / 8; ++i) vnr::store_be64(md + 8 * i, c->h[i]);
        return 1;
    default:
        return 0;
    }
}
int SHA384_Final(unsigned char *md, SHA512_CTX *c) { return SHA512_Final(md, c); }

}  // extern "C"

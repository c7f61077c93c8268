// SHA-224, SHA-256 and its 192-bit truncation (FIPS 180-4 section 6.2) over
// the 32-bit block-hash framework.

#include "internal/endian.h"
#include "internal/md32.h"
#include "internal/sha.h"
#include "sha2_block.h"

#include <cstring>

namespace {

using vnr::rotr;

constexpr uint32_t kSha224Init[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                     0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
constexpr uint32_t kSha256Init[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

constexpr uint32_t K256[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

struct Sha256 {
    using word = uint32_t;
    static constexpr size_t kBlock = 64;
    static constexpr int kRounds = 64;
    static constexpr const uint32_t *K = K256;
    static uint32_t load(const void *p) { return vnr::load_be32(p); }
    static uint32_t Sigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
    static uint32_t Sigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
    static uint32_t sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
    static uint32_t sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
};

int sha256_init_with(SHA256_CTX *c, const uint32_t (&iv)[8], uint32_t md_len) {
    vnr::md32::init(c, iv);
    c->md_len = md_len;
    return 1;
}

}  // namespace

void sha256_block_data_order(SHA256_CTX *ctx, const void *in, size_t blocks) {
    vnr::sha2::compress<Sha256>(ctx->h, static_cast<const unsigned char *>(in), blocks);
}

int vnr_sha256_192_init(SHA256_CTX *c) { return sha256_init_with(c, kSha256Init, 24); }

extern "C" {

int SHA224_Init(SHA256_CTX *c) { return sha256_init_with(c, kSha224Init, SHA224_DIGEST_LENGTH); }
int SHA256_Init(SHA256_CTX *c) { return sha256_init_with(c, kSha256Init, SHA256_DIGEST_LENGTH); }

int SHA256_Update(SHA256_CTX *c, const void *data, size_t len) {
    return vnr::md32::update<SHA256_CTX, sha256_block_data_order>(c, data, len);
}
int SHA224_Update(SHA256_CTX *c, const void *data, size_t len) { return SHA256_Update(c, data, len); }

void SHA256_Transform(SHA256_CTX *c, const unsigned char *block) { sha256_block_data_order(c, block, 1); }

// The output is md_len / 4 whole words (28, 32 and 24 are the lengths the
// initialisers set); a length over 32 writes nothing and fails, after the
// state has been finished all the same.
int SHA256_Final(unsigned char *md, SHA256_CTX *c) {
    vnr::md32::finish<SHA256_CTX, sha256_block_data_order, true>(c);
    if (c->md_len > SHA256_DIGEST_LENGTH) return 0;
    vnr::md32::put_words<true>(md, c->h, c->md_len / 4);
    return 1;
}
int SHA224_Final(unsigned char *md, SHA256_CTX *c) { return SHA256_Final(md, c); }

}  // extern "C"

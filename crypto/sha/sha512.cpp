// SHA-384, SHA-512, SHA-512/224 and SHA-512/256 (FIPS 180-4 section 6.4):
// one state, one update, one final that writes the output by md_len.
//
// Constant time: in the data.

#include "internal/endian.h"
#include "internal/md32.h"
#include "internal/mem.h"
#include "internal/sha.h"
#include "sha2_block.h"
#include "sha_path.h"

#include <cstring>

namespace {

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

void sha512_block_generic(uint64_t h[8], const unsigned char *p, size_t blocks) {
    vnr::sha2::compress<vnr::sha2::Sha512>(h, p, blocks);
}

const vnr_sha64_path &vnr_sha512_path(void) { return vnr::sha::path(kSha512Paths); }

void sha512_block_data_order(SHA512_CTX *ctx, const void *in, size_t blocks) {
    vnr_sha512_path().block(ctx->h, static_cast<const unsigned char *>(in), blocks);
}

int vnr_sha512_224_init(SHA512_CTX *c) { return sha512_init_with(c, kSha512_224Init, SHA224_DIGEST_LENGTH); }
int vnr_sha512_256_init(SHA512_CTX *c) { return sha512_init_with(c, kSha512_256Init, SHA256_DIGEST_LENGTH); }

namespace {

// Adds len bytes to the 128-bit bit count.
void count(SHA512_CTX *c, size_t len) {
    const uint64_t lo = c->bits_lo + (static_cast<uint64_t>(len) << 3);
    if (lo < c->bits_lo) c->bits_hi++;
    // A length of 2^61 bytes or more (possible only with a 64-bit size)
    // carries into the high word as well.
    c->bits_hi += static_cast<uint64_t>(len) >> 61;
    c->bits_lo = lo;
}

// Bytes that complete the buffered block, at least one block in all.  A
// row picked at the first block is left in p.
int update_run(SHA512_CTX *c, const vnr_sha64_path *&p, const void *data, size_t len) {
    auto block = vnr::sha::block_of<SHA512_CTX>(p, kSha512Paths);
    const unsigned char *in = static_cast<const unsigned char *>(data);
    count(c, len);

    // The pieces of a block go into the buffer with copy_short's few moves:
    // memcpy of a run-time length here is a string move (or a call), whose
    // start-up costs more than a short message's copy.
    unsigned char *buf = reinterpret_cast<unsigned char *>(c->data);
    if (c->num != 0) {
        const size_t n = c->num;
        vnr::md32::copy_short(buf + n, in, kBlock - n);
        c->num = 0;
        len -= kBlock - n;
        in += kBlock - n;
        block(c, buf, 1);
    }
    if (len >= kBlock) {
        const size_t blocks = len / kBlock;
        block(c, in, blocks);
        in += blocks * kBlock;
        len -= blocks * kBlock;
    }
    if (len != 0) {
        vnr::md32::copy_short(buf, in, len);
        c->num = static_cast<uint32_t>(len);
    }
    return 1;
}

// A keyed construction puts its key in the first block (HMAC's pad
// blocks): the update that completes it burns the stack the compression
// used, once per message.  Out of line, so that the update that only
// buffers saves no registers.
[[gnu::noinline]] int update_blocks(SHA512_CTX *c, const vnr_sha64_path *p, const void *data, size_t len) {
    const bool first = c->bits_hi == 0 && c->bits_lo < 8 * kBlock;
    const int ok = update_run(c, p, data, len);
    if (first && (c->bits_hi != 0 || c->bits_lo >= 8 * kBlock)) vnr_sha_burn(p);
    return ok;
}

}  // namespace

int vnr_sha512_update(SHA512_CTX *c, const vnr_sha64_path *p, const void *data, size_t len) {
    // Bytes that leave the block open compress nothing and burn nothing.
    const size_t n = c->num;
    if (len >= kBlock - n) return update_blocks(c, p, data, len);
    count(c, len);
    vnr::md32::copy_short(reinterpret_cast<unsigned char *>(c->data) + n, static_cast<const unsigned char *>(data),
                          len);
    c->num = static_cast<uint32_t>(n + len);
    return 1;
}

// Pads with the 128-bit bit count and writes md_len bytes; a null output or
// an unknown md_len fails after finishing the state.  The buffer keeps the
// last padded block.
int vnr_sha512_final(unsigned char *md, SHA512_CTX *c, const vnr_sha64_path *p) {
    auto block = vnr::sha::block_of<SHA512_CTX>(p, kSha512Paths);
    unsigned char *buf = reinterpret_cast<unsigned char *>(c->data);
    size_t n = c->num;
    buf[n++] = 0x80;
    if (n > kBlock - 16) {
        // Rare (a last piece of 112 to 127 bytes): out of line; inlined, a
        // memset of a run-time length is a string store, slow to start.
        VELNOR_wipe(buf + n, kBlock - n);
        n = 0;
        block(c, buf, 1);
    }
    // Bytes n to 111 zero: seven 16-byte stores, the k-th at the larger of
    // n and 16k, cover them and stay within the block (n is at most 112);
    // what they write past 111 the length overwrites.  A fixed number of
    // stores, no call and no string store.
    static constexpr unsigned char kZero[16] = {};
    for (size_t k = 0; k < 7; ++k) std::memcpy(buf + (n > 16 * k ? n : 16 * k), kZero, 16);
    vnr::store_be64(buf + kBlock - 16, c->bits_hi);
    vnr::store_be64(buf + kBlock - 8, c->bits_lo);
    block(c, buf, 1);
    // The compression functions leave message words and working state in
    // their frames; a message may be key-derived (HMAC's pad blocks), so
    // the stack they used is burnt once per message, here (the depth the
    // row names).
    vnr_sha_burn(p);

    if (md == nullptr) return 0;
    // md_len in a local: the stores to md may alias the state, and the
    // loop would read it again after each.
    const uint32_t md_len = c->md_len;
    switch (md_len) {
    case SHA224_DIGEST_LENGTH:
        for (int i = 0; i < 3; ++i) vnr::store_be64(md + 8 * i, c->h[i]);
        vnr::store_be32(md + 24, static_cast<uint32_t>(c->h[3] >> 32));
        return 1;
    case SHA256_DIGEST_LENGTH:
    case SHA384_DIGEST_LENGTH:
    case SHA512_DIGEST_LENGTH:
        for (uint32_t i = 0; i < md_len / 8; ++i) vnr::store_be64(md + 8 * i, c->h[i]);
        return 1;
    default:
        return 0;
    }
}

extern "C" {

int SHA384_Init(SHA512_CTX *c) { return sha512_init_with(c, kSha384Init, SHA384_DIGEST_LENGTH); }
int SHA512_Init(SHA512_CTX *c) { return sha512_init_with(c, kSha512Init, SHA512_DIGEST_LENGTH); }

int SHA512_Update(SHA512_CTX *c, const void *data, size_t len) {
    return vnr_sha512_update(c, nullptr, data, len);
}
int SHA384_Update(SHA512_CTX *c, const void *data, size_t len) { return SHA512_Update(c, data, len); }

void SHA512_Transform(SHA512_CTX *c, const unsigned char *block) { sha512_block_data_order(c, block, 1); }

int SHA512_Final(unsigned char *md, SHA512_CTX *c) { return vnr_sha512_final(md, c, nullptr); }
int SHA384_Final(unsigned char *md, SHA512_CTX *c) { return SHA512_Final(md, c); }

}  // extern "C"

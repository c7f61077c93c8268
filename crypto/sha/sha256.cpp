// SHA-224, SHA-256 and its 192-bit truncation (FIPS 180-4 section 6.2) over
// the 32-bit block-hash framework.
//
// Constant time: in the data.

#include "internal/endian.h"
#include "internal/md32.h"
#include "internal/mem.h"
#include "internal/sha.h"
#include "sha2_block.h"
#include "sha_path.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kSha224Init[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                     0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
constexpr uint32_t kSha256Init[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

int sha256_init_with(SHA256_CTX *c, const uint32_t (&iv)[8], uint32_t md_len) {
    vnr::md32::init(c, iv);
    c->md_len = md_len;
    return 1;
}

}  // namespace

// Out of line, so that its frame (the area) lies below the caller's, as
// vnr_burn_stack's does; the barrier claims to read the area, so the
// stores stay.
[[gnu::noinline]] void vnr_sha_burn_registers(void) {
    alignas(16) unsigned char area[kVnrBurnDefault / 4];
#if defined(__SSE2__)
    // Spelt out store by store: a loop becomes a string store, whose
    // start-up costs more than the run.
    [&]<size_t... I>(std::index_sequence<I...>) {
        (_mm_store_si128(reinterpret_cast<__m128i *>(area + 16 * I), _mm_setzero_si128()), ...);
    }(std::make_index_sequence<sizeof area / 16>{});
#else
    std::memset(area, 0, sizeof area);
#endif
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

#if defined(__x86_64__)
// In sha_shani.cpp: the SHA-extension row's last block, padded in
// registers (the last-block function of vnr::md32::finish); a non-null md
// takes the 32-byte digest too.
void sha256_last_block_shani(uint32_t h[8], const unsigned char *buf, size_t keep, size_t mark, uint64_t count,
                             unsigned char *md);
#endif

void sha256_block_generic(uint32_t h[8], const unsigned char *p, size_t blocks) {
    vnr::sha2::compress<vnr::sha2::Sha256>(h, p, blocks);
}

const vnr_sha32_path &vnr_sha256_path(void) { return vnr::sha::path(kSha256Paths); }

void sha256_block_data_order(SHA256_CTX *ctx, const void *in, size_t blocks) {
    vnr_sha256_path().block(ctx->h, static_cast<const unsigned char *>(in), blocks);
}

// A keyed construction puts its key in the first block (HMAC's pad
// blocks): the update that completes it burns the stack the compression
// used, once per message.
namespace {

// Out of line, so that the update that only buffers saves no registers.
[[gnu::noinline]] int sha256_update_blocks(SHA256_CTX *c, const vnr_sha32_path *p, const void *data, size_t len) {
    const bool first = c->bits_hi == 0 && c->bits_lo < 8 * SHA256_CBLOCK;
    const int ok = vnr::md32::update(c, data, len, vnr::sha::block_of<SHA256_CTX>(p, kSha256Paths));
    if (first && (c->bits_hi != 0 || c->bits_lo >= 8 * SHA256_CBLOCK)) vnr_sha_burn(p);
    return ok;
}

}  // namespace

int vnr_sha256_update(SHA256_CTX *c, const vnr_sha32_path *p, const void *data, size_t len) {
    // Bytes that leave the block open compress nothing and burn nothing.
    if (vnr::md32::fits(c, len)) return vnr::md32::append(c, data, len);
    return sha256_update_blocks(c, p, data, len);
}

// The output is md_len / 4 whole words (28, 32 and 24 are the lengths the
// initialisers set); a length over 32 writes nothing and fails, after the
// state has been finished all the same.
int vnr_sha256_final(unsigned char *md, SHA256_CTX *c, const vnr_sha32_path *p) {
    if (p == nullptr) p = &vnr_sha256_path();
    const auto block = vnr::sha::block_of<SHA256_CTX>(p, kSha256Paths);
    // The compression functions leave message words and working state in
    // their frames; a message may be key-derived (HMAC's pad blocks), so
    // the stack they used is burnt once per message, after its last block
    // (the depth the row names).
#if defined(__x86_64__)
    // The SHA-extension row pads the last block in registers and writes a
    // SHA-256 digest from them.
    if (p->block == sha256_block_shani) {
        unsigned char *const out = c->md_len == SHA256_DIGEST_LENGTH ? md : nullptr;
        vnr::md32::finish<true>(c, block, [out](SHA256_CTX *x, const unsigned char *buf, size_t keep, size_t mark,
                                                uint64_t count) {
            sha256_last_block_shani(x->h, buf, keep, mark, count, out);
        });
        vnr_sha_burn(p);
        if (out != nullptr) return 1;
    } else
#endif
    {
        vnr::md32::finish<true>(c, block);
        vnr_sha_burn(p);
    }
    // SHA-256's eight words with a count known here: four swapped 8-byte
    // stores, without the loop.
    if (c->md_len == SHA256_DIGEST_LENGTH) {
        vnr::md32::put_words<true>(md, c->h, SHA256_DIGEST_LENGTH / 4);
        vnr_burn_stack_if_unoptimised(vnr::md32::kPutWordsBurn);
        return 1;
    }
    if (c->md_len > SHA256_DIGEST_LENGTH) return 0;
    vnr::md32::put_words<true>(md, c->h, c->md_len / 4);
    vnr_burn_stack_if_unoptimised(vnr::md32::kPutWordsBurn);
    return 1;
}

int vnr_sha256_192_init(SHA256_CTX *c) { return sha256_init_with(c, kSha256Init, 24); }

extern "C" {

int SHA224_Init(SHA256_CTX *c) { return sha256_init_with(c, kSha224Init, SHA224_DIGEST_LENGTH); }
int SHA256_Init(SHA256_CTX *c) { return sha256_init_with(c, kSha256Init, SHA256_DIGEST_LENGTH); }

int SHA256_Update(SHA256_CTX *c, const void *data, size_t len) {
    return vnr_sha256_update(c, nullptr, data, len);
}
int SHA224_Update(SHA256_CTX *c, const void *data, size_t len) { return SHA256_Update(c, data, len); }

void SHA256_Transform(SHA256_CTX *c, const unsigned char *block) { sha256_block_data_order(c, block, 1); }

int SHA256_Final(unsigned char *md, SHA256_CTX *c) { return vnr_sha256_final(md, c, nullptr); }
int SHA224_Final(unsigned char *md, SHA256_CTX *c) { return SHA256_Final(md, c); }

}  // extern "C"

// SipHash-c-d, with the 128-bit-output variant (the 0xee tweaks of v1 and
// v2 and the 0xdd tweak before the second output word).
//
// Constant time: in the key and data.

#include "internal/endian.h"
#include "internal/siphash.h"

#include <cstring>

namespace {

using vnr::rotl;

// Works through 64-bit additions that wrap, fixed rotations and XORs, with no branch or table
// lookup, so the time does not depend on the state. The statements are order-dependent: each one
// reads words that earlier ones have just changed.
inline void sipround(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

inline void rounds(uint32_t n, uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3) {
    for (uint32_t i = 0; i < n; ++i) sipround(v0, v1, v2, v3);
}

// A size of 0 stands for the 16-byte default, both as an argument and as the stored size of a
// zeroed context.
inline size_t effective_size(size_t s) { return s == 0 ? VNR_SIPHASH_MAX_DIGEST_SIZE : s; }

}  // namespace

size_t SipHash_ctx_size(void) { return sizeof(SIPHASH_CTX); }

size_t SipHash_hash_size(SIPHASH_CTX *ctx) { return static_cast<size_t>(ctx->hash_size); }

int SipHash_set_hash_size(SIPHASH_CTX *ctx, size_t hash_size) {
    hash_size = effective_size(hash_size);
    if (hash_size != VNR_SIPHASH_MIN_DIGEST_SIZE && hash_size != VNR_SIPHASH_MAX_DIGEST_SIZE) return 0;
    // Resolving a stored 0 first makes the comparison below see the size that Init would have
    // used.
    ctx->hash_size = static_cast<int>(effective_size(static_cast<size_t>(ctx->hash_size)));
    // The 16-byte form differs from the 8-byte one by v1 ^= 0xee after
    // keying, so a change of size after the key keeps a fresh key's state.
    if (static_cast<size_t>(ctx->hash_size) != hash_size) {
        ctx->v1 ^= 0xee;
        ctx->hash_size = static_cast<int>(hash_size);
    }
    return 1;
}

// Reads 16 key bytes as two little-endian words. hash_size is read before it is written, so on
// entry it must hold 0 or a size already chosen, which then survives rekeying.
int SipHash_Init(SIPHASH_CTX *ctx, const unsigned char *k, int crounds, int drounds) {
    const uint64_t k0 = vnr::load_le64(k), k1 = vnr::load_le64(k + 8);
    if (ctx->hash_size == 0) ctx->hash_size = VNR_SIPHASH_MAX_DIGEST_SIZE;
    ctx->crounds = crounds == 0 ? VNR_SIPHASH_C_ROUNDS : static_cast<uint32_t>(crounds);
    ctx->drounds = drounds == 0 ? VNR_SIPHASH_D_ROUNDS : static_cast<uint32_t>(drounds);
    ctx->len = 0;
    ctx->total_inlen = 0;
    ctx->v0 = 0x736f6d6570736575ull ^ k0;
    ctx->v1 = 0x646f72616e646f6dull ^ k1;
    ctx->v2 = 0x6c7967656e657261ull ^ k0;
    ctx->v3 = 0x7465646279746573ull ^ k1;
    if (ctx->hash_size == VNR_SIPHASH_MAX_DIGEST_SIZE) ctx->v1 ^= 0xee;
    return 1;
}

void SipHash_Update(SIPHASH_CTX *ctx, const unsigned char *in, size_t inlen) {
    // Counted before the early return below, since Final needs the length of buffered bytes too.
    ctx->total_inlen += inlen;
    uint64_t v0 = ctx->v0, v1 = ctx->v1, v2 = ctx->v2, v3 = ctx->v3;
    if (ctx->len != 0) {
        const size_t available = 8 - ctx->len;
        if (inlen < available) {
            std::memcpy(ctx->leavings + ctx->len, in, inlen);
            ctx->len += static_cast<uint32_t>(inlen);
            // The word is still incomplete, so no round has run and the stored state stays valid.
            return;
        }
        std::memcpy(ctx->leavings + ctx->len, in, available);
        in += available;
        inlen -= available;
        const uint64_t m = vnr::load_le64(ctx->leavings);
        v3 ^= m;
        rounds(ctx->crounds, v0, v1, v2, v3);
        v0 ^= m;
    }
    // With 5 bytes buffered and 14 given, 3 complete the old word, 11 remain, one full word is
    // absorbed here and left = 3 go to the buffer.
    const size_t left = inlen & 7;
    const unsigned char *end = in + (inlen - left);
    for (; in != end; in += 8) {
        const uint64_t m = vnr::load_le64(in);
        v3 ^= m;
        rounds(ctx->crounds, v0, v1, v2, v3);
        v0 ^= m;
    }
    if (left != 0) std::memcpy(ctx->leavings, end, left);
    ctx->len = static_cast<uint32_t>(left);
    ctx->v0 = v0;
    ctx->v1 = v1;
    ctx->v2 = v2;
    ctx->v3 = v3;
}

// Leaves the context unchanged: a second final gives the same output.
int SipHash_Final(SIPHASH_CTX *ctx, unsigned char *out, size_t outlen) {
    // A crounds of 0 marks a context that Init has not set up.
    if (ctx->crounds == 0 || outlen == 0 || outlen != static_cast<size_t>(ctx->hash_size)) return 0;
    // Only the length modulo 256 survives the shift: 259 bytes give 3 in the top byte. At most 7
    // bytes are buffered, so they fill the lower bytes without touching it.
    uint64_t b = ctx->total_inlen << 56;
    for (uint32_t i = 0; i < ctx->len; ++i) b |= static_cast<uint64_t>(ctx->leavings[i]) << (8 * i);
    uint64_t v0 = ctx->v0, v1 = ctx->v1, v2 = ctx->v2, v3 = ctx->v3;
    v3 ^= b;
    rounds(ctx->crounds, v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= outlen == VNR_SIPHASH_MAX_DIGEST_SIZE ? 0xee : 0xff;
    rounds(ctx->drounds, v0, v1, v2, v3);
    vnr::store_le64(out, v0 ^ v1 ^ v2 ^ v3);
    if (outlen == VNR_SIPHASH_MIN_DIGEST_SIZE) return 1;
    // The second word continues from the state that produced the first, so the order of the two
    // outputs is fixed.
    v1 ^= 0xdd;
    rounds(ctx->drounds, v0, v1, v2, v3);
    vnr::store_le64(out + 8, v0 ^ v1 ^ v2 ^ v3);
    return 1;
}

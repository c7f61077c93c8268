// SLH-DSA multi-buffer rows (slh_dsa.h, SLH_MULTI_FUNC): PRF, F and H of
// several addresses at once, with the layouts of FIPS 205 sections 11.1
// and 11.2.
//   SHA-2 sets: PRF and F are SHA-256(PK.seed | zeros(64 - n) | ADRSc | x)
//   with x = SK.seed or the n-byte chain value.  The first block is the
//   same in every call: its chaining words are made once per PK.seed and
//   kept in the context; the second block (22 + n bytes, then the padding
//   and the length of 86 + n bytes, at most 63 bytes for n <= 32) goes
//   through the SHA extensions two lanes at a time, or the second blocks
//   of eight lanes through one eight-way AVX2 compression.
//   H of category 1 is SHA-256 of the same shape with x = m1 | m2 (one
//   block after the first: 22 + 32 + 9 bytes).
//   SHAKE sets: PRF, F and H are SHAKE256(PK.seed | ADRS | x, 8n), at most
//   128 bytes, one padded rate block; four lanes run through one four-way
//   permutation.
// Lanes past `count` are neither read nor written: the vector rows hash a
// zero block there and drop the result.
// Constant time: in the data (SK.seed and the chain values); the addresses
// and the lane counts are public.

#include <cstring>

#include "internal/endian.h"
#include "internal/mem.h"
#include "internal/sha.h"
#include "internal/sha256_x8.h"
#include "internal/sha3_x4.h"
#include "internal/slh_dsa.h"

namespace {

#if defined(__x86_64__)

constexpr size_t kLanes = vnr::sha256_x8::kLanes;
static_assert(kLanes <= SLH_MULTI_MAX_LANES);

// The chaining words after PK.seed | zeros(64 - n), made again only when
// the context meets another PK.seed.
void seed_state(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, size_t n) {
    if (ctx->seeded_ok && std::memcmp(ctx->seeded_for, pk_seed, n) == 0) return;
    SHA256_CTX c;
    SHA256_Init(&c);
    uint8_t block[64] = {};
    std::memcpy(block, pk_seed, n);
    ctx->sha256_block = vnr_sha256_path().block;
    ctx->sha256_block(c.h, block, 1);
    std::memcpy(ctx->seeded, c.h, sizeof ctx->seeded);
    std::memcpy(ctx->seeded_for, pk_seed, n);
    ctx->seeded_ok = 1;
}

// Lane i's second block: ADRSc | x_i | y_i | 0x80 | zeros | the bit
// length, with y_i (H's second half) absent for PRF and F; at most
// 22 + 32 + 9 bytes, which n = 16 keeps within the block for H.
void second_block(uint8_t *b, const uint8_t *adrs, const uint8_t *x, const uint8_t *y, size_t n) {
    const size_t len = SLH_ADRSC_SIZE + (y != nullptr ? 2 * n : n);
    std::memcpy(b, adrs, SLH_ADRSC_SIZE);
    std::memcpy(b + SLH_ADRSC_SIZE, x, n);
    if (y != nullptr) std::memcpy(b + SLH_ADRSC_SIZE + n, y, n);
    b[len] = 0x80;
    std::memset(b + len + 1, 0, 64 - 8 - (len + 1));
    vnr::store_be64(b + 56, 8 * (64 + len));
}

// Below this many lanes one eight-way compression costs more than a
// one-state compression a lane.
constexpr size_t kFewLanes = 3;

// x == nullptr: every lane hashes sk_seed (PRF); y non-null: H.
void sha2_x8(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *const adrs[],
             const uint8_t *const x[], const uint8_t *const y[], uint8_t *const out[], size_t count) {
    const size_t n = ctx->key->params->n;
    seed_state(ctx, pk_seed, n);
    if (count < kFewLanes) {
        uint8_t block[64];
        uint32_t h[8];
        vnr_wipe_guard wipe_block(block, sizeof block), wipe_h(h, sizeof h);
        for (size_t i = 0; i < count; ++i) {
            second_block(block, adrs[i], x != nullptr ? x[i] : sk_seed, y != nullptr ? y[i] : nullptr, n);
            std::memcpy(h, ctx->seeded, sizeof h);
            ctx->sha256_block(h, block, 1);
            for (size_t w = 0; w < n / 4; ++w) vnr::store_be32(out[i] + 4 * w, h[w]);
        }
        return;
    }
    alignas(32) uint8_t blocks[kLanes][64];
    alignas(32) uint32_t h[8][kLanes];
    vnr_wipe_guard wipe_blocks(blocks, sizeof blocks), wipe_h(h, sizeof h);
    const unsigned char *in[kLanes];
    for (size_t i = 0; i < kLanes; ++i) {
        if (i < count)
            second_block(blocks[i], adrs[i], x != nullptr ? x[i] : sk_seed, y != nullptr ? y[i] : nullptr, n);
        else
            std::memset(blocks[i], 0, 64);
        in[i] = blocks[i];
    }
    for (size_t w = 0; w < 8; ++w)
        for (size_t i = 0; i < kLanes; ++i) h[w][i] = ctx->seeded[w];
    vnr::sha256_x8::blocks_avx2(h, in, 1);
    for (size_t i = 0; i < count; ++i)
        for (size_t w = 0; w < n / 4; ++w) vnr::store_be32(out[i] + 4 * w, h[w][i]);
}

// The same hashes with the SHA extensions, two lanes through one
// instruction stream.
void sha2_ni(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *const adrs[],
             const uint8_t *const x[], const uint8_t *const y[], uint8_t *const out[], size_t count) {
    const size_t n = ctx->key->params->n;
    seed_state(ctx, pk_seed, n);
    uint8_t blocks[kLanes][64];
    uint32_t h[kLanes][8];
    vnr_wipe_guard wipe_blocks(blocks, sizeof blocks), wipe_h(h, sizeof h);
    uint32_t *hs[kLanes];
    const unsigned char *in[kLanes];
    for (size_t i = 0; i < count; ++i) {
        second_block(blocks[i], adrs[i], x != nullptr ? x[i] : sk_seed, y != nullptr ? y[i] : nullptr, n);
        std::memcpy(h[i], ctx->seeded, sizeof h[i]);
        hs[i] = h[i];
        in[i] = blocks[i];
    }
    sha256_lanes_shani(hs, in, count, 1);
    for (size_t i = 0; i < count; ++i)
        for (size_t w = 0; w < n / 4; ++w) vnr::store_be32(out[i] + 4 * w, h[i][w]);
}

constexpr size_t kShakeLanes = 4;
constexpr size_t kShake256Rate = 136;

// Lane i: SHAKE256(PK.seed | ADRS_i | x_i | y_i) in one padded block (at
// most 32 + 32 + 64 bytes), n bytes out; four lanes a permutation.
void shake_x4(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *const adrs[],
              const uint8_t *const x[], const uint8_t *const y[], uint8_t *const out[], size_t count) {
    const size_t n = ctx->key->params->n;
    uint64_t S[100];
    uint8_t blocks[kShakeLanes][kShake256Rate];
    vnr_wipe_guard wipe_s(S, sizeof S), wipe_blocks(blocks, sizeof blocks);
    const unsigned char *in[kShakeLanes];
    unsigned char *res[kShakeLanes];
    for (size_t base = 0; base < count; base += kShakeLanes) {
        std::memset(S, 0, sizeof S);
        for (size_t j = 0; j < kShakeLanes; ++j) {
            const size_t i = base + j;
            uint8_t *b = blocks[j];
            std::memset(b, 0, kShake256Rate);
            if (i < count) {
                std::memcpy(b, pk_seed, n);
                std::memcpy(b + n, adrs[i], SLH_ADRS_SIZE);
                std::memcpy(b + n + SLH_ADRS_SIZE, x != nullptr ? x[i] : sk_seed, n);
                size_t len = 2 * n + SLH_ADRS_SIZE;
                if (y != nullptr) {
                    std::memcpy(b + len, y[i], n);
                    len += n;
                }
                b[len] = 0x1f;
                b[kShake256Rate - 1] |= 0x80;
            }
            in[j] = b;
            res[j] = b;  // the squeezed block replaces the input block
        }
        (void)vnr::keccak::avx2::absorb_x4(S, in, kShake256Rate, kShake256Rate);
        vnr::keccak::avx2::squeeze_x4(S, res, 1, kShake256Rate, 0);
        for (size_t j = 0; j < kShakeLanes && base + j < count; ++j) std::memcpy(out[base + j], blocks[j], n);
    }
}

using lanes_fn = void (*)(SLH_DSA_HASH_CTX *, const uint8_t *, const uint8_t *, const uint8_t *const[],
                          const uint8_t *const[], const uint8_t *const[], uint8_t *const[], size_t);

template <lanes_fn Fn>
void prf_of(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *const adrs[],
            uint8_t *const out[], size_t count) {
    Fn(ctx, pk_seed, sk_seed, adrs, nullptr, nullptr, out, count);
}

template <lanes_fn Fn>
void f_of(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *const adrs[], const uint8_t *const in[],
          uint8_t *const out[], size_t count) {
    Fn(ctx, pk_seed, nullptr, adrs, in, nullptr, out, count);
}

template <lanes_fn Fn>
void h_of(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *const adrs[], const uint8_t *const m1[],
          const uint8_t *const m2[], uint8_t *const out[], size_t count) {
    Fn(ctx, pk_seed, nullptr, adrs, m1, m2, out, count);
}

#endif

}  // namespace

extern constexpr vnr::impl<SLH_MULTI_FUNC> kSlhSha2MultiRows[kSlhSha2Rows] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_SHA | VNR_CAP_X86_SSSE3, {8, prf_of<sha2_ni>, f_of<sha2_ni>, h_of<sha2_ni>}, "sha256-ni"},
    {VNR_CAP_X86_AVX2, {8, prf_of<sha2_x8>, f_of<sha2_x8>, h_of<sha2_x8>}, "sha256-x8-avx2"},
#endif
    {0, {0, nullptr, nullptr, nullptr}, "one-at-a-time"},
};
static_assert(vnr::impl_table_ok(kSlhSha2MultiRows));

extern constexpr vnr::impl<SLH_MULTI_FUNC> kSlhShakeMultiRows[kSlhShakeRows] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX2, {8, prf_of<shake_x4>, f_of<shake_x4>, h_of<shake_x4>}, "keccak-x4-avx2"},
#endif
    {0, {0, nullptr, nullptr, nullptr}, "one-at-a-time"},
};
static_assert(vnr::impl_table_ok(kSlhShakeMultiRows));

// The Keccak sponge (FIPS 202) under every Keccak-based digest: SHA-3, the
// SHAKE extendable-output functions, the plain Keccak hashes and the Keccak
// of KMAC.
//
// The lanes are kept in one of two forms, fixed per build: on 32-bit targets
// bit-interleaved (the upper half of each 64-bit word holds the lane's odd
// bits, the lower half its even bits, so every 64-bit rotation is two 32-bit
// rotations), on 64-bit targets as plain 64-bit values.  Only the operations
// here read the lanes; the bytes absorbed and squeezed are the same in both.
#pragma once

#include "internal/cpu_caps.h"

#include <cstddef>
#include <cstdint>

#define VNR_KECCAK1600_WIDTH 1600
#define VNR_KECCAK_MAX_RATE 168

// The provider's functions over a context, kept in the context and never
// called by the operations of the core.
struct vnr_keccak_meth {
    // Returns the number of trailing bytes it did not absorb.
    size_t (*absorb)(void *ctx, const void *data, size_t len);
    int (*final)(void *ctx, unsigned char *out, size_t len);
    int (*squeeze)(void *ctx, unsigned char *out, size_t len);
};

// The code paths of the sponge's block loops: absorb every whole block of
// `rate` bytes (returning the bytes left over), and squeeze len bytes
// (`next` non-zero permutes before the first block).  A context picks its
// row once, at init, by the opener's capabilities.
struct vnr_keccak_path {
    size_t (*absorb)(uint64_t A[25], const unsigned char *in, size_t len, size_t rate);
    void (*squeeze)(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next);
};

// xof_state values.
enum : int {
    VNR_XOF_STATE_INIT = 0,
    VNR_XOF_STATE_ABSORB = 1,
    VNR_XOF_STATE_FINAL = 2,
    VNR_XOF_STATE_SQUEEZE = 3,
};

struct KECCAK1600_CTX {
    uint64_t A[25];                         // lane 5y + x holds A[y][x]
    unsigned char buf[VNR_KECCAK_MAX_RATE]; // partial input block, or unread output
    uint32_t block_size;                    // the rate in bytes
    size_t md_size;                         // output bytes; all ones: not set (SHAKE)
    uint32_t bufsz;                         // absorbing: bytes held; squeezing: bytes unread
    unsigned char pad;                      // 0x06 SHA-3, 0x1f SHAKE, 0x01 Keccak, 0x04 KMAC
    vnr_keccak_meth meth;
    int xof_state;
    const vnr_keccak_path *path;            // set by init; null takes the portable row
};

// Zeroes the lanes, clears bufsz and xof_state; block_size, md_size, pad,
// meth and path stay.
void vnr_sha3_reset(KECCAK1600_CTX *ctx);
// Rate (1600 - 2 * bitlen) / 8; a rate that is 0, over 168 or not a whole
// number of lanes is refused (0) and nothing changes.  md_size = bitlen / 8.
int vnr_sha3_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bitlen);
// The same with md_size = mdbitlen / 8.  Both pick the context's row.
int vnr_keccak_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bitlen, size_t mdbitlen);
// 1, or 0 when the state was finalised or is squeezing.
int vnr_sha3_update(KECCAK1600_CTX *ctx, const void *data, size_t len);
// Pads, absorbs the last block and writes len bytes; 0 when finalised or
// squeezing.
int vnr_sha3_final(KECCAK1600_CTX *ctx, unsigned char *out, size_t len);
// Pads on the first call, then continues one output stream; 0 when
// finalised.
int vnr_sha3_squeeze(KECCAK1600_CTX *ctx, unsigned char *out, size_t len);

// Absorbs every whole block of the context's rate through its row; returns
// the bytes left over.
size_t vnr_keccak_absorb(KECCAK1600_CTX *ctx, const unsigned char *in, size_t len);

// The portable row of the build's lane form.
// Absorbs every whole block of `rate` bytes (a multiple of 8, under 200);
// returns the bytes left over.
size_t SHA3_absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate);
// Writes len output bytes; `next` non-zero permutes before the first block.
void SHA3_squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next);
// Combines byte b into byte `pos` (under 200) of the state, in the build's
// lane form, as absorbing a block with b at that position would.
void vnr_keccak_xor_byte(uint64_t A[25], size_t pos, unsigned char b);
// One round of the permutation on interleaved lanes, from `in` into `out`.
void KeccakF1600_round(uint64_t out[25], const uint64_t in[25], size_t round);

// Both lane forms, for the tests that check one against the other, and the
// x86-64 row: plain lanes built with BMI1 and BMI2 (ANDN and RORX; every
// processor with BMI2 has BMI1).
namespace vnr::keccak {
constexpr bool kInterleaved = sizeof(void *) < 8;
#if defined(__x86_64__)
namespace bmi {
size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate);
void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next);
}  // namespace bmi
// The same lanes in vector registers, with AVX-512F and VL.
namespace avx512 {
size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate);
void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next);
}  // namespace avx512
#endif
namespace interleaved {
size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate);
void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next);
}  // namespace interleaved
namespace plain {
size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate);
void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next);
}  // namespace plain
}  // namespace vnr::keccak

inline constexpr vnr::impl<vnr_keccak_path> kKeccakPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL, {vnr::keccak::avx512::absorb, vnr::keccak::avx512::squeeze},
     "avx512"},
    {VNR_CAP_X86_BMI2, {vnr::keccak::bmi::absorb, vnr::keccak::bmi::squeeze}, "bmi"},
#endif
    {0, {SHA3_absorb, SHA3_squeeze}, "generic"},
};
static_assert(vnr::impl_table_ok(kKeccakPaths));

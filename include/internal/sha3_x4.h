// Four independent SHAKE128 or SHAKE256 instances at once (FIPS 202
// section 6.2), for the samplers of ML-KEM and ML-DSA that hash several
// seeds of one length: the matrix expansion (SHAKE128 of 34-byte seeds,
// read in 168-byte blocks), ML-KEM's PRF (SHAKE256 of 33 bytes), ML-DSA's
// ExpandS and ExpandMask (SHAKE256 of 66-byte seeds).
//
// The four inputs have one length and are absorbed, with the padding, by
// one call; the outputs are then read a whole rate block of each instance
// at a time.  The context picks its row at init: on x86-64 with AVX2 the
// four permutations run in one pass, each 256-bit register holding one
// lane of the four states; elsewhere four one-state permutations run in
// turn.  Both give the bytes of four separate SHAKE computations, so a
// caller never branches on the row.
//
//     VNR_SHAKE_X4 x;
//     vnr_shake_x4_init(&x, 128);
//     const unsigned char *in[4] = {s0, s1, s2, s3};
//     vnr_shake_x4_absorb(&x, in, 34);
//     unsigned char *out[4] = {b0, b1, b2, b3};
//     vnr_shake_x4_squeezeblocks(&x, out, 3);   // 3 * 168 bytes each
//     vnr_shake_x4_cleanse(&x);                 // when a seed was secret
//
// Constant time: in the data (inputs, states and outputs).
#pragma once

#include "internal/cpu_caps.h"

#include <cstddef>
#include <cstdint>

// The code paths: absorb every whole block of `rate` bytes of the four
// inputs (each len bytes) and return the bytes left over of each; squeeze
// nblocks blocks of `rate` bytes into each output (`next` non-zero permutes
// before the first block).  The state's layout is the row's own.
struct vnr_keccak_x4_path {
    size_t (*absorb)(uint64_t S[100], const unsigned char *const in[4], size_t len, size_t rate);
    void (*squeeze)(uint64_t S[100], unsigned char *const out[4], size_t nblocks, size_t rate, int next);
};

struct VNR_SHAKE_X4 {
    uint64_t S[100];                      // the four states, in the row's layout (rows
                                          // read it unaligned: a key may hold it)
    const vnr_keccak_x4_path *path;       // picked at init
    uint32_t rate;                        // 168 (SHAKE128) or 136 (SHAKE256)
    int next;                             // 1 once a block was read
};

// Zeroes the states and picks the row; bits is 128 or 256 (anything else is
// refused with 0 and nothing changes).
int vnr_shake_x4_init(VNR_SHAKE_X4 *ctx, size_t bits);
// Absorbs the four inputs of len bytes each and pads them: once per init.
void vnr_shake_x4_absorb(VNR_SHAKE_X4 *ctx, const unsigned char *const in[4], size_t len);
// Writes the next nblocks * rate output bytes of each instance.
void vnr_shake_x4_squeezeblocks(VNR_SHAKE_X4 *ctx, unsigned char *const out[4], size_t nblocks);
// Wipes the states and the stack the permutations used: the caller's duty
// when an input was secret (a public matrix seed needs none).
void vnr_shake_x4_cleanse(VNR_SHAKE_X4 *ctx);

// The rows, best first; the last runs four one-state permutations.
#if defined(__x86_64__)
constexpr size_t kKeccakX4Rows = 2;
#else
constexpr size_t kKeccakX4Rows = 1;
#endif
extern const vnr::impl<vnr_keccak_x4_path> kKeccakX4Paths[kKeccakX4Rows];

#if defined(__x86_64__)
namespace vnr::keccak::avx2 {
size_t absorb_x4(uint64_t S[100], const unsigned char *const in[4], size_t len, size_t rate);
void squeeze_x4(uint64_t S[100], unsigned char *const out[4], size_t nblocks, size_t rate, int next);
}  // namespace vnr::keccak::avx2
#endif

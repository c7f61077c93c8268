// Poly1305 blocks in 64-bit limbs with MULX products (x86-64 with BMI2):
// the arithmetic of poly1305_64.h written out two blocks an assembly run,
// with the reduction of each block's product left to the next block.
//
// The accumulator comes into a block with its top word H2 not yet cut to
// two bits: (H2 / 4) * 5 goes back into H0 (2^130 = 5 mod p) beside the
// addition of the message, where after the product it would be a carry
// chain of its own on the path from block to block (each block's products
// need the sum of the one before).  The products, weights 2^0 / 2^64 /
// 2^128:
//
//     h0 r0 + h1 s1,   h0 r1 + h1 r0 + h2 s1,   h2 r0
//
// (s1 = 5 r1 / 4), carried into D0, D1, D2.  H2 after the fold and the
// message is at most 6, so neither h2 product passes 64 bits.  A run ends
// with the fold alone, which leaves the top word at most 4: the bound
// blocks64 leaves and the emit step takes.  The compiled blocks64 keeps
// the fold on the path and spends about twice the time a block.
//
// The stitched ChaCha20-Poly1305 step (crypto/chacha) runs the same blocks
// between its vector rounds, from the macros below.
//
// Constant time: in the key and data.
#pragma once

#include "internal/mem.h"
#include "poly1305_64.h"

#if defined(__x86_64__) && defined(__BMI2__)

namespace vnr::poly1305 {

// One block at off(%[m]) with its pad bit, from H0-H2 into D0-D2 (H0 and
// H1 serve as scratch); a run alternates the two register sets.  The
// operands a run names: %[m], the key words %[r0], %[r1], %[s1] (memory
// operands), scratch %[t0]-%[t2], and rdx and the flags clobbered.
//
// VNR_P1305_FOLD_T: t0 = (H2 / 4) * 5 and H2 cut to two bits.
#define VNR_P1305_FOLD_T(H0, H1, H2)                                                                     \
    "movq %[" H2 "], %[t1]\n\tshrq $2, %[t1]\n\tleaq (%[t1],%[t1],4), %[t0]\n\tandq $3, %[" H2 "]\n\t"
// A block in two parts, for the stitched run (crypto/chacha) to put
// between separate steps of its vector rounds: the message and the
// products, then their sums.
#define VNR_P1305_PART1(off, H0, H1, H2, D0, D1, D2)                                                   \
    VNR_P1305_FOLD_T(H0, H1, H2)                                                                       \
    "addq " off "(%[m]), %[" H0 "]\n\tadcq 8+" off "(%[m]), %[" H1 "]\n\tadcq $1, %[" H2 "]\n\t"          \
    "addq %[t0], %[" H0 "]\n\tadcq $0, %[" H1 "]\n\tadcq $0, %[" H2 "]\n\t"                               \
    "movq %[" H0 "], %%rdx\n\tmulxq %[r0], %[" D0 "], %[" D1 "]\n\tmulxq %[r1], %[t2], %[" H0 "]\n\t"       \
    "movq %[" H1 "], %%rdx\n\tmulxq %[r0], %[t0], %[" D2 "]\n\tmulxq %[s1], %[t1], %[" H1 "]\n\t"
#define VNR_P1305_PART2(off, H0, H1, H2, D0, D1, D2)                                                   \
    "addq %[t1], %[" D0 "]\n\tadcq %[" H1 "], %[" D1 "]\n\tadcq %[" H0 "], %[" D2 "]\n\t"                  \
    "movq %[s1], %[t1]\n\timulq %[" H2 "], %[t1]\n\timulq %[r0], %[" H2 "]\n\t"                          \
    "addq %[t2], %[t0]\n\tadcq $0, %[" H2 "]\n\taddq %[t1], %[t0]\n\tadcq $0, %[" H2 "]\n\t"              \
    "addq %[t0], %[" D1 "]\n\tadcq %[" H2 "], %[" D2 "]\n\t"
#define VNR_P1305_BLOCK(...) VNR_P1305_PART1(__VA_ARGS__) VNR_P1305_PART2(__VA_ARGS__)
// The fold alone, after a run's last block: the accumulator as blocks64
// leaves it (top word at most 4).
#define VNR_P1305_FOLD(H0, H1, H2) \
    VNR_P1305_FOLD_T(H0, H1, H2) "addq %[t0], %[" H0 "]\n\tadcq $0, %[" H1 "]\n\tadcq $0, %[" H2 "]\n\t"

// h over the whole blocks of len bytes at in (pad bit padbit), as blocks64.
inline void blocks_mulx(uint64_t h[3], const uint64_t r[2], const unsigned char *in, size_t len,
                        unsigned int padbit) {
    if (padbit == 0 || len < 2 * VNR_POLY1305_BLOCK_SIZE) {
        // The last partial block of a message, or a single block.
        blocks64(h, r, in, len, padbit);
        return;
    }
    // The key words as memory operands: the run needs every register else.
    uint64_t k[3] = {r[0], r[1], r[1] + (r[1] >> 2)};
    uint64_t h0 = h[0], h1 = h[1], h2 = h[2], d0, d1, d2, t0, t1, t2;
    for (; len >= 2 * VNR_POLY1305_BLOCK_SIZE; len -= 2 * VNR_POLY1305_BLOCK_SIZE, in += 2 * VNR_POLY1305_BLOCK_SIZE)
        __asm__(VNR_P1305_BLOCK("0", "h0", "h1", "h2", "d0", "d1", "d2")
                    VNR_P1305_BLOCK("16", "d0", "d1", "d2", "h0", "h1", "h2")
                : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2),
                  [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
                : [m] "r"(in), "m"(*reinterpret_cast<const unsigned char(*)[32]>(in)), [r0] "m"(k[0]),
                  [r1] "m"(k[1]), [s1] "m"(k[2])
                : "rdx", "cc");
    // The deferred fold: the top word back to at most 4.
    __asm__(VNR_P1305_FOLD("h0", "h1", "h2")
            : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [t0] "=&r"(t0), [t1] "=&r"(t1)
            :
            : "cc");
    VELNOR_wipe(k, sizeof k);
    h[0] = h0;
    h[1] = h1;
    h[2] = h2;
    // An odd block left.
    blocks64(h, r, in, len, padbit);
}

}  // namespace vnr::poly1305

#endif

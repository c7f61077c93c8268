// ChaCha20-Poly1305's text in 512-byte steps on x86-64 with AVX2 and BMI2
// (RFC 8439 section 2.8): each step runs eight ChaCha20 blocks in vector
// registers (the double round of chacha_avx2.h) and, between their double
// rounds in the same assembly run, the 32 Poly1305 blocks of 512 bytes of
// ciphertext in 64-bit limbs with MULX products (the arithmetic of
// poly1305_64.h).  The keystream keeps the vector units busy and the MAC
// the integer units, where one after the other each would leave the
// other's units idle.
//
// Sealing hashes the ciphertext of the step before (the step's own is
// written only at its end), the last step's after the loop; opening hashes
// the step's own ciphertext, read before the step writes its plaintext
// (in and out may coincide).
//
// Constant time: in the key and data.

#include "chacha_avx2.h"
#include "chacha_local.h"
#include "chacha_wide.h"
#include "internal/chacha20_poly1305.h"
#include "internal/mem.h"
#include "internal/poly1305.h"

namespace {

using vnr::chacha::avx2::Avx2;

constexpr size_t kStep = 64 * Avx2::kBlocks;  // 512 bytes
constexpr size_t kBlock = VNR_POLY1305_BLOCK_SIZE;

// One Poly1305 block of 16 bytes at m, with its pad bit, into h (RFC 8439
// section 2.5.1): the arithmetic of blocks64 (poly1305_64.h) written out,
// so that the accumulator and the products stay in integer registers
// beside the vector rounds (the compiler moves 128-bit temporaries through
// the stack there).  The products, weights 2^0 / 2^64 / 2^128:
//
//     h0 r0 + h1 s1,   h0 r1 + h1 r0 + h2 s1,   h2 r0
//
// (s1 = 5 r1 / 4), carried into d0, d1, d2; then (d2 / 4) * 5 back into d0.
// The same number in the same limbs as blocks64 gives.
[[gnu::always_inline]] inline void mac_block(uint64_t &h0, uint64_t &h1, uint64_t &h2, const uint64_t rs[3],
                                             const unsigned char *m) {
    uint64_t d0, d1, d2, t0, t1, t2;
    __asm__(
        "addq 0(%[m]), %[h0]\n\t"
        "adcq 8(%[m]), %[h1]\n\t"
        "adcq $1, %[h2]\n\t"
        "movq 0(%[rs]), %%rdx\n\t"        // r0
        "mulxq %[h0], %[d0], %[d1]\n\t"   // h0 r0: d0, d1
        "mulxq %[h1], %[t0], %[d2]\n\t"   // h1 r0: t0 (2^64), d2
        "movq 16(%[rs]), %%rdx\n\t"       // s1
        "mulxq %[h1], %[t1], %[h1]\n\t"   // h1 s1: t1, h1 (2^64)
        "movq 8(%[rs]), %%rdx\n\t"        // r1
        "mulxq %[h0], %[t2], %[h0]\n\t"   // h0 r1: t2 (2^64), h0 (2^128)
        // Weight 2^0 and the high words first, which frees t1, h1 and h0
        // (one register fewer than two chains side by side: a build that
        // keeps the frame pointer has fourteen).
        "addq %[t1], %[d0]\n\t"
        "adcq %[h1], %[d1]\n\t"
        "adcq %[h0], %[d2]\n\t"
        "movq 16(%[rs]), %[t1]\n\t"
        "imulq %[h2], %[t1]\n\t"          // h2 s1 (2^64)
        "imulq 0(%[rs]), %[h2]\n\t"       // h2 r0 (2^128)
        // The other words of weight 2^64.
        "addq %[t2], %[t0]\n\t"
        "adcq $0, %[h2]\n\t"
        "addq %[t1], %[t0]\n\t"
        "adcq $0, %[h2]\n\t"
        "addq %[t0], %[d1]\n\t"
        "adcq %[h2], %[d2]\n\t"
        // (d2 / 4) * 5 into d0 (one LEA); d2 & 3 stays.
        "movq %[d2], %[t1]\n\t"
        "shrq $2, %[t1]\n\t"
        "leaq (%[t1],%[t1],4), %[t0]\n\t"
        "andq $3, %[d2]\n\t"
        "addq %[t0], %[d0]\n\t"
        "adcq $0, %[d1]\n\t"
        "adcq $0, %[d2]\n\t"
        : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2),
          [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
        // The block and the key words as memory inputs (no "memory"
        // clobber, which would send the ChaCha20 state registers to the
        // stack around every block).
        : [m] "r"(m), [rs] "r"(rs), "m"(*reinterpret_cast<const unsigned char(*)[16]>(m)),
          "m"(*reinterpret_cast<const uint64_t(*)[3]>(rs))
        : "rdx", "cc");
    h0 = d0;
    h1 = d1;
    h2 = d2;
}

// The accumulator and the key's r0, r1, s1 of a run of steps.
struct Mac {
    uint64_t h0, h1, h2;
    uint64_t rs[3];
    [[gnu::always_inline]] void blocks(const unsigned char *m, size_t n) {
        for (size_t i = 0; i < n; ++i) mac_block(h0, h1, h2, rs, m + kBlock * i);
    }
};

using W = Avx2::type;

// One Poly1305 block at off(%[m]) in the written-out form of mac_block,
// from the accumulator in registers H0-H2 into D0-D2 (H0 and H1 serve as
// scratch): the stitched run alternates the two sets block by block, so
// that no block ends in three register moves.
#define VNR_MAC_BLOCK(off, H0, H1, H2, D0, D1, D2)                                                    \
    "addq " off "(%[m]), %[" H0 "]\n\tadcq 8+" off "(%[m]), %[" H1 "]\n\tadcq $1, %[" H2 "]\n\t"          \
    "movq %[r0], %%rdx\n\tmulxq %[" H0 "], %[" D0 "], %[" D1 "]\n\tmulxq %[" H1 "], %[t0], %[" D2 "]\n\t" \
    "movq %[s1], %%rdx\n\tmulxq %[" H1 "], %[t1], %[" H1 "]\n\t"                                       \
    "movq %[r1], %%rdx\n\tmulxq %[" H0 "], %[t2], %[" H0 "]\n\t"                                       \
    "addq %[t1], %[" D0 "]\n\tadcq %[" H1 "], %[" D1 "]\n\tadcq %[" H0 "], %[" D2 "]\n\t"                  \
    "movq %[s1], %[t1]\n\timulq %[" H2 "], %[t1]\n\timulq %[r0], %[" H2 "]\n\t"                          \
    "addq %[t2], %[t0]\n\tadcq $0, %[" H2 "]\n\taddq %[t1], %[t0]\n\tadcq $0, %[" H2 "]\n\t"              \
    "addq %[t0], %[" D1 "]\n\tadcq %[" H2 "], %[" D2 "]\n\t"                                            \
    "movq %[" D2 "], %[t1]\n\tshrq $2, %[t1]\n\tleaq (%[t1],%[t1],4), %[t0]\n\tandq $3, %[" D2 "]\n\t"      \
    "addq %[t0], %[" D0 "]\n\tadcq $0, %[" D1 "]\n\tadcq $0, %[" D2 "]\n\t"
#define VNR_MAC_HD(off) VNR_MAC_BLOCK(off, "h0", "h1", "h2", "d0", "d1", "d2")
#define VNR_MAC_DH(off) VNR_MAC_BLOCK(off, "d0", "d1", "d2", "h0", "h1", "h2")

// x = the keystream words of the step whose input state is x (in place,
// as chacha_avx2.h's rounds10_add), with the 32 Poly1305 blocks of the 512
// bytes at m hashed into mac between the double rounds: three after each
// (the loop runs two double rounds a pass), the last two beside the input
// addition.  One assembly run: the sixteen state words stay in ymm0 to
// ymm15 throughout, where between separate statements the compiler moves
// several of them through the stack every double round.
// k holds r0, r1 and s1 (the caller's, in its frame, where the run reaches
// them without a register each: the build that keeps the frame pointer
// leaves the run fourteen); k[3] is set here to the end of the looped
// blocks.
[[gnu::always_inline]] inline void stitched_rounds(W x[16], Mac &mac, uint64_t k[4], const unsigned char *m) {
    W sp;
    k[3] = reinterpret_cast<uintptr_t>(m + 30 * kBlock);
    uint64_t h0 = mac.h0, h1 = mac.h1, h2 = mac.h2, d0, d1, d2, t0, t1, t2;
    // The state and the blocks are reached through x and m: a "memory"
    // clobber in place of operands for them (once a step).
    __asm__ volatile(VNR_LOAD16
                     "1:\n\t" VNR_DOUBLE_ROUND8 VNR_MAC_HD("0") VNR_MAC_DH("16") VNR_MAC_HD("32")
                     VNR_DOUBLE_ROUND8 VNR_MAC_DH("48") VNR_MAC_HD("64") VNR_MAC_DH("80")
                     "addq $96, %[m]\n\t"
                     "cmpq %[end], %[m]\n\t"
                     "jne 1b\n\t" VNR_ADD_STORE16 VNR_MAC_HD("0") VNR_MAC_DH("16")
                     : [sp] "=m"(sp), [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0),
                       [d1] "=&r"(d1), [d2] "=&r"(d2), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [m] "+&r"(m)
                     : [x] "r"(x), [r0] "m"(k[0]), [r1] "m"(k[1]), [s1] "m"(k[2]), [end] "m"(k[3]),
                       [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8)
                     : "rdx", "cc", "memory", VNR_YMM_CLOBBERS);
    mac.h0 = h0;
    mac.h1 = h1;
    mac.h2 = h2;
}

#undef VNR_MAC_DH
#undef VNR_MAC_HD
#undef VNR_MAC_BLOCK

[[gnu::noinline]] size_t stitched_steps(unsigned char *out, const unsigned char *in, size_t len,
                                        const uint32_t key[8], const uint32_t counter[4], uint64_t h_io[3],
                                        const uint64_t r_in[2], int enc) {
    const size_t steps = len / kStep;
    Mac mac{h_io[0], h_io[1], h_io[2], {r_in[0], r_in[1], r_in[1] + (r_in[1] >> 2)}};
    uint64_t rs[4] = {mac.rs[0], mac.rs[1], mac.rs[2], 0};
    alignas(32) W x[16];
    for (size_t k = 0; k < steps; ++k) {
        const uint32_t first = static_cast<uint32_t>(k * Avx2::kBlocks);
        if (enc && k == 0) {
            vnr::chacha::wide_block<Avx2>(x, key, counter, first);
        } else {
            vnr::chacha::wide_state<Avx2>(x, key, counter, first);
            stitched_rounds(x, mac, rs, enc ? out - kStep : in);
        }
        vnr::chacha::wide_xor<Avx2>(x, out, in);
        in += kStep;
        out += kStep;
    }
    if (enc) mac.blocks(out - kStep, kStep / kBlock);
    VELNOR_wipe(x, sizeof x);
    VELNOR_wipe(rs, sizeof rs);
    h_io[0] = mac.h0;
    h_io[1] = mac.h1;
    h_io[2] = mac.h2;
    return steps * kStep;
}

}  // namespace

size_t vnr_chacha20_poly1305_bulk_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                       const uint32_t counter[4], uint64_t h[3], const uint64_t r[2], int enc) {
    if (len < kStep) return 0;
    const size_t done = stitched_steps(out, in, len, key, counter, h, r, enc);
    vnr_burn_stack();
    return done;
}

size_t vnr_chacha20_poly1305_bulk_avx2_short(unsigned char *out, const unsigned char *in, size_t len,
                                             const uint32_t key[8], const uint32_t counter[4], uint64_t h[3],
                                             const uint64_t r[2], int enc) {
    if (len >= VNR_CHACHA20_POLY1305_STITCH_BELOW) return 0;
    return vnr_chacha20_poly1305_bulk_avx2(out, in, len, key, counter, h, r, enc);
}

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
#include "../poly1305/poly1305_mulx.h"
#include "internal/chacha20_poly1305.h"
#include "internal/mem.h"
#include "internal/poly1305.h"

namespace {

using vnr::chacha::avx2::Avx2;

constexpr size_t kStep = 64 * Avx2::kBlocks;  // 512 bytes
constexpr size_t kBlock = VNR_POLY1305_BLOCK_SIZE;

// The Poly1305 blocks are poly1305_mulx.h's (RFC 8439 section 2.5.1, the
// arithmetic of blocks64 written out, each block's reduction left to the
// next), so that the accumulator and the products stay in integer
// registers beside the vector rounds: from H0-H2 into D0-D2, each run
// alternating the two sets block by block so that no block ends in three
// register moves.
#define VNR_MAC_HD(off) VNR_P1305_BLOCK(off, "h0", "h1", "h2", "d0", "d1", "d2")
#define VNR_MAC_DH(off) VNR_P1305_BLOCK(off, "d0", "d1", "d2", "h0", "h1", "h2")
#define VNR_MAC_HD1(off) VNR_P1305_PART1(off, "h0", "h1", "h2", "d0", "d1", "d2")
#define VNR_MAC_HD2(off) VNR_P1305_PART2(off, "h0", "h1", "h2", "d0", "d1", "d2")
#define VNR_MAC_DH1(off) VNR_P1305_PART1(off, "d0", "d1", "d2", "h0", "h1", "h2")
#define VNR_MAC_DH2(off) VNR_P1305_PART2(off, "d0", "d1", "d2", "h0", "h1", "h2")

// The accumulator and the key's r0, r1, s1 of a run of steps.
struct Mac {
    uint64_t h0, h1, h2;
    uint64_t rs[3];
    // n blocks (even) at m, two at a time, one assembly run each.
    [[gnu::always_inline]] void blocks(const unsigned char *m, size_t n) {
        uint64_t d0, d1, d2, t0, t1, t2;
        for (size_t i = 0; i < n; i += 2, m += 2 * kBlock)
            __asm__(VNR_MAC_HD("0") VNR_MAC_DH("16")
                    : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d1] "=&r"(d1),
                      [d2] "=&r"(d2), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
                    // The blocks and the key words as memory operands.
                    : [m] "r"(m), "m"(*reinterpret_cast<const unsigned char(*)[32]>(m)), [r0] "m"(rs[0]),
                      [r1] "m"(rs[1]), [s1] "m"(rs[2])
                    : "rdx", "cc");
        __asm__(VNR_P1305_FOLD("h0", "h1", "h2")
                : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [t0] "=&r"(t0), [t1] "=&r"(t1)
                :
                : "cc");
    }
};

using W = Avx2::type;

// x[0..15] = the keystream words of the step whose input state is
// x[16..31] (chacha_avx2.h's VNR_LOAD16_S), with the 32 Poly1305 blocks of the 512
// bytes at m hashed into mac beside the rounds: three in each double round
// (the loop runs two double rounds a pass), each block's two parts between
// two steps of a quarter round, and the last two beside the input
// addition.  Spread that finely, the integer work and the vector work
// both stay within the processor's window; three whole blocks after each
// double round left the vector units waiting on the MAC's carry chains.
// One assembly run: the sixteen state words stay in ymm0 to
// ymm15 throughout, where between separate statements the compiler moves
// several of them through the stack every double round.
// k holds r0, r1 and s1 (the caller's, in its frame, where the run reaches
// them without a register each: the build that keeps the frame pointer
// leaves the run fourteen); k[3] is set here to the end of the looped
// blocks.
// Vl: the rounds with AVX-512VL's rotations (VNR_DOUBLE_ROUND8_WITH_VL),
// the same run otherwise.
#define VNR_STITCHED_RUN(DR)                                                                                   \
    __asm__ volatile(VNR_LOAD16_S                                                                              \
                     "1:\n\t" DR(VNR_MAC_HD1("0"), VNR_MAC_HD2("0"), VNR_MAC_DH1("16"), VNR_MAC_DH2("16"),      \
                                 VNR_MAC_HD1("32"), VNR_MAC_HD2("32"))                                           \
                         DR(VNR_MAC_DH1("48"), VNR_MAC_DH2("48"), VNR_MAC_HD1("64"), VNR_MAC_HD2("64"),          \
                            VNR_MAC_DH1("80"), VNR_MAC_DH2("80"))                                                \
                     "addq $96, %[m]\n\t"                                                                      \
                     "cmpq %[end], %[m]\n\t"                                                                   \
                     "jne 1b\n\t" VNR_ADD_STORE16_S VNR_MAC_HD("0") VNR_MAC_DH("16") VNR_P1305_FOLD("h0", "h1", "h2") \
                     : [sp] "=m"(sp), [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0),         \
                       [d1] "=&r"(d1), [d2] "=&r"(d2), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [m] "+&r"(m) \
                     : [x] "r"(x), [r0] "m"(k[0]), [r1] "m"(k[1]), [s1] "m"(k[2]), [end] "m"(k[3]),            \
                       [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8)                \
                     : "rdx", "cc", "memory", VNR_YMM_CLOBBERS)
template <bool Vl>
[[gnu::always_inline]] inline void stitched_rounds(W x[32], Mac &mac, uint64_t k[4], const unsigned char *m) {
    W sp;
    k[3] = reinterpret_cast<uintptr_t>(m + 30 * kBlock);
    uint64_t h0 = mac.h0, h1 = mac.h1, h2 = mac.h2, d0, d1, d2, t0, t1, t2;
    // The state and the blocks are reached through x and m: a "memory"
    // clobber in place of operands for them (once a step).
    if constexpr (Vl)
        VNR_STITCHED_RUN(VNR_DOUBLE_ROUND8_WITH_VL);
    else
        VNR_STITCHED_RUN(VNR_DOUBLE_ROUND8_WITH);
    mac.h0 = h0;
    mac.h1 = h1;
    mac.h2 = h2;
}
#undef VNR_STITCHED_RUN

// x[0..15] = the keystream words of the step whose input state is
// x[16..31] (the rounds alone: sealing's first step, with no ciphertext
// yet to hash).
#define VNR_PLAIN_RUN(DR)                                                                                \
    __asm__ volatile(VNR_LOAD16_S                                                                        \
                     "movl $10, %[n]\n\t"                                                               \
                     "1:\n\t" DR "decl %[n]\n\t"                                                        \
                     "jnz 1b\n\t" VNR_ADD_STORE16_S                                                      \
                     : [sp] "=m"(sp), [n] "=&r"(count)                                                   \
                     : [x] "r"(x), [r16] "m"(vnr::chacha::avx2::kRot16), [r8] "m"(vnr::chacha::avx2::kRot8) \
                     : "cc", "memory", VNR_YMM_CLOBBERS)
template <bool Vl>
[[gnu::always_inline]] inline void plain_rounds(W x[32]) {
    W sp;
    int count;
    if constexpr (Vl)
        VNR_PLAIN_RUN(VNR_DOUBLE_ROUND8_VL);
    else
        VNR_PLAIN_RUN(VNR_DOUBLE_ROUND8);
}
#undef VNR_PLAIN_RUN

#undef VNR_MAC_DH
#undef VNR_MAC_HD
#undef VNR_MAC_HD1
#undef VNR_MAC_HD2
#undef VNR_MAC_DH1
#undef VNR_MAC_DH2

template <bool Vl>
[[gnu::noinline]] size_t stitched_steps(unsigned char *out, const unsigned char *in, size_t len,
                                        const uint32_t key[8], const uint32_t counter[4], uint64_t h_io[3],
                                        const uint64_t r_in[2], int enc) {
    using V = Avx2;
    const size_t steps = len / kStep;
    Mac mac{h_io[0], h_io[1], h_io[2], {r_in[0], r_in[1], r_in[1] + (r_in[1] >> 2)}};
    uint64_t rs[4] = {mac.rs[0], mac.rs[1], mac.rs[2], 0};
    // The keystream words of a step, then its input state: set up once,
    // the counter word moved on by eight blocks a step (modulo 2^32 in
    // every lane, as wide_state counts).
    alignas(32) W x[32];
    vnr::chacha::wide_state<V>(x + 16, key, counter, 0);
    const W step_blocks = V::set1(V::kBlocks);
    for (size_t k = 0; k < steps; ++k) {
        if (enc && k == 0)
            plain_rounds<Vl>(x);
        else
            stitched_rounds<Vl>(x, mac, rs, enc ? out - kStep : in);
        x[16 + 12] = V::add(x[16 + 12], step_blocks);
        vnr::chacha::wide_xor<V>(x, out, in);
        in += kStep;
        out += kStep;
    }
    if (enc) mac.blocks(out - kStep, kStep / kBlock);
    // x and rs lie in this frame, which the caller's burn clears.
    h_io[0] = mac.h0;
    h_io[1] = mac.h1;
    h_io[2] = mac.h2;
    return steps * kStep;
}

template <bool Vl>
size_t bulk(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8], const uint32_t counter[4],
            uint64_t h[3], const uint64_t r[2], int enc) {
    if (len < kStep) return 0;
    const size_t done = stitched_steps<Vl>(out, in, len, key, counter, h, r, enc);
    // The steps' frame: the keystream words and the input state (1 KiB),
    // the key words and the spills, some 1.35 KiB in an optimised build;
    // the one clearing of all of it.
    vnr_burn_stack(vnr_burn_depth(1536));
    return done;
}

}  // namespace

size_t vnr_chacha20_poly1305_bulk_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                       const uint32_t counter[4], uint64_t h[3], const uint64_t r[2], int enc) {
    return bulk<false>(out, in, len, key, counter, h, r, enc);
}

size_t vnr_chacha20_poly1305_bulk_avx512vl_short(unsigned char *out, const unsigned char *in, size_t len,
                                                 const uint32_t key[8], const uint32_t counter[4], uint64_t h[3],
                                                 const uint64_t r[2], int enc) {
    if (len >= VNR_CHACHA20_POLY1305_STITCH_BELOW) return 0;
    return bulk<true>(out, in, len, key, counter, h, r, enc);
}

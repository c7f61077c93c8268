// ChaCha20-Poly1305's text in 512-byte steps on x86-64 with AVX2 and BMI2
// (RFC 8439 section 2.8): each step runs eight ChaCha20 blocks in vector
// registers (chacha_wide.h, with the written-out double round of
// chacha_avx2.h) and, between their double rounds, the 32
// Poly1305 blocks of 512 bytes of ciphertext in 64-bit limbs with MULX
// products (the arithmetic of poly1305_64.h).  The keystream keeps the
// vector units busy and the MAC the integer units, where one after the
// other each would leave the other's units idle (a tenth to a sixth more
// throughput over 16 KiB than the vector Poly1305 after the keystream).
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

// The Poly1305 blocks hashed after double round r: 32 over the ten rounds,
// four after each of the first two and three after the others.
struct MacSide {
    Mac *mac;
    const unsigned char *m;
    [[gnu::always_inline]] void operator()(int round) const {
        const int first = 3 * round + (round < 2 ? round : 2);
        mac->blocks(m + kBlock * static_cast<size_t>(first), round < 2 ? 4 : 3);
    }
};

[[gnu::noinline]] size_t stitched_steps(unsigned char *out, const unsigned char *in, size_t len,
                                        const uint32_t key[8], const uint32_t counter[4], uint64_t h_io[3],
                                        const uint64_t r_in[2], int enc) {
    const size_t steps = len / kStep;
    Mac mac{h_io[0], h_io[1], h_io[2], {r_in[0], r_in[1], r_in[1] + (r_in[1] >> 2)}};
    alignas(32) W x[16];
    for (size_t k = 0; k < steps; ++k) {
        const uint32_t first = static_cast<uint32_t>(k * Avx2::kBlocks);
        if (!enc) {
            vnr::chacha::wide_block<Avx2>(x, key, counter, first, MacSide{&mac, in});
        } else if (k != 0) {
            vnr::chacha::wide_block<Avx2>(x, key, counter, first, MacSide{&mac, out - kStep});
        } else {
            vnr::chacha::wide_block<Avx2>(x, key, counter, first);
        }
        vnr::chacha::wide_xor<Avx2>(x, out, in);
        in += kStep;
        out += kStep;
    }
    if (enc) mac.blocks(out - kStep, kStep / kBlock);
    VELNOR_wipe(x, sizeof x);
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

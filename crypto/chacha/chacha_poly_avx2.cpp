// ChaCha20-Poly1305's text in one pass (RFC 8439 section 2.8): the AVX2
// eight-block ChaCha20 step with the Poly1305 blocks of the same text in
// 64-bit limbs (MULX) placed among its double rounds.  The vector rounds
// and the integer multiplications use different execution units, so the
// MAC costs little beside the keystream; on machines without AVX-512 this
// beats a keystream pass followed by a vector Poly1305 pass.
//
// Sealing authenticates the ciphertext, so each step takes the MAC of the
// step before it and the last step's MAC follows the loop; opening
// authenticates its input during the step that decrypts it (read before
// the step's output is written, so in and out may coincide).
//
// Constant time: in the key and data.

#include "chacha_avx2.h"
#include "dravik/crypto.h"
#include "internal/chacha20_poly1305.h"
#include "internal/mem.h"

#include "internal/poly1305.h"

namespace {

using vnr::chacha::Avx2;
constexpr size_t kStep = 64 * Avx2::kBlocks;
constexpr size_t kMacBlocks = kStep / VNR_POLY1305_BLOCK_SIZE;  // 32 per step

// One Poly1305 block (padbit 1) in 64-bit limbs: the arithmetic of
// vnr::poly1305::blocks64, written out so that the accumulator stays in
// registers among the vector rounds (the compiler spills 128-bit products
// there).  h0 + h1 * 2^64 + h2 * 2^128 += m + 2^128, then
//     d0 = h0 r0 + h1 s1, d1 = h0 r1 + h1 r0 + h2 s1 + hi(d0), d2 = h2 r0,
// h = lo(d0) + lo(d1) * 2^64 + (hi(d1) + d2) * 2^128, and the bits of h2
// above its two lowest folded back into h0 times 5.
[[gnu::always_inline]] inline void mac_block(uint64_t &h0, uint64_t &h1, uint64_t &h2, uint64_t r0, uint64_t r1,
                                             uint64_t s1, const unsigned char *m) {
    uint64_t t0, t1, t2, t3;
    __asm__(
        "addq 0(%[m]), %[h0]\n\t"
        "adcq 8(%[m]), %[h1]\n\t"
        "adcq $1, %[h2]\n\t"
        "movq %[r0], %%rdx\n\t"
        "mulxq %[h0], %[t0], %[t1]\n\t"  // t1:t0 = h0 r0
        "mulxq %[h1], %[t2], %[t3]\n\t"  // t3:t2 = h1 r0
        "movq %[s1], %%rdx\n\t"
        "mulxq %[h1], %%rax, %[h1]\n\t"  // h1:rax = h1 s1
        "addq %%rax, %[t0]\n\t"
        "adcq %[h1], %[t1]\n\t"          // t1:t0 = d0
        "movq %[r1], %%rdx\n\t"
        "mulxq %[h0], %%rax, %[h0]\n\t"  // h0:rax = h0 r1
        "addq %%rax, %[t2]\n\t"
        "adcq %[h0], %[t3]\n\t"
        "movq %[h2], %%rdx\n\t"
        "imulq %[s1], %%rdx\n\t"         // h2 s1 (below 2^64: h2 is a few bits)
        "imulq %[r0], %[h2]\n\t"         // d2
        "addq %%rdx, %[t2]\n\t"
        "adcq $0, %[t3]\n\t"
        "addq %[t1], %[t2]\n\t"
        "adcq %[h2], %[t3]\n\t"          // t3:t2 = d1 + hi(d0) + d2 * 2^64
        "movq %[t3], %[h2]\n\t"
        "andq $3, %[h2]\n\t"
        "movq %[t3], %%rax\n\t"
        "andq $-4, %%rax\n\t"
        "shrq $2, %[t3]\n\t"
        "addq %[t3], %%rax\n\t"          // (h2 / 4) * 5
        "addq %%rax, %[t0]\n\t"
        "adcq $0, %[t2]\n\t"
        "adcq $0, %[h2]\n\t"
        "movq %[t0], %[h0]\n\t"
        "movq %[t2], %[h1]\n\t"
        : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2),
          [t3] "=&r"(t3)
        : [r0] "r"(r0), [r1] "r"(r1), [s1] "r"(s1), [m] "r"(m),
          "m"(*reinterpret_cast<const unsigned char(*)[16]>(m))
        : "rax", "rdx", "cc");
}

// The Poly1305 blocks of one step spread over its ten double rounds: four
// after each of the first two, three after each of the others.
struct mac_among_rounds {
    uint64_t &h0, &h1, &h2;
    uint64_t r0, r1, s1;
    const unsigned char *m;  // the step's 512 bytes of ciphertext, or null
    [[gnu::always_inline]] void operator()(int round) const {
        if (m == nullptr) return;
        const unsigned char *p = m + 16 * (round < 2 ? 4 * round : 8 + 3 * (round - 2));
        mac_block(h0, h1, h2, r0, r1, s1, p);
        mac_block(h0, h1, h2, r0, r1, s1, p + 16);
        mac_block(h0, h1, h2, r0, r1, s1, p + 32);
        if (round < 2) mac_block(h0, h1, h2, r0, r1, s1, p + 48);
    }
};
static_assert(8 + 3 * 8 == kMacBlocks, "the rounds take every block of a step");

[[gnu::noinline]] void steps(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                             const uint32_t counter[4], uint64_t h[3], const uint64_t r[2], int enc) {
    using T = Avx2::type;
    T s[16], x[16], g[4][4];
    uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
    const uint64_t r0 = r[0], r1 = r[1], s1 = r1 + (r1 >> 2);
    vnr::chacha::wide_state<Avx2>(s, key, counter);
    const unsigned char *prev = nullptr;  // sealing: the last step's ciphertext
    for (; len >= kStep; len -= kStep, in += kStep, out += kStep) {
        vnr::chacha::wide_block<Avx2>(x, s, mac_among_rounds{h0, h1, h2, r0, r1, s1, enc ? prev : in});
        vnr::chacha::wide_xor<Avx2>(x, g, out, in);
        s[12] = Avx2::add(s[12], Avx2::set1(Avx2::kBlocks));
        prev = out;
    }
    if (enc && prev != nullptr)
        for (size_t i = 0; i < kMacBlocks; ++i) mac_block(h0, h1, h2, r0, r1, s1, prev + 16 * i);
    h[0] = h0;
    h[1] = h1;
    h[2] = h2;
    VELNOR_wipe(g, sizeof g);
    VELNOR_wipe(x, sizeof x);
    VELNOR_wipe(s, sizeof s);
}

}  // namespace

void vnr_chacha20_poly1305_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                const uint32_t counter[4], uint64_t h[3], const uint64_t r[2], int enc) {
    steps(out, in, len, key, counter, h, r, enc);
    vnr_burn_stack();
}

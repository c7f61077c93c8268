// SHA-512 block function with AVX2 and BMI2: the block of sha512_one.h,
// its message schedule made two words a 128-bit step with AVX's shifts
// (each rotation two shifts, XORed in), in assembly: the eight schedule
// vectors and five temporaries hold 13 of the 16 vector registers (the
// shuffle mask and round constants are read from memory), where compiled
// from intrinsics the steps spilled.  No AVX-512 instruction: the row runs
// on any processor with AVX2 and BMI2.
//
// Constant time: in the data.

#include "sha512_one.h"

namespace {

// A rotation by eight is a byte shuffle.
alignas(16) constexpr unsigned char kRot8[16] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};

struct Avx2Step {
    // Step J (8 to 15) of a pass: W[t], W[t + 1] (t = 2J, counted from the
    // pass's first word) into x[J % 8], from the sixteen words before them in
    // x (FIPS 180-4 section 6.4.2, step 1):
    //   W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16],
    // stored at wp + t with kp[t], kp[t + 1] added.  sigma1 is summed as a tree
    // (its five terms three XORs deep), on the chain from W[t - 2] to W[t].
    template <int J>
    [[gnu::always_inline]] static inline void step(__m128i (&x)[8], uint64_t *wp, const uint64_t *kp) {
        constexpr int P = J % 8;
        __m128i w15, w7, t0, t1, t2;
        __asm__(
            "vpalignr $8, %[x0], %[x1], %[w15]\n\t"
            "vpalignr $8, %[x4], %[x5], %[w7]\n\t"
            "vpsrlq $19, %[x7], %[t0]\n\t"
            "vpsllq $45, %[x7], %[t1]\n\t"
            "vpsrlq $61, %[x7], %[t2]\n\t"
            "vpxor %[t1], %[t0], %[t0]\n\t"
            "vpsllq $3, %[x7], %[t1]\n\t"
            "vpxor %[t1], %[t2], %[t2]\n\t"
            "vpsrlq $6, %[x7], %[t1]\n\t"
            "vpxor %[t2], %[t0], %[t0]\n\t"
            "vpaddq %[w7], %[x0], %[x0]\n\t"
            "vpxor %[t1], %[t0], %[t0]\n\t"
            "vpsrlq $1, %[w15], %[t1]\n\t"
            "vpsllq $63, %[w15], %[t2]\n\t"
            "vpshufb %[rot8], %[w15], %[w7]\n\t"
            "vpxor %[t2], %[t1], %[t1]\n\t"
            "vpsrlq $7, %[w15], %[t2]\n\t"
            "vpxor %[w7], %[t1], %[t1]\n\t"
            "vpxor %[t2], %[t1], %[t1]\n\t"
            "vpaddq %[t1], %[x0], %[x0]\n\t"
            "vpaddq %[t0], %[x0], %[x0]\n\t"
            "vpaddq %[k], %[x0], %[t0]\n\t"
            "vmovdqa %[t0], %[out]\n\t"
            : [x0] "+x"(x[P]), [out] "=m"(*reinterpret_cast<__m128i *>(wp + 2 * J)), [w15] "=&x"(w15),
              [w7] "=&x"(w7), [t0] "=&x"(t0), [t1] "=&x"(t1), [t2] "=&x"(t2)
            : [x1] "x"(x[(P + 1) % 8]), [x4] "x"(x[(P + 4) % 8]), [x5] "x"(x[(P + 5) % 8]),
              [x7] "x"(x[(P + 7) % 8]), [rot8] "m"(*reinterpret_cast<const __m128i *>(kRot8)),
              [k] "m"(*reinterpret_cast<const __m128i *>(kp + 2 * J)));
    }
};

}  // namespace

void sha512_block_avx2(uint64_t h[8], const unsigned char *p, size_t blocks) { blocks_vec<Avx2Step>(h, p, blocks); }

// SHA-512 block function with AVX-512F and VL (128-bit vectors) and BMI2:
// the block of sha512_one.h, its message schedule made two words
// a vector step with VPRORQ for each rotation and VPTERNLOGQ for each
// three-way XOR.  With 32 vector registers nothing spills.
//
// Constant time: in the data.

#include "sha512_one.h"

namespace {

template <int N>
[[gnu::always_inline]] inline __m128i rotr(__m128i x) {
    return _mm_ror_epi64(x, N);
}

[[gnu::always_inline]] inline __m128i xor3(__m128i a, __m128i b, __m128i c) {
    return _mm_ternarylogic_epi64(a, b, c, 0x96);
}

struct Avx512Step {
    // Step J (8 to 15) of a pass: W[t], W[t + 1] (t = 2J, counted from the
    // pass's first word) into x[J % 8], from the sixteen words before them
    // in x (FIPS 180-4 section 6.4.2, step 1):
    //   W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16].
    // Two words a step, in 128-bit registers: the recurrence from W[t - 2]
    // to W[t] stays within a register, where four words a step in 256-bit
    // ones cross between halves twice a step (two lane-crossing permutes on
    // the chain, which then ran as long as the rounds beside it).
    template <int J>
    [[gnu::always_inline]] static inline void step(__m128i (&x)[8], uint64_t *wp, const uint64_t *kp) {
        constexpr int P = J % 8;
        const __m128i w2 = x[(P + 7) % 8], w16 = x[P];
        const __m128i w7 = _mm_alignr_epi8(x[(P + 5) % 8], x[(P + 4) % 8], 8);
        const __m128i w15 = _mm_alignr_epi8(x[(P + 1) % 8], x[P], 8);
        // A rotation by eight is a byte shuffle.
        const __m128i rot8 = _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
        const __m128i s0 = xor3(rotr<1>(w15), _mm_shuffle_epi8(w15, rot8), _mm_srli_epi64(w15, 7));
        const __m128i s1 = xor3(rotr<19>(w2), rotr<61>(w2), _mm_srli_epi64(w2, 6));
        x[P] = _mm_add_epi64(_mm_add_epi64(w16, s0), _mm_add_epi64(w7, s1));
        store(wp, kp, x[P], J);
    }
};

}  // namespace

void sha512_block_avx512(uint64_t h[8], const unsigned char *p, size_t blocks) { blocks_vec<Avx512Step>(h, p, blocks); }

// SHA-512 block function with AVX2 and BMI2 (FIPS 180-4 section 6.4.2):
// the message schedules of two blocks at once in vector registers (block
// one in the low 128-bit lane, block two in the high, two words per lane),
// stored with the round constants added and made while the pair before
// runs its rounds; the rounds of each block in general registers, whose
// rotations BMI2 does without touching the flags.
// Short runs and a last odd block take the one-block compression function
// (with BMI2 too).
//
// Constant time: in the data.

#include "internal/sha.h"
#include "sha2_block.h"

#include <immintrin.h>

namespace {

using vnr::sha2::K512;

template <int N>
inline __m256i rotr(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

// The schedules of a pair of blocks, made in 40 units that the rounds of
// the pair before interleave with their own work (units 0 to 7 load words
// 2u and 2u + 1 of both blocks, units 8 to 39 compute them), so that the
// vector unit works beside the general registers.  Each word is stored in
// wa (block a) and wb (block b) with the round constant added.
struct Schedule {
    const unsigned char *a, *b;
    uint64_t *wa, *wb;
    __m256i x[8];  // x[j % 8]: words 2j and 2j + 1 of both blocks

    void put(int t, __m256i w) {
        const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(K512 + t)));
        const __m256i s = _mm256_add_epi64(w, k);
        _mm_store_si128(reinterpret_cast<__m128i *>(wa + t), _mm256_castsi256_si128(s));
        _mm_store_si128(reinterpret_cast<__m128i *>(wb + t), _mm256_extracti128_si256(s, 1));
    }

    void unit(int j) {
        if (j < 8) {
            const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                                   3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16 * j));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * j));
            x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
        } else {
            // W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16], t = 2j and 2j + 1.
            const __m256i w2 = x[(j - 1) & 7], w16 = x[(j - 8) & 7];
            const __m256i w7 = _mm256_alignr_epi8(x[(j - 3) & 7], x[(j - 4) & 7], 8);
            const __m256i w15 = _mm256_alignr_epi8(x[(j - 7) & 7], x[(j - 8) & 7], 8);
            const __m256i s0 =
                _mm256_xor_si256(_mm256_xor_si256(rotr<1>(w15), rotr<8>(w15)), _mm256_srli_epi64(w15, 7));
            const __m256i s1 =
                _mm256_xor_si256(_mm256_xor_si256(rotr<19>(w2), rotr<61>(w2)), _mm256_srli_epi64(w2, 6));
            x[j & 7] = _mm256_add_epi64(_mm256_add_epi64(w16, s0), _mm256_add_epi64(w7, s1));
        }
        put(2 * j, x[j & 7]);
    }
};

}  // namespace

// Below this many blocks the first pair's schedule, made before any round
// can run, costs more than the interleaving saves.
constexpr size_t kPairsFrom = 16;

namespace {

// The pairs, out of line: their schedules take a large frame, below which
// the one-block tail would otherwise run, out of reach of the burn that
// follows a key-derived block.
[[gnu::noinline]] void pairs_avx2(uint64_t h[8], const unsigned char *p, size_t pairs) {
    using vnr::sha2::Sha512;
    {
        alignas(32) uint64_t wk[2][2][80];  // two pairs' schedules: the one in use, the next
        Schedule first{p, p + 128, wk[0][0], wk[0][1], {}};
        for (int j = 0; j < 40; ++j) first.unit(j);
        for (size_t k = 0; k < pairs; ++k) {
            const uint64_t(&cur)[2][80] = wk[k & 1];
            const bool more = k + 1 < pairs;
            const unsigned char *np = p + 256 * (k + 1);
            Schedule next{np, np + 128, wk[(k + 1) & 1][0], wk[(k + 1) & 1][1], {}};
            int j = 0;
            for (int blk = 0; blk < 2; ++blk) {
                uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
                for (int t = 0; t < 80; t += 8) {
                    vnr::sha2::rounds8<Sha512>(a, b, c, d, e, f, g, hh, cur[blk] + t);
                    if (more) {
                        next.unit(j++);
                        next.unit(j++);
                    }
                }
                h[0] += a;
                h[1] += b;
                h[2] += c;
                h[3] += d;
                h[4] += e;
                h[5] += f;
                h[6] += g;
                h[7] += hh;
            }
        }
    }
}

}  // namespace

void sha512_block_avx2(uint64_t h[8], const unsigned char *p, size_t blocks) {
    using vnr::sha2::Sha512;
    const size_t pairs = blocks >= kPairsFrom ? blocks / 2 : 0;
    if (pairs != 0) {
        pairs_avx2(h, p, pairs);
        p += 256 * pairs;
        blocks -= 2 * pairs;
    }
    // Short runs and a last odd block: the one-block compression function.
    if (blocks) vnr::sha2::compress<Sha512>(h, p, blocks);
}

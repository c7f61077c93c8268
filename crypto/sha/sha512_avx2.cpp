// SHA-512 block function with AVX2 and BMI2 (FIPS 180-4 section 6.4.2):
// the message schedules of two blocks at once in vector registers (block
// one in the low 128-bit lane, block two in the high, two words per lane),
// stored with the round constants added and made while the pair before
// runs its rounds; the rounds of each block in general registers, whose
// rotations BMI2 does without touching the flags.  A lone block (a run of
// one, or the last of an odd run) has its schedule made the same way, in
// both lanes, so that no block computes its schedule in general registers.
//
// Constant time: in the data.

#include "internal/mem.h"
#include "internal/sha.h"
#include "sha2_block.h"

#include <immintrin.h>

#include <utility>

namespace {

using vnr::sha2::K512;
using vnr::sha2::Sha512;

template <int N>
inline __m256i rotr(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

// The schedules of a pair of blocks, made in 40 units (units 0 to 7 load
// words 2u and 2u + 1 of both blocks, units 8 to 39 compute them), each
// unit's number known when it is compiled, so that the eight vectors of
// words stay in registers.  Each word is stored in wa (block a) and wb
// (block b) with the round constant added.
struct Schedule {
    const unsigned char *a, *b;
    uint64_t *wa, *wb;
    __m256i x[8];  // x[j % 8]: words 2j and 2j + 1 of both blocks

    template <int J>
    [[gnu::always_inline]] inline void unit() {
        if constexpr (J < 8) {
            const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                                   3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16 * J));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * J));
            x[J] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
        } else {
            // W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16], t = 2j and 2j + 1.
            const __m256i w2 = x[(J - 1) & 7], w16 = x[(J - 8) & 7];
            const __m256i w7 = _mm256_alignr_epi8(x[(J - 3) & 7], x[(J - 4) & 7], 8);
            const __m256i w15 = _mm256_alignr_epi8(x[(J - 7) & 7], x[(J - 8) & 7], 8);
            const __m256i s0 =
                _mm256_xor_si256(_mm256_xor_si256(rotr<1>(w15), rotr<8>(w15)), _mm256_srli_epi64(w15, 7));
            const __m256i s1 =
                _mm256_xor_si256(_mm256_xor_si256(rotr<19>(w2), rotr<61>(w2)), _mm256_srli_epi64(w2, 6));
            x[J & 7] = _mm256_add_epi64(_mm256_add_epi64(w16, s0), _mm256_add_epi64(w7, s1));
        }
        const __m256i k =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(K512 + 2 * J)));
        const __m256i s = _mm256_add_epi64(x[J & 7], k);
        _mm_store_si128(reinterpret_cast<__m128i *>(wa + 2 * J), _mm256_castsi256_si128(s));
        if (wb != wa) _mm_store_si128(reinterpret_cast<__m128i *>(wb + 2 * J), _mm256_extracti128_si256(s, 1));
    }

    template <int... J>
    [[gnu::always_inline]] inline void units(std::integer_sequence<int, J...>) {
        (unit<J>(), ...);
    }
    [[gnu::always_inline]] inline void all() { units(std::make_integer_sequence<int, 40>{}); }
};

// Eight rounds of one block (group G of its stored schedule wk) and, with
// a schedule to make (More), two of its units: Base + 2G and Base + 2G + 1.
template <bool More, int Base, int G>
[[gnu::always_inline]] inline void step(uint64_t (&v)[9], const uint64_t *wk, Schedule &next) {
    vnr::sha2::rounds8<Sha512>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], wk + 8 * G);
    if constexpr (More) {
        next.template unit<Base + 2 * G>();
        next.template unit<Base + 2 * G + 1>();
    }
}

// The 80 rounds of one block over its stored schedule wk, with units Base
// to Base + 19 of the next schedule beside them when there is one.
template <bool More, int Base, int... G>
[[gnu::always_inline]] inline void block_rounds(uint64_t h[8], const uint64_t *wk, Schedule &next,
                                                std::integer_sequence<int, G...>) {
    uint64_t v[9] = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[1] ^ h[2]};  // v[8]: b ^ c
    (step<More, Base, G>(v, wk, next), ...);
    for (int i = 0; i < 8; ++i) h[i] += v[i];
}

template <bool More>
[[gnu::always_inline]] inline void pair_rounds(uint64_t h[8], const uint64_t (&cur)[2][80], Schedule &next) {
    block_rounds<More, 0>(h, cur[0], next, std::make_integer_sequence<int, 10>{});
    block_rounds<More, 20>(h, cur[1], next, std::make_integer_sequence<int, 10>{});
}

// Eight rounds of a lone block (group G) with the four units of the group
// after it beside them: its own schedule, made four units ahead.
template <int G>
[[gnu::always_inline]] inline void lone_step(uint64_t (&v)[9], const uint64_t *wk, Schedule &s) {
    vnr::sha2::rounds8<Sha512>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], wk + 8 * G);
    if constexpr (G < 9) {
        s.template unit<4 * G + 4>();
        s.template unit<4 * G + 5>();
        s.template unit<4 * G + 6>();
        s.template unit<4 * G + 7>();
    }
}

template <int... G>
[[gnu::always_inline]] inline void lone_rounds(uint64_t h[8], const uint64_t *wk, Schedule &s,
                                               std::integer_sequence<int, G...>) {
    uint64_t v[9] = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[1] ^ h[2]};  // v[8]: b ^ c
    (lone_step<G>(v, wk, s), ...);
    for (int i = 0; i < 8; ++i) h[i] += v[i];
}

// A lone block: its schedule (in both lanes) made beside its own rounds.
// Out of line with a frame of one schedule, so that a single key-derived
// block (HMAC's pad blocks) leaves no more stack to burn than that.
[[gnu::noinline]] void lone_block(uint64_t h[8], const unsigned char *p) {
    alignas(32) uint64_t wk[80];
    Schedule s{p, p, wk, wk, {}};  // one store of the two lanes' equal words
    s.unit<0>();
    s.unit<1>();
    s.unit<2>();
    s.unit<3>();
    lone_rounds(h, wk, s, std::make_integer_sequence<int, 10>{});
}

// Two blocks or more: the pairs, each with the schedule of what follows
// (the next pair, or a last odd block in both lanes) made beside its
// rounds.
[[gnu::noinline]] void run(uint64_t h[8], const unsigned char *p, size_t blocks) {
    alignas(32) uint64_t wk[2][2][80];  // two pairs' schedules: the one in use, the next
    Schedule first{p, p + 128, wk[0][0], wk[0][1], {}};
    first.all();
    for (size_t k = 0;; ++k) {
        const uint64_t(&cur)[2][80] = wk[k & 1];
        p += 256;
        blocks -= 2;
        if (blocks == 0) {
            Schedule none{};
            pair_rounds<false>(h, cur, none);
            return;
        }
        uint64_t(&nw)[2][80] = wk[(k + 1) & 1];
        Schedule next{p, blocks >= 2 ? p + 128 : p, nw[0], nw[1], {}};
        pair_rounds<true>(h, cur, next);
        if (blocks == 1) {
            Schedule none{};
            block_rounds<false, 0>(h, nw[0], none, std::make_integer_sequence<int, 10>{});
            return;
        }
    }
}

}  // namespace

// The pairs' frame (two pairs' schedules and the spilled vectors, some 4
// KiB) is deeper than the burn that ends a message reaches, which covers a
// lone block's: a run of two blocks or more burns it here, once per call.
void sha512_block_avx2(uint64_t h[8], const unsigned char *p, size_t blocks) {
    if (blocks >= 2) {
        run(h, p, blocks);
        vnr_burn_stack(5 * kVnrBurnDefault);
    } else if (blocks == 1) {
        lone_block(h, p);
    }
}

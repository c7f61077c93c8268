// Eight SHA-256 compressions at once with AVX2 (sha256_x8.h): FIPS 180-4
// section 6.2.2 with every 32-bit word a vector of the eight lanes' words.
// The message words of the eight blocks are loaded as eight rows of eight
// words each, byte-swapped and transposed (two 8x8 transposes a block), so
// that vector t holds word t of every lane.
//
// Constant time: in the data.

#include "internal/avx2_transpose.h"
#include "internal/mem.h"
#include "internal/sha256_x8.h"
#include "sha2_block.h"

#include <immintrin.h>

namespace {

using vnr::sha2::K256;
using vnr::sha256_x8::kLanes;

template <int N>
[[gnu::always_inline]] inline __m256i rotr(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi32(x, N), _mm256_slli_epi32(x, 32 - N));
}

[[gnu::always_inline]] inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
[[gnu::always_inline]] inline __m256i x3(__m256i a, __m256i b, __m256i c) {
    return _mm256_xor_si256(_mm256_xor_si256(a, b), c);
}

// Message words off / 4 to off / 4 + 7 of the eight blocks, big-endian:
// the rows are the lanes, transposed into one vector a word.
[[gnu::always_inline]] inline void load_words(__m256i *w, const unsigned char *const p[kLanes], size_t off) {
    const __m256i bswap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                                           5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    __m256i r[8];
    for (size_t i = 0; i < kLanes; ++i)
        r[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p[i] + off)), bswap);
    vnr::avx2::transpose_8x8_u32(r);
    for (size_t t = 0; t < 8; ++t) w[t] = r[t];
}

struct State {
    __m256i v[8];  // a, b, c, d, e, f, g, h
    __m256i bc;    // b ^ c of the coming round: the round before's a ^ b

    // One round with the schedule word w (the constant not yet added); the
    // eight working words rotate by renaming: round t uses v[(8 - t) % 8 + i].
    template <int T>
    [[gnu::always_inline]] inline void round(__m256i w) {
        __m256i &a = v[(0 - T) & 7], &b = v[(1 - T) & 7], &d = v[(3 - T) & 7];
        __m256i &e = v[(4 - T) & 7], &f = v[(5 - T) & 7], &g = v[(6 - T) & 7], &h = v[(7 - T) & 7];
        const __m256i ch = _mm256_xor_si256(_mm256_and_si256(e, f), _mm256_andnot_si256(e, g));
        // Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)).
        const __m256i ab = _mm256_xor_si256(a, b);
        const __m256i maj = _mm256_xor_si256(b, _mm256_and_si256(ab, bc));
        bc = ab;
        const __m256i t1 = add(add(add(h, x3(rotr<6>(e), rotr<11>(e), rotr<25>(e))), add(ch, w)),
                               _mm256_set1_epi32(static_cast<int>(K256[T])));
        const __m256i t2 = add(x3(rotr<2>(a), rotr<13>(a), rotr<22>(a)), maj);
        d = add(d, t1);
        h = add(t1, t2);
    }
};

// W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16] over
// the ring w[t % 16].
template <int T>
[[gnu::always_inline]] inline __m256i schedule(__m256i w[16]) {
    const __m256i w2 = w[(T - 2) & 15], w15 = w[(T - 15) & 15];
    const __m256i s0 = x3(rotr<7>(w15), rotr<18>(w15), _mm256_srli_epi32(w15, 3));
    const __m256i s1 = x3(rotr<17>(w2), rotr<19>(w2), _mm256_srli_epi32(w2, 10));
    w[T & 15] = add(add(w[T & 15], s0), add(w[(T - 7) & 15], s1));
    return w[T & 15];
}

template <int T>
[[gnu::always_inline]] inline void rounds(State &s, __m256i w[16]) {
    if constexpr (T < 64) {
        if constexpr (T < 16)
            s.template round<T>(w[T]);
        else
            s.template round<T>(schedule<T>(w));
        rounds<T + 1>(s, w);
    }
}

}  // namespace

namespace vnr::sha256_x8 {

void blocks_avx2(uint32_t h[8][kLanes], const unsigned char *const in[kLanes], size_t blocks) {
    const unsigned char *p[kLanes];
    for (size_t i = 0; i < kLanes; ++i) p[i] = in[i];
    State s;
    for (int i = 0; i < 8; ++i) s.v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h[i]));
    alignas(32) __m256i w[16];
    for (size_t b = 0; b < blocks; ++b) {
        load_words(w, p, 0);
        load_words(w + 8, p, 32);
        const State in_state = s;
        s.bc = _mm256_xor_si256(s.v[1], s.v[2]);
        rounds<0>(s, w);
        for (int i = 0; i < 8; ++i) s.v[i] = add(s.v[i], in_state.v[i]);
        for (size_t i = 0; i < kLanes; ++i) p[i] += 64;
    }
    for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i *>(h[i]), s.v[i]);
    VELNOR_wipe(w, sizeof w);
}

}  // namespace vnr::sha256_x8

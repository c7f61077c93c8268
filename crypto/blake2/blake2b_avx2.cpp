// The x86-64 row of the BLAKE2b compression function (RFC 7693 section
// 3.2) with AVX2: the 4x4 working matrix as four 256-bit rows (a, b, c, d),
// the four column G functions of a round at once, the diagonal step by
// rotating rows a, c and d across their lanes and back.  The rotations by
// 32, 24 and 16 are byte shuffles, the one by 63 an add and a shift.
//
// The message words of each round are put together from the block's
// 128-bit pairs by shuffles fixed at compile time (one per pair).  The
// block is read as little-endian words, as x86-64 stores them.
//
// Constant time: in the data (the message schedule is fixed per round).

#include "internal/blake2.h"
#include "internal/endian.h"

#include <immintrin.h>
#include <utility>

namespace {

inline __m256i rot32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }
inline __m256i rot24(__m256i x) {
    const __m256i k = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,  //
                                       3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, k);
}
inline __m256i rot16(__m256i x) {
    const __m256i k = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,  //
                                       2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, k);
}
inline __m256i rot63(__m256i x) { return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x)); }

// Half of G on all four lanes: the message words x, then the rotations
// (r1, r2) of the first or second half.  a + x comes first: row a is ready
// before row b, which the half before finishes last.
#define VNR_B2_HALF(x, ROT_D, ROT_B)                      \
    do {                                                  \
        a = _mm256_add_epi64(_mm256_add_epi64(a, x), b);  \
        d = ROT_D(_mm256_xor_si256(d, a));                \
        c = _mm256_add_epi64(c, d);                       \
        b = ROT_B(_mm256_xor_si256(b, c));                \
    } while (0)

// Message words (m[I], m[J]) from the block's eight 128-bit pairs
// M[k] = (m[2k], m[2k + 1]), in one instruction (none when they are a
// pair already).
template <int I, int J>
inline __m128i pair(const __m128i *M) {
    constexpr int a = I / 2, b = J / 2;
    if constexpr (a == b && I < J)
        return M[a];
    else if constexpr (a == b)
        return _mm_shuffle_epi32(M[a], _MM_SHUFFLE(1, 0, 3, 2));
    else if constexpr (I % 2 == 0 && J % 2 == 0)
        return _mm_unpacklo_epi64(M[a], M[b]);
    else if constexpr (I % 2 == 1 && J % 2 == 1)
        return _mm_unpackhi_epi64(M[a], M[b]);
    else if constexpr (I % 2 == 0)
        return _mm_blend_epi32(M[a], M[b], 0xc);
    else
        return _mm_alignr_epi8(M[b], M[a], 8);
}

// The words of the G functions' k-th message input (k = 0 and 1 for the
// column step, 8 and 9 for the diagonal one) in round R: sigma[R][k],
// sigma[R][k + 2], sigma[R][k + 4] and sigma[R][k + 6] for the column step;
// for the diagonal one in the lane order of row b, which stays in place:
// the G functions on (v3, v4, v9, v14), (v0, v5, v10, v15), (v1, v6, v11,
// v12) and (v2, v7, v8, v13).
template <int R, int K>
inline __m256i words(const __m128i *M) {
    constexpr auto &s = vnr::blake2::kSigma[R];
    constexpr bool diag = K >= 8;
    // The halves go through locals: clang writes the insertion as a macro,
    // which would split the template arguments at their commas.
    const __m128i lo = diag ? pair<s[K + 6], s[K]>(M) : pair<s[K], s[K + 2]>(M);
    const __m128i hi = diag ? pair<s[K + 2], s[K + 4]>(M) : pair<s[K + 4], s[K + 6]>(M);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

struct Rows {
    __m256i a, b, c, d;
};

template <int R>
inline void round(Rows &v, const __m128i *M) {
    __m256i a = v.a, b = v.b, c = v.c, d = v.d;
    VNR_B2_HALF((words<R, 0>(M)), rot32, rot24);
    VNR_B2_HALF((words<R, 1>(M)), rot16, rot63);
    // The diagonal step turns rows a, c and d, whose last values are made
    // before b's, so that no lane crossing waits on the step's last result.
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(2, 1, 0, 3));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 3, 2, 1));
    VNR_B2_HALF((words<R, 8>(M)), rot32, rot24);
    VNR_B2_HALF((words<R, 9>(M)), rot16, rot63);
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 3, 2, 1));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 1, 0, 3));
    v = {a, b, c, d};
}

// The block's pairs are loaded again in each round, through a pointer the
// compiler cannot follow from one round to the next: kept through the
// rounds they would take spill slots (the rounds use every vector
// register), and after a key block those are key bytes no wipe reaches.
template <int R>
inline void round_from(Rows &v, const uint8_t *block) {
    __asm__ __volatile__("" : "+r"(block));
    __m128i M[8];
    for (int k = 0; k < 8; ++k) M[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
    round<R>(v, M);
}

template <size_t... R>
inline void rounds(Rows &v, const uint8_t *block, std::index_sequence<R...>) {
    (round_from<static_cast<int>(R)>(v, block), ...);
}

}  // namespace

void vnr_blake2b_compress_avx2(BLAKE2B_CTX *ctx, const uint8_t *blocks, size_t len) {
    const uint64_t inc = len < VNR_BLAKE2B_BLOCKBYTES ? len : VNR_BLAKE2B_BLOCKBYTES;
    do {
        ctx->t[0] += inc;
        if (ctx->t[0] < inc) ctx->t[1]++;
        const __m256i iv1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(vnr::blake2::kIVb + 4));
        Rows v{_mm256_loadu_si256(reinterpret_cast<const __m256i *>(ctx->h)),
               _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ctx->h + 4)),
               _mm256_loadu_si256(reinterpret_cast<const __m256i *>(vnr::blake2::kIVb)),
               _mm256_xor_si256(iv1, _mm256_set_epi64x(static_cast<long long>(ctx->f[1]), static_cast<long long>(ctx->f[0]),
                                                       static_cast<long long>(ctx->t[1]), static_cast<long long>(ctx->t[0])))};
        rounds(v, blocks, std::make_index_sequence<12>{});
        // The chaining value is read again from the context rather than
        // kept through the rounds, where it would take a spill slot (after a
        // key block, a key-derived value).
        __asm__ __volatile__("" : : : "memory");
        const __m256i a = v.a, b = v.b, c = v.c, d = v.d;
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ctx->h));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ctx->h + 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(ctx->h), _mm256_xor_si256(h0, _mm256_xor_si256(a, c)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(ctx->h + 4), _mm256_xor_si256(h1, _mm256_xor_si256(b, d)));
        blocks += inc;
        len -= inc;
    } while (len != 0);
}

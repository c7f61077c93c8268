// The AVX2 row of four SHAKE instances at once (sha3_x4.h): each 256-bit
// register holds one lane of the four states, so one pass of the
// permutation of keccak_plain.h (FIPS 202 section 3.3) permutes all four.
// Lane i of instance j is S[4i + j].  Four lanes of the four instances go
// in and out through one 4x4 transpose of 64-bit words (32-byte loads and
// stores), the rate's last lane on its own.
//
// Constant time: in the data.

#include "internal/sha3_x4.h"
#include "keccak_plain.h"

#include <immintrin.h>

#include <cstring>

namespace {

typedef uint64_t v4 __attribute__((vector_size(32)));

struct VectorLanes {
    // The rotations by whole bytes are one byte shuffle; the rest two
    // shifts and an or.
    static v4 rotl(v4 x, int n) {
        if (n == 8) {
            const __m256i k = _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14,  //
                                               7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14);
            return reinterpret_cast<v4>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(x), k));
        }
        if (n == 56) {
            const __m256i k = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,  //
                                               1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
            return reinterpret_cast<v4>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(x), k));
        }
        return (x << n) | (x >> (64 - n));
    }
};

__m256i load256(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
void store256(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

void permute4(uint64_t S[100]) {
    v4 A[25];
    for (int i = 0; i < 25; ++i) A[i] = reinterpret_cast<v4>(load256(S + 4 * i));
    vnr::keccak::detail::permute_lanes<v4, VectorLanes>(A);
    for (int i = 0; i < 25; ++i) store256(S + 4 * i, reinterpret_cast<__m256i>(A[i]));
}

// Rows of four words in, columns out (its own inverse).
inline void transpose(__m256i &r0, __m256i &r1, __m256i &r2, __m256i &r3) {
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    r0 = _mm256_permute2x128_si256(t0, t2, 0x20);
    r1 = _mm256_permute2x128_si256(t1, t3, 0x20);
    r2 = _mm256_permute2x128_si256(t0, t2, 0x31);
    r3 = _mm256_permute2x128_si256(t1, t3, 0x31);
}

// XORs the block at offset off of each input into the state (x86-64 is
// little-endian: a lane is its eight bytes as loaded).
void xor_block(uint64_t S[100], const unsigned char *const in[4], size_t off, size_t lanes) {
    size_t i = 0;
    for (; i + 4 <= lanes; i += 4) {
        __m256i r0 = load256(in[0] + off + 8 * i), r1 = load256(in[1] + off + 8 * i),
                r2 = load256(in[2] + off + 8 * i), r3 = load256(in[3] + off + 8 * i);
        transpose(r0, r1, r2, r3);
        uint64_t *s = S + 4 * i;
        store256(s, _mm256_xor_si256(load256(s), r0));
        store256(s + 4, _mm256_xor_si256(load256(s + 4), r1));
        store256(s + 8, _mm256_xor_si256(load256(s + 8), r2));
        store256(s + 12, _mm256_xor_si256(load256(s + 12), r3));
    }
    for (; i < lanes; ++i)
        for (size_t j = 0; j < 4; ++j) {
            uint64_t v;
            std::memcpy(&v, in[j] + off + 8 * i, 8);
            S[4 * i + j] ^= v;
        }
}

void read_block(const uint64_t S[100], unsigned char *const out[4], size_t off, size_t lanes) {
    size_t i = 0;
    for (; i + 4 <= lanes; i += 4) {
        const uint64_t *s = S + 4 * i;
        __m256i r0 = load256(s), r1 = load256(s + 4), r2 = load256(s + 8), r3 = load256(s + 12);
        transpose(r0, r1, r2, r3);
        store256(out[0] + off + 8 * i, r0);
        store256(out[1] + off + 8 * i, r1);
        store256(out[2] + off + 8 * i, r2);
        store256(out[3] + off + 8 * i, r3);
    }
    for (; i < lanes; ++i)
        for (size_t j = 0; j < 4; ++j) std::memcpy(out[j] + off + 8 * i, &S[4 * i + j], 8);
}

}  // namespace

namespace vnr::keccak::avx2 {

size_t absorb_x4(uint64_t S[100], const unsigned char *const in[4], size_t len, size_t rate) {
    size_t off = 0;
    for (; len - off >= rate; off += rate) {
        xor_block(S, in, off, rate / 8);
        permute4(S);
    }
    return len - off;
}

void squeeze_x4(uint64_t S[100], unsigned char *const out[4], size_t nblocks, size_t rate, int next) {
    for (size_t b = 0; b < nblocks; ++b) {
        if (next || b != 0) permute4(S);
        read_block(S, out, b * rate, rate / 8);
    }
}

}  // namespace vnr::keccak::avx2

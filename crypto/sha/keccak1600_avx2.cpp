// The AVX2 row of four SHAKE instances at once (sha3_x4.h): each 256-bit
// register holds one lane of the four states, so one pass of the
// permutation of keccak_plain.h (FIPS 202 section 3.3) permutes all four.
// Lane i of instance j is S[4i + j].
//
// Constant time: in the data.

#include "internal/sha3_x4.h"
#include "keccak_plain.h"

#include <immintrin.h>

#include <cstring>

namespace {

typedef uint64_t v4 __attribute__((vector_size(32)));

struct VectorLanes {
    static v4 rotl(v4 x, int n) { return (x << n) | (x >> (64 - n)); }
};

// x86-64 is little-endian; memcpy keeps this file's code out of the shared
// inline helpers, whose one kept copy could otherwise be the AVX2 one.
uint64_t load64(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void store64(unsigned char *p, uint64_t v) { std::memcpy(p, &v, 8); }

void permute4(uint64_t S[100]) {
    v4 A[25];
    std::memcpy(A, S, sizeof A);
    vnr::keccak::detail::permute_lanes<v4, VectorLanes>(A);
    std::memcpy(S, A, sizeof A);
}

}  // namespace

namespace vnr::keccak::avx2 {

size_t absorb_x4(uint64_t S[100], const unsigned char *const in[4], size_t len, size_t rate) {
    const size_t lanes = rate / 8;
    size_t off = 0;
    for (; len - off >= rate; off += rate) {
        for (size_t i = 0; i < lanes; ++i)
            for (size_t j = 0; j < 4; ++j) S[4 * i + j] ^= load64(in[j] + off + 8 * i);
        permute4(S);
    }
    return len - off;
}

void squeeze_x4(uint64_t S[100], unsigned char *const out[4], size_t nblocks, size_t rate, int next) {
    const size_t lanes = rate / 8;
    for (size_t b = 0; b < nblocks; ++b) {
        if (next || b != 0) permute4(S);
        for (size_t i = 0; i < lanes; ++i)
            for (size_t j = 0; j < 4; ++j) store64(out[j] + b * rate + 8 * i, S[4 * i + j]);
    }
}

}  // namespace vnr::keccak::avx2

// The AVX-512 row of the Keccak sponge's block loops: the plain-lane
// permutation of keccak_plain.h with each lane in its own vector register
// (the low 64 bits of one of the 32 registers AVX-512VL gives), so that
// the state stays in registers through the rounds; the compiler makes each
// rotation one VPROLQ and each three-input step (theta's column sums, chi's
// lane ^ (~b & c)) one VPTERNLOGQ.
//
// Constant time: in the data.

// GCC's scheduling after register allocation reorders the 25 lanes and
// their temporaries in the 32 vector registers into a slower order (some
// 5 % on Zen 5): the row is left in the allocator's order.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-schedule-insns2")
#endif

#include "internal/sha3.h"
#include "keccak_plain.h"

#include <immintrin.h>

namespace vnr::keccak::avx512 {
namespace {

// A lane in the low half of a 128-bit vector (the high half is unused).
typedef uint64_t vec __attribute__((vector_size(16)));

struct VecLanes {
    // n is 1 to 63 at every use.
    static vec rotl(vec x, int n) { return (x << n) | (x >> (64 - n)); }
    static vec lane(uint64_t w) { return vec{w, 0}; }
    // Eight message bytes into the low lane (x86 is little-endian).
    static vec load(const unsigned char *p) { return (vec)_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
    static uint64_t word(vec l) { return l[0]; }
};

// The lanes go between the state record and the registers directly
// (sponge_lanes over the record's words): no copy of the state, which is
// key-derived under KMAC, is left in this frame.
struct VecForm {
    static uint64_t value(uint64_t lane) { return lane; }
    static void permute(uint64_t A[25]) { detail::permute_lanes<vec, VecLanes, uint64_t>(A); }
};

}  // namespace

size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate) {
    return detail::sponge_lanes<vec, VecLanes, uint64_t, true>(A, in, len, rate);
}

void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next) {
    detail::squeeze_with<VecForm>(A, out, len, rate, next);
}

}  // namespace vnr::keccak::avx512

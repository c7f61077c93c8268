// Poly1305's AVX-512 routine set: eight blocks per step (poly1305_wide.h).
//
// Constant time: in the key and data.

#include "poly1305_wide.h"

#include "internal/avx512_intrin.h"

namespace {

// Gives wide_blocks its 512-bit operations, eight 64-bit lanes at a time, and the block entry
// point that runs the template on the opaque state.
struct Avx512 {
    using type = __m512i;
    static constexpr size_t kLanes = 8;
    static type add(type a, type b) { return _mm512_add_epi64(a, b); }
    // Reads just the low 32 bits of each lane, so a limb has to fit in them for its product to be
    // right.
    static type mul(type a, type b) { return _mm512_mul_epu32(a, b); }
    static type and_(type a, type b) { return _mm512_and_si512(a, b); }
    static type or_(type a, type b) { return _mm512_or_si512(a, b); }
    template <int N>
    static type srli(type a) {
        return _mm512_srli_epi64(a, N);
    }
    template <int N>
    static type slli(type a) {
        return _mm512_slli_epi64(a, N);
    }
    static type set1(uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }
    static type lanes(const uint64_t (&v)[kLanes]) { return _mm512_loadu_si512(v); }
    // Blocks 0, 4, 1, 5, 2, 6, 3, 7 of 128 bytes: their low and high 8 bytes.
    static void load(const unsigned char *in, type &lo, type &hi) {
        const type a = _mm512_loadu_si512(in);
        const type b = _mm512_loadu_si512(in + 64);
        // Here a holds blocks 0 to 3 and b blocks 4 to 7; pairing within 128-bit quarters puts
        // block 5 in lane 3.
        lo = _mm512_unpacklo_epi64(a, b);
        hi = _mm512_unpackhi_epi64(a, b);
    }
    // Adds all eight lanes modulo 2^64.
    static uint64_t sum(type a) { return static_cast<uint64_t>(_mm512_reduce_add_epi64(a)); }
};

}  // namespace

void poly1305_blocks_avx512(void *opaque, const unsigned char *in, size_t len, unsigned int padbit) {
    vnr::poly1305::wide_blocks<Avx512>(static_cast<vnr_poly1305_opaque *>(opaque), in, len, padbit);
}

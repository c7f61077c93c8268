// Poly1305's AVX2 routine set: four blocks per step (poly1305_wide.h), and
// the set-up and emit routines of both vector sets.
//
// Constant time: in the key and data.

#include "poly1305_wide.h"

#include <immintrin.h>

namespace {

// Supplies the 256-bit vector operations that the shared wide_blocks template is instantiated
// with, four 64-bit lanes at a time, and the entry points that cast the opaque state and forward
// to the shared routines. Set-up has to run on a state before blocks are fed to it, and emit reads
// the accumulator from the same state as 64-bit limbs.
struct Avx2 {
    using type = __m256i;
    static constexpr size_t kLanes = 4;
    static type add(type a, type b) { return _mm256_add_epi64(a, b); }
    // Multiplies only the low 32 bits of each lane, giving a full 64-bit product; an operand's
    // bits from 32 up are silently ignored.
    static type mul(type a, type b) { return _mm256_mul_epu32(a, b); }
    static type and_(type a, type b) { return _mm256_and_si256(a, b); }
    static type or_(type a, type b) { return _mm256_or_si256(a, b); }
    template <int N>
    static type srli(type a) {
        return _mm256_srli_epi64(a, N);
    }
    template <int N>
    static type slli(type a) {
        return _mm256_slli_epi64(a, N);
    }
    static type set1(uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
    static type lanes(const uint64_t (&v)[kLanes]) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v));
    }
    // Blocks 0, 2, 1, 3 of 64 bytes: their low and high 8 bytes.
    static void load(const unsigned char *in, type &lo, type &hi) {
        const type a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const type b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32));
        // Unpacking pairs words within each 128-bit half, hence the interleaved order: lane 1
        // holds block 2, not block 1.
        lo = _mm256_unpacklo_epi64(a, b);
        hi = _mm256_unpackhi_epi64(a, b);
    }
    static uint64_t sum(type a) {
        // Folds the upper two lanes onto the lower two, then adds those; the total wraps modulo
        // 2^64.
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_extract_epi64(s, 1));
    }
};

}  // namespace

int poly1305_init_wide(vnr_poly1305_opaque *opaque, const unsigned char key[32]) {
    vnr::poly1305::init_wide(opaque, key);
    return 0;
}

void poly1305_blocks_avx2(void *opaque, const unsigned char *in, size_t len, unsigned int padbit) {
    vnr::poly1305::wide_blocks<Avx2>(static_cast<vnr_poly1305_opaque *>(opaque), in, len, padbit);
}

// Poly1305_Final compares the context's emit pointer with this function when it picks the stack
// burn's depth.
void poly1305_emit_wide(void *opaque, unsigned char mac[16], const uint32_t nonce[4]) {
    vnr::poly1305::emit64(static_cast<vnr_poly1305_opaque *>(opaque)->v.h, mac, nonce);
}

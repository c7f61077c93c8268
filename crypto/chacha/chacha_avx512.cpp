// ChaCha20 with AVX-512: sixteen blocks per step, one state word per
// register and one block per lane; what is left under sixteen blocks takes
// the AVX2 path's steps and rows (chacha_avx2.h) with AVX-512VL's rotations
// on the ymm registers.
//
// Constant time: in the key and data.

#include "chacha_avx2.h"
#include "chacha_local.h"
#include "chacha_wide.h"
#include "dravik/crypto.h"
#include "internal/chacha.h"

#include "internal/avx512_intrin.h"

#include <cstdint>

namespace {

// The AVX2 form with each rotation one VPROLD (the byte shuffles and the
// shift pairs of Avx2 are a longer chain): the latency of a short
// message's few blocks, the one-time Poly1305 key block among them.
struct Avx2Vl : vnr::chacha::avx2::Avx2 {
    template <int N>
    static type rotl(type v) {
        return _mm256_rol_epi32(v, N);
    }
    [[gnu::always_inline]] static void rounds_add(type x[16]) { vnr::chacha::avx2::rounds10_add<true>(x); }
};

// Under sixteen blocks: eight-block steps, then rows.
void ctr32_short(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                 const uint32_t counter[4]) {
    vnr::chacha::wide_ctr32<Avx2Vl, vnr::chacha::avx2::rows_ctr32<Avx2Vl>, VELNOR_wipe>(
        out, in, len, key, counter, vnr::chacha::avx2::kWideTailFrom);
}

struct Avx512 {
    using type = __m512i;
    static constexpr uint32_t kBlocks = 16;
    static type add(type a, type b) { return _mm512_add_epi32(a, b); }
    static type xor_(type a, type b) { return _mm512_xor_si512(a, b); }
    static type set1(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    static type lanes() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    template <int N>
    static type rotl(type v) {
        return _mm512_rol_epi32(v, N);
    }
    static type unpacklo32(type a, type b) { return _mm512_unpacklo_epi32(a, b); }
    static type unpackhi32(type a, type b) { return _mm512_unpackhi_epi32(a, b); }
    static type unpacklo64(type a, type b) { return _mm512_unpacklo_epi64(a, b); }
    static type unpackhi64(type a, type b) { return _mm512_unpackhi_epi64(a, b); }
    static void xor64(unsigned char *out, const unsigned char *in, type k) {
        const type m = _mm512_loadu_si512(in);
        _mm512_storeu_si512(out, _mm512_xor_si512(m, k));
    }
    // Blocks l, 4 + l, 8 + l and 12 + l: 128-bit lane k of a to d for
    // block 4k + l.
    static void put(type a, type b, type c, type d, int l, unsigned char *out, const unsigned char *in) {
        const type p0 = _mm512_shuffle_i32x4(a, b, 0x44), p1 = _mm512_shuffle_i32x4(a, b, 0xEE);
        const type p2 = _mm512_shuffle_i32x4(c, d, 0x44), p3 = _mm512_shuffle_i32x4(c, d, 0xEE);
        xor64(out + 64 * l, in + 64 * l, _mm512_shuffle_i32x4(p0, p2, 0x88));
        xor64(out + 64 * (4 + l), in + 64 * (4 + l), _mm512_shuffle_i32x4(p0, p2, 0xDD));
        xor64(out + 64 * (8 + l), in + 64 * (8 + l), _mm512_shuffle_i32x4(p1, p3, 0x88));
        xor64(out + 64 * (12 + l), in + 64 * (12 + l), _mm512_shuffle_i32x4(p1, p3, 0xDD));
    }
};

}  // namespace

extern "C" void ChaCha20_ctr32_avx512(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                      const uint32_t counter[4]) {
    // Everything under sixteen blocks goes to the ymm form.
    vnr::chacha::wide_ctr32<Avx512, ctr32_short, VELNOR_wipe>(out, in, len, key, counter, SIZE_MAX);
}

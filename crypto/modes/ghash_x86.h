// GHASH with PCLMULQDQ (x86-64; included only by files built with
// -mpclmul -mssse3): the multiplication in GF(2^128) on blocks whose bytes
// are reversed (Gueron and Kounavis, "Intel Carry-Less Multiplication
// Instruction and its Usage for Computing the GCM Mode"), with products
// summed before one reduction.
//
// With a and b byte-reversed, the 256-bit carry-less product of a and b is
// the field product shifted right by one bit (bit reflection); shifting it
// left by one and reducing modulo x^128 + x^7 + x^2 + x + 1 in the
// reflected order gives the byte-reversed product.  Shift and reduction are
// linear, so the products of several blocks by powers of H are added
// unreduced and reduced once.
//
// Constant time: in the key and data.
#pragma once

#include "dravik/modes.h"

#include <immintrin.h>

#include <cstddef>

namespace vnr::ghash_x86 {

inline __m128i load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void store(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

inline __m128i reverse(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// H^(i + 1), byte-reversed, from the table of the PCLMULQDQ form.
inline __m128i power(const GCM128_U128 Htable[16], int i) { return load(&Htable[i]); }

// An unreduced sum of products: the low, middle and high 128-bit parts.
struct Acc {
    __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
};

inline void mul_add(Acc &a, __m128i x, __m128i h) {
    a.lo = _mm_xor_si128(a.lo, _mm_clmulepi64_si128(x, h, 0x00));
    a.hi = _mm_xor_si128(a.hi, _mm_clmulepi64_si128(x, h, 0x11));
    a.mid = _mm_xor_si128(a.mid, _mm_xor_si128(_mm_clmulepi64_si128(x, h, 0x01), _mm_clmulepi64_si128(x, h, 0x10)));
}

// The byte-reversed field element of a sum of products.
inline __m128i reduce(const Acc &a) {
    __m128i lo = _mm_xor_si128(a.lo, _mm_slli_si128(a.mid, 8));
    __m128i hi = _mm_xor_si128(a.hi, _mm_srli_si128(a.mid, 8));
    // The 256-bit hi:lo shifted left by one bit.
    __m128i c_lo = _mm_srli_epi32(lo, 31), c_hi = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    const __m128i top = _mm_srli_si128(c_lo, 12);
    c_hi = _mm_slli_si128(c_hi, 4);
    c_lo = _mm_slli_si128(c_lo, 4);
    lo = _mm_or_si128(lo, c_lo);
    hi = _mm_or_si128(_mm_or_si128(hi, c_hi), top);
    // Reduction: the low half folded in twice, a 64-bit word at a time, by
    // its carry-less product with x^63 + x^62 + x^57 (the reflected
    // x^128 + x^7 + x^2 + x, less the top term) added to the halves
    // exchanged.
    const __m128i poly = _mm_set_epi64x(0, static_cast<long long>(0xC200000000000000u));
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
    return _mm_xor_si128(hi, lo);
}

// mul_add with the middle part by Karatsuba: three products a block in
// place of four (x.lo + x.hi)(h.lo + h.hi) = lo + mid + hi, the sum of
// lo and hi taken out once, in reduce_k.  Where PCLMULQDQ's throughput
// bounds the hash (some cores issue one every two or more cycles) a
// quarter fewer products is a third more speed.
inline __m128i halves_sum(__m128i v) { return _mm_xor_si128(v, _mm_shuffle_epi32(v, 0x4E)); }
inline void mul_add_k(Acc &a, __m128i x, __m128i h) {
    a.lo = _mm_xor_si128(a.lo, _mm_clmulepi64_si128(x, h, 0x00));
    a.hi = _mm_xor_si128(a.hi, _mm_clmulepi64_si128(x, h, 0x11));
    a.mid = _mm_xor_si128(a.mid, _mm_clmulepi64_si128(halves_sum(x), halves_sum(h), 0x00));
}
inline __m128i reduce_k(const Acc &a) { return reduce(Acc{a.lo, _mm_xor_si128(a.mid, _mm_xor_si128(a.lo, a.hi)), a.hi}); }

inline __m128i mul(__m128i x, __m128i h) {
    Acc a;
    mul_add(a, x, h);
    return reduce(a);
}

// x = (x + b[0]) H^n + b[1] H^(n-1) + ... + b[n-1] H for n (at most 16)
// byte-reversed blocks.
// Each block's products are summed before the next block's are made (the
// empty asm keeps the sums from being regrouped): few enough live
// registers that no product is spilled to the stack.
inline void keep_sums(Acc &a) { __asm__("" : "+x"(a.lo), "+x"(a.mid), "+x"(a.hi)); }

template <int N>
inline __m128i fold(__m128i x, const __m128i (&b)[N], const GCM128_U128 Htable[16]) {
    // The powers are read where they are used, through a pointer the
    // compiler cannot follow from one fold to the next: read once for a
    // whole run, they and their halves' sums would wait in spill slots, key
    // bytes no wipe reaches.
    __asm__ __volatile__("" : "+r"(Htable));
    Acc a;
    mul_add_k(a, _mm_xor_si128(x, b[0]), power(Htable, N - 1));
    keep_sums(a);
    for (int i = 1; i < N; ++i) {
        mul_add_k(a, b[i], power(Htable, N - 1 - i));
        keep_sums(a);
    }
    return reduce_k(a);
}

// fold for a run of n blocks (1 to 8) known only at run time: block(i)
// gives byte-reversed block i.  One reduction for the run; the table is
// read no further than H^n.
template <class Block>
inline __m128i fold_tail(__m128i x, const GCM128_U128 Htable[16], size_t n, Block &&block) {
    Acc a;
    mul_add_k(a, _mm_xor_si128(x, block(0)), power(Htable, static_cast<int>(n) - 1));
    keep_sums(a);
    for (size_t i = 1; i < n; ++i) {
        mul_add_k(a, block(i), power(Htable, static_cast<int>(n - 1 - i)));
        keep_sums(a);
    }
    return reduce_k(a);
}

// GHASH over whole blocks of in (bytes as stored), x byte-reversed: eight
// blocks to a reduction, then the rest (fewer than eight) to one more.
// With Reversed the blocks are
// taken as already byte-reversed (POLYVAL's blocks, RFC 8452 Appendix A).
template <bool Reversed = false>
inline __m128i hash_blocks(__m128i x, const GCM128_U128 Htable[16], const unsigned char *in, size_t blocks) {
    auto block = [](const unsigned char *p) { return Reversed ? load(p) : reverse(load(p)); };
    for (; blocks >= 8; blocks -= 8, in += 128) {
        __m128i b[8];
        for (int i = 0; i < 8; ++i) b[i] = block(in + 16 * i);
        x = fold(x, b, Htable);
    }
    return blocks ? fold_tail(x, Htable, blocks, [&](size_t i) { return block(in + 16 * i); }) : x;
}

}  // namespace vnr::ghash_x86

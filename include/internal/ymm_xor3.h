// a ^ b ^ c on 256-bit registers: one VPTERNLOGQ where the file is built
// with AVX-512VL (the EVEX forms), two VPXORs under AVX2 alone.  For the
// vector steps built once for each instruction set: internal linkage (an
// unnamed namespace), so that the linker cannot keep one build's copy for
// the other's.
#pragma once

#include <immintrin.h>

namespace {

inline __m256i xor3(__m256i a, __m256i b, __m256i c) {
#if defined(__AVX512VL__)
    return _mm256_ternarylogic_epi64(a, b, c, 0x96);
#else
    return _mm256_xor_si256(_mm256_xor_si256(a, b), c);
#endif
}

}  // namespace

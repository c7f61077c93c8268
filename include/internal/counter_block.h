// The 32-bit big-endian counter at the end of a 16-byte counter block (CTR,
// GCM), set in place.  On x86-64 the block is written whole, with one
// 16-byte store: the counter functions read it whole, and a 16-byte load
// just after a 4-byte store into it cannot take its data from the store
// but waits for it to reach the cache (some 15 cycles, which a short call
// after a short call pays in full).
#pragma once

#include "internal/endian.h"

#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vnr {

inline void store_counter32(unsigned char block[16], uint32_t c) {
#if defined(__x86_64__)
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const __m128i ctr = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(c))), 12);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(block), _mm_or_si128(_mm_and_si128(b, _mm_set_epi32(0, -1, -1, -1)), ctr));
#else
    store_be32(block + 12, c);
#endif
}

}  // namespace vnr

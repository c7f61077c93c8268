// The compiler's vector intrinsics for code built with AVX-512 flags.
//
// GCC's AVX-512 intrinsics start many results from _mm512_undefined_*(),
// which its uninitialised-value warnings take for a read of an unset
// variable once inlined (under the sanitizers in particular); the warnings
// are off in the files that include this header.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

// The AVX2 table reads of the x86-64 P-256, P-384 and P-521 rows
// (ecp_x86_select.cpp, built with -mavx2; this header includes nothing of
// the library, so that no inline function of it is compiled for AVX2).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
// out = row idx (1-based) of count rows of 8, 12, 18 or 27 words, or zeros
// for idx 0, every row read whatever idx is.
void vnr_ec_x86_select_avx2_8(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx);
void vnr_ec_x86_select_avx2_12(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx);
void vnr_ec_x86_select_avx2_18(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx);
void vnr_ec_x86_select_avx2_27(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx);
#endif

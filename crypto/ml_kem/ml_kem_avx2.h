// The AVX2 row of the ML-KEM kernels (ml_kem_avx2.cpp, built with -mavx2;
// x86-64 only).  The file includes no inline function of the portable
// code, so that no copy of those compiled for AVX2 can stand in for them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnr::mlkem::avx2 {
void ntt(uint16_t *f);
void inverse_ntt(uint16_t *f);
void inner_product(uint16_t *c, const uint16_t *a, size_t a_stride, const uint16_t *b, int k);
void cbd2(uint16_t *f, const uint8_t *b);
void cbd3(uint16_t *f, const uint8_t *b);
void compress(uint16_t *f, int d);
void decompress(uint16_t *f, int d);
unsigned sample_ntt_block(uint16_t *f, unsigned count, const uint8_t *b, size_t len);
}  // namespace vnr::mlkem::avx2

// The ML-KEM arithmetic rows: the kernels that carry the cost of the three
// operations (NTT and its inverse, the NTT-domain inner product, the CBD
// samplers, compression and SampleNTT's rejection), behind the capability
// word.  A key picks its row when it is made (vnr_ml_kem_key_new) and
// keeps a pointer to the constant row.  Every row takes and gives
// coefficients in [0, q), so the rows' results are the same bytes; a row
// may keep other representatives inside a kernel (the AVX2 row works on
// signed Montgomery values) and reduces them before it returns.
#pragma once

#include "internal/cpu_caps.h"
#include "ml_kem_poly.h"

#include <cstddef>
#include <cstdint>

struct vnr_ml_kem_fns {
    void (*ntt)(uint16_t *f);
    void (*inverse_ntt)(uint16_t *f);
    // c = the sum over j < k of a[j] * b[j] in the NTT domain.
    void (*inner_product)(uint16_t *c, const uint16_t *a, size_t a_stride, const uint16_t *b, int k);
    void (*cbd2)(uint16_t *f, const uint8_t *b);  // 128 PRF bytes
    void (*cbd3)(uint16_t *f, const uint8_t *b);  // 192 PRF bytes
    void (*compress)(uint16_t *f, int d);         // every coefficient, in place
    void (*decompress)(uint16_t *f, int d);       // every coefficient (below 2^d), in place
    unsigned (*sample_ntt_block)(uint16_t *f, unsigned count, const uint8_t *b, size_t len);
    // Whether the row hashes the matrix and the noise four seeds at once
    // (internal/sha3_x4.h) when the key's SHAKE digests are the built-in ones.
    bool shake_x4;
};

#if defined(__x86_64__)
#include "ml_kem_avx2.h"
#endif

inline constexpr vnr::impl<vnr_ml_kem_fns> kMlKemPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX2,
     {vnr::mlkem::avx2::ntt, vnr::mlkem::avx2::inverse_ntt, vnr::mlkem::avx2::inner_product,
      vnr::mlkem::avx2::cbd2, vnr::mlkem::avx2::cbd3, vnr::mlkem::avx2::compress, vnr::mlkem::avx2::decompress,
      vnr::mlkem::avx2::sample_ntt_block, true},
     "avx2"},
#endif
    {0,
     {vnr::mlkem::ntt, vnr::mlkem::inverse_ntt, vnr::mlkem::inner_product, vnr::mlkem::cbd2, vnr::mlkem::cbd3,
      vnr::mlkem::compress_poly, vnr::mlkem::decompress_poly, vnr::mlkem::sample_ntt_block, false},
     "generic"},
};
static_assert(vnr::impl_table_ok(kMlKemPaths));

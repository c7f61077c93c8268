// ChaCha20 with AVX2: eight blocks per step, one state word per register
// and one block per lane; a short run or tail takes up to four blocks at a
// time in row form.
//
// Constant time: in the key and data.

#include "chacha_avx2.h"
#include "chacha_local.h"
#include "chacha_wide.h"
#include "dravik/crypto.h"
#include "internal/chacha.h"

#include <immintrin.h>

using vnr::chacha::avx2::Avx2;

extern "C" void ChaCha20_ctr32_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                    const uint32_t counter[4]) {
    vnr::chacha::wide_ctr32<Avx2, vnr::chacha::avx2::rows_ctr32<Avx2>, VELNOR_wipe>(out, in, len, key, counter,
                                                                                 vnr::chacha::avx2::kWideTailFrom);
}

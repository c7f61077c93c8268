// OCB's whole-block step with VAES on 256-bit registers, AVX2 alone (x86-64,
// built with -mvaes -mavx2 -maes -mssse3): the step of ocb_vaes_bulk_x86.h,
// for processors with VAES but without AVX-512VL.
//
// Constant time: in the key and data (the L entries are indexed by the
// block index only).

#include "internal/ocb_rows.h"
#include "ocb_vaes_bulk_x86.h"

#include <immintrin.h>

void vnr_ocb_vaes256_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                             unsigned char checksum[16]) {
    ocb<false>(in, out, blocks, key, start, offset_i, L, checksum);
}

void vnr_ocb_vaes256_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                             unsigned char checksum[16]) {
    ocb<true>(in, out, blocks, key, start, offset_i, L, checksum);
}

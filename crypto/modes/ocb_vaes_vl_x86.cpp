// OCB's whole-block step with VAES on 256-bit registers in the EVEX forms
// (x86-64, built with -mvaes -mavx512f -mavx512vl -maes -mssse3): the step
// of ocb_vaes_bulk_x86.h with 32 registers and three-input XORs, which
// leave the vector ports to the rounds.  It stays on 256-bit registers:
// VAES on 512-bit ones issues on one port, no more blocks a cycle, and
// lowers the clock.
//
// Constant time: in the key and data (the L entries are indexed by the
// block index only).

#include "internal/ocb_rows.h"
#include "ocb_vaes_bulk_x86.h"

void vnr_ocb_vaes256vl_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                               size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                               unsigned char checksum[16]) {
    ocb<false>(in, out, blocks, key, start, offset_i, L, checksum);
}

void vnr_ocb_vaes256vl_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                               size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                               unsigned char checksum[16]) {
    ocb<true>(in, out, blocks, key, start, offset_i, L, checksum);
}

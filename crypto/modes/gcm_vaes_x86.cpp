// GCM's whole blocks with VAES and VPCLMULQDQ on 512-bit registers (x86-64,
// built with -mvaes -mvpclmulqdq -mavx512f -mavx512bw -mpclmul -mssse3):
// sixteen counter blocks, four to a register, through the step of
// gcm_vaes_bulk_x86.h; POLYVAL (AES-GCM-SIV) sixteen blocks at a time
// likewise.
//
// Constant time: in the key and data.

#include "../aes/vaes_x86.h"
#include "gcm_vaes_bulk_x86.h"

using Width = vnr::vaes::Width;

extern const vnr_gcm_bulk vnr_gcm_bulk_vaes = {vnr::gcm_vaes_bulk::gcm_blocks<Width, true>,
                                               vnr::gcm_vaes_bulk::gcm_blocks<Width, false>,
                                               vnr_gcm_record_encrypt_aesni, vnr_gcm_record_decrypt_aesni,
                                               vnr_gcm_start_aesni};

extern "C" void vnr_polyval_hash_vpclmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                                         size_t len) {
    vnr::gcm_vaes_bulk::polyval_hash<Width>(acc, Htable, in, len);
}

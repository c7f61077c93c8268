// GCM's whole blocks with VAES and VPCLMULQDQ on 256-bit registers (x86-64,
// built with -mvaes -mvpclmulqdq -mavx2 -mpclmul -mssse3 and no AVX-512
// flag: the row for processors with VAES but without AVX-512): sixteen
// counter blocks, two to a register, through the step of
// gcm_vaes_bulk_x86.h.
//
// Constant time: in the key and data.

#include "../aes/vaes256_x86.h"
#include "gcm_vaes_bulk_x86.h"

using Width = vnr::vaes256::Width;

extern const vnr_gcm_bulk vnr_gcm_bulk_vaes256 = {vnr::gcm_vaes_bulk::gcm_blocks<Width, true>,
                                                  vnr::gcm_vaes_bulk::gcm_blocks<Width, false>,
                                                  vnr_gcm_record_encrypt_aesni, vnr_gcm_record_decrypt_aesni,
                                                  vnr_gcm_start_aesni};

// AES-CTR, ECB, CBC decryption and AES-XTS with VAES on 256-bit registers
// (x86-64, built with -mvaes -mvpclmulqdq -mavx2 and no AVX-512 flag: the
// row for processors with VAES but without AVX-512): sixteen blocks in
// flight, two to a register, through the steps of vaes_bulk_x86.h.
//
// Constant time: in the key and data.

#include "vaes256_x86.h"

#include "internal/aes.h"

namespace bulk = vnr::vaes_bulk;
using Width = vnr::vaes256::Width;

void vnr_vaes256_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                       const unsigned char ivec[16]) {
    bulk::ctr32<Width>(in, out, blocks, key, ivec);
}

void vnr_vaes256_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                             const AES_KEY *key2, const unsigned char iv[16]) {
    bulk::xts<Width, false>(in, out, len, key1, key2, iv);
}

void vnr_vaes256_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                             const AES_KEY *key2, const unsigned char iv[16]) {
    bulk::xts<Width, true>(in, out, len, key1, key2, iv);
}

void vnr_vaes256_xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                          const unsigned char tweak[16], int dec) {
    bulk::xts_from<Width>(in, out, len, key1, tweak, dec);
}

void vnr_vaes256_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    bulk::ecb<Width>(in, out, len, key, enc);
}

void vnr_vaes256_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                     int enc) {
    bulk::cbc<Width>(in, out, len, key, ivec, enc);
}

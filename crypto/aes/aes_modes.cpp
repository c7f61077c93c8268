// The AES operations that run a whole mode with AES fixed as the cipher:
// bindings of the generic modes and of key wrap to the portable path
// (the bitsliced cipher, aes_bitslice.cpp).
//
// Constant time: in the key and data (the bindings, and the bitsliced
// cipher under them).

#include "internal/aes.h"

extern "C" {

void AES_ecb_encrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key, const int enc) {
    if (enc == AES_ENCRYPT)
        vnr_aes_encrypt_block(in, out, key);
    else
        vnr_aes_decrypt_block(in, out, key);
}

void AES_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t length, const AES_KEY *key,
                     unsigned char *ivec, const int enc) {
    vnr_aes_cbc_blocks(in, out, length, key, ivec, enc);
}

void AES_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const AES_KEY *key,
                        unsigned char *ivec, int *num, const int enc) {
    CRYPTO_cfb128_encrypt(in, out, length, key, ivec, num, enc, vnr_aes_encrypt_block);
}

void AES_cfb1_encrypt(const unsigned char *in, unsigned char *out, size_t length, const AES_KEY *key,
                      unsigned char *ivec, int *num, const int enc) {
    CRYPTO_cfb128_1_encrypt(in, out, length, key, ivec, num, enc, vnr_aes_encrypt_block);
}

void AES_cfb8_encrypt(const unsigned char *in, unsigned char *out, size_t length, const AES_KEY *key,
                      unsigned char *ivec, int *num, const int enc) {
    CRYPTO_cfb128_8_encrypt(in, out, length, key, ivec, num, enc, vnr_aes_encrypt_block);
}

void AES_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const AES_KEY *key,
                        unsigned char *ivec, int *num) {
    CRYPTO_ofb128_encrypt(in, out, length, key, ivec, num, vnr_aes_encrypt_block);
}

int AES_wrap_key(AES_KEY *key, const unsigned char *iv, unsigned char *out, const unsigned char *in,
                 unsigned int inlen) {
    return static_cast<int>(CRYPTO_128_wrap_key(key, iv, out, in, inlen, vnr_aes_encrypt_block));
}

int AES_unwrap_key(AES_KEY *key, const unsigned char *iv, unsigned char *out, const unsigned char *in,
                   unsigned int inlen) {
    return static_cast<int>(CRYPTO_128_unwrap_key(key, iv, out, in, inlen, vnr_aes_decrypt_block));
}

}  // extern "C"

// The SM4 block cipher (GB/T 32907-2016): the key schedule and one-block
// encryption and decryption.  Internal to the library.
#pragma once

#include <cstdint>

#define SM4_BLOCK_SIZE 16
#define SM4_KEY_SCHEDULE 32

// The 32 round keys in the order encryption uses them; decryption runs
// them backwards.
struct SM4_KEY {
    uint32_t rk[SM4_KEY_SCHEDULE];
};

// key is 16 bytes at any alignment; always returns 1.
int vnr_sm4_set_key(const uint8_t *key, SM4_KEY *ks);
// block128_f forms: ks is an SM4_KEY.
void vnr_sm4_encrypt(const uint8_t *in, uint8_t *out, const void *ks);
void vnr_sm4_decrypt(const uint8_t *in, uint8_t *out, const void *ks);

// The AES provider ciphers' context and hardware tables.
#pragma once

#include "ciphercommon.h"

#include "dravik/aes.h"

struct PROV_AES_CTX {
    PROV_CIPHER_CTX base;  // must come first
    // On a 16-byte boundary (the allocator's alignment): the AES-NI rounds
    // take its round keys as their operands.
    alignas(16) AES_KEY ks;
};

const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_ecb(size_t keybits);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cbc(size_t keybits);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_ofb128(size_t keybits);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cfb128(size_t keybits);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cfb1(size_t keybits);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cfb8(size_t keybits);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_ctr(size_t keybits);
// The stitched AES-CBC-HMAC ciphers are never offered: no tables.
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cbc_hmac_sha1(void);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cbc_hmac_sha256(void);

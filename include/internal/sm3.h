// SM3 (GB/T 32905): a 32-bit-word hash with 64-byte blocks over the shared
// block-hash framework, big-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>

#define VNR_SM3_DIGEST_LENGTH 32
#define VNR_SM3_CBLOCK 64

struct SM3_CTX {
    uint32_t h[8];  // A to H
    uint32_t bits_lo, bits_hi;
    uint32_t data[16];
    uint32_t num;
};

int vnr_sm3_init(SM3_CTX *c);
int vnr_sm3_update(SM3_CTX *c, const void *data, size_t len);
void vnr_sm3_transform(SM3_CTX *c, const unsigned char *block);
int vnr_sm3_final(unsigned char *md, SM3_CTX *c);
void vnr_sm3_block_data_order(SM3_CTX *c, const void *in, size_t blocks);

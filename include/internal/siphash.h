// SipHash-c-d (Aumasson and Bernstein) with a 16-byte key and an 8- or
// 16-byte output; SipHash-2-4 by default.
#pragma once

#include <cstddef>
#include <cstdint>

#define VNR_SIPHASH_KEY_SIZE 16
#define VNR_SIPHASH_MIN_DIGEST_SIZE 8
#define VNR_SIPHASH_MAX_DIGEST_SIZE 16
#define VNR_SIPHASH_C_ROUNDS 2
#define VNR_SIPHASH_D_ROUNDS 4

// A context must start zeroed.
struct SIPHASH_CTX {
    uint64_t total_inlen;
    uint64_t v0, v1, v2, v3;
    uint32_t len;       // bytes in leavings
    int hash_size;      // 0 (not chosen: 16), 8 or 16
    uint32_t crounds;
    uint32_t drounds;
    unsigned char leavings[8];
};

size_t SipHash_ctx_size(void);
size_t SipHash_hash_size(SIPHASH_CTX *ctx);
// 1 for 0 (meaning 16), 8 or 16; else 0 and nothing changes.
int SipHash_set_hash_size(SIPHASH_CTX *ctx, size_t hash_size);
// 0 for crounds or drounds selects 2 or 4.  Always 1.
int SipHash_Init(SIPHASH_CTX *ctx, const unsigned char *k, int crounds, int drounds);
void SipHash_Update(SIPHASH_CTX *ctx, const unsigned char *in, size_t inlen);
// 0 for an unkeyed context or an output length other than the hash size.
int SipHash_Final(SIPHASH_CTX *ctx, unsigned char *out, size_t outlen);

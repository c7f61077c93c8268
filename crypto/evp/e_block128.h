// The basic modes of the legacy records of 128-bit block ciphers (AES,
// ARIA, Camellia, SM4) over a block function and the generic mode code:
// ECB over whole blocks, CBC through the cipher's own CBC function when it
// has one, CFB with 128-, 8- and 1-bit segments, OFB and CTR (128-bit
// big-endian counter, keystream in the context buffer).  The working IV and
// the position counter are the context's.  Every function returns 1, except
// CTR with a negative position counter (0).
#pragma once

#include "dravik/evp.h"
#include "dravik/modes.h"

#include <cstddef>

namespace vnr::glue128 {

int ecb(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block);
int cbc(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block, cbc128_f stream);
int cfb(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block);
int cfb8(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
         block128_f block);
// With the bit-length flag the length counts bits, otherwise bytes.
int cfb1(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
         block128_f block);
int ofb(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block);
int ctr(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block);

// True when a key set-up in the context's mode and direction takes the
// inverse cipher: ECB and CBC decryption.
bool inverse(EVP_CIPHER_CTX *ctx, int enc);

// The schedule, block function and own CBC function (or none) a record's
// state gives a step.
struct Run {
    const void *ks;
    block128_f block;
    cbc128_f cbc;
};

}  // namespace vnr::glue128

// A record's step fn in one of the basic modes (CBC apart), over the Run
// that family##_run(ctx) reads from the context's state.
#define VNR_GLUE128_MODE(fn, family, mode)                                                          \
    int fn(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {         \
        const vnr::glue128::Run r = family##_run(ctx);                                             \
        return vnr::glue128::mode(ctx, out, in, len, r.ks, r.block);                               \
    }
#define VNR_GLUE128_CBC(fn, family)                                                                 \
    int fn(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {         \
        const vnr::glue128::Run r = family##_run(ctx);                                             \
        return vnr::glue128::cbc(ctx, out, in, len, r.ks, r.block, r.cbc);                         \
    }

// The steps vnr_<family>_<mode>_cipher of a family in ECB, CBC, CFB-128,
// OFB and CTR; and in CFB-8 and CFB-1.
#define VNR_GLUE128_BASIC(family)                                       \
    VNR_GLUE128_MODE(vnr_##family##_ecb_cipher, family, ecb)            \
    VNR_GLUE128_CBC(vnr_##family##_cbc_cipher, family)                  \
    VNR_GLUE128_MODE(vnr_##family##_cfb_cipher, family, cfb)            \
    VNR_GLUE128_MODE(vnr_##family##_ofb_cipher, family, ofb)            \
    VNR_GLUE128_MODE(vnr_##family##_ctr_cipher, family, ctr)
#define VNR_GLUE128_CFB_BITS(family)                                    \
    VNR_GLUE128_MODE(vnr_##family##_cfb8_cipher, family, cfb8)          \
    VNR_GLUE128_MODE(vnr_##family##_cfb1_cipher, family, cfb1)

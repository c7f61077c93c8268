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

}  // namespace vnr::glue128

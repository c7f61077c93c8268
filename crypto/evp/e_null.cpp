// The null cipher's functions: a key set-up that does nothing and a cipher
// function that copies its input.

#include "cipher_glue.h"

#include <cstring>

int vnr_null_init_key(EVP_CIPHER_CTX *, const unsigned char *, const unsigned char *, int) { return 1; }

int vnr_null_cipher(EVP_CIPHER_CTX *, unsigned char *out, const unsigned char *in, size_t inl) {
    if (in != out) std::memmove(out, in, inl);
    return 1;
}

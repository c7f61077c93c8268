// The AES code paths behind the public AES operations: the integer path,
// the AltiVec vector-permutation path (PowerPC builds only) and the choice
// between them.
#pragma once

#include "dravik/aes.h"
#include "dravik/modes.h"

// The integer path in the mode-function forms (the key record passed as an
// opaque pointer): what AES_encrypt, AES_decrypt and AES_cbc_encrypt do.
void vnr_aes_encrypt_block(const unsigned char *in, unsigned char *out, const void *key);
void vnr_aes_decrypt_block(const unsigned char *in, unsigned char *out, const void *key);
void vnr_aes_cbc_blocks(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                        unsigned char ivec[16], int enc);

// The vector-permutation path, built into every PowerPC library and taken
// only when the processor has AltiVec.  Its key schedules do not check
// their arguments and always return 0; a record they fill serves only the
// vector block functions of the same direction.
#if defined(__powerpc__) || defined(__PPC__)
#define VNR_AES_VPAES 1
int vpaes_set_encrypt_key(const unsigned char *userKey, int bits, AES_KEY *key);
int vpaes_set_decrypt_key(const unsigned char *userKey, int bits, AES_KEY *key);
// The block and CBC functions have the block128_f and cbc128_f forms; key
// is an AES_KEY filled by the vector schedule of the same direction.
void vpaes_encrypt(const unsigned char *in, unsigned char *out, const void *key);
void vpaes_decrypt(const unsigned char *in, unsigned char *out, const void *key);
void vpaes_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t length, const void *key,
                       unsigned char ivec[16], int enc);
#else
#define VNR_AES_VPAES 0
#endif

// One AES implementation: its key schedules and the functions that go with
// a key it scheduled.
struct vnr_aes_impl {
    const char *name;
    int (*set_encrypt_key)(const unsigned char *userKey, int bits, AES_KEY *key);
    int (*set_decrypt_key)(const unsigned char *userKey, int bits, AES_KEY *key);
    block128_f encrypt;
    block128_f decrypt;
    cbc128_f cbc;
};

// The integer path, on every processor; the vector path, or NULL when the
// build has none (callers check the capability word before using it).
const vnr_aes_impl *vnr_aes_impl_integer(void);
const vnr_aes_impl *vnr_aes_impl_vector(void);
// The implementation for a key scheduled now (selected from the
// implementation table by capability): the vector path when the opener has
// the AltiVec bit and the build carries it, the integer path otherwise.
const vnr_aes_impl *vnr_aes_impl_choose(void);

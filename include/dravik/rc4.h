/* The RC4 stream cipher: key set-up and keystream encryption, which is also
 * decryption. */
#ifndef DRAVIK_RC4_H
#define DRAVIK_RC4_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The cipher state, owned by the caller: the two indexes and the
 * permutation, in bytes. */
typedef struct rc4_key_st {
    unsigned char x, y;
    unsigned char data[256];
} RC4_KEY;

/* Only the first 256 key bytes take part; a length below 1 leaves the
 * identity permutation (a key of no bytes is no key). */
void RC4_set_key(RC4_KEY *key, int len, const unsigned char *data);
void RC4_crypt(RC4_KEY *key, size_t len, const unsigned char *indata, unsigned char *outdata);
const char *RC4_options(void);

#ifdef __cplusplus
}
#endif

#endif

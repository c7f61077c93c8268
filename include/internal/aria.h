// The ARIA block cipher (RFC 5794): the expanded-key record, the two key
// schedules and the block function that serves both directions (the
// schedule decides which).  Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#define ARIA_BLOCK_SIZE 16
#define ARIA_MAX_KEYS 17

// Round keys as four words each, the big-endian readings of their bytes;
// the first rounds + 1 of them are used (13, 15 or 17).
struct ARIA_KEY {
    uint32_t rd_key[ARIA_MAX_KEYS][4];
    int rounds;  // 12, 14 or 16
};

// 0 on success, -1 for a null key or record, -2 for a length other than
// 128, 192 or 256 bits (nothing written then).
int vnr_aria_set_encrypt_key(const unsigned char *userKey, int bits, ARIA_KEY *key);
int vnr_aria_set_decrypt_key(const unsigned char *userKey, int bits, ARIA_KEY *key);
// Encrypts with an encryption schedule, decrypts with a decryption
// schedule.  Writes nothing for a null argument or a record whose round
// count is not 12, 14 or 16.
void vnr_aria_encrypt(const unsigned char *in, unsigned char *out, const ARIA_KEY *key);
// The same in the block128_f form.
void vnr_aria_encrypt_f(const unsigned char *in, unsigned char *out, const void *key);

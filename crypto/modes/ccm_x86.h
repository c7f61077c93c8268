// CCM's independent blocks side by side with AES-NI (x86-64), under an
// AES-NI schedule: the last message block beside counter block 0 (the
// blocks given encrypted in place), and whole short messages.
//
// Constant time: in the key and data.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
void vnr_ccm_aesni_encrypt2(const void *key, unsigned char a[16], unsigned char b[16]);
void vnr_ccm_aesni_encrypt3(const void *key, unsigned char a[16], unsigned char b[16], unsigned char c[16]);

// The CBC-MAC's first step, E(B0), into cmac: B0 given as its two 64-bit
// words (bytes 0 to 7 the low word, in memory order).
void vnr_ccm_aesni_b0(const void *key, uint64_t lo, uint64_t hi, unsigned char cmac[16]);

// The CBC-MAC over additional data (SP 800-38C A.2.2) from cmac, which
// holds E(B0): first (the length encoding and the data's first bytes),
// then the alen bytes at aad, the last block padded with zeros; the MAC so
// far to cmac.  One chain in registers.
void vnr_ccm_aesni_aad(const void *key, const unsigned char first[16], const unsigned char *aad, size_t alen,
                       unsigned char cmac[16]);

// The same for additional data of 1 to 14 bytes, the whole of it (the
// first block then holds its two-byte length and all of it): that block is
// built in registers from aad, not read back from bytes stored one by one.
void vnr_ccm_aesni_aad_short(const void *key, const unsigned char *aad, size_t alen, unsigned char cmac[16]);

// The longest message vnr_ccm_aesni_short takes.
constexpr size_t kCcmAesniShort = 7 * 16;

// A whole message of 1 to kCcmAesniShort bytes from counter block 1 (ctr1,
// its counter field 1): the output, and in cmac the MAC so far run over
// the message and masked with counter block 0, which makes the tag.  With
// b0 non-null the MAC starts there (B0 is encrypted beside the key
// stream; cmac's value is not read), otherwise from cmac.  dec non-zero
// decrypts (the MAC runs over the output).
void vnr_ccm_aesni_short(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                         const unsigned char ctr1[16], unsigned char cmac[16], const unsigned char *b0, int dec);
#endif

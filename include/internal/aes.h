// The AES code paths behind the public AES operations: the bitsliced
// portable path, the AltiVec vector-permutation path (PowerPC builds only),
// the x86-64 paths, and the choice between them.
#pragma once

#include "dravik/aes.h"
#include "dravik/modes.h"

// The portable path (crypto/aes/aes_bitslice.cpp) in the mode-function
// forms (the key record passed as an opaque pointer), over schedules of
// AES_set_encrypt_key / AES_set_decrypt_key: what AES_encrypt, AES_decrypt
// and AES_cbc_encrypt do, and its bulk forms of ECB, CTR, XTS, OCB and CCM.
void vnr_aes_encrypt_block(const unsigned char *in, unsigned char *out, const void *key);
void vnr_aes_decrypt_block(const unsigned char *in, unsigned char *out, const void *key);
void vnr_aes_cbc_blocks(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                        unsigned char ivec[16], int enc);
void vnr_aes_bs_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);
void vnr_aes_bs_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                      const unsigned char ivec[16]);
void vnr_aes_bs_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                            const AES_KEY *key2, const unsigned char iv[16]);
void vnr_aes_bs_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                            const AES_KEY *key2, const unsigned char iv[16]);
void vnr_aes_bs_ocb_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                            size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                            unsigned char checksum[16]);
void vnr_aes_bs_ocb_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                            size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                            unsigned char checksum[16]);
void vnr_aes_bs_ccm64_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                              const unsigned char ivec[16], unsigned char cmac[16]);
void vnr_aes_bs_ccm64_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                              const unsigned char ivec[16], unsigned char cmac[16]);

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

// The x86-64 paths, built into every x86-64 library and taken only when the
// processor has their instructions: AES-NI (with SSSE3), and the bulk ECB,
// CBC decryption, CTR and XTS of VAES with AVX-512.  A record their schedules fill serves only their
// own functions (the round keys as bytes in FIPS 197 order).
#if defined(__x86_64__)
#define VNR_AES_X86 1
int vnr_aesni_set_encrypt_key(const unsigned char *userKey, int bits, AES_KEY *key);
int vnr_aesni_set_decrypt_key(const unsigned char *userKey, int bits, AES_KEY *key);
void vnr_aesni_encrypt(const unsigned char *in, unsigned char *out, const void *key);
void vnr_aesni_decrypt(const unsigned char *in, unsigned char *out, const void *key);
void vnr_aesni_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);
void vnr_aesni_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                   int enc);
void vnr_aesni_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                     const unsigned char ivec[16]);
void vnr_aesni_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                           const AES_KEY *key2, const unsigned char iv[16]);
void vnr_aesni_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                           const AES_KEY *key2, const unsigned char iv[16]);
// The IEEE XTS data unit from the tweak of its first block (len at least
// 16), dec non-zero decrypting.
void vnr_aesni_xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                        const unsigned char tweak[16], int dec);
// The tweak of a data unit's first block, E(key2, iv).
void vnr_aesni_xts_tweak(const AES_KEY *key2, const unsigned char iv[16], unsigned char tweak[16]);
// OCB's and CCM's whole blocks (the ocb128_f and ccm128_f forms), OCB's
// decryption with a decryption schedule.
void vnr_aesni_ocb_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                           size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                           unsigned char checksum[16]);
void vnr_aesni_ocb_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                           size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                           unsigned char checksum[16]);
// OCB's HASH over whole blocks of additional data from index start
// (RFC 7253 4.1): Offset_i and the sum carried as the message's offset and
// checksum are; an AES-NI encryption schedule.
void vnr_aesni_ocb_hash(const unsigned char *aad, size_t blocks, const void *key, size_t start,
                        unsigned char offset_i[16], const unsigned char L[][16], unsigned char sum[16]);
void vnr_aesni_ccm64_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             const unsigned char ivec[16], unsigned char cmac[16]);
void vnr_aesni_ccm64_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             const unsigned char ivec[16], unsigned char cmac[16]);
void vnr_vaes_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                          const AES_KEY *key2, const unsigned char iv[16]);
void vnr_vaes_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                          const AES_KEY *key2, const unsigned char iv[16]);
void vnr_vaes_xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                       const unsigned char tweak[16], int dec);
void vnr_vaes_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);
void vnr_vaes_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                  int enc);
void vnr_vaes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                    const unsigned char ivec[16]);
void vnr_vaes_ocb_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
                          unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]);
void vnr_vaes_ocb_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
                          unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]);
// The same steps with VAES on 256-bit registers (AVX2, no AVX-512), for
// processors with VAES and VPCLMULQDQ but without AVX-512.
void vnr_vaes256_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                             const AES_KEY *key2, const unsigned char iv[16]);
void vnr_vaes256_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                             const AES_KEY *key2, const unsigned char iv[16]);
void vnr_vaes256_xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                          const unsigned char tweak[16], int dec);
void vnr_vaes256_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);
void vnr_vaes256_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                     int enc);
void vnr_vaes256_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                       const unsigned char ivec[16]);
#else
#define VNR_AES_X86 0
#endif

struct vnr_gcm_bulk;

// The whole data unit of IEEE XTS (len at least 16): key1 the data key in
// the direction of the function, key2 the tweak key (encrypting).
typedef void (*vnr_aes_xts_f)(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                              const AES_KEY *key2, const unsigned char iv[16]);

// One AES implementation: its key schedules and the functions that go with
// a key it scheduled.  The bulk functions after cbc are optional (NULL: the
// generic modes over the block functions).
struct vnr_aes_impl {
    const char *name;
    int (*set_encrypt_key)(const unsigned char *userKey, int bits, AES_KEY *key);
    int (*set_decrypt_key)(const unsigned char *userKey, int bits, AES_KEY *key);
    block128_f encrypt;
    block128_f decrypt;
    cbc128_f cbc;
    // The whole blocks of len bytes in ECB, enc non-zero encrypting.
    void (*ecb)(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);
    ctr128_f ctr;
    vnr_aes_xts_f xts_encrypt;
    vnr_aes_xts_f xts_decrypt;
    // GCM's whole blocks, counter mode and GHASH together (internal/gcm.h).
    const vnr_gcm_bulk *gcm;
    // OCB's whole blocks in each direction (decrypting with a decryption
    // schedule), and CCM's (encryption schedules both).
    ocb128_f ocb_encrypt;
    ocb128_f ocb_decrypt;
    ccm128_f ccm_encrypt;
    ccm128_f ccm_decrypt;
    // IEEE XTS in two steps, or NULL: the tweak of a data unit's first
    // block (E(key2, iv)), and the unit from a tweak so made (dec non-zero
    // decrypting).  A caller that makes the tweak when the IV is set lets
    // its rounds run beside the calls that follow.
    void (*xts_tweak)(const AES_KEY *key2, const unsigned char iv[16], unsigned char tweak[16]);
    void (*xts_from)(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                     const unsigned char tweak[16], int dec);
};

// The portable (bitsliced) path, on every processor; the vector path, or
// NULL when the build has none (callers check the capability word before
// using it).
const vnr_aes_impl *vnr_aes_impl_integer(void);
const vnr_aes_impl *vnr_aes_impl_vector(void);
// The candidates, best first, and the capability bits each needs: for
// tests that run every path the processor has.
struct vnr_aes_candidate {
    uint64_t needs;
    const vnr_aes_impl *impl;
};
size_t vnr_aes_impl_candidates(const vnr_aes_candidate **out);
// The implementation for a key scheduled now (selected from the
// implementation table by capability): the vector path when the opener has
// the AltiVec bit and the build carries it, the x86-64 paths by their
// instructions, the portable path otherwise.
const vnr_aes_impl *vnr_aes_impl_choose(void);

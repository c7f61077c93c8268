// The portable GHASH routines of the GCM mode (4-bit table), exported for
// the other users of GF(2^128) multiplication (POLYVAL of GCM-SIV).
#pragma once

#include "dravik/modes.h"

extern "C" {

// Builds the 16-entry table from the hash key H (high half first).
void vnr_gcm_init_4bit(GCM128_U128 Htable[16], const uint64_t H[2]);
// Xi = Xi * H.
void vnr_gcm_gmult_4bit(unsigned char Xi[16], const GCM128_U128 Htable[16]);
// For each 16-byte block of in (len a positive multiple of 16):
// Xi = (Xi ^ block) * H.
void vnr_gcm_ghash_4bit(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);

}  // extern "C"

// ---- the x86-64 paths ------------------------------------------------------
//
// With PCLMULQDQ the table holds H, H^2, ..., H^16 (each with its bytes
// reversed, as the carry-less multiplication takes them) in place of the
// 4-bit table; a context set up now takes that form when the capability
// word has the bits.
#if defined(__x86_64__)
extern "C" {
void vnr_gcm_init_clmul(GCM128_U128 Htable[16], const uint64_t H[2]);
void vnr_gcm_gmult_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16]);
void vnr_gcm_ghash_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
// POLYVAL (RFC 8452) over the whole blocks of in with the table
// vnr_gcm_init_clmul made from mulX_GHASH(ByteReverse(H)): the accumulator
// and the blocks as POLYVAL has them (no byte reversal).
void vnr_polyval_hash_clmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                            size_t len);
// The same with VPCLMULQDQ on 512-bit registers (AVX-512), sixteen blocks
// to a reduction.
void vnr_polyval_hash_vpclmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                              size_t len);
}
#endif

// A cipher's whole-block GCM step: blocks whole blocks in counter mode from
// the counter block Yi (its last four bytes counting, big-endian, modulo
// 2^32; Yi itself is left alone), the ciphertext folded into the GHASH
// accumulator Xi with a table of the PCLMULQDQ form.  In and out may
// coincide.
typedef void (*vnr_gcm_bulk_f)(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                               const unsigned char Yi[16], unsigned char Xi[16], const GCM128_U128 Htable[16]);
struct vnr_gcm_bulk {
    vnr_gcm_bulk_f encrypt;
    vnr_gcm_bulk_f decrypt;
};

#if defined(__x86_64__)
// AES-NI with PCLMULQDQ, eight blocks at a time; VAES with VPCLMULQDQ
// (AVX-512), sixteen at a time.  The key is an AES-NI schedule.
extern const vnr_gcm_bulk vnr_gcm_bulk_aesni;
extern const vnr_gcm_bulk vnr_gcm_bulk_vaes;
#endif

// CRYPTO_gcm128_encrypt_ctr32 or _decrypt_ctr32 (enc non-zero encrypts),
// the whole blocks through bulk when it is given and the context's GHASH is
// of the PCLMULQDQ form, through stream (or the block function when stream
// is NULL) otherwise.
int vnr_gcm128_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, int enc,
                     ctr128_f stream, const vnr_gcm_bulk *bulk);

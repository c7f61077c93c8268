// The GHASH and POLYVAL code paths of the GCM and GCM-SIV modes, the
// implementation tables a context selects them from, and the candidates for
// the tests that run every path.
#pragma once

#include "dravik/modes.h"

extern "C" {

// ---- carry-less multiplication with integer multiplies ("ctmul") ----------
//
// The portable default.  Constant time in the key and data, on the premise
// that the processor's integer multiply takes a time independent of its
// operands.  The table holds H (entry 0), the bit reversals of its halves
// (entry 1) and the sums of the halves the Karatsuba step multiplies by
// (entry 2); the 64-bit form reads all three, the 32-bit form entry 0.
// The unsuffixed functions take the form of the build's word size.
void vnr_gcm_init_ctmul(GCM128_U128 Htable[16], const uint64_t H[2]);
void vnr_gcm_gmult_ctmul(unsigned char Xi[16], const GCM128_U128 Htable[16]);
void vnr_gcm_ghash_ctmul(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
void vnr_gcm_gmult_ctmul64(unsigned char Xi[16], const GCM128_U128 Htable[16]);
void vnr_gcm_ghash_ctmul64(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in,
                           size_t len);
void vnr_gcm_gmult_ctmul32(unsigned char Xi[16], const GCM128_U128 Htable[16]);
void vnr_gcm_ghash_ctmul32(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in,
                           size_t len);
// POLYVAL (RFC 8452) over the whole blocks of in through the same multiply,
// with the table vnr_gcm_init_ctmul made from mulX_GHASH(ByteReverse(H))
// (RFC 8452 Appendix A): the accumulator and the blocks as POLYVAL has
// them, read in the reversed byte order in place of being reversed.
void vnr_polyval_hash_ctmul(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                            size_t len);
void vnr_polyval_hash_ctmul64(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                              size_t len);
void vnr_polyval_hash_ctmul32(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                              size_t len);

// ---- the 4-bit table (Shoup's method) ---------------------------------------
//
// Not constant time: look-ups indexed by the hash state.  No context
// selects it; it stays for the benchmark that compares the portable rows.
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
// portable one; a context set up now takes that form when the capability
// word has the bits.
#if defined(__x86_64__)
extern "C" {
void vnr_gcm_init_clmul(GCM128_U128 Htable[16], const uint64_t H[2]);
void vnr_gcm_gmult_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16]);
void vnr_gcm_ghash_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
// The tag of a record into Xi: GHASH of Xi, then of blocks (0 to 3) whole
// blocks at Xn and of the length block from the bit lengths, xor EK0.
void vnr_gcm_finish_clmul(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *Xn,
                          unsigned blocks, uint64_t alen_bits, uint64_t clen_bits, const unsigned char EK0[16]);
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
// A record's first message data, 17 to 128 bytes, with the context's
// table of the PCLMULQDQ form and the first block's keystream made at the
// set-up (ek_ready): the other blocks' keystream side by side in
// registers, the additional data's partial block waiting in Xi and the
// whole blocks of ciphertext folded into Xi with one reduction; the bytes
// of a last partial block wait in Xn, its keystream in EKi, as the general
// steps leave them.  The caller has counted the length.
typedef void (*vnr_gcm_record_f)(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
struct vnr_gcm_bulk {
    vnr_gcm_bulk_f encrypt;
    vnr_gcm_bulk_f decrypt;
    vnr_gcm_record_f record_encrypt;  // none: the general steps
    vnr_gcm_record_f record_decrypt;
    // vnr_gcm128_setiv_ctr's work for a 12-byte IV, the two blocks of
    // keystream made in registers without the counter function's call.
    void (*start)(GCM128_CONTEXT *ctx, const unsigned char iv[12]);
};

#if defined(__x86_64__)
// AES-NI with PCLMULQDQ, eight blocks at a time; VAES with VPCLMULQDQ
// (AVX-512), sixteen at a time.  The key is an AES-NI schedule.
extern const vnr_gcm_bulk vnr_gcm_bulk_aesni;
extern const vnr_gcm_bulk vnr_gcm_bulk_vaes;
// VAES with VPCLMULQDQ on 256-bit registers (AVX2, no AVX-512), sixteen at
// a time.
extern const vnr_gcm_bulk vnr_gcm_bulk_vaes256;
// The record step of AES-NI with PCLMULQDQ, which every row above takes
// (a record is too short for the wide registers).
void vnr_gcm_record_encrypt_aesni(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
void vnr_gcm_record_decrypt_aesni(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
void vnr_gcm_start_aesni(GCM128_CONTEXT *ctx, const unsigned char iv[12]);
#endif

// CRYPTO_gcm128_setiv; a 12-byte IV with a counter function makes the tag
// mask and the first message block's keystream in one two-block call, side
// by side rather than one after the other, and the first block of the
// message takes the keystream made.
// With a bulk step that has a start, a 12-byte IV goes through that.
void vnr_gcm128_setiv_ctr(GCM128_CONTEXT *ctx, const unsigned char *iv, size_t len, ctr128_f stream,
                          const vnr_gcm_bulk *bulk = nullptr);

// CRYPTO_gcm128_encrypt_ctr32 or _decrypt_ctr32 (enc non-zero encrypts),
// the whole blocks through bulk when it is given and the context's GHASH is
// of the PCLMULQDQ form, through stream (or the block function when stream
// is NULL) otherwise.
int vnr_gcm128_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, int enc,
                     ctr128_f stream, const vnr_gcm_bulk *bulk);

// ---- the implementation tables ----------------------------------------------

// One GHASH code path: the table builder for the hash key H (high half
// first), Xi = Xi * H, and Xi = (Xi ^ block) * H over whole blocks.
struct vnr_ghash_impl {
    const char *name;
    void (*init)(GCM128_U128 Htable[16], const uint64_t H[2]);
    void (*gmult)(unsigned char Xi[16], const GCM128_U128 Htable[16]);
    void (*ghash)(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
};
// One POLYVAL code path: the table builder, given mulX_GHASH(ByteReverse(H))
// as GHASH takes its key, and the hash over whole blocks.
struct vnr_polyval_impl {
    const char *name;
    void (*init)(GCM128_U128 Htable[16], const uint64_t H[2]);
    void (*hash)(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
};

// The POLYVAL path for a key derived now (selected by capability).
const vnr_polyval_impl *vnr_polyval_impl_choose(void);

// The candidates, best first, with the capability bits each needs: the rows
// a context selects from (the last needs nothing), then the multiply of the
// other word size, which no context selects but which the tests run all the
// same.  Every candidate is constant time.
struct vnr_ghash_candidate {
    uint64_t needs;
    const vnr_ghash_impl *impl;
};
size_t vnr_ghash_impl_candidates(const vnr_ghash_candidate **out);
struct vnr_polyval_candidate {
    uint64_t needs;
    const vnr_polyval_impl *impl;
};
size_t vnr_polyval_impl_candidates(const vnr_polyval_candidate **out);

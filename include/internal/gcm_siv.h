// AES-GCM-SIV's bulk rows (RFC 8452): the message keys from the
// key-generating key and the nonce (section 4) and the counter mode with a
// 32-bit little-endian counter in the first four bytes of the counter
// block, with AES-NI eight blocks at a time and with VAES on 256-bit
// registers sixteen at a time; and the powers of the POLYVAL key of the
// PCLMULQDQ form, computed only as far as a hash needs them, and POLYVAL
// with VPCLMULQDQ on 256-bit registers.
//
// The x86-64 rows take AES-NI schedules: a context selects its row and its
// AES path from the same capability word at the same moment (every AES row
// that the x86-64 rows' bits reach schedules the AES-NI way).  The generic
// row (null functions) leaves both steps to the AES path's block and ECB
// functions.
//
// Constant time: in the key and data.
#pragma once

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "internal/cpu_caps.h"

#include <cstddef>

struct vnr_gcm_siv_path {
    // The first eight bytes of E(kgk, LE32(i) || nonce) for i = 0 .. 5 into
    // out (48 bytes): the authentication key, then the encryption key.
    void (*derive)(const AES_KEY *kgk, const unsigned char nonce[12], unsigned char out[48]);
    // For a 128-bit key-generating key: the derivation with the 16-byte
    // authentication key into auth and the encryption key scheduled into
    // enc (the AES-NI form) straight from registers (null: derive, then
    // the AES path's schedule).
    void (*derive_schedule128)(const AES_KEY *kgk, const unsigned char nonce[12], unsigned char auth[16],
                               AES_KEY *enc);
    // len bytes of in xored with the keystream of the counter blocks
    // ctr, ctr + 1, ... (the first four bytes counting little-endian,
    // modulo 2^32); in and out may coincide.
    void (*ctr)(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                const unsigned char ctr[16]);
    // POLYVAL over whole blocks with a table of the PCLMULQDQ form (powers
    // up to H^16), in place of the 128-bit PCLMULQDQ row of internal/gcm.h
    // (null: the POLYVAL row the capability word selects).
    void (*polyval)(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
    // Powers have + 1 .. want of the POLYVAL key into a table of the
    // PCLMULQDQ form (null: vnr_polyval_clmul_powers).
    void (*powers)(GCM128_U128 Htable[16], const uint64_t H[2], size_t have, size_t want);
};

#if defined(__x86_64__)
void vnr_gcm_siv_derive_aesni(const AES_KEY *kgk, const unsigned char nonce[12], unsigned char out[48]);
void vnr_gcm_siv_derive_schedule128_aesni(const AES_KEY *kgk, const unsigned char nonce[12], unsigned char auth[16],
                                          AES_KEY *enc);
void vnr_gcm_siv_ctr_aesni(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                           const unsigned char ctr[16]);
void vnr_gcm_siv_ctr_vaes(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                          const unsigned char ctr[16]);
// POLYVAL with VPCLMULQDQ on 256-bit registers, sixteen blocks to a
// reduction (the rest through the 128-bit row).
void vnr_polyval_hash_vpclmul256(unsigned char acc[16], const GCM128_U128 Htable[16], const unsigned char *in,
                                 size_t len);
// Powers have + 1 .. want of the POLYVAL key in a table of the PCLMULQDQ
// form (internal/gcm.h), from power 1 (stored from H when have is 0).
void vnr_polyval_clmul_powers(GCM128_U128 Htable[16], const uint64_t H[2], size_t have, size_t want);
// The same with VPCLMULQDQ on 256-bit registers, two powers to a product.
void vnr_polyval_clmul_powers_vpclmul256(GCM128_U128 Htable[16], const uint64_t H[2], size_t have, size_t want);
#endif

inline constexpr vnr::impl<vnr_gcm_siv_path> kGcmSivPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AESNI | VNR_CAP_X86_SSSE3 | VNR_CAP_X86_AVX2 | VNR_CAP_X86_VAES | VNR_CAP_X86_PCLMULQDQ |
         VNR_CAP_X86_VPCLMULQDQ,
     {vnr_gcm_siv_derive_aesni, vnr_gcm_siv_derive_schedule128_aesni, vnr_gcm_siv_ctr_vaes, vnr_polyval_hash_vpclmul256,
      vnr_polyval_clmul_powers_vpclmul256},
     "vaes-avx2"},
    {VNR_CAP_X86_AESNI | VNR_CAP_X86_SSSE3, {vnr_gcm_siv_derive_aesni, vnr_gcm_siv_derive_schedule128_aesni, vnr_gcm_siv_ctr_aesni, nullptr, nullptr},
     "aes-ni"},
#endif
    {0, {nullptr, nullptr, nullptr, nullptr, nullptr}, "generic"},
};
static_assert(vnr::impl_table_ok(kGcmSivPaths));

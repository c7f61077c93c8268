// OCB's Ktop cache, and its whole-block step with VAES on 256-bit
// registers (x86-64; in the EVEX forms where AVX-512VL is there, AVX2
// otherwise): sixteen blocks in flight, two to a register, their offsets
// taken ahead from the L table by the number of trailing zeros of the
// (public) block index (RFC 7253 4.2, 4.3).  It takes AES-NI schedules and
// stands in for the AES-NI path's own eight-block step where the processor
// has VAES with AVX2, and for the AVX-512 path's 512-bit step.  The final
// step, on 128-bit registers, serves every x86-64 key with an AES-NI
// schedule.
//
// Constant time: in the key and data.
#pragma once

#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/cpu_caps.h"

// Ktop = E(K, Nonce with its low six bits cleared) of the last nonce set
// (RFC 7253 4.2: it changes only every 64 consecutive nonces), kept by a
// caller across messages under one key; valid is cleared with a new key.
// The nonces are public; Ktop is key-derived (wiped with its holder).
struct vnr_ocb_ktop_cache {
    unsigned char nonce[16];
    unsigned char ktop[16];
    int valid;
};

// CRYPTO_ocb128_setiv, taking Ktop from the cache when the nonce's upper
// bits match and refilling it otherwise.
int vnr_ocb128_setiv_cached(OCB128_CONTEXT *ctx, const unsigned char *iv, size_t len, size_t taglen,
                            vnr_ocb_ktop_cache *cache);

// Whole blocks of len bytes in ECB under key, enc non-zero encrypting (an
// AES path's ecb).
typedef void (*vnr_ocb_ecb_f)(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);

// The additional data's last block, partial (aad_len 1 to 15, in the first
// bytes of the 16 at aad), and T's input encrypted together under the
// encryption key: the first joins the sum (RFC 7253 4.1), the second goes
// to t (the tag before the sum); the session's sum and additional-data
// offset are left as CRYPTO_ocb128_aad leaves them.
typedef void (*vnr_ocb_tail_tag_f)(OCB128_CONTEXT *ctx, const unsigned char aad[16], size_t aad_len,
                                   unsigned char t[16]);

// The additional data's last block, partial (aad_len 1 to 15), and then the
// tag, written (write non-zero) or compared as CRYPTO_ocb128_tag and
// CRYPTO_ocb128_finish do: the same results as CRYPTO_ocb128_aad on those
// bytes followed by either, with the two encryptions side by side through
// tail_tag when not null (aad then holds 16 readable bytes), or else
// through ecb under the encryption key.
int vnr_ocb128_aad_tail_and_tag(OCB128_CONTEXT *ctx, const unsigned char *aad, size_t aad_len, unsigned char *tag,
                                size_t len, int write, vnr_ocb_ecb_f ecb, vnr_ocb_tail_tag_f tail_tag);

// A row's whole-block steps.
struct vnr_ocb_steps {
    ocb128_f encrypt;
    ocb128_f decrypt;
};

// The steps a key takes: the whole-block ones and the final one.
struct vnr_ocb_path {
    ocb128_f encrypt;
    ocb128_f decrypt;
    vnr_ocb_tail_tag_f tail_tag;  // null: the AES path's ECB step instead
};

#if defined(__x86_64__)
// The final step (a vnr_ocb_tail_tag_f) on 128-bit registers, for every
// x86-64 row whose key is an AES-NI schedule.
void vnr_aesni_ocb_tail_tag(OCB128_CONTEXT *ctx, const unsigned char aad[16], size_t aad_len, unsigned char t[16]);
void vnr_ocb_vaes256_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                             unsigned char checksum[16]);
void vnr_ocb_vaes256_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                             unsigned char checksum[16]);
// The same step in the EVEX forms (AVX-512VL: 32 registers, three-input
// XORs), still on 256-bit registers.
void vnr_ocb_vaes256vl_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                               size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                               unsigned char checksum[16]);
void vnr_ocb_vaes256vl_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                               size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                               unsigned char checksum[16]);
#endif

// The rows, best first; the last (null functions) keeps the AES path's step.
inline constexpr vnr::impl<vnr_ocb_steps> kOcbPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AESNI | VNR_CAP_X86_SSSE3 | VNR_CAP_X86_AVX2 | VNR_CAP_X86_VAES | VNR_CAP_X86_AVX512F |
         VNR_CAP_X86_AVX512VL,
     {vnr_ocb_vaes256vl_encrypt, vnr_ocb_vaes256vl_decrypt},
     "vaes-avx512vl"},
    {VNR_CAP_X86_AESNI | VNR_CAP_X86_SSSE3 | VNR_CAP_X86_AVX2 | VNR_CAP_X86_VAES,
     {vnr_ocb_vaes256_encrypt, vnr_ocb_vaes256_decrypt},
     "vaes-avx2"},
#endif
    {0, {nullptr, nullptr}, "aes path"},
};
static_assert(vnr::impl_table_ok(kOcbPaths));

// The whole-block steps for a key scheduled now on the AES path impl: the
// 256-bit row where the capability word has it, in place of the AES-NI
// path's eight-block step and of the 512-bit path's too (on 512-bit
// registers VAES issues on one port, half the 256-bit form's rate per
// instruction, so the step is no faster per block, runs its four chains
// into the rounds' latency and lowers the clock; the short messages paid
// for the 512-bit set-up and ECB step as well), the path's own otherwise;
// and the final step on 128-bit registers for every key with an AES-NI
// schedule (none otherwise: the path's ECB step serves).
inline vnr_ocb_path vnr_ocb_path_for(const vnr_aes_impl *impl) {
    vnr_ocb_path p = {impl->ocb_encrypt, impl->ocb_decrypt, nullptr};
#if defined(__x86_64__)
    if (impl->ocb_encrypt == vnr_aesni_ocb_encrypt || impl->ocb_encrypt == vnr_vaes_ocb_encrypt) {
        const vnr_ocb_steps &row = vnr::impl_select(kOcbPaths)->fns;
        if (row.encrypt != nullptr) {
            p.encrypt = row.encrypt;
            p.decrypt = row.decrypt;
        }
        p.tail_tag = vnr_aesni_ocb_tail_tag;
    }
#endif
    return p;
}

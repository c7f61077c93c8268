// The ChaCha20-Poly1305 construction of RFC 8439 section 2.8 with the TLS
// record form of RFC 7905, shared by the provider cipher and the legacy
// cipher record: the MAC side of one message and its steps.  The keystream
// is a ChaCha20 stream the caller keeps beside it (its counter words 1 to 3
// hold the nonce) and passes to each step, with the code path it picked for
// the key (or the one the capabilities select now).
#pragma once

#include "internal/chacha.h"
#include "internal/poly1305.h"

#include <cstddef>
#include <cstdint>

#define VNR_CHACHA20_POLY1305_TAG_LEN 16
// The shortest expected tag a check accepts: a shorter one is forged by
// guessing (the floor SP 800-38D sets for GCM).
#define VNR_CHACHA20_POLY1305_MIN_TAG_LEN 4
#define VNR_CHACHA20_POLY1305_TLS_AAD_LEN 13

// A stitched text step: out = in XOR the keystream from block counter[0]
// on, for the whole 512-byte steps of len (no wrap of the block counter
// within them), and their ciphertext (out when sealing, in when opening)
// hashed into the Poly1305 accumulator h (64-bit limbs) with the clamped r.
// Returns the bytes done, a multiple of 512; the counter array is not
// written.
using vnr_chacha20_poly1305_bulk_fn = size_t (*)(unsigned char *out, const unsigned char *in, size_t len,
                                                 const uint32_t key[8], const uint32_t counter[4], uint64_t h[3],
                                                 const uint64_t r[2], int enc);
// Sealing the first text of a message whose one-time key is not yet
// derived: as the bulk step from block counter[0] on (block 1 of the
// message), with keystream block 0's first 32 bytes (the one-time key)
// computed beside the first step's rounds into otk, and h set to the
// accumulator from 0: pre (a padded block of additional data, or null),
// then the ciphertext.  Returns the bytes done, 0 (nothing written) where
// the row leaves this text to the bulk step.
using vnr_chacha20_poly1305_seal_first_fn = size_t (*)(unsigned char *out, const unsigned char *in, size_t len,
                                                       const uint32_t key[8], const uint32_t counter[4],
                                                       const unsigned char *pre, unsigned char otk[32],
                                                       uint64_t h[3]);
#if VNR_CHACHA_X86
// The first text with the key beside the AVX2 rows' first step (integer
// rounds of block 0 in the same run as its vector rounds); on the pair row
// none from 2 KiB on, where its pairs take the text.
size_t vnr_chacha20_poly1305_seal_first_avx2(unsigned char *out, const unsigned char *in, size_t len,
                                             const uint32_t key[8], const uint32_t counter[4],
                                             const unsigned char *pre, unsigned char otk[32], uint64_t h[3]);
size_t vnr_chacha20_poly1305_seal_first_avx2_pairs(unsigned char *out, const unsigned char *in, size_t len,
                                                   const uint32_t key[8], const uint32_t counter[4],
                                                   const unsigned char *pre, unsigned char otk[32],
                                                   uint64_t h[3]);
// Words 0 to 7 of the ChaCha20 block at counter (the one-time Poly1305
// key where counter[0] is 0) into otk, by integer rounds: the rows with
// key_alone (AVX2 and BMI2) derive the key here.
void vnr_chacha20_poly1305_key_block(unsigned char otk[32], const uint32_t key[8], const uint32_t counter[4]);
// One Poly1305 block (pad bit set) into h (64-bit limbs, left as blocks64
// leaves it) by MULX products: the rows with a stitched step (BMI2 on
// every one) take their padding and length blocks here.
void vnr_chacha20_poly1305_mac_block(uint64_t h[3], const uint64_t r[2], const unsigned char blk[16]);
// ChaCha20's eight-block AVX2 steps with the MULX Poly1305 of the same
// bytes run between their rounds.
size_t vnr_chacha20_poly1305_bulk_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                       const uint32_t counter[4], uint64_t h[3], const uint64_t r[2], int enc);
// The same with the steps in pairs from 1 KiB on (2 KiB sealing): two
// groups of eight blocks whose half rounds alternate, for a core whose
// simple vector operations take two cycles (AMD family 1Ah), where one
// group's four chains leave half the vector pipes idle.
size_t vnr_chacha20_poly1305_bulk_avx2_pairs(unsigned char *out, const unsigned char *in, size_t len,
                                             const uint32_t key[8], const uint32_t counter[4], uint64_t h[3],
                                             const uint64_t r[2], int enc);
// The same for runs under VNR_CHACHA20_POLY1305_STITCH_BELOW bytes, none
// (returns 0) for longer ones, with AVX-512VL's rotations on the ymm
// registers: on processors with AVX-512, whose sixteen-block keystream
// and eight-lane Poly1305 outrun the stitched step once a run fills them.
size_t vnr_chacha20_poly1305_bulk_avx512vl_short(unsigned char *out, const unsigned char *in, size_t len,
                                                 const uint32_t key[8], const uint32_t counter[4], uint64_t h[3],
                                                 const uint64_t r[2], int enc);
// Up to two 512-byte steps: a 1 KiB text runs stitched (the AVX-512
// keystream takes sixteen blocks at a time, and the vector Poly1305 pays
// for its key's powers first); from 1.5 KiB on the separate wide steps are
// as fast or faster.
#define VNR_CHACHA20_POLY1305_STITCH_BELOW 1536
#endif

// The text rows, best first: on x86-64 with AVX-512 (and BMI2) the
// stitched step for short runs and the keystream and the MAC each in its
// own wide steps for long ones; with AVX-512 without BMI2 always the
// separate wide steps; with AVX2 and BMI2 the stitched step (in pairs on
// a core with the wide-ALU trait); everywhere
// else the two one after the other.  A row with
// no bulk routine leaves the whole text to the keystream path and the
// Poly1305 routine set.
// key_alone: the one-time key from block 0 alone by the integer path, and
// a text of one block or less at a block boundary from the integer path
// too, where the keystream path's row form (two blocks at the cost of
// one) would make both: on the AVX2 rows, whose row form takes two-cycle
// additions, XORs and shuffles on some cores (AMD family 1Ah), where the
// integer chain of one block ends in well under half the time.
// seal_first: the first text's step with the key beside it (a row with
// key_alone), or null.
struct vnr_chacha20_poly1305_fns {
    vnr_chacha20_poly1305_bulk_fn bulk;
    bool key_alone;
    vnr_chacha20_poly1305_seal_first_fn seal_first;
};
inline constexpr vnr::impl<vnr_chacha20_poly1305_fns> kChaCha20Poly1305Rows[] = {
#if VNR_CHACHA_X86
    {VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL | VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2,
     {vnr_chacha20_poly1305_bulk_avx512vl_short, false, nullptr},
     "stitched avx2 (avx-512vl rotations) short, separate (avx-512) long"},
    {VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL | VNR_CAP_X86_AVX2, {nullptr, false, nullptr}, "separate (avx-512)"},
    // Zen 5: some 2.55 against 3.0 GB/s at 16 KiB.
    {VNR_CAP_X86_WIDE_ALU | VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2, {vnr_chacha20_poly1305_bulk_avx2_pairs, true, vnr_chacha20_poly1305_seal_first_avx2_pairs},
     "stitched avx2 in pairs"},
    {VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2,
     {vnr_chacha20_poly1305_bulk_avx2, true, vnr_chacha20_poly1305_seal_first_avx2},
     "stitched avx2"},
#endif
    {0, {nullptr, false, nullptr}, "separate"},
};
static_assert(vnr::impl_table_ok(kChaCha20Poly1305Rows));

struct vnr_chacha20_poly1305 {
    uint32_t nonce[3];           // the nonce as loaded into counter words 1 to 3
    unsigned char tag[VNR_CHACHA20_POLY1305_TAG_LEN];  // computed (encrypting) or expected (decrypting)
    unsigned char tls_aad[16];   // the last TLS record header; bytes 13 to 15 stay 0
    uint64_t aad_len;            // bytes authenticated as additional data
    uint64_t text_len;           // bytes authenticated as text
    unsigned int aad : 1;        // additional data fed and not yet padded
    unsigned int mac_inited : 1; // the one-time Poly1305 key is derived for this message
    unsigned int ks_ready : 1;   // the stream's buffer holds keystream block 1, none of it used
    unsigned int text : 1;       // text of this message given: more additional data is refused
    unsigned int key_alone : 1;  // the text row's key_alone, picked with the key
    unsigned int early_aad : 1;  // additional data (aad_len bytes) held in the MAC's buffer before the key
    size_t tag_len;              // length of the expected tag given; 0 until one is
    size_t tls_payload_length;   // payload of the pending TLS record; all ones for none
    POLY1305_CTX poly1305;
    // Poly1305's routine set, picked with the key (vnr_chacha20_poly1305_key)
    // or, when none was, at the first message; kept for the context's life.
    const vnr_poly1305_set *poly_set;
    // The stitched text step, picked with the key beside poly_set (only
    // with a 64-bit-limb Poly1305 set); null for none.
    vnr_chacha20_poly1305_bulk_fn bulk;
    // The row's seal_first, null where bulk is.
    vnr_chacha20_poly1305_seal_first_fn seal_first;
};

#define VNR_CHACHA20_POLY1305_NO_PAYLOAD (~size_t{0})


// A new key: picks the Poly1305 routine set and the text row for the
// caller's capabilities and starts a new message.
void vnr_chacha20_poly1305_key(vnr_chacha20_poly1305 *st);

// Starts a new message: both lengths and both flags cleared, no TLS record
// pending.
void vnr_chacha20_poly1305_restart(vnr_chacha20_poly1305 *st);

// The one-time key of the message now, where the step would derive it at
// the message's first input: a caller that sets a new nonce per message
// calls it with the nonce, so that the key block's latency (a chain of
// vector steps) runs beside the calls that follow.  Nothing for a pending
// TLS record, whose header makes its nonce, nor on a row with key_alone:
// there the step derives the key where the MAC first needs it (additional
// data shorter than a block waits in the MAC's buffer), beside the text's
// first vector step.
void vnr_chacha20_poly1305_begin(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32);

// The 12-byte fixed nonce of a TLS connection, loaded into the nonce and
// counter words 1 to 3; 0 for any other length.
int vnr_chacha20_poly1305_tls_fixed_iv(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, const unsigned char *iv, size_t len);

// The 13-byte header of a TLS record (RFC 7905): stored, its length field
// reduced by the tag when decrypting, the record's sequence number XORed
// into the nonce.  The tag length (16), or 0 when refused (nothing
// changed).
size_t vnr_chacha20_poly1305_tls_aad(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, const unsigned char *aad, size_t len, int enc);

// One step of a message.  in without out is additional data; in with out is
// text (for a TLS record, or a general call whose input carries a tag
// after the text, the whole record); no input closes the message, checking
// the expected tag when decrypting.  *outl receives the bytes produced (0
// on failure).  Returns 1, or 0 for a wrong length or tag; a failed check
// leaves no plaintext in the output.  Additional data after the text of a
// message is refused with VNR_CHACHA20_POLY1305_LATE_AAD (nothing changed),
// so that a caller with an error queue of its own can name the reason.
#define VNR_CHACHA20_POLY1305_LATE_AAD (-1)
int vnr_chacha20_poly1305_step(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32,
                               unsigned char *out, const unsigned char *in, size_t inl, int enc, size_t *outl);
// The same by the code path the capabilities select now.
int vnr_chacha20_poly1305_step(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, unsigned char *out, const unsigned char *in, size_t inl,
                               int enc, size_t *outl);

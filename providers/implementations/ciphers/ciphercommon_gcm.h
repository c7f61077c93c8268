// The generic GCM layer of the provider ciphers (NIST SP 800-38D, GCM in
// TLS 1.2 records as in RFC 5288): the context every GCM cipher begins
// with, its hardware table, the dispatch functions shared by every GCM
// cipher and the generic hardware functions over the GCM mode.
//
// An algorithm context begins with a PROV_GCM_CTX and continues with its own
// key record, which the GCM state points at.
#pragma once

#include "dravik/core.h"
#include "aead_stream.h"
#include "dravik/modes.h"
#include "dravik/params.h"

#include <cstddef>
#include <cstdint>

#define GCM_IV_DEFAULT_SIZE 12
#define GCM_IV_MAX_SIZE 128
#define GCM_TAG_MAX_SIZE 16
#define GCM_TAG_MIN_SIZE 4  // SP 800-38D section 5.2.1.2: no tag shorter than 32 bits
#define GCM_TLS_FIXED_IV_LEN 4
#define GCM_TLS_EXPLICIT_IV_LEN 8
#define GCM_TLS_TAG_LEN 16

// The life of an IV.
enum : unsigned int {
    IV_STATE_UNINITIALISED = 0,  // no IV yet
    IV_STATE_BUFFERED = 1,       // stored, not yet given to the mode
    IV_STATE_COPIED = 2,         // given to the mode
    IV_STATE_FINISHED = 3,       // used up: the message is complete
};

struct PROV_GCM_HW;

struct PROV_GCM_CTX {
    unsigned int mode;  // 6
    size_t keylen;
    size_t ivlen;         // 1 to 128, 12 by default
    size_t taglen;        // all ones until a tag was given or computed
    size_t tls_aad_pad_sz;  // 16 after a successful "tlsaad"
    size_t tls_aad_len;   // 13 while a TLS record is pending, all ones otherwise
    uint64_t tls_enc_records;  // records encrypted in TLS mode since the key was set
    unsigned int iv_state;
    unsigned int enc : 1;
    unsigned int pad : 1;
    unsigned int key_set : 1;
    unsigned int iv_gen_rand : 1;  // the IV, or part of it, came from the random generator
    unsigned int iv_gen : 1;       // a TLS fixed IV was given: the invocation counter may run
    unsigned char iv[GCM_IV_MAX_SIZE];
    unsigned char buf[16];  // the tag, or the saved TLS additional data
    VNR_LIB_CTX *libctx;
    const PROV_GCM_HW *hw;
    GCM128_CONTEXT gcm;
    ctr128_f ctr;  // a whole-block counter function of the core, or none
};

struct PROV_GCM_HW {
    int (*setkey)(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen);
    int (*setiv)(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t ivlen);
    int (*aadupdate)(PROV_GCM_CTX *ctx, const unsigned char *aad, size_t aadlen);
    int (*cipherupdate)(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len, unsigned char *out);
    int (*cipherfinal)(PROV_GCM_CTX *ctx, unsigned char *tag);
    int (*oneshot)(PROV_GCM_CTX *ctx, unsigned char *aad, size_t aad_len, const unsigned char *in, size_t in_len,
                   unsigned char *out, unsigned char *tag, size_t taglen);
};

// Sets up a zeroed context: padding on, mode 6, tag length and TLS AAD
// length all ones, IV length 12, the key length from key bits, the hardware
// table and the provider's library context.
void vnr_gcm_ctx_setup(void *provctx, PROV_GCM_CTX *ctx, size_t keybits, const PROV_GCM_HW *hw);

// Dispatch functions shared by every GCM cipher.
VNR_AEAD_LAYER_FUNCTIONS(gcm);
// The tag read or set as the lone "tag" parameter would be, for a buffer
// that is there (VNR_FUNC_CIPHER_AEAD_TAG, the front end's tag controls).
int vnr_gcm_aead_tag(void *vctx, unsigned char *tag, size_t len, int get);
// A record layer's re-init with an IV alone (VNR_FUNC_CIPHER_IV_INIT), of
// the length the context reports: the general init's case of it.
int vnr_gcm_iv_init(void *vctx, const unsigned char *iv, int enc);

// Generic hardware functions over the GCM mode (the additional data and
// the final here, so that a stream with its table known calls the mode
// directly).
int vnr_gcm_generic_setiv(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t ivlen);
inline int vnr_gcm_generic_aad_update(PROV_GCM_CTX *ctx, const unsigned char *aad, size_t aadlen) {
    return CRYPTO_gcm128_aad(&ctx->gcm, aad, aadlen) == 0;
}
int vnr_gcm_generic_cipher_update(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len, unsigned char *out);
inline int vnr_gcm_generic_cipher_final(PROV_GCM_CTX *ctx, unsigned char *tag) {
    if (ctx->enc) {
        CRYPTO_gcm128_tag(&ctx->gcm, tag, GCM_TAG_MAX_SIZE);
        ctx->taglen = GCM_TAG_MAX_SIZE;
        return 1;
    }
    return CRYPTO_gcm128_finish(&ctx->gcm, tag, ctx->taglen) == 0;
}
int vnr_gcm_one_shot(PROV_GCM_CTX *ctx, unsigned char *aad, size_t aad_len, const unsigned char *in,
                     size_t in_len, unsigned char *out, unsigned char *tag, size_t taglen);

// The stream step's paths off a record's: one whole TLS record in place
// (explicit IV, payload, tag), and the IV an encrypting context begun
// without one makes at random.
int vnr_gcm_tls_cipher(PROV_GCM_CTX *ctx, unsigned char *out, size_t *outl, const unsigned char *in, size_t len);
int vnr_gcm_random_iv(PROV_GCM_CTX *ctx);

namespace vnr_gcm {

// The stream step of the GCM layer: the data when in and out are set, the
// additional data when out is not, the end of the message when in is not.
// Through the hardware table Hw, whose calls are then direct, or through
// the context's own when Hw is null.  Inlined into each stream function,
// as the hot path of a record.
template <const PROV_GCM_HW *Hw>
[[gnu::always_inline]] inline int process(PROV_GCM_CTX *ctx, unsigned char *out, size_t *outl, const unsigned char *in,
                                          size_t len) {
    const PROV_GCM_HW *hw = Hw != nullptr ? Hw : ctx->hw;
    *outl = 0;
    if (ctx->tls_aad_len != ~size_t{0}) return vnr_gcm_tls_cipher(ctx, out, outl, in, len);
    if (!ctx->key_set || ctx->iv_state == IV_STATE_FINISHED) return 0;
    if (ctx->iv_state == IV_STATE_UNINITIALISED && !vnr_gcm_random_iv(ctx)) return 0;
    if (ctx->iv_state == IV_STATE_BUFFERED) {
        if (!hw->setiv(ctx, ctx->iv, ctx->ivlen)) return 0;
        ctx->iv_state = IV_STATE_COPIED;
    }
    if (in != nullptr) {
        if (out == nullptr) {
            if (!hw->aadupdate(ctx, in, len)) return 0;
        } else if (!hw->cipherupdate(ctx, in, len, out)) {
            return 0;
        }
        *outl = len;
        return 1;
    }
    // Final: a decrypting context checks against the tag it was given.
    if (!ctx->enc && ctx->taglen == ~size_t{0}) return 0;
    if (!hw->cipherfinal(ctx, ctx->buf)) return 0;
    ctx->iv_state = IV_STATE_FINISHED;
    return 1;
}

// An update without input is done at once; the end of the message is the
// step without input.
inline constexpr vnr_aead::stream_rules kStreamRules{.empty_update_done = true, .final_needs_out = false};
template <const PROV_GCM_HW *Hw>
using stream = vnr_aead::stream<PROV_GCM_CTX, process<Hw>, kStreamRules>;

}  // namespace vnr_gcm

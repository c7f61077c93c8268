// What the cipher front end's files share (evp_enc.cpp, the init, update
// and final of provider ciphers; evp_enc_legacy.cpp, the legacy path and
// the whole steps): the provider calls that both make, inlined where they
// are called, and the entries of the legacy file.
#pragma once

#include "internal/evp.h"
#include "internal/err.h"

#include <climits>
#include <cstddef>

namespace vnr::cipher_step {

inline int do_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    return vnr_call(ctx->cipher->do_cipher, ctx, out, in, inl);
}

// A provider's output count as the caller's int (evp_count_fits_int).
[[gnu::always_inline]] inline int provider_out_length(int ret, size_t soutl, int *outl, int reason) {
    if (!ret) return ret;
    if (!evp_count_fits_int(soutl)) VNR_RAISE_RETURN(ERR_LIB_EVP, reason, 0);
    *outl = static_cast<int>(soutl);
    return ret;
}

// The output room a provider update is offered (evp_cipher_update_room).
// A key wrap writes the input raised to whole 8-byte halves plus one half
// (RFC 3394 2.2.1, RFC 5649 4.1), which the caller's buffer is sized for.
[[gnu::always_inline]] inline size_t update_room(const EVP_CIPHER *cipher, int blocksize, size_t inl) {
    if ((cipher->flags & EVP_CIPH_MODE) == EVP_CIPH_WRAP_MODE) return ((inl + 7) & ~size_t{7}) + 8;
    return evp_cipher_update_room(static_cast<size_t>(blocksize), inl);
}

[[gnu::always_inline]] inline int provider_update(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                                  const unsigned char *in, int inl) {
    const int blocksize = ctx->cipher->block_size;
    if (!ctx->cipher->cupdate || blocksize < 1) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
    // A negative length never reaches a provider as a huge size.
    if (inl < 0) return 0;
    size_t soutl = 0;
    const size_t room = update_room(ctx->cipher, blocksize, static_cast<size_t>(inl));
    int ret = ctx->cipher->cupdate(ctx->algctx, out, &soutl, room, in, static_cast<size_t>(inl));
    return provider_out_length(ret, soutl, outl, EVP_R_UPDATE_ERROR);
}

[[gnu::always_inline]] inline int provider_final(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    const int blocksize = ctx->cipher->block_size;  // the caller checked there is a cipher
    if (blocksize < 1 || !ctx->cipher->cfinal) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    size_t soutl = 0;
    int ret = ctx->cipher->cfinal(ctx->algctx, out, &soutl,
                             static_cast<size_t>(blocksize == 1 ? 0 : blocksize));
    return provider_out_length(ret, soutl, outl, EVP_R_FINAL_ERROR);
}

inline void reset_keeping(EVP_CIPHER_CTX *ctx, int enc) {
    unsigned long flags = ctx->flags;
    EVP_CIPHER_CTX_reset(ctx);
    ctx->encrypt = enc;
    ctx->flags = flags;
}

}  // namespace vnr::cipher_step

// The legacy path of an init (a record an engine hands out or a method-built
// one), past the choice of path: the record, its state and control, the IV
// of its mode and its own init.
int evp_cipher_legacy_init(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, ENGINE *tmpimpl,
                           const unsigned char *key, const unsigned char *iv, int enc, bool same_engine_cipher);

// The whole of each step, for every case (evp_enc_legacy.cpp).
int evp_encrypt_update_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
int evp_decrypt_update_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
int evp_encrypt_final_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
int evp_decrypt_final_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);

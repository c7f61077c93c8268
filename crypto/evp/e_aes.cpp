// The functions of the legacy AES cipher records in the basic modes (ECB,
// CBC, CFB with 128-, 8- and 1-bit segments, OFB, CTR) and key wrap (with
// and without padding).  They run only on the cipher front end's legacy
// path: for an engine's cipher or a method-built record.

#include "cipher_glue.h"
#include "e_block128.h"

#include "dravik/aes.h"
#include "dravik/evp.h"
#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/err.h"

#include <cstring>

namespace {

inline AES_CIPHER_STATE *state(EVP_CIPHER_CTX *ctx) {
    return static_cast<AES_CIPHER_STATE *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

inline vnr::glue128::Run aes_run(EVP_CIPHER_CTX *ctx) {
    AES_CIPHER_STATE *dat = state(ctx);
    return {&dat->ks, dat->block, dat->cbc};
}

inline int mode_of(EVP_CIPHER_CTX *ctx) { return static_cast<int>(EVP_CIPHER_get_mode(EVP_CIPHER_CTX_get0_cipher(ctx))); }

}  // namespace

int vnr_aes_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int enc) {
    AES_CIPHER_STATE *dat = state(ctx);
    const int mode = mode_of(ctx);
    const int bits = EVP_CIPHER_CTX_get_key_length(ctx) * 8;
    if (bits <= 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    int ret;
    // Only ECB and CBC decryption run the inverse cipher.
    if (vnr::glue128::inverse(ctx, enc)) {
        ret = impl->set_decrypt_key(key, bits, &dat->ks);
        dat->block = impl->decrypt;
    } else {
        ret = impl->set_encrypt_key(key, bits, &dat->ks);
        dat->block = impl->encrypt;
    }
    dat->cbc = mode == EVP_CIPH_CBC_MODE ? impl->cbc : nullptr;
    dat->ecb = mode == EVP_CIPH_ECB_MODE ? impl->ecb : nullptr;
    dat->ctr = mode == EVP_CIPH_CTR_MODE ? impl->ctr : nullptr;
    if (ret < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_AES_KEY_SETUP_FAILED, 0);
    return 1;
}

// The basic modes over the chosen path's block function (and its CBC
// function for CBC); ECB and CTR with its bulk functions.
VNR_GLUE128_CBC(vnr_aes_cbc_cipher, aes)
VNR_GLUE128_MODE(vnr_aes_cfb_cipher, aes, cfb)
VNR_GLUE128_MODE(vnr_aes_ofb_cipher, aes, ofb)
VNR_GLUE128_CFB_BITS(aes)

// ECB and CTR through the path's bulk functions when it has them: the
// whole blocks of ECB, and CTR's counter function with the carry into the
// upper 96 bits handled by the mode.
int vnr_aes_ecb_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    AES_CIPHER_STATE *dat = state(ctx);
    if (dat->ecb == nullptr) return vnr::glue128::ecb(ctx, out, in, len, &dat->ks, dat->block);
    dat->ecb(in, out, len & ~static_cast<size_t>(15), &dat->ks, EVP_CIPHER_CTX_is_encrypting(ctx));
    return 1;
}

int vnr_aes_ctr_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    AES_CIPHER_STATE *dat = state(ctx);
    if (dat->ctr == nullptr) return vnr::glue128::ctr(ctx, out, in, len, &dat->ks, dat->block);
    const int num = EVP_CIPHER_CTX_get_num(ctx);
    if (num < 0) return 0;
    unsigned int n = static_cast<unsigned int>(num);
    CRYPTO_ctr128_encrypt_ctr32(in, out, len, &dat->ks, EVP_CIPHER_CTX_iv_noconst(ctx), EVP_CIPHER_CTX_buf_noconst(ctx),
                                &n, dat->ctr);
    EVP_CIPHER_CTX_set_num(ctx, static_cast<int>(n));
    return 1;
}

// ---- key wrap ---------------------------------------------------------------

int vnr_aes_wrap_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int) {
    auto *w = static_cast<AES_WRAP_STATE *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    if (key == nullptr && iv == nullptr) return 1;
    if (key != nullptr) {
        const int bits = EVP_CIPHER_CTX_get_key_length(ctx) * 8;
        if (bits <= 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
        // Key wrap always runs the portable (bitsliced) path.
        if (EVP_CIPHER_CTX_is_encrypting(ctx))
            AES_set_encrypt_key(key, bits, &w->ks);
        else
            AES_set_decrypt_key(key, bits, &w->ks);
        if (iv == nullptr) w->iv = nullptr;
    }
    if (iv != nullptr) {
        const int ivlen = EVP_CIPHER_CTX_get_iv_length(ctx);
        if (ivlen < 0) return 0;
        std::memcpy(EVP_CIPHER_CTX_iv_noconst(ctx), iv, static_cast<size_t>(ivlen));
        w->iv = EVP_CIPHER_CTX_iv_noconst(ctx);
    }
    return 1;
}

// A custom cipher: the bytes written, -1 on failure; a null output asks for
// the output size.
int vnr_aes_wrap_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inlen) {
    auto *w = static_cast<AES_WRAP_STATE *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    const bool pad = EVP_CIPHER_CTX_get_iv_length(ctx) == 4;
    const bool enc = EVP_CIPHER_CTX_is_encrypting(ctx) != 0;
    if (in == nullptr) return 0;  // no final output
    if (inlen == 0) return -1;
    if (!enc && (inlen < 16 || (inlen & 7) != 0)) return -1;
    if (!pad && (inlen & 7) != 0) return -1;
    if (vnr_is_partially_overlapping(out, in, inlen)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
    }
    if (out == nullptr) {
        if (enc) return static_cast<int>((pad ? (inlen + 7) / 8 * 8 : inlen) + 8);
        return static_cast<int>(inlen - 8);  // with padding, an upper bound
    }
    const unsigned char *iv = w->iv != nullptr ? EVP_CIPHER_CTX_iv_noconst(ctx) : nullptr;
    size_t rv;
    if (pad)
        rv = enc ? CRYPTO_128_wrap_key_pad(&w->ks, iv, out, in, inlen, vnr_aes_encrypt_block)
                 : CRYPTO_128_unwrap_key_pad(&w->ks, iv, out, in, inlen, vnr_aes_decrypt_block);
    else
        rv = enc ? CRYPTO_128_wrap_key(&w->ks, iv, out, in, inlen, vnr_aes_encrypt_block)
                 : CRYPTO_128_unwrap_key(&w->ks, iv, out, in, inlen, vnr_aes_decrypt_block);
    return rv ? static_cast<int>(rv) : -1;
}

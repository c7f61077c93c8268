// The legacy path of the cipher front end: the init of records that an
// engine hands out and of method-built records, their buffered update and
// PKCS#7 padding, and the whole of each update and final step, which the
// entry points (evp_enc.cpp) come to for every case but a provider
// cipher's call.

#include "evp_enc_local.h"

#include "dravik/engine.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/evp_legacy.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

using namespace vnr::cipher_step;

namespace {

// The legacy block logic relies on a power of two of at most 32.
bool legacy_block_size_ok(int bl) { return bl == 1 || bl == 8 || bl == 16; }

// Input lengths of the 1-bit CFB records are in bits when the context says
// so; overlap is judged on whole bytes.
int overlap_length(const EVP_CIPHER_CTX *ctx, int inl) {
    if (ctx->flags & EVP_CIPH_FLAG_LENGTH_BITS) return inl / 8 + ((inl % 8) != 0 ? 1 : 0);
    return inl;
}

// The buffered update of the legacy path, both directions.
int evp_encrypt_decrypt_update(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                               int inl) {
    const int bl = ctx->cipher->block_size;
    const int cmpl = overlap_length(ctx, inl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) {
        if (bl == 1 && cmpl > 0 && vnr_is_partially_overlapping(out, in, static_cast<size_t>(cmpl))) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
        }
        int i = do_cipher(ctx, out, in, static_cast<size_t>(inl));
        if (i < 0) return 0;
        *outl = i;
        return 1;
    }
    if (inl <= 0) {
        *outl = 0;
        return inl == 0;
    }
    if (!in || !out) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (vnr_is_partially_overlapping(out + ctx->buf_len, in, static_cast<size_t>(cmpl))) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
    }
    if (ctx->buf_len == 0 && (inl & ctx->block_mask) == 0) {
        if (do_cipher(ctx, out, in, static_cast<size_t>(inl))) {
            *outl = inl;
            return 1;
        }
        *outl = 0;
        return 0;
    }
    if (bl > EVP_MAX_BLOCK_LENGTH) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    int i = ctx->buf_len;
    if (i != 0) {
        if (bl - i > inl) {
            std::memcpy(&ctx->buf[i], in, static_cast<size_t>(inl));
            ctx->buf_len += inl;
            *outl = 0;
            return 1;
        }
        int j = bl - i;
        if (((inl - j) & ~(bl - 1)) > INT_MAX - bl) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OUTPUT_WOULD_OVERFLOW, 0);
        }
        std::memcpy(&ctx->buf[i], in, static_cast<size_t>(j));
        inl -= j;
        in += j;
        if (!do_cipher(ctx, out, ctx->buf, static_cast<size_t>(bl))) return 0;
        out += bl;
        *outl = bl;
    } else {
        *outl = 0;
    }
    i = inl & (bl - 1);
    inl -= i;
    if (inl > 0) {
        if (!do_cipher(ctx, out, in, static_cast<size_t>(inl))) return 0;
        *outl += inl;
    }
    if (i != 0) std::memcpy(ctx->buf, &in[inl], static_cast<size_t>(i));
    ctx->buf_len = i;
    return 1;
}

// The checks common to update and final: 0 when the call cannot go on.
// These steps of every short message (the checks, the provider's call, the
// re-init with a new IV) are compiled into the entry points, so that a
// record layer's call costs one frame rather than four.
[[gnu::always_inline]] inline int check_direction(EVP_CIPHER_CTX *ctx, int *outl, int want_encrypt) {
    if (!outl) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    *outl = 0;
    if ((ctx->encrypt != 0) != (want_encrypt != 0)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, 0);
    if (!ctx->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, 0);
    return 1;
}

// A legacy record that ciphers and finalises by itself.
int custom_final(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    int ret = do_cipher(ctx, out, nullptr, 0);
    if (ret < 0) return 0;
    *outl = ret;
    return 1;
}

}  // namespace

int evp_cipher_legacy_init(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, ENGINE *tmpimpl,
                           const unsigned char *key, const unsigned char *iv, int enc, bool same_engine_cipher) {
    if (cipher && !same_engine_cipher) {
        if (ctx->cipher) reset_keeping(ctx, enc);
        if (!evp_legacy_engine_method(&impl, tmpimpl, &cipher, ENGINE_get_cipher, cipher->nid)) return 0;
        ctx->engine = impl;
        ctx->cipher = cipher;
        // A provider cipher left above was dropped without a reset: the IV
        // length cached for it is not this record's.
        ctx->iv_len = -1;
        if (cipher->ctx_size > 0) {
            ctx->cipher_data = VNR_zalloc(static_cast<size_t>(cipher->ctx_size));
            if (!ctx->cipher_data) {
                ctx->cipher = nullptr;
                return 0;
            }
        } else {
            ctx->cipher_data = nullptr;
        }
        ctx->key_len = cipher->key_len;
        ctx->flags &= EVP_CIPHER_CTX_FLAG_WRAP_ALLOW;
        if (cipher->flags & EVP_CIPH_CTRL_INIT) {
            if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_INIT, 0, nullptr) <= 0) {
                ctx->cipher = nullptr;
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
            }
        }
    }

    if (!ctx->cipher) return 0;
    if (!legacy_block_size_ok(ctx->cipher->block_size)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    }
    const unsigned long mode = EVP_CIPHER_get_mode(ctx->cipher);
    if (!(ctx->flags & EVP_CIPHER_CTX_FLAG_WRAP_ALLOW) && mode == EVP_CIPH_WRAP_MODE) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_WRAP_MODE_NOT_ALLOWED, 0);
    }
    if (!(ctx->cipher->flags & EVP_CIPH_CUSTOM_IV)) {
        int n;
        switch (mode) {
        case EVP_CIPH_STREAM_CIPHER:
        case EVP_CIPH_ECB_MODE: break;
        case EVP_CIPH_CFB_MODE:
        case EVP_CIPH_OFB_MODE: ctx->num = 0; [[fallthrough]];
        case EVP_CIPH_CBC_MODE:
            n = EVP_CIPHER_CTX_get_iv_length(ctx);
            if (n < 0 || n > static_cast<int>(sizeof ctx->iv)) {
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH, 0);
            }
            if (iv) std::memcpy(ctx->oiv, iv, static_cast<size_t>(n));
            std::memcpy(ctx->iv, ctx->oiv, static_cast<size_t>(n));
            break;
        case EVP_CIPH_CTR_MODE:
            ctx->num = 0;
            if (iv) {
                n = EVP_CIPHER_CTX_get_iv_length(ctx);
                if (n <= 0 || n > static_cast<int>(sizeof ctx->iv)) {
                    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH, 0);
                }
                std::memcpy(ctx->iv, iv, static_cast<size_t>(n));
            }
            break;
        default: return 0;
        }
    }
    if (key || (ctx->cipher->flags & EVP_CIPH_ALWAYS_CALL_INIT)) {
        if (!ctx->cipher->init || !vnr_call(ctx->cipher->init, ctx, key, iv, enc)) return 0;
    }
    ctx->buf_len = 0;
    ctx->final_used = 0;
    ctx->block_mask = ctx->cipher->block_size - 1;
    return 1;
}

// The whole of each step, for every case; the entry points below take a
// provider cipher's call themselves and come here for the rest (the
// refusals included), so that their own frames stay small.
//
// Their refusals name the entry point, as when the step was its body.
#define EVP_STEP_REFUSE(func, reason)                \
    do {                                             \
        VNR_RAISE_IN((func), ERR_LIB_EVP, (reason)); \
        return 0;                                    \
    } while (0)

int evp_encrypt_update_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    if (!check_direction(ctx, outl, 1)) return 0;
    if (inl < 0) EVP_STEP_REFUSE("EVP_EncryptUpdate", EVP_R_INVALID_LENGTH);
    if (ctx->cipher->prov) return provider_update(ctx, out, outl, in, inl);
    return evp_encrypt_decrypt_update(ctx, out, outl, in, inl);
}

int evp_decrypt_update_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    if (!check_direction(ctx, outl, 0)) return 0;
    if (inl < 0) EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_INVALID_LENGTH);
    if (ctx->cipher->prov) return provider_update(ctx, out, outl, in, inl);

    const int b = ctx->cipher->block_size;
    const int cmpl = overlap_length(ctx, inl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) {
        if (b == 1 && cmpl > 0 && vnr_is_partially_overlapping(out, in, static_cast<size_t>(cmpl))) {
            EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
        }
        int fix_len = do_cipher(ctx, out, in, static_cast<size_t>(inl));
        if (fix_len < 0) {
            *outl = 0;
            return 0;
        }
        *outl = fix_len;
        return 1;
    }
    if (inl <= 0) {
        *outl = 0;
        return inl == 0;
    }
    if (!in || !out) EVP_STEP_REFUSE("EVP_DecryptUpdate", ERR_R_PASSED_NULL_PARAMETER);
    if (ctx->flags & EVP_CIPH_NO_PADDING) return evp_encrypt_decrypt_update(ctx, out, outl, in, inl);
    if (b > EVP_MAX_BLOCK_LENGTH) EVP_STEP_REFUSE("EVP_DecryptUpdate", ERR_R_INTERNAL_ERROR);
    bool fix_len = false;
    if (ctx->final_used) {
        if (out == in || vnr_is_partially_overlapping(out, in, static_cast<size_t>(b))) {
            EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
        }
        if ((inl & ~(b - 1)) > INT_MAX - b) EVP_STEP_REFUSE("EVP_DecryptUpdate", EVP_R_OUTPUT_WOULD_OVERFLOW);
        std::memcpy(out, ctx->final, static_cast<size_t>(b));
        out += b;
        fix_len = true;
    }
    if (!evp_encrypt_decrypt_update(ctx, out, outl, in, inl)) return 0;
    // Holding back the last whole block: it may carry the padding.
    if (b > 1 && ctx->buf_len == 0) {
        *outl -= b;
        ctx->final_used = 1;
        std::memcpy(ctx->final, &out[*outl], static_cast<size_t>(b));
    } else {
        ctx->final_used = 0;
    }
    if (fix_len) *outl += b;
    return 1;
}

int evp_encrypt_final_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (!check_direction(ctx, outl, 1)) return 0;
    if (ctx->cipher->prov) return provider_final(ctx, out, outl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) return custom_final(ctx, out, outl);
    const int b = ctx->cipher->block_size;
    if (b > EVP_MAX_BLOCK_LENGTH) EVP_STEP_REFUSE("EVP_EncryptFinal_ex", ERR_R_INTERNAL_ERROR);
    if (b == 1) return 1;
    const int bl = ctx->buf_len;
    if (ctx->flags & EVP_CIPH_NO_PADDING) {
        if (bl) EVP_STEP_REFUSE("EVP_EncryptFinal_ex", EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH);
        return 1;
    }
    // PKCS#7 padding (RFC 5652, 6.3): n bytes of value n, a whole block
    // when the input was a whole number of blocks.
    if (!out) EVP_STEP_REFUSE("EVP_EncryptFinal_ex", ERR_R_PASSED_NULL_PARAMETER);
    const int n = b - bl;
    for (int i = bl; i < b; i++) ctx->buf[i] = static_cast<unsigned char>(n);
    int ret = do_cipher(ctx, out, ctx->buf, static_cast<size_t>(b));
    if (ret) *outl = b;
    return ret;
}

int evp_decrypt_final_all(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (!check_direction(ctx, outl, 0)) return 0;
    if (ctx->cipher->prov) return provider_final(ctx, out, outl);
    if (ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) return custom_final(ctx, out, outl);
    int b = ctx->cipher->block_size;
    if (ctx->flags & EVP_CIPH_NO_PADDING) {
        if (ctx->buf_len) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH);
        return 1;
    }
    if (b <= 1) return 1;
    if (ctx->buf_len || !ctx->final_used) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", EVP_R_WRONG_FINAL_BLOCK_LENGTH);
    if (b > EVP_MAX_BLOCK_LENGTH) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", ERR_R_INTERNAL_ERROR);
    // PKCS#7 padding: n in 1 to b, and the last n bytes all n.  The whole
    // block is checked whatever the bytes are, so that the time taken does
    // not tell where the padding went wrong; only the verdict is revealed.
    const unsigned bs = static_cast<unsigned>(b);
    const unsigned n = ctx->final[b - 1];
    unsigned good = vnr::ct::mask_nonzero(n) & vnr::ct::mask_ge(bs, n);
    for (unsigned k = 0; k < bs; k++) {
        const unsigned in_pad = vnr::ct::mask_lt(k, n);
        good &= ~in_pad | vnr::ct::mask_eq(static_cast<unsigned>(ctx->final[bs - 1 - k]), n);
    }
    if (!vnr::ct::declassify(good)) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", EVP_R_BAD_DECRYPT);
    const int len = b - static_cast<int>(vnr::ct::declassify(n));
    if (len > 0 && !out) EVP_STEP_REFUSE("EVP_DecryptFinal_ex", ERR_R_PASSED_NULL_PARAMETER);
    if (len > 0) std::memcpy(out, ctx->final, static_cast<size_t>(len));
    *outl = len;
    return 1;
}

#undef EVP_STEP_REFUSE

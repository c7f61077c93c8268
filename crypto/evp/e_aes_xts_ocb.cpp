// The legacy glue of the AES-XTS and AES-OCB records.  XTS encrypts one
// data unit per call with the working IV as tweak; OCB keeps partial
// blocks of data and additional data so that the caller may feed both in
// pieces of any size.  The key schedules take the AES-NI, AltiVec or
// integer code path by the capability word, with the path's bulk XTS and
// OCB steps where it has them.

#include "cipher_glue.h"

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/err.h"
#include "internal/ocb_rows.h"
#include "internal/xts.h"

#include <cstring>

namespace {

inline AES_XTS_STATE *xts_of(EVP_CIPHER_CTX *ctx) {
    return static_cast<AES_XTS_STATE *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}
inline AES_OCB_STATE *ocb_of(EVP_CIPHER_CTX *ctx) {
    return static_cast<AES_OCB_STATE *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

// The largest XTS data unit: 2^20 blocks (IEEE Std 1619-2018, 5.1).
constexpr size_t kXtsMaxUnit = size_t{1} << 24;

}  // namespace

// ---- XTS ---------------------------------------------------------------------------

int vnr_aes_xts_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int enc) {
    AES_XTS_STATE *x = xts_of(ctx);
    // With neither key nor IV there is nothing to set, and the state stays as it is.
    if (key == nullptr && iv == nullptr) return 1;
    if (key != nullptr) {
        const int klen = EVP_CIPHER_CTX_get_key_length(ctx);
        if (klen <= 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
        // The key is two AES keys end to end: a 64-byte key gives half = 32, that is, two 256-bit
        // keys.
        const size_t half = static_cast<size_t>(klen) / 2;
        // SP 800-38E: equal halves make the mode insecure; refused when
        // encrypting, decryption of existing data still works.
        if (enc && CRYPTO_compare_const_time(key, key + half, half) == 0) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_XTS_DUPLICATED_KEYS, 0);
        }
        // The schedule call fills both key schedules and returns the bulk function for this
        // direction, or null, which sends vnr_aes_xts_cipher to the generic mode. A change of
        // direction therefore needs the key again.
        x->stream = vnr_aes_xts_schedule(&x->xts, &x->ks1, &x->ks2, key, half, enc);
    }
    if (iv != nullptr) {
        // The tweak-key pointer is set only when an IV arrives, so that a non-null key2 tells the
        // cipher call that an IV is present. The IV is 16 bytes, one AES block.
        x->xts.key2 = &x->ks2;
        std::memcpy(ctx->iv, iv, 16);
    }
    return 1;
}

// Handles one whole data unit per call and keeps no partial block between calls. Returns 1 on
// success and 0 on failure, not a byte count. The working IV is the tweak, so each new unit needs
// its own IV set first.
int vnr_aes_xts_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    AES_XTS_STATE *x = xts_of(ctx);
    // Null schedule pointers mean that the key or the IV has not been set. Below 16 bytes there is
    // no full block for ciphertext stealing to borrow from, so 15 bytes are refused while 17 are
    // accepted.
    if (x->xts.key1 == nullptr || x->xts.key2 == nullptr || out == nullptr || in == nullptr || len < 16) return 0;
    if (len > kXtsMaxUnit) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_XTS_DATA_UNIT_IS_TOO_LARGE, 0);
    // The path's bulk form where it has one (over the context's own two
    // schedules), the generic mode over its block functions otherwise.
    if (x->stream != nullptr) {
        x->stream(in, out, len, &x->ks1, &x->ks2, ctx->iv);
        return 1;
    }
    // The generic mode reports success as 0, which is turned into this function's 1.
    return CRYPTO_xts128_encrypt(&x->xts, ctx->iv, in, out, len, ctx->encrypt) == 0 ? 1 : 0;
}

int vnr_aes_xts_ctrl(EVP_CIPHER_CTX *ctx, int type, int, void *ptr) {
    AES_XTS_STATE *x = xts_of(ctx);
    if (type == EVP_CTRL_INIT) {
        // The null pointers are what mark the context as not ready, so this must run before the
        // first key set-up or cipher call.
        x->xts.key1 = nullptr;
        x->xts.key2 = nullptr;
        x->stream = nullptr;
        return 1;
    }
    if (type == EVP_CTRL_COPY) {
        // Here ctx is the source and ptr the destination. The key pointers refer to schedules
        // inside the source's own state, so the copy's must be moved to its own schedules, or it
        // would depend on the source's lifetime and later keys. A pointer that leads anywhere else
        // cannot be moved this way, and the copy is refused.
        AES_XTS_STATE *o = xts_of(static_cast<EVP_CIPHER_CTX *>(ptr));
        if (x->xts.key1 != nullptr) {
            if (x->xts.key1 != &x->ks1) return 0;
            o->xts.key1 = &o->ks1;
        }
        if (x->xts.key2 != nullptr) {
            if (x->xts.key2 != &x->ks2) return 0;
            o->xts.key2 = &o->ks2;
        }
        return 1;
    }
    // Commands not handled here yield -1, which keeps them apart from a handled command that
    // failed with 0.
    return -1;
}

// ---- OCB ---------------------------------------------------------------------------

int vnr_aes_ocb_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int) {
    AES_OCB_STATE *o = ocb_of(ctx);
    if (key == nullptr && iv == nullptr) return 1;
    if (key != nullptr) {
        const int bits = EVP_CIPHER_CTX_get_key_length(ctx) * 8;
        if (bits <= 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
        // OCB needs both schedules whatever the direction: decryption runs the inverse cipher on
        // the data, but offsets, additional data and the tag use the forward cipher.
        const vnr_aes_impl *impl = vnr_aes_impl_choose();
        impl->set_encrypt_key(key, bits, &o->ksenc);
        impl->set_decrypt_key(key, bits, &o->ksdec);
        // The mode's record owns an allocated table, so the old one is released before a new key
        // initialises it again.
        CRYPTO_ocb128_cleanup(&o->ocb);
        if (!CRYPTO_ocb128_init(&o->ocb, &o->ksenc, &o->ksdec, impl->encrypt, impl->decrypt, nullptr)) return 0;
        o->path = impl;
        const vnr_ocb_path bulk = vnr_ocb_path_for(impl);
        o->bulk_encrypt = bulk.encrypt;
        o->bulk_decrypt = bulk.decrypt;
        // An IV that came before the key could only be stored in o->iv, since its starting offset
        // is computed with the key. It is applied now that the schedules exist.
        if (iv == nullptr && o->iv_set) iv = o->iv;
        if (iv != nullptr) {
            // The tag length goes into the nonce block along with the IV, so both lengths must be
            // set by ctrl before the IV is applied.
            if (CRYPTO_ocb128_setiv(&o->ocb, iv, static_cast<size_t>(o->ivlen), static_cast<size_t>(o->taglen)) != 1)
                return 0;
            o->iv_set = 1;
        }
        o->key_set = 1;
    } else {
        if (o->key_set)
            CRYPTO_ocb128_setiv(&o->ocb, iv, static_cast<size_t>(o->ivlen), static_cast<size_t>(o->taglen));
        else
            std::memcpy(o->iv, iv, static_cast<size_t>(o->ivlen));
        o->iv_set = 1;
    }
    return 1;
}

// Returns the bytes written, or -1 when key or IV is missing or a mode step fails. A null out with
// input marks additional data, and a null in asks for the final step. Decrypted bytes are handed
// out before the tag is checked, so the caller must not rely on them until the final call
// succeeds.
int vnr_aes_ocb_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    AES_OCB_STATE *o = ocb_of(ctx);
    if (!o->iv_set || !o->key_set) return -1;
    const bool enc = ctx->encrypt != 0;
    // The path's whole-block step of the direction under way.
    o->ocb.stream = enc ? o->bulk_encrypt : o->bulk_decrypt;
    if (in != nullptr) {
        const bool aad = out == nullptr;
        unsigned char *buf = aad ? o->aad_buf : o->data_buf;
        int *buf_len = aad ? &o->aad_buf_len : &o->data_buf_len;
        auto process = [&](const unsigned char *p, unsigned char *q, size_t n) {
            if (aad) return CRYPTO_ocb128_aad(&o->ocb, p, n);
            return enc ? CRYPTO_ocb128_encrypt(&o->ocb, p, q, n) : CRYPTO_ocb128_decrypt(&o->ocb, p, q, n);
        };
        // Earlier buffered bytes come out first, so the byte for in[0] lands at out + *buf_len.
        // Comparing from there lets exact in-place use pass.
        if (!aad && vnr_is_partially_overlapping(out + *buf_len, in, len)) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
        }
        int written = 0;
        if (*buf_len > 0) {
            // Tops up the partial block first. With 5 bytes held and 30 coming in, rem is 11: one
            // block is completed, 19 bytes remain, 16 go through directly and 3 are kept. The call
            // writes 32 bytes, more than it was given, so out needs room for up to 15 extra.
            const size_t rem = 16 - static_cast<size_t>(*buf_len);
            if (len < rem) {
                std::memcpy(buf + *buf_len, in, len);
                *buf_len += static_cast<int>(len);
                return 0;
            }
            std::memcpy(buf + *buf_len, in, rem);
            if (!process(buf, out, 16)) return -1;
            written = 16;
            len -= rem;
            in += rem;
            if (out != nullptr) out += 16;
            *buf_len = 0;
        }
        const size_t trailing = len % 16;
        if (len != trailing) {
            if (!process(in, out, len - trailing)) return -1;
            written += static_cast<int>(len - trailing);
            in += len - trailing;
        }
        if (trailing > 0) {
            std::memcpy(buf, in, trailing);
            *buf_len = static_cast<int>(trailing);
        }
        return written;
    }
    // Final: the partial blocks, then the tag.
    int written = 0;
    // A short block ends its stream in OCB, so partial blocks wait until this final call, when no
    // more input can follow.
    if (o->data_buf_len > 0) {
        const size_t n = static_cast<size_t>(o->data_buf_len);
        if (!(enc ? CRYPTO_ocb128_encrypt(&o->ocb, o->data_buf, out, n)
                  : CRYPTO_ocb128_decrypt(&o->ocb, o->data_buf, out, n)))
            return -1;
        written = o->data_buf_len;
        o->data_buf_len = 0;
    }
    if (o->aad_buf_len > 0) {
        if (!CRYPTO_ocb128_aad(&o->ocb, o->aad_buf, static_cast<size_t>(o->aad_buf_len))) return -1;
        o->aad_buf_len = 0;
    }
    if (!enc) {
        if (o->taglen < 0) return -1;
        // Decryption compares the computed tag with the expected one, which must have been stored
        // by ctrl before this call.
        if (CRYPTO_ocb128_finish(&o->ocb, o->tag, static_cast<size_t>(o->taglen)) != 0) return -1;
        o->iv_set = 0;
        return written;
    }
    // The full 16-byte tag is kept, and EVP_CTRL_AEAD_GET_TAG later copies out its first taglen
    // bytes.
    if (CRYPTO_ocb128_tag(&o->ocb, o->tag, 16) != 1) return -1;
    o->iv_set = 0;  // an IV is never used twice
    return written;
}

int vnr_aes_ocb_cleanup(EVP_CIPHER_CTX *ctx) {
    AES_OCB_STATE *o = ocb_of(ctx);
    CRYPTO_ocb128_cleanup(&o->ocb);
    return 1;
}

int vnr_aes_ocb_ctrl(EVP_CIPHER_CTX *c, int type, int arg, void *ptr) {
    AES_OCB_STATE *o = ocb_of(c);
    switch (type) {
        case EVP_CTRL_INIT:
            o->key_set = 0;
            o->iv_set = 0;
            o->ivlen = EVP_CIPHER_get_iv_length(c->cipher);
            o->iv = c->iv;
            o->taglen = 16;
            o->data_buf_len = 0;
            o->aad_buf_len = 0;
            return 1;
        case EVP_CTRL_GET_IVLEN:
            *static_cast<int *>(ptr) = o->ivlen;
            return 1;
        case EVP_CTRL_AEAD_SET_IVLEN:
            // An OCB nonce is 1 to 15 bytes long, as the 16-byte nonce block also carries the tag
            // length and a marker bit.
            if (arg <= 0 || arg > 15) return 0;
            o->ivlen = arg;
            return 1;
        case EVP_CTRL_AEAD_SET_TAG:
            // A null ptr sets the tag length only; otherwise ptr holds the expected tag, accepted
            // just for decryption and at exactly the current length. For a 12-byte tag, first pass
            // 12 with null, then 12 with the tag.
            if (ptr == nullptr) {
                if (arg < 0 || arg > 16) return 0;
                o->taglen = arg;
                return 1;
            }
            if (arg != o->taglen || c->encrypt) return 0;
            std::memcpy(o->tag, ptr, static_cast<size_t>(arg));
            return 1;
        case EVP_CTRL_AEAD_GET_TAG:
            if (arg != o->taglen || !c->encrypt) return 0;
            std::memcpy(ptr, o->tag, static_cast<size_t>(arg));
            return 1;
        case EVP_CTRL_COPY: {
            auto *out = static_cast<EVP_CIPHER_CTX *>(ptr);
            AES_OCB_STATE *d = ocb_of(out);
            // The copy must use its own context's IV buffer and its own schedules, and the mode's
            // record needs its own table, or cleaning up one context would break the other.
            d->iv = out->iv;
            return CRYPTO_ocb128_copy_context(&d->ocb, &o->ocb, &d->ksenc, &d->ksdec);
        }
        default:
            return -1;
    }
}

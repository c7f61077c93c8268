// The legacy glue of the ChaCha20 record (a caller-given 16-byte counter
// block: the first four bytes, little-endian, are the block counter) and
// the ChaCha20-Poly1305 record (RFC 8439, with the TLS record form of RFC
// 7905), whose construction is shared with the provider cipher
// (internal/chacha20_poly1305.h).

#include "cipher_glue.h"

#include "dravik/crypto.h"
#include "internal/chacha20_poly1305.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// The ChaCha20-Poly1305 record has no state of its own size: control 0
// allocates this block.
struct CHACHA20_POLY1305_STATE {
    // Setting an IV copies counter words 1 to 3 of this stream into aead.nonce, so a change to how
    // one is filled has to keep the other in step.
    vnr_chacha20_stream chacha;
    vnr_chacha20_poly1305 aead;
    int nonce_len;  // 1 to 12
};

// The ChaCha20 record keeps a bare stream as its cipher data and the AEAD record keeps the whole
// struct above, so the two accessors must not be swapped.
inline vnr_chacha20_stream *stream_of(EVP_CIPHER_CTX *ctx) {
    return static_cast<vnr_chacha20_stream *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}
// Null until control 0 has allocated the block, which is why key set-up, the cipher step and
// cleanup test the result.
inline CHACHA20_POLY1305_STATE *aead_of(EVP_CIPHER_CTX *ctx) {
    return static_cast<CHACHA20_POLY1305_STATE *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

// A null key or IV leaves that half of the stream as it was, so the two can arrive in separate
// calls.
void chacha20_setup(vnr_chacha20_stream *s, const unsigned char *key, const unsigned char *iv) {
    if (key != nullptr) vnr_chacha20_stream_key(s, key);
    if (iv != nullptr) vnr_chacha20_stream_counter(s, iv);
    s->partial = 0;
}

}  // namespace

int vnr_chacha20_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int enc) {
    (void)enc;
    // ChaCha20 XORs the same keystream in both directions, so enc plays no part.
    chacha20_setup(stream_of(ctx), key, iv);
    return 1;
}

int vnr_chacha20_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    vnr_chacha20_stream_xor(stream_of(ctx), out, in, inl);
    return 1;
}

int vnr_chacha20_poly1305_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv,
                                   int enc) {
    (void)enc;
    CHACHA20_POLY1305_STATE *s = aead_of(ctx);
    // A call with neither key nor IV succeeds even before the state exists, so this test comes
    // ahead of the null check.
    if (key == nullptr && iv == nullptr) return 1;
    if (s == nullptr) return 0;
    if (key != nullptr)
        vnr_chacha20_poly1305_key(&s->aead);
    else
        vnr_chacha20_poly1305_restart(&s->aead);
    if (iv != nullptr) {
        // Block counter 0, then the nonce right-aligned.
        unsigned char block[16] = {};
        // The default 12-byte nonce fills block[4..15]; an 8-byte one fills block[8..15] and
        // leaves bytes 4 to 7 zero. The limit of 12 in the length control keeps the nonce off the
        // four counter bytes.
        std::memcpy(block + 16 - s->nonce_len, iv, static_cast<size_t>(s->nonce_len));
        chacha20_setup(&s->chacha, key, block);
        // Word 0 is the block counter, so the nonce is words 1 to 3.
        for (int i = 0; i < 3; ++i) s->aead.nonce[i] = s->chacha.counter[i + 1];
    } else {
        // With a key alone, the counter words from an earlier IV stay in force.
        chacha20_setup(&s->chacha, key, nullptr);
    }
    return 1;
}

// The length handled (0 for the final call), or -1 for a wrong length or
// tag; a refused tag leaves no plaintext in the output.
int vnr_chacha20_poly1305_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    CHACHA20_POLY1305_STATE *s = aead_of(ctx);
    size_t outl = 0;
    // The result is an int, so a length above INT32_MAX could not be reported and is refused
    // before any data is processed.
    if (s == nullptr || inl > static_cast<size_t>(INT32_MAX)) return -1;
    // A wrong length or tag, or additional data after the text: refused.
    if (vnr_chacha20_poly1305_step(&s->aead, &s->chacha, out, in, inl, ctx->encrypt, &outl) != 1) return -1;
    return in == nullptr ? 0 : static_cast<int>(inl);
}

int vnr_chacha20_poly1305_cleanup(EVP_CIPHER_CTX *ctx) {
    CHACHA20_POLY1305_STATE *s = aead_of(ctx);
    if (s != nullptr) VELNOR_wipe(s, sizeof *s);
    return 1;
}

int vnr_chacha20_poly1305_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
    CHACHA20_POLY1305_STATE *s = aead_of(ctx);
    switch (type) {
        case EVP_CTRL_INIT:
            // A repeated control 0 reuses the block already there and only resets its fields, so
            // nothing is allocated twice.
            if (s == nullptr) {
                s = static_cast<CHACHA20_POLY1305_STATE *>(VNR_zalloc(sizeof *s));
                if (s == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
                ctx->cipher_data = s;
            }
            vnr_chacha20_poly1305_restart(&s->aead);
            s->aead.tag_len = 0;
            s->nonce_len = 12;
            std::memset(s->aead.tls_aad, 0, sizeof s->aead.tls_aad);
            return 1;
        case EVP_CTRL_COPY:
            // The copy needs a block of its own. With a shared pointer, data through one context
            // would advance the other's counter, and cleanup of one would wipe the other's key.
            if (s != nullptr) {
                auto *dst = static_cast<EVP_CIPHER_CTX *>(ptr);
                void *copy = VNR_alloc(sizeof *s);
                if (copy == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COPY_ERROR, 0);
                std::memcpy(copy, s, sizeof *s);
                dst->cipher_data = copy;
            }
            return 1;
        case EVP_CTRL_GET_IVLEN:
            *static_cast<int *>(ptr) = s->nonce_len;
            return 1;
        case EVP_CTRL_AEAD_SET_IVLEN:
            if (arg <= 0 || arg > 12) return 0;
            s->nonce_len = arg;
            return 1;
        case EVP_CTRL_AEAD_SET_IV_FIXED:
            return vnr_chacha20_poly1305_tls_fixed_iv(&s->aead, &s->chacha, static_cast<unsigned char *>(ptr),
                                                      static_cast<size_t>(arg));
        case EVP_CTRL_AEAD_SET_TAG:
            if (arg < VNR_CHACHA20_POLY1305_MIN_TAG_LEN || arg > VNR_CHACHA20_POLY1305_TAG_LEN) return 0;
            // A null pointer only has its length checked; the stored tag and its length stay as
            // they were.
            if (ptr != nullptr) {
                std::memcpy(s->aead.tag, ptr, static_cast<size_t>(arg));
                s->aead.tag_len = static_cast<size_t>(arg);
            }
            return 1;
        case EVP_CTRL_AEAD_GET_TAG:
            if (arg < VNR_CHACHA20_POLY1305_MIN_TAG_LEN || arg > VNR_CHACHA20_POLY1305_TAG_LEN || !ctx->encrypt)
                return 0;
            std::memcpy(ptr, s->aead.tag, static_cast<size_t>(arg));
            return 1;
        case EVP_CTRL_AEAD_TLS1_AAD:
            if (arg != VNR_CHACHA20_POLY1305_TLS_AAD_LEN) return 0;
            return static_cast<int>(vnr_chacha20_poly1305_tls_aad(&s->aead, &s->chacha,
                                                                  static_cast<unsigned char *>(ptr), 13,
                                                                  ctx->encrypt));
        // Accepted with no effect, since the Poly1305 key is drawn from the ChaCha20 keystream for
        // each nonce.
        case EVP_CTRL_AEAD_SET_MAC_KEY:
            return 1;
        default:
            // An unknown control gives -1, which keeps it apart from the 0 of a known control that
            // was refused.
            return -1;
    }
}

// The legacy glue of the AES and ARIA GCM and CCM records: a state around the mode
// context, a control function for nonce length, tags, fixed and generated
// IVs and the TLS record header, and a custom cipher function that serves
// both the streaming use (additional data, payload, final tag) and the
// one-call protection of a TLS 1.2 record (RFC 5288, RFC 6655).  The AES
// key schedule takes the AltiVec or the integer code path by the
// capability word.  The two ciphers share every function but the key
// schedule, and only AES counts the TLS records it seals.

#include "cipher_glue.h"

#include "dravik/crypto.h"
#include "internal/aead_tls.h"
#include "internal/aes.h"
#include "internal/aria.h"
#include "internal/gcm.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "internal/rand.h"

#include <cstring>

namespace {

// The nonce bytes that travel at the front of each TLS record, in GCM and CCM alike.
constexpr int kTlsExplicit = 8;
constexpr int kGcmTag = 16;
// The mode checks no tag shorter than 32 bits (SP 800-38D 5.2.1.2).
constexpr int kGcmMinTag = 4;

template <class Tr>
inline typename Tr::Gcm *gcm_of(EVP_CIPHER_CTX *ctx) {
    return static_cast<typename Tr::Gcm *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}
template <class Tr>
inline typename Tr::Ccm *ccm_of(EVP_CIPHER_CTX *ctx) {
    return static_cast<typename Tr::Ccm *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

// The encryption schedule of the chosen code path, which *path receives
// (for its bulk steps); false for a key length that is not positive.
bool aes_schedule(EVP_CIPHER_CTX *ctx, const unsigned char *key, AES_KEY *ks, block128_f *block,
                  const vnr_aes_impl **path) {
    const int bits = EVP_CIPHER_CTX_get_key_length(ctx) * 8;
    if (bits <= 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, false);
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    // The schedule, the block function and the bulk steps all come from this one choice, so a
    // schedule is only read by the code path that wrote it.
    impl->set_encrypt_key(key, bits, ks);
    *block = impl->encrypt;
    *path = impl;
    return true;
}

// The ARIA encryption schedule; false (with the reason raised) when ARIA
// refuses the key length.  ARIA has no bulk steps (*path is null).
bool aria_schedule(EVP_CIPHER_CTX *ctx, const unsigned char *key, ARIA_KEY *ks, block128_f *block,
                   const vnr_aes_impl **path) {
    *path = nullptr;
    *block = vnr_aria_encrypt_f;
    if (vnr_aria_set_encrypt_key(key, EVP_CIPHER_CTX_get_key_length(ctx) * 8, ks) < 0) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_ARIA_KEY_SETUP_FAILED, false);
    }
    return true;
}

// The GCM and CCM templates reach a cipher only through such a struct: its two state types, its
// schedule and whether its records are counted.
struct AesTraits {
    using Gcm = AES_GCM_STATE;
    using Ccm = AES_CCM_STATE;
    static constexpr bool kCountRecords = true;
    static bool schedule(EVP_CIPHER_CTX *c, const unsigned char *k, AES_KEY *ks, block128_f *b,
                         const vnr_aes_impl **path) {
        return aes_schedule(c, k, ks, b, path);
    }
};

struct AriaTraits {
    using Gcm = ARIA_GCM_STATE;
    using Ccm = ARIA_CCM_STATE;
    static constexpr bool kCountRecords = false;
    static bool schedule(EVP_CIPHER_CTX *c, const unsigned char *k, ARIA_KEY *ks, block128_f *b,
                         const vnr_aes_impl **path) {
        return aria_schedule(c, k, ks, b, path);
    }
};

template <class G>
void free_iv_buffer(EVP_CIPHER_CTX *ctx, G *g) {
    // The iv pointer aims either at the context's own array or at a heap buffer for a long nonce,
    // and only the second may be freed.
    if (g->iv != nullptr && g->iv != ctx->iv) VNR_clear_free(g->iv, static_cast<size_t>(g->ivlen));
    // The pointer stays valid after the release, so a second call finds nothing to free.
    g->iv = ctx->iv;
}

// ---- GCM ---------------------------------------------------------------------------

// Message data through the path's bulk steps (the block function alone
// when it has none); 0, or -1 past the mode's length limits.
template <class G>
int gcm_data(G *g, const unsigned char *in, unsigned char *out, size_t len, bool enc) {
    return vnr_gcm128_crypt(&g->gcm, in, out, len, enc ? 1 : 0, g->ctr, g->bulk);
}

// Declared ahead because the TLS record function sets its IVs through the same controls that
// callers use.
template <class Tr>
int gcm_ctrl(EVP_CIPHER_CTX *c, int type, int arg, void *ptr);

// One TLS record in place: explicit IV, payload, tag.
template <class Tr>
int gcm_tls_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *g = gcm_of<Tr>(ctx);
    // The shortest record is 24 bytes, 8 of explicit IV and 16 of tag with no payload; anything
    // less would make the subtraction for plen wrap.
    if (out != in || len < kTlsExplicit + kGcmTag) return -1;  // still in TLS mode
    // Every record needs a new IV and a new header, whatever its outcome.
    vnr::scope_exit end_record([g] {
        g->iv_set = 0;
        g->tls_aad_len = -1;
    });
    // A 40-byte record has 16 bytes of payload. Sealing it returns 40, the whole record, while
    // opening it returns 16.
    const size_t plen = len - kTlsExplicit - kGcmTag;
    if (ctx->encrypt) {
        // The record at which the counter wraps to zero is refused; loading a key resets the
        // count. For ARIA the first operand is false, so the counter is not touched.
        if (Tr::kCountRecords && ++g->tls_enc_records == 0) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_TOO_MANY_RECORDS, -1);
        }
        // Sealing writes the explicit IV into the record and opening reads it from there. Both
        // controls load the full IV into the mode, and both fail unless a key and a fixed IV part
        // were set before.
        if (gcm_ctrl<Tr>(ctx, EVP_CTRL_GCM_IV_GEN, kTlsExplicit, out) <= 0) return -1;
    } else if (gcm_ctrl<Tr>(ctx, EVP_CTRL_GCM_SET_IV_INV, kTlsExplicit, out) <= 0) {
        return -1;
    }
    // GCM hashes additional data ahead of the ciphertext, so the header saved by the TLS control
    // goes in before any payload.
    if (CRYPTO_gcm128_aad(&g->gcm, ctx->buf, static_cast<size_t>(g->tls_aad_len)) != 0) return -1;
    in += kTlsExplicit;
    out += kTlsExplicit;
    if (ctx->encrypt) {
        if (gcm_data(g, in, out, plen, true) != 0) return -1;
        CRYPTO_gcm128_tag(&g->gcm, out + plen, kGcmTag);
        return static_cast<int>(len);
    }
    if (gcm_data(g, in, out, plen, false) != 0) return -1;
    // The header in ctx->buf has been absorbed by now, so the buffer is free to take the computed
    // tag.
    CRYPTO_gcm128_tag(&g->gcm, ctx->buf, kGcmTag);
    // The comparison takes the same time wherever the tags differ, so timing does not show how
    // many leading bytes matched.
    if (CRYPTO_compare_const_time(ctx->buf, in + plen, kGcmTag) != 0) {
        // The work is in place, so the plaintext has already replaced the ciphertext and must go
        // before the failure is reported.
        VELNOR_wipe(out, plen);
        return -1;
    }
    return static_cast<int>(plen);
}

// Gives 1 for success, 0 for a refused request and -1 for an unknown control; the TLS header
// control instead gives the tag length.
template <class Tr>
int gcm_ctrl(EVP_CIPHER_CTX *c, int type, int arg, void *ptr) {
    auto *g = gcm_of<Tr>(c);
    switch (type) {
        case EVP_CTRL_INIT:
            g->key_set = 0;
            g->iv_set = 0;
            // A buffer left from an earlier long nonce goes.
            if (g->iv != nullptr && g->iv != c->iv) VNR_clear_free(g->iv, static_cast<size_t>(g->ivlen));
            g->ivlen = EVP_CIPHER_get_iv_length(c->cipher);
            g->iv = c->iv;
            // Minus one means that no tag is known. Decryption cannot finish until an expected tag
            // is stored, and encryption has none to give until its final call.
            g->taglen = -1;
            g->iv_gen = 0;
            // Minus one means streaming use; a value of zero or more makes the next cipher call a
            // whole TLS record.
            g->tls_aad_len = -1;
            return 1;
        case EVP_CTRL_GET_IVLEN:
            *static_cast<int *>(ptr) = g->ivlen;
            return 1;
        case EVP_CTRL_AEAD_SET_IVLEN:
            if (arg <= 0) return 0;
            // Nonces up to EVP_MAX_IV_LENGTH fit the context's array. Beyond that, a current
            // length of at least arg means that a large enough buffer is already in place.
            if (arg > EVP_MAX_IV_LENGTH && arg > g->ivlen) {
                auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(arg)));
                if (buf == nullptr) return 0;
                // Done after the allocation, so that a failure leaves the old nonce and length
                // intact, and before ivlen changes, since the release uses the old length.
                free_iv_buffer(c, g);
                g->iv = buf;
            }
            g->ivlen = arg;
            return 1;
        case EVP_CTRL_AEAD_SET_TAG:
            // Only a decrypting context takes an expected tag; an encrypting one computes its own
            // into the same buffer.
            if (arg < kGcmMinTag || arg > kGcmTag || c->encrypt || ptr == nullptr) return 0;
            std::memcpy(c->buf, ptr, static_cast<size_t>(arg));
            g->taglen = arg;
            return 1;
        case EVP_CTRL_AEAD_GET_TAG:
            // The final encryption call sets taglen, so a tag cannot be read early. A request for
            // fewer than 16 bytes gets the leading ones.
            if (arg < kGcmMinTag || arg > kGcmTag || !c->encrypt || g->taglen < 0) return 0;
            std::memcpy(ptr, c->buf, static_cast<size_t>(arg));
            return 1;
        case EVP_CTRL_AEAD_SET_IV_FIXED:
            // A length of -1 means that ptr holds the whole IV, ivlen bytes of it, and no random
            // part is added.
            if (arg == -1) {
                std::memcpy(g->iv, ptr, static_cast<size_t>(g->ivlen));
                g->iv_gen = 1;
                return 1;
            }
            // At least 4 fixed bytes and 8 invocation bytes.
            if (arg < 4 || g->ivlen - arg < 8) return 0;
            // With a 12-byte IV and arg 4, bytes 0 to 3 are fixed and bytes 4 to 11 start at
            // random when encrypting. When decrypting, they wait for the explicit part of each
            // record.
            std::memcpy(g->iv, ptr, static_cast<size_t>(arg));
            if (c->encrypt && RAND_bytes_ex(nullptr, g->iv + arg, static_cast<size_t>(g->ivlen - arg), 0) <= 0)
                return 0;
            g->iv_gen = 1;
            return 1;
        case EVP_CTRL_GCM_IV_GEN: {
            if (!g->iv_gen || !g->key_set) return 0;
            // The mode takes the IV before it is stepped, and the caller receives the tail of that
            // same IV. For a 12-byte IV, arg 8 copies out bytes 4 to 11; an arg of zero, below
            // zero or above ivlen copies out all 12.
            CRYPTO_gcm128_setiv(&g->gcm, g->iv, static_cast<size_t>(g->ivlen));
            const int n = arg <= 0 || arg > g->ivlen ? g->ivlen : arg;
            std::memcpy(ptr, g->iv + g->ivlen - n, static_cast<size_t>(n));
            // The stored IV moves on at once, so the next call uses a different one. Repeating an
            // IV under one key breaks both the secrecy and the authentication of GCM.
            vnr_tls_iv_increment(g->iv, static_cast<size_t>(g->ivlen));
            g->iv_set = 1;
            return 1;
        }
        case EVP_CTRL_GCM_SET_IV_INV:
            // The invocation part can replace bytes inside the IV only.
            if (!g->iv_gen || !g->key_set || c->encrypt || arg < 1 || arg > g->ivlen) return 0;
            // Only the tail is replaced, so the fixed bytes in front stay. There is no increment
            // as in generation, because each incoming record brings its own explicit part.
            std::memcpy(g->iv + g->ivlen - arg, ptr, static_cast<size_t>(arg));
            CRYPTO_gcm128_setiv(&g->gcm, g->iv, static_cast<size_t>(g->ivlen));
            g->iv_set = 1;
            return 1;
        case EVP_CTRL_AEAD_TLS1_AAD: {
            if (arg != VNR_TLS_AAD_LEN) return 0;
            unsigned char hdr[VNR_TLS_AAD_LEN];
            // The length adjustment works on a local copy, so ctx->buf and the TLS mode change
            // only once the header has been accepted.
            std::memcpy(hdr, ptr, VNR_TLS_AAD_LEN);
            if (vnr_tls_aad_payload(hdr, c->encrypt != 0, kTlsExplicit, kGcmTag) < 0) return 0;
            std::memcpy(c->buf, hdr, VNR_TLS_AAD_LEN);
            g->tls_aad_len = VNR_TLS_AAD_LEN;
            // The caller learns how many bytes the tag adds to the record.
            return kGcmTag;
        }
        // Only the pointers that lead into the source context are redone here. The other fields
        // are not touched, so the destination must already hold them.
        case EVP_CTRL_COPY: {
            auto *out = static_cast<EVP_CIPHER_CTX *>(ptr);
            auto *o = gcm_of<Tr>(out);
            if (g->gcm.key != nullptr) {
                // The key pointer is moved to the destination's own schedule, or it would dangle
                // once the source is gone. A schedule held outside the state cannot be moved this
                // way and is refused.
                if (g->gcm.key != &g->ks) return 0;
                o->gcm.key = &o->ks;
            }
            // An IV in the context's array maps to the same array of the destination; a heap
            // buffer is duplicated so that each context frees its own.
            if (g->iv == c->iv) {
                o->iv = out->iv;
            } else {
                o->iv = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(g->ivlen)));
                if (o->iv == nullptr) return 0;
                std::memcpy(o->iv, g->iv, static_cast<size_t>(g->ivlen));
            }
            return 1;
        }
        default:
            return -1;
    }
}

// Key and IV may come together or in either order. The starting counter block can depend on the
// key, so an IV that comes first waits in g->iv until the key arrives.
template <class Tr>
int gcm_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv) {
    auto *g = gcm_of<Tr>(ctx);
    if (key == nullptr && iv == nullptr) return 1;
    if (key != nullptr) {
        block128_f block;
        const vnr_aes_impl *path;
        if (!Tr::schedule(ctx, key, &g->ks, &block, &path)) return 0;
        CRYPTO_gcm128_init(&g->gcm, &g->ks, block);
        // ARIA has no path, so both pointers are null and gcm_data works with the block function
        // alone.
        g->ctr = path ? path->ctr : nullptr;
        g->bulk = path ? path->gcm : nullptr;
        g->tls_enc_records = 0;
        // Picks up an IV that was given before this key.
        if (iv == nullptr && g->iv_set) iv = g->iv;
        if (iv != nullptr) {
            CRYPTO_gcm128_setiv(&g->gcm, iv, static_cast<size_t>(g->ivlen));
            g->iv_set = 1;
        }
        g->key_set = 1;
    } else {
        if (g->key_set)
            CRYPTO_gcm128_setiv(&g->gcm, iv, static_cast<size_t>(g->ivlen));
        else
            std::memcpy(g->iv, iv, static_cast<size_t>(g->ivlen));
        g->iv_set = 1;
        // An IV given by itself ends the use of generated IVs until a fixed part is set again.
        g->iv_gen = 0;
    }
    return 1;
}

// The pointers select the work: input without output is additional data, both together are
// payload, and no input is the final call. Results are the bytes handled, 0 for the final call, or
// -1.
template <class Tr>
int gcm_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *g = gcm_of<Tr>(ctx);
    if (!g->key_set) return -1;
    // Comes before the iv_set test because a TLS record sets its own IV on the way.
    if (g->tls_aad_len >= 0) return gcm_tls_cipher<Tr>(ctx, out, in, len);
    if (!g->iv_set) return -1;
    if (in != nullptr) {
        int r;
        if (out == nullptr)
            r = CRYPTO_gcm128_aad(&g->gcm, in, len);
        else
            r = gcm_data(g, in, out, len, ctx->encrypt != 0);
        return r == 0 ? static_cast<int>(len) : -1;
    }
    if (!ctx->encrypt) {
        if (g->taglen < 0) return -1;
        // Earlier calls have already handed out the plaintext, so this result is the first word on
        // whether it is authentic. A caller must not rely on the data before it.
        if (CRYPTO_gcm128_finish(&g->gcm, ctx->buf, static_cast<size_t>(g->taglen)) != 0) return -1;
        g->iv_set = 0;
        return 0;
    }
    // The full 16 bytes stay in ctx->buf for the tag control to read afterwards.
    CRYPTO_gcm128_tag(&g->gcm, ctx->buf, kGcmTag);
    g->taglen = kGcmTag;
    g->iv_set = 0;  // an IV is never used twice
    return 0;
}

template <class Tr>
int gcm_cleanup(EVP_CIPHER_CTX *ctx) {
    auto *g = gcm_of<Tr>(ctx);
    if (g == nullptr) return 0;
    VELNOR_wipe(&g->gcm, sizeof g->gcm);
    free_iv_buffer(ctx, g);
    return 1;
}

// ---- CCM ---------------------------------------------------------------------------

// The message through the path's whole-block steps (the block function
// alone when it has none); 0, or the mode's refusal.
template <class S>
int ccm_data(S *s, const unsigned char *in, unsigned char *out, size_t len, bool enc) {
    // The bulk functions for the two directions are separate pointers set with the key; both are
    // null for ARIA.
    if (enc)
        return s->str ? CRYPTO_ccm128_encrypt_ccm64(&s->ccm, in, out, len, s->str)
                      : CRYPTO_ccm128_encrypt(&s->ccm, in, out, len);
    return s->str_dec ? CRYPTO_ccm128_decrypt_ccm64(&s->ccm, in, out, len, s->str_dec)
                      : CRYPTO_ccm128_decrypt(&s->ccm, in, out, len);
}

// CCM shares 15 bytes between the nonce and the payload length field. L = 8 leaves a 7-byte nonce,
// and L = 3 leaves the 12 bytes that TLS needs.
template <class S>
inline size_t ccm_nonce_len(const S *s) { return static_cast<size_t>(15 - s->L); }

// Checks a decrypted message's tag against the expected one; on a mismatch
// (or a failed decryption) no plaintext stays in the output.
template <class S>
bool ccm_check(S *s, int decrypted, const unsigned char *expected, unsigned char *out, size_t len) {
    unsigned char tag[16];
    // The tag is computed only after a successful decryption, and a zero from CRYPTO_ccm128_tag
    // counts as a failure just like a mismatch.
    const bool ok = decrypted == 0 && CRYPTO_ccm128_tag(&s->ccm, tag, static_cast<size_t>(s->M)) != 0 &&
                    CRYPTO_compare_const_time(tag, expected, static_cast<size_t>(s->M)) == 0;
    VELNOR_wipe(tag, sizeof tag);
    if (!ok) VELNOR_wipe(out, len);
    return ok;
}

// One TLS record in place: 8-byte explicit nonce, payload, M-byte tag.  The
// nonce is the 4 fixed bytes and the 8 explicit ones, so only a 12-byte
// nonce (L = 3) carries it whole.
template <class Tr>
int ccm_tls_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *s = ccm_of<Tr>(ctx);
    const size_t m = static_cast<size_t>(s->M);
    if (out != in || len < kTlsExplicit + m || ccm_nonce_len(s) != 12) return -1;
    // TLS additional data begins with the 8-byte record sequence number, which becomes the
    // explicit nonce. It differs for each record, so the nonce does not repeat under one key.
    if (ctx->encrypt) std::memcpy(out, ctx->buf, kTlsExplicit);
    // Must follow the copy above: in and out are the same buffer, so sealing reads back the bytes
    // just written, while opening reads those the peer sent.
    std::memcpy(ctx->iv + 4, in, kTlsExplicit);
    const size_t plen = len - kTlsExplicit - m;
    // The first CCM block encodes the payload length, so the length has to be known before the
    // header is fed in.
    if (CRYPTO_ccm128_setiv(&s->ccm, ctx->iv, ccm_nonce_len(s), plen) != 0) return -1;
    CRYPTO_ccm128_aad(&s->ccm, ctx->buf, static_cast<size_t>(s->tls_aad_len));
    in += kTlsExplicit;
    out += kTlsExplicit;
    if (ctx->encrypt) {
        if (ccm_data(s, in, out, plen, true) != 0) return -1;
        if (CRYPTO_ccm128_tag(&s->ccm, out + plen, m) == 0) return -1;
        return static_cast<int>(len);
    }
    // The decryption runs while the arguments are evaluated, so its result is ready when the check
    // starts. The expected tag lies just past the payload and is not overwritten.
    if (!ccm_check(s, ccm_data(s, in, out, plen, false), in + plen, out, plen)) return -1;
    return static_cast<int>(plen);
}

template <class Tr>
int ccm_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv) {
    auto *s = ccm_of<Tr>(ctx);
    if (key == nullptr && iv == nullptr) return 1;
    if (key != nullptr) {
        block128_f block;
        const vnr_aes_impl *path;
        if (!Tr::schedule(ctx, key, &s->ks, &block, &path)) return 0;
        s->str = path ? path->ccm_encrypt : nullptr;
        s->str_dec = path ? path->ccm_decrypt : nullptr;
        // M and L take effect here, at the key.
        CRYPTO_ccm128_init(&s->ccm, static_cast<unsigned>(s->M), static_cast<unsigned>(s->L), &s->ks, block);
        s->key_set = 1;
    }
    if (iv != nullptr) {
        // The nonce is only stored here; it enters the mode together with the payload length. The
        // number of bytes copied follows L, so the nonce length has to be set before the nonce.
        std::memcpy(ctx->iv, iv, ccm_nonce_len(s));
        s->iv_set = 1;
    }
    return 1;
}

// Outside TLS the order is an optional payload length (both pointers null), then additional data,
// then the payload. Decryption takes the payload in one call and checks the tag in that same call.
template <class Tr>
int ccm_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *s = ccm_of<Tr>(ctx);
    if (!s->key_set) return -1;
    if (s->tls_aad_len >= 0) return ccm_tls_cipher<Tr>(ctx, out, in, len);
    // Tested before iv_set, because a decrypting payload call has already cleared that flag and
    // the final call should still succeed with 0.
    if (in == nullptr && out != nullptr) return 0;  // final
    if (!s->iv_set) return -1;
    if (out == nullptr) {
        if (in == nullptr) {
            // Announces the payload length.
            if (CRYPTO_ccm128_setiv(&s->ccm, ctx->iv, ccm_nonce_len(s), len) != 0) return -1;
            s->len_set = 1;
            return static_cast<int>(len);
        }
        // Additional data needs the payload length first.
        if (!s->len_set && len != 0) return -1;
        CRYPTO_ccm128_aad(&s->ccm, in, len);
        return static_cast<int>(len);
    }
    // The tag is checked in this very call, so the expected one has to be stored beforehand.
    if (!ctx->encrypt && !s->tag_set) return -1;
    // Without additional data the announcement may be left out, and the length of this call then
    // stands for the whole payload.
    if (!s->len_set) {
        if (CRYPTO_ccm128_setiv(&s->ccm, ctx->iv, ccm_nonce_len(s), len) != 0) return -1;
        s->len_set = 1;
    }
    if (ctx->encrypt) {
        if (ccm_data(s, in, out, len, true) != 0) return -1;
        // When encrypting, the flag means that a tag is ready to be fetched; when decrypting, that
        // an expected tag has been stored.
        s->tag_set = 1;
        return static_cast<int>(len);
    }
    const bool ok = ccm_check(s, ccm_data(s, in, out, len, false), ctx->buf, out, len);
    // Cleared whether or not the tag matched, so the next message needs its nonce and expected tag
    // set anew.
    s->iv_set = 0;
    s->tag_set = 0;
    s->len_set = 0;
    return ok ? static_cast<int>(len) : -1;
}

template <class Tr>
int ccm_ctrl(EVP_CIPHER_CTX *c, int type, int arg, void *ptr) {
    auto *s = ccm_of<Tr>(c);
    switch (type) {
        case EVP_CTRL_INIT:
            s->key_set = 0;
            s->iv_set = 0;
            s->tag_set = 0;
            s->len_set = 0;
            // These defaults stand for a 7-byte nonce and a 12-byte tag until a control changes
            // them.
            s->L = 8;
            s->M = 12;
            s->tls_aad_len = -1;
            return 1;
        case EVP_CTRL_GET_IVLEN:
            *static_cast<int *>(ptr) = 15 - s->L;
            return 1;
        case EVP_CTRL_AEAD_SET_IVLEN:
            // A nonce length becomes its L and shares the range test below: 12 gives L = 3, and
            // the range 2 to 8 admits nonces of 13 down to 7 bytes.
            arg = 15 - arg;
            [[fallthrough]];
        case EVP_CTRL_CCM_SET_L:
            if (arg < 2 || arg > 8) return 0;
            s->L = arg;
            return 1;
        case EVP_CTRL_AEAD_SET_TAG:
            if ((arg & 1) != 0 || arg < 4 || arg > 16) return 0;
            // An encrypting context may set the tag length, with a null pointer, but not a tag
            // value.
            if (c->encrypt && ptr != nullptr) return 0;
            if (ptr != nullptr) {
                std::memcpy(c->buf, ptr, static_cast<size_t>(arg));
                s->tag_set = 1;
            }
            s->M = arg;
            return 1;
        case EVP_CTRL_AEAD_GET_TAG:
            if (!c->encrypt || !s->tag_set) return 0;
            if (CRYPTO_ccm128_tag(&s->ccm, static_cast<unsigned char *>(ptr), static_cast<size_t>(arg)) == 0)
                return 0;
            // Reading the tag ends the message: a second read fails, and further data needs a new
            // nonce.
            s->tag_set = 0;
            s->iv_set = 0;
            s->len_set = 0;
            return 1;
        case EVP_CTRL_AEAD_SET_IV_FIXED:
            if (arg != 4) return 0;
            // The front of the 12-byte TLS nonce; the 8 explicit bytes of each record go in behind
            // it.
            std::memcpy(c->iv, ptr, 4);
            return 1;
        case EVP_CTRL_AEAD_TLS1_AAD: {
            if (arg != VNR_TLS_AAD_LEN) return 0;
            unsigned char hdr[VNR_TLS_AAD_LEN];
            std::memcpy(hdr, ptr, VNR_TLS_AAD_LEN);
            // The tag length enters this calculation, so M has to be set before the header is
            // given.
            if (vnr_tls_aad_payload(hdr, c->encrypt != 0, kTlsExplicit, static_cast<size_t>(s->M)) < 0) return 0;
            std::memcpy(c->buf, hdr, VNR_TLS_AAD_LEN);
            s->tls_aad_len = VNR_TLS_AAD_LEN;
            return s->M;
        }
        case EVP_CTRL_COPY: {
            auto *o = ccm_of<Tr>(static_cast<EVP_CIPHER_CTX *>(ptr));
            if (s->ccm.key != nullptr) {
                // The nonce lives in the context's own array, so the key pointer is the one thing
                // to move here, under the same rule as for GCM.
                if (s->ccm.key != &s->ks) return 0;
                o->ccm.key = &o->ks;
            }
            return 1;
        }
        default:
            return -1;
    }
}

}  // namespace

// The record functions of both ciphers.
#define VNR_GCM_CCM_GLUE(prefix, Tr)                                                                      \
    int vnr_##prefix##_gcm_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, \
                                    int) {                                                                 \
        return gcm_init_key<Tr>(ctx, key, iv);                                                             \
    }                                                                                                      \
    int vnr_##prefix##_gcm_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in,        \
                                  size_t len) {                                                            \
        return gcm_cipher<Tr>(ctx, out, in, len);                                                          \
    }                                                                                                      \
    int vnr_##prefix##_gcm_cleanup(EVP_CIPHER_CTX *ctx) { return gcm_cleanup<Tr>(ctx); }                    \
    int vnr_##prefix##_gcm_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {                       \
        return gcm_ctrl<Tr>(ctx, type, arg, ptr);                                                          \
    }                                                                                                      \
    int vnr_##prefix##_ccm_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, \
                                    int) {                                                                 \
        return ccm_init_key<Tr>(ctx, key, iv);                                                             \
    }                                                                                                      \
    int vnr_##prefix##_ccm_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in,        \
                                  size_t len) {                                                            \
        return ccm_cipher<Tr>(ctx, out, in, len);                                                          \
    }                                                                                                      \
    int vnr_##prefix##_ccm_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {                       \
        return ccm_ctrl<Tr>(ctx, type, arg, ptr);                                                          \
    }

// Each use defines four functions for GCM and three for CCM. CCM gets no cleanup function; the
// code here allocates nothing for its state.
VNR_GCM_CCM_GLUE(aes, AesTraits)
VNR_GCM_CCM_GLUE(aria, AriaTraits)

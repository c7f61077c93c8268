// SIV authenticated encryption (RFC 5297): S2V over a CMAC whose initial
// state (keyed with the first key half) is duplicated for every string,
// and CTR encryption under the second key half with the synthetic IV.
//
// Constant time: in the key and data.

#include "internal/siv.h"

#include "dravik/crypto.h"
#include "dravik/params.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

constexpr unsigned char kZeroBlock[SIV_LEN] = {};

// dbl(X): shift left by one bit as a 128-bit big-endian number, folding the
// bit shifted out back in with 0x87.
void siv128_dbl(SIV_BLOCK *b) {
    const uint64_t hi = vnr::load_be64(b->byte), lo = vnr::load_be64(b->byte + 8);
    const uint64_t carry = 0 - (hi >> 63);
    vnr::store_be64(b->byte, (hi << 1) | (lo >> 63));
    vnr::store_be64(b->byte + 8, (lo << 1) ^ (carry & 0x87));
}

inline void siv128_xorblock(SIV_BLOCK *x, const SIV_BLOCK *y) {
    x->word[0] ^= y->word[0];
    x->word[1] ^= y->word[1];
}

// MAC of the data through a duplicate of the initial MAC context; 0 unless
// the whole computation succeeds with a 16-byte result.
int siv128_do_mac(const SIV128_CONTEXT *ctx, const unsigned char *a, size_t alen, const unsigned char *b,
                  size_t blen, SIV_BLOCK *out) {
    EVP_MAC_CTX *m = EVP_MAC_CTX_dup(ctx->mac_ctx_init);
    if (m == nullptr) return 0;
    size_t outl = 0;
    const int ok = (alen == 0 || EVP_MAC_update(m, a, alen)) && (blen == 0 || EVP_MAC_update(m, b, blen)) &&
                   EVP_MAC_final(m, out->byte, &outl, SIV_LEN) && outl == SIV_LEN;
    EVP_MAC_CTX_free(m);
    return ok;
}

// V = S2V over the last string (the plaintext), with the AAD strings
// already folded into D.  D itself is left as it is, so that every message
// of an operation (more than one under "speed") is taken after the same
// AAD strings.
int siv128_do_s2v_p(SIV128_CONTEXT *ctx, SIV_BLOCK *out, const unsigned char *in, size_t len) {
    SIV_BLOCK t;
    int ok;
    if (len >= SIV_LEN) {
        // xorend: the last 16 bytes XOR D.
        std::memcpy(t.byte, in + len - SIV_LEN, SIV_LEN);
        siv128_xorblock(&t, &ctx->d);
        ok = siv128_do_mac(ctx, in, len - SIV_LEN, t.byte, SIV_LEN, out);
    } else {
        SIV_BLOCK d = ctx->d;
        std::memset(t.byte, 0, SIV_LEN);
        // An empty message may come as a null pointer.
        if (len != 0) std::memcpy(t.byte, in, len);
        t.byte[len] = 0x80;
        siv128_dbl(&d);
        siv128_xorblock(&t, &d);
        VELNOR_wipe(&d, sizeof d);
        ok = siv128_do_mac(ctx, t.byte, SIV_LEN, nullptr, 0, out);
    }
    VELNOR_wipe(&t, sizeof t);
    return ok;
}

// CTR over the data with Q = V with bits 63 and 31 (the top bits of bytes
// 8 and 12) cleared as the initial counter.
int siv128_do_encrypt(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len,
                      const SIV_BLOCK *icv) {
    if (len > INT_MAX) return 0;
    SIV_BLOCK q = *icv;
    q.byte[8] &= 0x7f;
    q.byte[12] &= 0x7f;
    int outl = 0;
    const int ok = EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, q.byte, 1) &&
                   EVP_EncryptUpdate(ctx, out, &outl, in, static_cast<int>(len));
    return ok && static_cast<size_t>(outl) == len;
}

void release(SIV128_CONTEXT *ctx) {
    EVP_CIPHER_CTX_free(ctx->cipher_ctx);
    EVP_MAC_CTX_free(ctx->mac_ctx_init);
    EVP_MAC_free(ctx->mac);
    ctx->cipher_ctx = nullptr;
    ctx->mac_ctx_init = nullptr;
    ctx->mac = nullptr;
}

}  // namespace

int vnr_siv128_init(SIV128_CONTEXT *ctx, const unsigned char *key, int klen, const EVP_CIPHER *cbc,
                    const EVP_CIPHER *ctr, VNR_LIB_CTX *libctx, const char *propq) {
    if (ctx == nullptr) return 0;
    std::memset(&ctx->d, 0, sizeof(ctx->d));
    release(ctx);
    if (key == nullptr || cbc == nullptr || ctr == nullptr) return 0;
    VNR_PARAM params[3];
    params[0] = VNR_PARAM_make_utf8_string("cipher", const_cast<char *>(EVP_CIPHER_get0_name(cbc)), 0);
    params[1] = VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(key), static_cast<size_t>(klen));
    params[2] = VNR_PARAM_make_end();
    if ((ctx->cipher_ctx = EVP_CIPHER_CTX_new()) == nullptr ||
        (ctx->mac = EVP_MAC_fetch(libctx, "CMAC", propq)) == nullptr ||
        (ctx->mac_ctx_init = EVP_MAC_CTX_new(ctx->mac)) == nullptr ||
        !EVP_MAC_CTX_set_params(ctx->mac_ctx_init, params) ||
        !EVP_EncryptInit_ex(ctx->cipher_ctx, ctr, nullptr, key + klen, nullptr) || !vnr_siv128_restart(ctx)) {
        release(ctx);
        return 0;
    }
    ctx->crypto_ok = 1;
    return 1;
}

int vnr_siv128_restart(SIV128_CONTEXT *ctx) {
    ctx->final_ret = -1;
    if (ctx->mac_ctx_init == nullptr) return 1;
    // D = CMAC(K, <zero>), RFC 5297 section 2.4.
    return siv128_do_mac(ctx, kZeroBlock, sizeof kZeroBlock, nullptr, 0, &ctx->d);
}

SIV128_CONTEXT *vnr_siv128_new(const unsigned char *key, int klen, EVP_CIPHER *cbc, EVP_CIPHER *ctr,
                               VNR_LIB_CTX *libctx, const char *propq) {
    SIV128_CONTEXT *ctx = static_cast<SIV128_CONTEXT *>(VNR_zalloc(sizeof(*ctx)));
    if (ctx == nullptr) return nullptr;
    if (!vnr_siv128_init(ctx, key, klen, cbc, ctr, libctx, propq)) {
        VNR_free(ctx);
        return nullptr;
    }
    return ctx;
}

int vnr_siv128_copy_ctx(SIV128_CONTEXT *dest, SIV128_CONTEXT *src) {
    std::memcpy(&dest->d, &src->d, sizeof(src->d));
    if (dest->cipher_ctx == nullptr && (dest->cipher_ctx = EVP_CIPHER_CTX_new()) == nullptr) return 0;
    if (!EVP_CIPHER_CTX_copy(dest->cipher_ctx, src->cipher_ctx)) return 0;
    EVP_MAC_CTX_free(dest->mac_ctx_init);
    dest->mac_ctx_init = EVP_MAC_CTX_dup(src->mac_ctx_init);
    if (dest->mac_ctx_init == nullptr) return 0;
    dest->mac = src->mac;
    if (dest->mac != nullptr && !EVP_MAC_up_ref(dest->mac)) {
        dest->mac = nullptr;
        return 0;
    }
    return 1;
}

int vnr_siv128_aad(SIV128_CONTEXT *ctx, const unsigned char *aad, size_t len) {
    // S2V takes the AAD strings first and the plaintext last (RFC 5297
    // section 2.4): once this operation's message went through (or was
    // refused), a further string would not be in its tag.
    if (ctx->final_ret != -1) return 0;
    SIV_BLOCK mac;
    siv128_dbl(&ctx->d);
    if (!siv128_do_mac(ctx, aad, len, nullptr, 0, &mac)) return 0;
    siv128_xorblock(&ctx->d, &mac);
    VELNOR_wipe(&mac, sizeof mac);
    return 1;
}

int vnr_siv128_encrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    ctx->final_ret = 1;
    if (ctx->crypto_ok == 0) return 0;
    if (ctx->crypto_ok > 0) ctx->crypto_ok--;  // negative: no limit
    SIV_BLOCK q;
    if (!siv128_do_s2v_p(ctx, &q, in, len)) return 0;
    // The synthetic IV goes out as the tag: public from here on.
    vnr::ct::declassify(&q, sizeof q);
    std::memcpy(ctx->tag.byte, &q, SIV_LEN);
    if (!siv128_do_encrypt(ctx->cipher_ctx, out, in, len, &q)) return 0;
    ctx->final_ret = 0;
    return 1;
}

int vnr_siv128_decrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    ctx->final_ret = 1;
    if (ctx->crypto_ok == 0) return 0;
    if (ctx->crypto_ok > 0) ctx->crypto_ok--;  // negative: no limit
    SIV_BLOCK t, q;
    std::memcpy(&q, ctx->tag.byte, SIV_LEN);
    // The received tag is the counter's IV, public as the message is.
    vnr::ct::declassify(&q, sizeof q);
    // Once the CTR step has run, no failure leaves its unverified
    // plaintext in the output.
    bool ok = siv128_do_encrypt(ctx->cipher_ctx, out, in, len, &q) && siv128_do_s2v_p(ctx, &t, out, len);
    if (ok) {
        // Compare without an early exit; only the verdict is revealed.
        uint64_t diff = 0;
        for (size_t i = 0; i < SIV_LEN / sizeof(uint64_t); ++i) diff |= t.word[i] ^ q.word[i];
        ok = vnr::ct::declassify(vnr::ct::mask_zero(diff)) != 0;
    }
    if (!ok) {
        VELNOR_wipe(out, len);
        return 0;
    }
    ctx->final_ret = 0;
    return 1;
}

int vnr_siv128_set_tag(SIV128_CONTEXT *ctx, const unsigned char *tag, size_t len) {
    if (len != SIV_LEN) return 0;
    std::memcpy(ctx->tag.byte, tag, len);
    return 1;
}

int vnr_siv128_get_tag(SIV128_CONTEXT *ctx, unsigned char *tag, size_t len) {
    if (len != SIV_LEN) return 0;
    std::memcpy(tag, ctx->tag.byte, len);
    return 1;
}

int vnr_siv128_finish(SIV128_CONTEXT *ctx) { return ctx->final_ret; }

int vnr_siv128_speed(SIV128_CONTEXT *ctx, int arg) {
    ctx->crypto_ok = arg == 1 ? -1 : 1;
    return 1;
}

int vnr_siv128_cleanup(SIV128_CONTEXT *ctx) {
    if (ctx == nullptr) return 1;
    release(ctx);
    VELNOR_wipe(&ctx->d, sizeof(ctx->d));
    VELNOR_wipe(&ctx->tag, sizeof(ctx->tag));
    ctx->final_ret = -1;
    ctx->crypto_ok = 1;
    return 1;
}

// The basic modes of the legacy records of 128-bit block ciphers (see
// e_block128.h).

#include "e_block128.h"

namespace vnr::glue128 {

namespace {

// Runs a mode function that keeps its position in the context.
template <class F>
int with_num(EVP_CIPHER_CTX *ctx, F f) {
    // The position within the current keystream block is read from the context and stored back, so
    // a message may be split at any byte between calls.
    int num = EVP_CIPHER_CTX_get_num(ctx);
    f(&num);
    EVP_CIPHER_CTX_set_num(ctx, num);
    return 1;
}

inline unsigned char *iv_of(EVP_CIPHER_CTX *ctx) { return EVP_CIPHER_CTX_iv_noconst(ctx); }

}  // namespace

// Tells the key set-up functions whether to prepare the inverse cipher. CFB, OFB and CTR run the
// forward cipher in both directions: with enc 0, CBC gives true and CTR false.
bool inverse(EVP_CIPHER_CTX *ctx, int enc) {
    const unsigned long mode = EVP_CIPHER_get_mode(EVP_CIPHER_CTX_get0_cipher(ctx));
    return (mode == EVP_CIPH_ECB_MODE || mode == EVP_CIPH_CBC_MODE) && !enc;
}

int ecb(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block) {
    const size_t bl = static_cast<size_t>(EVP_CIPHER_CTX_get_block_size(ctx));
    // Returning early also keeps len - bl below from wrapping round.
    if (bl == 0 || len < bl) return 1;
    // Only whole blocks are processed: for len 40 and 16-byte blocks, last is 24, so i takes 0 and
    // 16 and the final 8 bytes are left untouched.
    for (size_t i = 0, last = len - bl; i <= last; i += bl) block(in + i, out + i, ks);
    return 1;
}

int cbc(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block, cbc128_f stream) {
    unsigned char *iv = iv_of(ctx);
    // A cipher's own CBC function takes the direction as an argument, while the generic code has
    // one function per direction, and block must already match it.
    if (stream != nullptr)
        stream(in, out, len, ks, iv, EVP_CIPHER_CTX_is_encrypting(ctx));
    else if (EVP_CIPHER_CTX_is_encrypting(ctx))
        CRYPTO_cbc128_encrypt(in, out, len, ks, iv, block);
    else
        CRYPTO_cbc128_decrypt(in, out, len, ks, iv, block);
    return 1;
}

int cfb(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block) {
    return with_num(ctx, [&](int *num) {
        CRYPTO_cfb128_encrypt(in, out, len, ks, iv_of(ctx), num, EVP_CIPHER_CTX_is_encrypting(ctx), block);
    });
}

int cfb8(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
         block128_f block) {
    return with_num(ctx, [&](int *num) {
        CRYPTO_cfb128_8_encrypt(in, out, len, ks, iv_of(ctx), num, EVP_CIPHER_CTX_is_encrypting(ctx), block);
    });
}

int cfb1(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
         block128_f block) {
    const int enc = EVP_CIPHER_CTX_is_encrypting(ctx);
    unsigned char *iv = iv_of(ctx);
    // With this flag set, len already counts bits and must not be multiplied by 8.
    if (EVP_CIPHER_CTX_test_flags(ctx, EVP_CIPH_FLAG_LENGTH_BITS)) {
        return with_num(ctx, [&](int *num) { CRYPTO_cfb128_1_encrypt(in, out, len, ks, iv, num, enc, block); });
    }
    // Byte counts become bit counts, at most 2^31 bits a call.
    constexpr size_t kMaxBytes = size_t{1} << 28;
    // A piece of 2^28 bytes is 2^31 bits. The IV and the position carry over between pieces, so
    // the result is the same as for one long run.
    while (len >= kMaxBytes) {
        with_num(ctx, [&](int *num) { CRYPTO_cfb128_1_encrypt(in, out, kMaxBytes * 8, ks, iv, num, enc, block); });
        len -= kMaxBytes;
        in += kMaxBytes;
        out += kMaxBytes;
    }
    if (len) with_num(ctx, [&](int *num) { CRYPTO_cfb128_1_encrypt(in, out, len * 8, ks, iv, num, enc, block); });
    return 1;
}

int ofb(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block) {
    // OFB needs no direction, since both ways XOR the same keystream into the data.
    return with_num(ctx, [&](int *num) { CRYPTO_ofb128_encrypt(in, out, len, ks, iv_of(ctx), num, block); });
}

int ctr(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, const void *ks,
        block128_f block) {
    const int num = EVP_CIPHER_CTX_get_num(ctx);
    // A negative position would turn into a huge unsigned offset into the saved keystream block.
    if (num < 0) return 0;
    unsigned int n = static_cast<unsigned int>(num);
    // The context's buffer holds the current encrypted counter block, and n says how much of it is
    // used, so the next call continues mid-block.
    CRYPTO_ctr128_encrypt(in, out, len, ks, iv_of(ctx), EVP_CIPHER_CTX_buf_noconst(ctx), &n, block);
    EVP_CIPHER_CTX_set_num(ctx, static_cast<int>(n));
    return 1;
}

}  // namespace vnr::glue128

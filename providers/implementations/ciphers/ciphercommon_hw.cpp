// The generic mode steps: the cipher slot of a hardware table for a 128-bit
// block core in ECB, CBC, OFB, CFB, CFB1, CFB8 or CTR mode, driving the
// generic modes with the functions, key schedule, IV, buffer and position
// kept in the context; and the chunked forms that bound each call into a
// mode to 2^30 bytes.

#include "ciphercommon.h"

namespace {

constexpr size_t kChunk = size_t{1} << 30;

// The modes keep their position in a signed int, and set it to -1 when
// they refuse a position outside the block.
struct Position {
    explicit Position(PROV_CIPHER_CTX *c) : ctx(c), num(static_cast<int>(c->num)) {}
    ~Position() { ctx->num = static_cast<unsigned int>(num); }
    int result() const { return num >= 0; }
    PROV_CIPHER_CTX *ctx;
    int num;
};

}  // namespace

int vnr_cipher_hw_generic_cbc(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    if (dat->stream.cbc != nullptr)
        dat->stream.cbc(in, out, len, dat->ks, dat->iv, dat->enc);
    else if (dat->enc)
        CRYPTO_cbc128_encrypt(in, out, len, dat->ks, dat->iv, dat->block);
    else
        CRYPTO_cbc128_decrypt(in, out, len, dat->ks, dat->iv, dat->block);
    return 1;
}

int vnr_cipher_hw_generic_ecb(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    const size_t bl = dat->blocksize;
    if (len < bl) return 1;
    if (dat->stream.ecb != nullptr) {
        dat->stream.ecb(in, out, len, dat->ks, dat->enc);
    } else {
        for (size_t i = 0, last = len - bl; i <= last; i += bl) dat->block(in + i, out + i, dat->ks);
    }
    return 1;
}

int vnr_cipher_hw_generic_ofb128(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    Position p(dat);
    CRYPTO_ofb128_encrypt(in, out, len, dat->ks, dat->iv, &p.num, dat->block);
    return p.result();
}

int vnr_cipher_hw_generic_cfb128(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    Position p(dat);
    CRYPTO_cfb128_encrypt(in, out, len, dat->ks, dat->iv, &p.num, dat->enc, dat->block);
    return p.result();
}

int vnr_cipher_hw_generic_cfb8(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    Position p(dat);
    CRYPTO_cfb128_8_encrypt(in, out, len, dat->ks, dat->iv, &p.num, dat->enc, dat->block);
    return p.result();
}

int vnr_cipher_hw_generic_cfb1(PROV_CIPHER_CTX *dat, unsigned char *out, const unsigned char *in, size_t len) {
    Position p(dat);
    if (dat->use_bits) {
        CRYPTO_cfb128_1_encrypt(in, out, len, dat->ks, dat->iv, &p.num, dat->enc, dat->block);
        return p.result();
    }
    // Lengths in bytes become bit counts, at most 2^31 bits a call.
    constexpr size_t kMaxBytes = size_t{1} << 28;
    while (len >= kMaxBytes) {
        CRYPTO_cfb128_1_encrypt(in, out, kMaxBytes * 8, dat->ks, dat->iv, &p.num, dat->enc, dat->block);
        len -= kMaxBytes;
        in += kMaxBytes;
        out += kMaxBytes;
    }
    if (len) CRYPTO_cfb128_1_encrypt(in, out, len * 8, dat->ks, dat->iv, &p.num, dat->enc, dat->block);
    return p.result();
}

// vnr_cipher_hw_generic_ctr is with the stream update (ciphercommon.cpp), which
// takes its step without the call.

namespace {

// Runs a step over the input in chunks of at most 2^30 bytes.
template <int (*Step)(PROV_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t)>
int chunked(PROV_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    while (len > 0) {
        const size_t chunk = len < kChunk ? len : kChunk;
        if (!Step(ctx, out, in, chunk)) return 0;
        len -= chunk;
        in += chunk;
        out += chunk;
    }
    return 1;
}

}  // namespace

int vnr_cipher_hw_chunked_cbc(PROV_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    return chunked<vnr_cipher_hw_generic_cbc>(ctx, out, in, len);
}

int vnr_cipher_hw_chunked_ofb64(PROV_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    return chunked<vnr_cipher_hw_generic_ofb128>(ctx, out, in, len);
}

int vnr_cipher_hw_chunked_cfb128(PROV_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    return chunked<vnr_cipher_hw_generic_cfb128>(ctx, out, in, len);
}

int vnr_cipher_hw_chunked_cfb8(PROV_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    return chunked<vnr_cipher_hw_generic_cfb8>(ctx, out, in, len);
}

// XTS for storage encryption over any cipher with a 16-byte block: the
// IEEE Std 1619 form (CRYPTO_xts128_encrypt) and the GB/T 17964 variant,
// which differ only in how the tweak is multiplied by x between blocks.
// One data unit per call; a partial last block is handled by ciphertext
// stealing.
//
// Constant time: in the key and data.

#include "dravik/crypto.h"
#include "dravik/modes.h"
#include "internal/xts.h"
#include "modes_local.h"

#include <cstring>

namespace {

// IEEE: the tweak is a little-endian 128-bit number, multiplied by x
// modulo x^128 + x^7 + x^2 + x + 1.
void mul_ieee(unsigned char t[16]) {
    unsigned int carry = 0;
    for (int i = 0; i < 16; ++i) {
        const unsigned int c = t[i] >> 7;
        t[i] = static_cast<unsigned char>((t[i] << 1) | carry);
        carry = c;
    }
    t[0] ^= static_cast<unsigned char>(0x87 & (0u - carry));
}

// GB/T 17964: the same field in the reflected bit order (bit 0 of byte 0
// is the top coefficient), as in GCM.
void mul_gb(unsigned char t[16]) {
    unsigned int carry = 0;
    for (int i = 0; i < 16; ++i) {
        const unsigned int c = t[i] & 1;
        t[i] = static_cast<unsigned char>((t[i] >> 1) | (carry << 7));
        carry = c;
    }
    t[0] ^= static_cast<unsigned char>(0xe1 & (0u - carry));
}

// scratch = E(scratch ^ t) ^ t.
inline void xex(const XTS128_CONTEXT *ctx, unsigned char scratch[16], const unsigned char t[16]) {
    vnr::modes::xor16(scratch, scratch, t);
    ctx->block1(scratch, scratch, ctx->key1);
    vnr::modes::xor16(scratch, scratch, t);
}

template <void (*Mul)(unsigned char *)>
int xts_crypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *inp, unsigned char *out,
              size_t len, int enc) {
    if (len < 16) return -1;
    unsigned char t[16], scratch[16];
    std::memcpy(t, iv, 16);
    ctx->block2(t, t, ctx->key2);
    const size_t r = len % 16;
    if (!enc && r != 0) len -= 16;  // the last whole block is stolen from
    while (len >= 16) {
        std::memcpy(scratch, inp, 16);
        xex(ctx, scratch, t);
        std::memcpy(out, scratch, 16);
        inp += 16;
        out += 16;
        len -= 16;
        if (len == 0 && (enc || r == 0)) {
            VELNOR_wipe(t, sizeof t);
            VELNOR_wipe(scratch, sizeof scratch);
            return 0;
        }
        Mul(t);
    }
    if (enc) {
        // scratch holds the last whole ciphertext block CC: its first r
        // bytes become the final partial block, and the partial plaintext
        // with CC's tail is encrypted into the last whole block's place.
        for (size_t i = 0; i < r; ++i) {
            const unsigned char c = inp[i];
            out[i] = scratch[i];
            scratch[i] = c;
        }
        xex(ctx, scratch, t);
        std::memcpy(out - 16, scratch, 16);
    } else {
        unsigned char t1[16];
        std::memcpy(t1, t, 16);
        Mul(t1);
        std::memcpy(scratch, inp, 16);
        xex(ctx, scratch, t1);
        for (size_t i = 0; i < r; ++i) {
            const unsigned char c = inp[16 + i];
            out[16 + i] = scratch[i];
            scratch[i] = c;
        }
        xex(ctx, scratch, t);
        std::memcpy(out, scratch, 16);
        VELNOR_wipe(t1, sizeof t1);
    }
    VELNOR_wipe(t, sizeof t);
    VELNOR_wipe(scratch, sizeof scratch);
    return 0;
}

}  // namespace

extern "C" int CRYPTO_xts128_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *inp,
                                     unsigned char *out, size_t len, int enc) {
    return xts_crypt<mul_ieee>(ctx, iv, inp, out, len, enc);
}

int vnr_crypto_xts128gb_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *inp,
                                unsigned char *out, size_t len, int enc) {
    return xts_crypt<mul_gb>(ctx, iv, inp, out, len, enc);
}

// Key wrap for ciphers with a 16-byte block: RFC 3394 and its padded form,
// RFC 5649.  Nothing here allocates or reports errors; a failed integrity
// or padding check leaves only zeros in the output.
//
// Constant time: in the key and data (the integrity checks are compared in
// constant time).

#include "dravik/crypto.h"
#include "dravik/modes.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "modes_local.h"

#include <cstring>

using vnr::load_be32;
using vnr::store_be32;

namespace {

constexpr unsigned char kDefaultIv[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
constexpr unsigned char kDefaultAiv[4] = {0xA6, 0x59, 0x59, 0xA6};
constexpr size_t kWrapMax = size_t{1} << 31;

// A ^= t, t as a 64-bit big-endian number.
inline void xor_counter(unsigned char a[8], size_t t) {
    a[7] ^= static_cast<unsigned char>(t);
    if (t > 0xff) {
        a[6] ^= static_cast<unsigned char>(t >> 8);
        a[5] ^= static_cast<unsigned char>(t >> 16);
        a[4] ^= static_cast<unsigned char>(t >> 24);
    }
}

// The six rounds of RFC 3394 2.2.2 without the check: the register A goes
// to iv, inlen - 8 bytes of data to out.
size_t crypto_128_unwrap_key_raw(const void *key, unsigned char iv[8], unsigned char *out,
                                 const unsigned char *in, size_t inlen, block128_f block) {
    inlen -= 8;
    if ((inlen & 7) || inlen < 16 || inlen > kWrapMax) return 0;
    unsigned char b[16];
    std::memcpy(b, in, 8);
    std::memmove(out, in + 8, inlen);
    size_t t = 6 * (inlen >> 3);
    for (int j = 0; j < 6; ++j) {
        unsigned char *r = out + inlen - 8;
        for (size_t i = 0; i < inlen; i += 8, --t, r -= 8) {
            xor_counter(b, t);
            std::memcpy(b + 8, r, 8);
            block(b, b, key);
            std::memcpy(r, b + 8, 8);
        }
    }
    std::memcpy(iv, b, 8);
    VELNOR_wipe(b, sizeof b);
    return inlen;
}

}  // namespace

extern "C" {

size_t CRYPTO_128_wrap_key(const void *key, const unsigned char *iv, unsigned char *out,
                           const unsigned char *in, size_t inlen, block128_f block) {
    if ((inlen & 7) || inlen < 16 || inlen > kWrapMax) return 0;
    std::memmove(out + 8, in, inlen);
    unsigned char b[16];
    std::memcpy(b, iv ? iv : kDefaultIv, 8);
    size_t t = 1;
    for (int j = 0; j < 6; ++j) {
        unsigned char *r = out + 8;
        for (size_t i = 0; i < inlen; i += 8, ++t, r += 8) {
            std::memcpy(b + 8, r, 8);
            block(b, b, key);
            xor_counter(b, t);
            std::memcpy(r, b + 8, 8);
        }
    }
    std::memcpy(out, b, 8);
    VELNOR_wipe(b, sizeof b);
    return inlen + 8;
}

size_t CRYPTO_128_unwrap_key(const void *key, const unsigned char *iv, unsigned char *out,
                             const unsigned char *in, size_t inlen, block128_f block) {
    unsigned char got[8];
    size_t ret = crypto_128_unwrap_key_raw(key, got, out, in, inlen, block);
    if (ret == 0) return 0;
    if (CRYPTO_compare_const_time(got, iv ? iv : kDefaultIv, 8) != 0) {
        VELNOR_wipe(out, ret);
        ret = 0;
    }
    VELNOR_wipe(got, sizeof got);
    return ret;
}

size_t CRYPTO_128_wrap_key_pad(const void *key, const unsigned char *icv, unsigned char *out,
                               const unsigned char *in, size_t inlen, block128_f block) {
    if (inlen == 0 || inlen >= kWrapMax) return 0;
    // The alternative initial value: the check value and the length.
    unsigned char aiv[8];
    std::memcpy(aiv, icv ? icv : kDefaultAiv, 4);
    store_be32(aiv + 4, static_cast<uint32_t>(inlen));
    const size_t padded = (inlen + 7) & ~size_t{7};
    if (padded == 8) {
        // A single block: one encryption of AIV | P, no wrap rounds.
        std::memmove(out + 8, in, inlen);
        std::memcpy(out, aiv, 8);
        std::memset(out + 8 + inlen, 0, padded - inlen);
        block(out, out, key);
        return 16;
    }
    std::memmove(out, in, inlen);
    std::memset(out + inlen, 0, padded - inlen);
    return CRYPTO_128_wrap_key(key, aiv, out, out, padded, block);
}

size_t CRYPTO_128_unwrap_key_pad(const void *key, const unsigned char *icv, unsigned char *out,
                                 const unsigned char *in, size_t inlen, block128_f block) {
    if ((inlen & 7) || inlen < 16 || inlen >= kWrapMax) return 0;
    const size_t n = inlen / 8 - 1;
    unsigned char aiv[8];
    size_t padded;
    if (inlen == 16) {
        unsigned char b[16];
        block(in, b, key);
        std::memcpy(aiv, b, 8);
        std::memcpy(out, b + 8, 8);
        VELNOR_wipe(b, sizeof b);
        padded = 8;
    } else {
        padded = inlen - 8;
        if (crypto_128_unwrap_key_raw(key, aiv, out, in, inlen, block) != padded) {
            VELNOR_wipe(out, padded);
            return 0;
        }
    }
    // RFC 5649 3: the check value, the length within the last eight bytes
    // and zero padding, all as masks over secret values (the length is
    // revealed only once the whole check passed).
    const size_t plen = load_be32(aiv + 4);
    const unsigned char *want = icv ? icv : kDefaultAiv;
    unsigned char diff = 0;
    for (size_t i = 0; i < 4; ++i) diff = static_cast<unsigned char>(diff | (aiv[i] ^ want[i]));
    size_t good = vnr::ct::mask_zero(static_cast<size_t>(diff));
    good &= vnr::ct::mask_lt(8 * (n - 1), plen) & vnr::ct::mask_ge(8 * n, plen);
    // Every byte of the last block at or past plen must be zero.
    for (size_t i = padded - 8; i < padded; ++i)
        good &= ~(vnr::ct::mask_ge(i, plen) & vnr::ct::mask_nonzero(static_cast<size_t>(out[i])));
    VELNOR_wipe(aiv, sizeof aiv);
    // Only what was written is wiped (inlen - 8 bytes, as much as the
    // longest result), so an output buffer of that size is enough.
    if (!vnr::ct::declassify(good)) {
        VELNOR_wipe(out, padded);
        return 0;
    }
    return vnr::ct::declassify(plen);
}

}  // extern "C"

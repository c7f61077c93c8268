// CFB over any cipher with a 16-byte block (NIST SP 800-38A 6.3): 128-bit
// segments with a byte position, and 8-bit and 1-bit segments.
//
// Constant time: in the key and data.

#include "dravik/modes.h"
#include "modes_local.h"

#include <cstring>

namespace {

// One segment of nbits (1 to 128) bits: encrypts the IV block, XORs the
// first ceil(nbits / 8) bytes into the output, and shifts the ciphertext
// bits into the IV block from the right.
void cfb128_segment_encrypt(const unsigned char *in, unsigned char *out, int nbits, const void *key,
                            unsigned char ivec[16], int enc, block128_f block) {
    if (nbits <= 0 || nbits > 128) return;
    unsigned char work[16 * 2 + 1];
    std::memcpy(work, ivec, 16);
    block(ivec, ivec, key);
    const int nbytes = (nbits + 7) / 8;
    for (int n = 0; n < nbytes; ++n) {
        unsigned char c = in[n];
        out[n] = c ^ ivec[n];
        work[16 + n] = enc ? out[n] : c;
    }
    const int whole = nbits / 8, rem = nbits % 8;
    if (rem == 0) {
        std::memcpy(ivec, work + whole, 16);
    } else {
        for (int n = 0; n < 16; ++n)
            ivec[n] = static_cast<unsigned char>((work[n + whole] << rem) | (work[n + whole + 1] >> (8 - rem)));
    }
}

}  // namespace

extern "C" {

void CRYPTO_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, int enc, block128_f block) {
    int n = *num;
    // A position outside a block marks a broken stream.
    if (n < 0 || n > 15) {
        *num = -1;
        return;
    }
    if (enc) {
        for (; n && len; --len) {
            *out++ = ivec[n] ^= *in++;
            n = (n + 1) & 15;
        }
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            block(ivec, ivec, key);
            vnr::modes::xor16(ivec, ivec, in);
            std::memcpy(out, ivec, 16);
        }
        if (len) {
            block(ivec, ivec, key);
            for (; len; --len, ++n) out[n] = ivec[n] ^= in[n];
        }
    } else {
        for (; n && len; --len) {
            unsigned char c = *in++;
            *out++ = ivec[n] ^ c;
            ivec[n] = c;
            n = (n + 1) & 15;
        }
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            block(ivec, ivec, key);
            unsigned char c[16];
            std::memcpy(c, in, 16);
            vnr::modes::xor16(out, ivec, c);
            std::memcpy(ivec, c, 16);
        }
        if (len) {
            block(ivec, ivec, key);
            for (; len; --len, ++n) {
                unsigned char c = in[n];
                out[n] = ivec[n] ^ c;
                ivec[n] = c;
            }
        }
    }
    *num = n;
}

// The position is not used by the 8-bit and 1-bit forms.
void CRYPTO_cfb128_8_encrypt(const unsigned char *in, unsigned char *out, size_t length, const void *key,
                             unsigned char ivec[16], int *, int enc, block128_f block) {
    for (size_t n = 0; n < length; ++n) cfb128_segment_encrypt(&in[n], &out[n], 8, key, ivec, enc, block);
}

// bits counts bits, most significant bit of each byte first; the bits of
// the last output byte beyond the count are left as they were.
void CRYPTO_cfb128_1_encrypt(const unsigned char *in, unsigned char *out, size_t bits, const void *key,
                             unsigned char ivec[16], int *, int enc, block128_f block) {
    unsigned char c[1], d[1];
    for (size_t n = 0; n < bits; ++n) {
        const unsigned mask = 0x80u >> (n % 8);
        c[0] = (in[n / 8] & mask) ? 0x80 : 0;
        cfb128_segment_encrypt(c, d, 1, key, ivec, enc, block);
        out[n / 8] = static_cast<unsigned char>((out[n / 8] & ~mask) | ((d[0] & 0x80) >> (n % 8)));
    }
}

}  // extern "C"

// CBC over any cipher with a 16-byte block (NIST SP 800-38A 6.2).
//
// Constant time: in the key and data.

#include "dravik/modes.h"
#include "modes_local.h"

#include <cstring>

using vnr::modes::xor16;

extern "C" {

void CRYPTO_cbc128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block) {
    if (len == 0) return;
    const unsigned char *iv = ivec;
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        xor16(out, in, iv);
        block(out, out, key);
        iv = out;
    }
    if (len) {
        // A partial last block is padded with the chaining value's bytes
        // (zero plaintext bytes); the whole block is written.
        size_t n = 0;
        for (; n < len; ++n) out[n] = in[n] ^ iv[n];
        for (; n < 16; ++n) out[n] = iv[n];
        block(out, out, key);
        iv = out;
    }
    if (iv != ivec) std::memcpy(ivec, iv, 16);
}

void CRYPTO_cbc128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block) {
    if (len == 0) return;
    unsigned char tmp[16];  // a decrypted block: wiped on return
    vnr_wipe_guard wipe(tmp, sizeof tmp);
    if (in != out) {
        const unsigned char *iv = ivec;
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            block(in, out, key);
            xor16(out, out, iv);
            iv = in;
        }
        std::memcpy(ivec, iv, 16);
    } else {
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            block(in, tmp, key);
            for (size_t n = 0; n < 16; ++n) {
                unsigned char c = in[n];
                out[n] = tmp[n] ^ ivec[n];
                ivec[n] = c;
            }
        }
    }
    if (len) {
        // A partial last block: the whole 16-byte input block is decrypted
        // and becomes the chaining value; len bytes are written.
        block(in, tmp, key);
        for (size_t n = 0; n < len; ++n) {
            unsigned char c = in[n];
            out[n] = tmp[n] ^ ivec[n];
            ivec[n] = c;
        }
        for (size_t n = len; n < 16; ++n) ivec[n] = in[n];
    }
}

}  // extern "C"

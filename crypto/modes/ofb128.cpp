// OFB over any cipher with a 16-byte block (NIST SP 800-38A 6.4).  The IV
// block holds the current keystream block; *num counts its bytes used.
//
// Constant time: in the key and data.

#include "dravik/modes.h"
#include "modes_local.h"

using vnr::modes::xor16;

extern "C" {

void CRYPTO_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, block128_f block) {
    int n = *num;
    // A position outside a block marks a broken stream.
    if (n < 0 || n > 15) {
        *num = -1;
        return;
    }
    for (; n && len; --len) {
        *out++ = *in++ ^ ivec[n];
        n = (n + 1) & 15;
    }
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        block(ivec, ivec, key);
        xor16(out, in, ivec);
    }
    if (len) {
        block(ivec, ivec, key);
        for (; len; --len, ++n) out[n] = in[n] ^ ivec[n];
    }
    *num = n;
}

}  // extern "C"

// The triple-DES key wrap of RFC 3217: the key and the first 8 bytes of its
// SHA-1 digest are encrypted in CBC mode under a random IV, the result
// with that IV in front is reversed and encrypted again under a fixed IV.
//
// Not constant time: the blocks go through DES's table look-ups (des_local.h);
// the check value is compared in constant time.

#include "internal/des_wrap.h"

#include "dravik/crypto.h"
#include "internal/sha.h"

#include <cstring>

namespace {

void reverse(unsigned char *p, size_t n) {
    for (size_t i = 0, j = n - 1; n > 1 && i < j; ++i, --j) {
        const unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// Lengths stay below 2^30 + 16, within the mode functions' signed count.
void cbc(const DES_KEY ks[3], unsigned char *iv, unsigned char *out, const unsigned char *in, size_t n, int enc) {
    DES_ede3_cbc_encrypt(in, out, static_cast<long>(n), &ks[0], &ks[1], &ks[2], iv, enc);
}

}  // namespace

size_t vnr_des3_wrap(const DES_KEY ks[3], unsigned char iv[8], unsigned char *out, const unsigned char *in,
                     size_t n) {
    std::memmove(out + 8, in, n);
    unsigned char sha[20];
    if (vnr_sha1(out + 8, n, sha) == nullptr) return 0;
    std::memcpy(out + 8 + n, sha, 8);
    VELNOR_wipe(sha, sizeof sha);
    std::memcpy(out, iv, 8);
    cbc(ks, iv, out + 8, out + 8, n + 8, DES_ENCRYPT);
    reverse(out, n + 16);
    std::memcpy(iv, kVnrDes3WrapIv, 8);
    cbc(ks, iv, out, out, n + 16, DES_ENCRYPT);
    return n + 16;
}

size_t vnr_des3_unwrap(const DES_KEY ks[3], unsigned char iv[8], unsigned char *out, const unsigned char *in,
                       size_t n) {
    unsigned char icv[8], last[8], sha[20];
    std::memcpy(iv, kVnrDes3WrapIv, 8);
    cbc(ks, iv, icv, in, 8, DES_DECRYPT);
    // In place, the output moves down first so that the rest runs forward.
    if (out == in) {
        std::memmove(out, out + 8, n - 8);
        in -= 8;
    }
    cbc(ks, iv, out, in + 8, n - 16, DES_DECRYPT);
    cbc(ks, iv, last, in + n - 8, 8, DES_DECRYPT);
    reverse(icv, 8);
    reverse(out, n - 16);
    for (int i = 0; i < 8; ++i) iv[i] = last[7 - i];
    // The inner chain runs from the key on into the check value.
    cbc(ks, iv, out, out, n - 16, DES_DECRYPT);
    cbc(ks, iv, icv, icv, 8, DES_DECRYPT);
    const bool good = vnr_sha1(out, n - 16, sha) != nullptr && CRYPTO_compare_const_time(sha, icv, 8) == 0;
    VELNOR_wipe(icv, sizeof icv);
    VELNOR_wipe(sha, sizeof sha);
    VELNOR_wipe(last, sizeof last);
    VELNOR_wipe(iv, 8);
    if (!good) {
        VELNOR_wipe(out, n - 16);
        return 0;
    }
    return n - 16;
}

// The Infinite Garble Extension of AES and its two-pass variant bi-IGE.
//
// IGE encryption: C = E(P ^ c) ^ p, then c = C, p = P, where c and p start
// as the two halves of the IV.  Decryption: P = D(C ^ p) ^ c.  Every block
// goes through local copies, so input and output may coincide and may have
// any alignment.
//
// Constant time: in the key and data (the chaining, and the bitsliced
// portable cipher its blocks go through, aes_bitslice.cpp).

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/err.h"

#include <cstring>

namespace {

inline void xor_into(unsigned char *d, const unsigned char *a, const unsigned char *b) {
    for (int i = 0; i < AES_BLOCK_SIZE; ++i) d[i] = a[i] ^ b[i];
}

// A call that breaks a precondition is refused with an error that names it;
// nothing is read or written.
bool refuse(int reason, const char *text) {
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, reason, "%s", text);
    return false;
}

bool check_args(const void *in, const void *out, const void *key, const void *ivec, int enc, size_t length) {
    if (!(in && out && key && ivec))
        return refuse(ERR_R_PASSED_NULL_PARAMETER, "assertion failed: in && out && key && ivec");
    if (static_cast<unsigned>(enc) != AES_ENCRYPT && static_cast<unsigned>(enc) != AES_DECRYPT)
        return refuse(ERR_R_PASSED_INVALID_ARGUMENT, "assertion failed: (AES_ENCRYPT == enc) || (AES_DECRYPT == enc)");
    if (length % AES_BLOCK_SIZE != 0)
        return refuse(ERR_R_PASSED_INVALID_ARGUMENT, "assertion failed: (length % AES_BLOCK_SIZE) == 0");
    return true;
}

// One IGE pass over blocks from in to out, first block first (step 16) or
// last block first (step -16); c and p are updated.
void ige_pass(const unsigned char *in, unsigned char *out, size_t blocks, const AES_KEY *key, unsigned char c[16],
              unsigned char p[16], bool encrypt, bool backward) {
    unsigned char x[16], t[16];
    for (size_t b = 0; b < blocks; ++b) {
        size_t off = 16 * (backward ? blocks - 1 - b : b);
        std::memcpy(x, in + off, 16);
        if (encrypt) {
            xor_into(t, x, c);
            vnr_aes_encrypt_block(t, t, key);
            xor_into(t, t, p);
            std::memcpy(c, t, 16);
            std::memcpy(p, x, 16);
        } else {
            xor_into(t, x, p);
            vnr_aes_decrypt_block(t, t, key);
            xor_into(t, t, c);
            std::memcpy(c, x, 16);
            std::memcpy(p, t, 16);
        }
        std::memcpy(out + off, t, 16);
    }
    VELNOR_wipe(x, sizeof x);
    VELNOR_wipe(t, sizeof t);
}

}  // namespace

extern "C" {

void AES_ige_encrypt(const unsigned char *in, unsigned char *out, size_t length, const AES_KEY *key,
                     unsigned char *ivec, const int enc) {
    if (length == 0) return;
    if (!check_args(in, out, key, ivec, enc, length)) return;
    unsigned char c[16], p[16];
    std::memcpy(c, ivec, 16);
    std::memcpy(p, ivec + 16, 16);
    ige_pass(in, out, length / 16, key, c, p, enc == AES_ENCRYPT, false);
    std::memcpy(ivec, c, 16);
    std::memcpy(ivec + 16, p, 16);
    VELNOR_wipe(p, sizeof p);
}

// Encryption runs forwards from input to output under key, then backwards
// over the output under key2; decryption undoes the backward pass under key2
// first, then the forward pass under key.  The IV is only read.
void AES_bi_ige_encrypt(const unsigned char *in, unsigned char *out, size_t length, const AES_KEY *key,
                        const AES_KEY *key2, const unsigned char *ivec, const int enc) {
    if (!check_args(in, out, key, ivec, enc, length)) return;
    if (!key2) {
        refuse(ERR_R_PASSED_NULL_PARAMETER, "assertion failed: key2");
        return;
    }
    const size_t blocks = length / 16;
    unsigned char c[16], p[16];
    if (enc == AES_ENCRYPT) {
        std::memcpy(c, ivec, 16);
        std::memcpy(p, ivec + 16, 16);
        ige_pass(in, out, blocks, key, c, p, true, false);
        std::memcpy(c, ivec + 32, 16);
        std::memcpy(p, ivec + 48, 16);
        ige_pass(out, out, blocks, key2, c, p, true, true);
    } else {
        std::memcpy(c, ivec + 32, 16);
        std::memcpy(p, ivec + 48, 16);
        ige_pass(in, out, blocks, key2, c, p, false, true);
        std::memcpy(c, ivec, 16);
        std::memcpy(p, ivec + 16, 16);
        ige_pass(out, out, blocks, key, c, p, false, false);
    }
    VELNOR_wipe(c, sizeof c);
    VELNOR_wipe(p, sizeof p);
}

}  // extern "C"

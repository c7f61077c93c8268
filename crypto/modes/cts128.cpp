// CBC with ciphertext stealing for ciphers with a 16-byte block (the
// addendum to NIST SP 800-38A): the swapping layout CBC-CS3, in which the
// last two blocks are always exchanged, and the NIST layout CBC-CS1, in
// which the shortened next-to-last block stays in front.  Each has a form
// over a block function and one over a CBC stream function.
//
// P1 .. Pn and C1 .. Cn are the blocks of plain CBC over the plaintext
// padded with zeros; the residue r is the length of the last plaintext
// piece (for CS3 a whole block when the length is a multiple of 16), and
// Cn-1* the first r bytes of Cn-1.  CS3 writes C1 .. Cn-2, Cn, Cn-1*; CS1
// writes C1 .. Cn-2, Cn-1*, Cn.
//
// Constant time: in the key and data.

#include "dravik/modes.h"
#include "modes_local.h"

#include <cstring>

namespace {

// CBC over whole blocks, through either kind of function.
inline void cbc_run(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                    unsigned char ivec[16], block128_f block, int enc) {
    if (enc)
        CRYPTO_cbc128_encrypt(in, out, len, key, ivec, block);
    else
        CRYPTO_cbc128_decrypt(in, out, len, key, ivec, block);
}
inline void cbc_run(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                    unsigned char ivec[16], cbc128_f cbc, int enc) {
    cbc(in, out, len, key, ivec, enc);
}

// Cn: the zero-padded last piece CBC-encrypted after Cn-1 (in the IV).
inline void encrypt_last(const unsigned char last[16], unsigned char *dst, const void *key, unsigned char ivec[16],
                         block128_f block) {
    vnr::modes::xor16(ivec, ivec, last);
    block(ivec, ivec, key);
    std::memcpy(dst, ivec, 16);
}
inline void encrypt_last(const unsigned char last[16], unsigned char *dst, const void *key, unsigned char ivec[16],
                         cbc128_f cbc) {
    cbc(last, dst, 16, key, ivec, 1);
}

// Decrypts the last two pieces, Cn and Cn-1*, into 16 + r bytes of output:
// D(Cn) completes Cn-1, whose decryption is Pn-1; Pn is D(Cn) XOR Cn-1.
// Everything is read before anything is written, so the output may overlay
// the input; the IV becomes Cn.
void decrypt_tail(const unsigned char *cn, const unsigned char *stolen, size_t residue, unsigned char *out,
                  const void *key, unsigned char ivec[16], block128_f block) {
    unsigned char c[16], s[16], tmp[32];
    vnr_wipe_guard wipe(tmp, sizeof tmp);  // decrypted blocks
    std::memcpy(c, cn, 16);
    std::memcpy(s, stolen, residue);
    block(c, tmp + 16, key);
    std::memcpy(tmp, tmp + 16, 16);
    std::memcpy(tmp, s, residue);
    block(tmp, tmp, key);
    for (size_t n = 0; n < 16; ++n) out[n] = tmp[n] ^ ivec[n];
    std::memcpy(ivec, c, 16);
    for (size_t n = 0; n < residue; ++n) out[16 + n] = tmp[16 + n] ^ s[n];
}

// The same with a CBC stream function: Cn decrypted with a zero IV, which
// the call replaces by Cn; then Cn-1 rebuilt in front of it and both
// decrypted with the caller's IV.
void decrypt_tail(const unsigned char *cn, const unsigned char *stolen, size_t residue, unsigned char *out,
                  const void *key, unsigned char ivec[16], cbc128_f cbc) {
    unsigned char tmp[32] = {};
    vnr_wipe_guard wipe(tmp, sizeof tmp);  // the last two plaintext pieces
    cbc(cn, tmp, 16, key, tmp + 16, 0);
    std::memcpy(tmp, stolen, residue);
    cbc(tmp, tmp, 32, key, ivec, 0);
    std::memcpy(out, tmp, 16 + residue);
}

// CS3 needs more than one block; CS1 one block at least.
inline bool too_short(size_t len, bool swapping) { return swapping ? len <= 16 : len < 16; }
inline size_t residue_of(size_t len, bool swapping) {
    size_t r = len % 16;
    return (r == 0 && swapping) ? 16 : r;
}

template <class F>
size_t cts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                   F f, bool swapping) {
    if (too_short(len, swapping)) return 0;
    const size_t total = len, residue = residue_of(len, swapping);
    len -= residue;
    cbc_run(in, out, len, key, ivec, f, 1);
    if (residue == 0) return total;
    in += len;
    out += len;
    unsigned char last[16] = {};
    std::memcpy(last, in, residue);
    if (swapping) {
        std::memcpy(out, out - 16, residue);
        encrypt_last(last, out - 16, key, ivec, f);
    } else {
        encrypt_last(last, out - 16 + residue, key, ivec, f);
    }
    return total;
}

template <class F>
size_t cts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                   F f, bool swapping) {
    if (too_short(len, swapping)) return 0;
    const size_t total = len, residue = residue_of(len, swapping);
    if (residue == 0) {
        cbc_run(in, out, len, key, ivec, f, 0);
        return total;
    }
    len -= 16 + residue;
    if (len) {
        cbc_run(in, out, len, key, ivec, f, 0);
        in += len;
        out += len;
    }
    if (swapping)
        decrypt_tail(in, in + 16, residue, out, key, ivec, f);
    else
        decrypt_tail(in + residue, in, residue, out, key, ivec, f);
    return total;
}

}  // namespace

extern "C" {

size_t CRYPTO_cts128_encrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                   const void *key, unsigned char ivec[16], block128_f block) {
    return cts_encrypt(in, out, len, key, ivec, block, true);
}

size_t CRYPTO_cts128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                             unsigned char ivec[16], cbc128_f cbc) {
    return cts_encrypt(in, out, len, key, ivec, cbc, true);
}

size_t CRYPTO_cts128_decrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                   const void *key, unsigned char ivec[16], block128_f block) {
    return cts_decrypt(in, out, len, key, ivec, block, true);
}

size_t CRYPTO_cts128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                             unsigned char ivec[16], cbc128_f cbc) {
    return cts_decrypt(in, out, len, key, ivec, cbc, true);
}

size_t CRYPTO_nistcts128_encrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                       const void *key, unsigned char ivec[16], block128_f block) {
    return cts_encrypt(in, out, len, key, ivec, block, false);
}

size_t CRYPTO_nistcts128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], cbc128_f cbc) {
    return cts_encrypt(in, out, len, key, ivec, cbc, false);
}

size_t CRYPTO_nistcts128_decrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                       const void *key, unsigned char ivec[16], block128_f block) {
    return cts_decrypt(in, out, len, key, ivec, block, false);
}

size_t CRYPTO_nistcts128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], cbc128_f cbc) {
    return cts_decrypt(in, out, len, key, ivec, cbc, false);
}

}  // extern "C"

// Shared pieces of the RSA message encodings: the reasons they raise and
// the constant-time moves of the decrypted block that the PKCS#1 v1.5
// type 2 and the OAEP checks share.  Constant time: in the block's bytes
// and in the message length; the block length is public.
#pragma once

#include <cstddef>

#include "dravik/err.h"
#include "dravik/evp.h"
#include "internal/ct.h"

#ifndef RSA_R_BAD_FIXED_HEADER_DECRYPT
#define RSA_R_BAD_FIXED_HEADER_DECRYPT 102
#define RSA_R_BAD_PAD_BYTE_COUNT 103
#define RSA_R_BAD_SIGNATURE 104
#define RSA_R_BLOCK_TYPE_IS_NOT_01 106
#define RSA_R_DATA_TOO_LARGE 109
#define RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE 110
#define RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY 112
#define RSA_R_NULL_BEFORE_BLOCK_MISSING 113
#define RSA_R_UNKNOWN_ALGORITHM_TYPE 117
#define RSA_R_WRONG_SIGNATURE_LENGTH 119
#define RSA_R_KEY_SIZE_TOO_SMALL 120
#define RSA_R_OAEP_DECODING_ERROR 121
#define RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE 122
#define RSA_R_INVALID_MESSAGE_LENGTH 131
#define RSA_R_FIRST_OCTET_INVALID 133
#define RSA_R_LAST_OCTET_INVALID 134
#define RSA_R_SLEN_RECOVERY_FAILED 135
#define RSA_R_SLEN_CHECK_FAILED 136
#define RSA_R_INVALID_HEADER 137
#define RSA_R_INVALID_PADDING 138
#define RSA_R_INVALID_TRAILER 139
#define RSA_R_INVALID_DIGEST_LENGTH 143
#define RSA_R_PKCS_DECODING_ERROR 159
#define RSA_R_INVALID_LENGTH 181
#define RSA_R_UNKNOWN_DIGEST_OID 116
#endif

namespace vnr::rsapad {

// The least overhead of PKCS#1 v1.5: two header bytes, eight padding
// bytes and the separator.
constexpr int kPkcs1PaddingSize = 11;

// Copies the flen bytes of from into em right-aligned over num bytes,
// zero-filled on the left (flen <= num).  The read position stops moving,
// by a mask, once flen bytes are used, so the accesses do not depend on
// flen.
inline void copy_right_aligned(unsigned char *em, size_t num, const unsigned char *from, size_t flen) {
    from += flen;
    em += num;
    for (size_t i = 0; i < num; i++) {
        size_t mask = ~ct::mask_zero(flen);
        flen -= 1 & mask;
        from -= 1 & mask;
        *--em = static_cast<unsigned char>(*from & mask);
    }
}

// Moves the bytes at buf[start + shift ..] down to buf[start ..] for a
// secret shift below len - start, by log2(len) masked passes over the
// buffer.
inline void shift_down_ct(unsigned char *buf, size_t len, size_t start, size_t shift) {
    const size_t span = len - start;
    for (size_t step = 1; step < span; step <<= 1) {
        auto m = static_cast<unsigned char>(ct::mask_nonzero(shift & step));
        for (size_t i = start; i < len - step; i++)
            buf[i] = static_cast<unsigned char>((buf[i + step] & m) | (buf[i] & ~m));
    }
}

// Index of the first zero byte of p[from .. n-1] and a mask saying whether
// there is one, both found by reading every byte.
struct zero_search {
    size_t index;
    size_t found;
};
inline zero_search first_zero_ct(const unsigned char *p, size_t n, size_t from) {
    zero_search r{0, 0};
    for (size_t i = from; i < n; i++) {
        size_t eq = ct::mask_zero(static_cast<size_t>(p[i]));
        r.index = ct::select(~r.found & eq, i, r.index);
        r.found |= eq;
    }
    return r;
}

}  // namespace vnr::rsapad

// EMSA-PSS over a modulus of modbits bits and rsa_size bytes (the
// operations on an RSA key pass its size; the errors name func).
namespace vnr::rsapad {
int pss_encode(VNR_LIB_CTX *libctx, int modbits, int rsa_size, unsigned char *EM, const unsigned char *mHash,
               const EVP_MD *Hash, const EVP_MD *mgf1Hash, int *sLen, const char *func);
int pss_verify(int modbits, int rsa_size, const unsigned char *mHash, const EVP_MD *Hash, const EVP_MD *mgf1Hash,
               const unsigned char *EM, int *sLen, const char *func);
}  // namespace vnr::rsapad

namespace vnr::rsapad {
// The DigestInfo of the digest m of type (a digest NID), prefix || m, in
// a new allocation.
int encode_pkcs1(unsigned char **out, size_t *out_len, int type, const unsigned char *m, size_t m_len);
}  // namespace vnr::rsapad

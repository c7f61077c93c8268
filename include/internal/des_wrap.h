// The triple-DES key wrap of RFC 3217, shared by the provider cipher and
// the legacy cipher record: one wrap or unwrap of a whole key under three
// DES key schedules.
#pragma once

#include "dravik/des.h"

#include <cstddef>

// The fixed IV of the outer encryption (RFC 3217 section 3).
inline constexpr unsigned char kVnrDes3WrapIv[8] = {0x4A, 0xDD, 0xA2, 0x2C, 0x79, 0xE8, 0x21, 0x05};

// Wraps n bytes (a multiple of 8, below 2^30) into n + 16 bytes of out; iv
// holds the 8 random bytes of the inner IV on entry and the fixed IV on
// return.  in and out may be the same buffer.  0 when the digest fails,
// else n + 16.
size_t vnr_des3_wrap(const DES_KEY ks[3], unsigned char iv[8], unsigned char *out, const unsigned char *in,
                     size_t n);

// Unwraps n bytes (a multiple of 8, at least 24, below 2^30) into n - 16
// bytes of out; iv is the working IV, wiped on return.  in and out may be
// the same buffer.  n - 16 when the check value matches; otherwise 0, with
// the output wiped.
size_t vnr_des3_unwrap(const DES_KEY ks[3], unsigned char iv[8], unsigned char *out, const unsigned char *in,
                       size_t n);

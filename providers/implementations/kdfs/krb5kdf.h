// The n-fold of RFC 3961 section 5.1 that KRB5KDF applies to its usage
// constant, apart for its tests.
#pragma once

#include <cstddef>

// block (b bytes) = the n-fold of the c bytes of constant (c at least 1).
void vnr_krb5kdf_n_fold(unsigned char *block, size_t b, const unsigned char *constant, size_t c);

// Stand-in header: crypto/standin/tls_pad.cpp
//
// Stand-in for the record layer's constant-time removal of TLS CBC padding
// and MAC (ssl/record/methods/tls_pad.cpp), which the provider CBC ciphers
// call for TLS records (crypto/standin/tls_pad.cpp).  The record layer
// replaces crypto/standin/tls_pad.cpp and this header with its own at
// this path.
#pragma once

#include "dravik/core.h"

#include <cstddef>

// Each returns 1 or 0.  On success *reclen no longer counts the padding, its
// length byte and the MAC; *mac points at the MAC: into the record (block
// size 1, not owned) or at a copy the caller owns (*alloced 1), which holds
// random bytes when the padding was bad, so that the later MAC check fails
// in constant time.
int vnr_tls1_cbc_strip_padding_and_mac(size_t *reclen, size_t origreclen, unsigned char *recdata,
                                       unsigned char **mac, int *alloced, size_t block_size, size_t mac_size,
                                       int aead, VNR_LIB_CTX *libctx);
int vnr_ssl3_cbc_strip_padding_and_mac(size_t *reclen, size_t origreclen, unsigned char *recdata,
                                       unsigned char **mac, int *alloced, size_t block_size, size_t mac_size,
                                       VNR_LIB_CTX *libctx);
// good is an all-ones or all-zeros mask: the padding was good.
int vnr_cbc_copy_mac_const_time(size_t *reclen, size_t origreclen, unsigned char *recdata, unsigned char **mac,
                                int *alloced, size_t block_size, size_t mac_size, size_t good, VNR_LIB_CTX *libctx);

// Stand-in header: crypto/standin/ssl3_cbc.cpp
//
// Stand-in for the record layer's constant-time MAC of a CBC-protected
// record (ssl/record/methods/ssl3_cbc.cpp), which the provider HMAC calls in
// its TLS record mode (crypto/standin/ssl3_cbc.cpp).  The record layer
// replaces crypto/standin/ssl3_cbc.cpp and this header with its own at
// this path.
#pragma once

#include "dravik/evp.h"

#include <cstddef>

// The MAC over the 13-byte header and the first data_size bytes of data
// (data_size is secret; data_plus_mac_plus_padding_size is public) under
// the key, into md_out (64 bytes) with its length; 1 or 0.
int ssl3_cbc_record_digest(const EVP_MD *md, unsigned char *md_out, size_t *md_out_size,
                           const unsigned char *header, const unsigned char *data, size_t data_size,
                           size_t data_plus_mac_plus_padding_size, const unsigned char *mac_secret,
                           size_t mac_secret_length, char is_sslv3);

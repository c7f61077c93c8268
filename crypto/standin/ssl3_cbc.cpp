// Stand-in for the record layer's constant-time record MAC (see
// internal/ssl3_cbc.h), until the record layer exists: it refuses
// every record, so the provider HMAC's TLS record mode fails cleanly
// rather than computing a MAC whose time depends on the padding.
//
// Owner: ssl/record/methods/ssl3_cbc.cpp
// Layer: protocols

#include "internal/ssl3_cbc.h"

int ssl3_cbc_record_digest(const EVP_MD *, unsigned char *, size_t *md_out_size, const unsigned char *,
                           const unsigned char *, size_t, size_t, const unsigned char *, size_t, char) {
    *md_out_size = 0;
    return 0;
}

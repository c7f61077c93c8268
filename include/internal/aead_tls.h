// What the AEAD ciphers share for TLS 1.2 records (RFC 5288, 6655, 7905):
// the 13-byte record header they authenticate, whose length field is
// reduced to the payload's, and the 64-bit invocation counter at the end of
// a GCM IV.
#pragma once

#include <cstddef>
#include <cstdint>

#define VNR_TLS_AAD_LEN 13

// The payload length of a record whose header is hdr: the record length in
// bytes 11 and 12 less the explicit nonce and, when decrypting, the tag;
// written back into hdr.  -1 (hdr unchanged) when the record is too short
// for them.
inline long vnr_tls_aad_payload(unsigned char hdr[VNR_TLS_AAD_LEN], bool enc, size_t explicit_len,
                                size_t tag_len) {
    size_t n = static_cast<size_t>(hdr[11]) << 8 | hdr[12];
    if (n < explicit_len) return -1;
    n -= explicit_len;
    if (!enc) {
        if (n < tag_len) return -1;
        n -= tag_len;
    }
    hdr[11] = static_cast<unsigned char>(n >> 8);
    hdr[12] = static_cast<unsigned char>(n);
    return static_cast<long>(n);
}

// Adds one to the last 8 bytes of iv as a big-endian number; the carry
// stays inside them (ivlen is at least 8).
inline void vnr_tls_iv_increment(unsigned char *iv, size_t ivlen) {
    for (size_t i = ivlen; i > ivlen - 8; --i)
        if (++iv[i - 1] != 0) break;
}

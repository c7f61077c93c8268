// QUIC variable-length integers (RFC 9000 section 16).
//
// An encoding is 1, 2, 4 or 8 bytes; the two top bits of the first byte give
// the length and the remaining 6, 14, 30 or 62 bits hold the value,
// most significant first.  The largest value is 2^62 - 1.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define VNR_QUIC_VLINT_MAX ((uint64_t)0x3FFFFFFFFFFFFFFFULL)

// The shortest encoding length of a value (1, 2, 4 or 8), or 0 for a value
// that cannot be encoded.
static inline size_t vnr_quic_vlint_encode_len(uint64_t v) {
    if (v < 64) return 1;
    if (v < 16384) return 2;
    if (v < ((uint64_t)1 << 30)) return 4;
    if (v < ((uint64_t)1 << 62)) return 8;
    return 0;
}

// The encoding length named by a first byte.
static inline size_t vnr_quic_vlint_decode_len(uint8_t first) {
    return (size_t)1 << (first >> 6);
}

// Writes value in exactly n bytes (1, 2, 4, anything else meaning 8).  The
// caller guarantees that the value fits; a shorter value is written in the
// longer form, which decodes to the same value.
void vnr_quic_vlint_put_n(uint8_t *buf, uint64_t value, size_t n);

// Writes value in its shortest form; the caller guarantees value < 2^62 and
// room for the bytes.
void vnr_quic_vlint_put(uint8_t *buf, uint64_t value);

// Decodes the encoding at bytes; the caller has checked that the length named
// by the first byte is available.
static inline uint64_t vnr_quic_vlint_get_unchecked(const uint8_t *bytes) {
    size_t len = vnr_quic_vlint_decode_len(bytes[0]);
    uint64_t v = bytes[0] & 0x3F;
    for (size_t i = 1; i < len; ++i) v = (v << 8) | bytes[i];
    return v;
}

// Decodes one value from at most `available` bytes.  Returns the number of
// bytes it took, or 0 when the input is empty or shorter than the length its
// first byte names (nothing is stored then).
size_t vnr_quic_vlint_get(const uint8_t *bytes, size_t available, uint64_t *value);

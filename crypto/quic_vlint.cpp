// QUIC variable-length integer writers and the bounds-checked reader.

#include "internal/quic_vlint.h"

// Writes and reads integers in QUIC's self-describing format, where the top two bits of the first
// byte give the length.
void vnr_quic_vlint_put_n(uint8_t *buf, uint64_t value, size_t n) {
    switch (n) {
    case 1:
        buf[0] = static_cast<uint8_t>(value);
        break;
    case 2:
        // Bits above the low 14 are dropped. For example, 300 is 0x012C and is stored as 0x41,
        // 0x2C.
        buf[0] = static_cast<uint8_t>(0x40 | ((value >> 8) & 0x3F));
        buf[1] = static_cast<uint8_t>(value);
        break;
    case 4:
        buf[0] = static_cast<uint8_t>(0x80 | ((value >> 24) & 0x3F));
        buf[1] = static_cast<uint8_t>(value >> 16);
        buf[2] = static_cast<uint8_t>(value >> 8);
        buf[3] = static_cast<uint8_t>(value);
        break;
    default:
        buf[0] = static_cast<uint8_t>(0xC0 | ((value >> 56) & 0x3F));
        for (int i = 1; i < 8; ++i) buf[i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
        break;
    }
}

void vnr_quic_vlint_put(uint8_t *buf, uint64_t value) {
    vnr_quic_vlint_put_n(buf, value, vnr_quic_vlint_encode_len(value));
}

size_t vnr_quic_vlint_get(const uint8_t *bytes, size_t available, uint64_t *value) {
    if (available == 0) return 0;
    size_t len = vnr_quic_vlint_decode_len(bytes[0]);
    // The first byte alone fixes the length. A truncated input returns 0 and leaves *value
    // untouched, so callers must test the result first.
    if (available < len) return 0;
    *value = vnr_quic_vlint_get_unchecked(bytes);
    return len;
}

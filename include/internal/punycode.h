// Punycode decoding and the conversion of A-labels to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes length bytes of Punycode (without the "xn--" prefix) into code
// points.  *count holds the capacity of decoded on entry and the number of
// code points written on success.  1 on success, 0 on failure.
int vnr_punycode_decode(const char *encoded, size_t length, uint32_t *decoded, unsigned int *count);

// Converts the host name in into UTF-8 in out (outlen bytes, terminated).
// 1 on success, 0 when the output did not fit, -1 on a malformed label.
int vnr_alabel_to_ulabel(const char *in, char *out, size_t outlen);

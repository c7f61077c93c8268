// Internal string, hexadecimal and platform-stub helpers.
#pragma once

#include "dravik/crypto_str.h"

#include <stdio.h>

// The hexadecimal digits by value, upper and lower case: the one table of
// them that every printer and encoder uses.
inline constexpr char vnr_hex_upper[] = "0123456789ABCDEF";
inline constexpr char vnr_hex_lower[] = "0123456789abcdef";

// Writes the two upper-case hexadecimal digits of byte to out; returns 2.
int vnr_byte_to_hex(char *out, unsigned char byte);

// Decodes hexadecimal text whose bytes may be separated by sep into a new
// buffer; its byte count goes to length.  NULL on failure (raised).
unsigned char *vnr_hexstr2buf_sep(const char *text, long *length, char sep);

// There are no standard-library file streams: always NULL.
FILE *vnr_stdio_open(const char *name, const char *mode);

// The task's environment value of name; privileges never change, so this is
// the plain lookup.
const char *vnr_safe_getenv(const char *name);

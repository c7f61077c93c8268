// Inside the library: the key-type name in a traditional key or parameters
// label ("RSA PRIVATE KEY", "EC PARAMETERS").
#pragma once

// When the label is longer than the suffix plus one character, ends with
// the suffix and has a space just before it, the length of the part before
// that space; otherwise 0.
int vnr_pem_check_suffix(const char *pem_str, const char *suffix);

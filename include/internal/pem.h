// Inside the library: the key-type name in a traditional key or parameters
// label ("RSA PRIVATE KEY", "EC PARAMETERS").
#pragma once

// When the label is longer than the suffix plus one character, ends with
// the suffix and has a space just before it, the length of the part before
// that space; otherwise 0.
int vnr_pem_check_suffix(const char *pem_str, const char *suffix);

#include "dravik/pem.h"

typedef struct vnr_encoder_ctx_st VNR_ENCODER_CTX;

// Runs an encoder context of a key writer to the transport: without pass
// phrase or callback the user data is the pass phrase (a NUL-terminated
// text), or PEM_def_callback asks; the cipher (by name) and the pass-phrase
// source are set only when a cipher is given.  1 or 0.
int vnr_pem_encode_with(VNR_ENCODER_CTX *ectx, BIO *bp, const EVP_CIPHER *enc, const unsigned char *kstr,
                        int klen, pem_password_cb cb, void *u);

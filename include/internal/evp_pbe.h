// The front end's PBKDF2 routine that the scrypt implementation calls for
// its two PBKDF2-HMAC-SHA256 steps.
#pragma once

#include "dravik/pbe.h"

int vnr_pbkdf2_hmac_derive_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                              const EVP_MD *digest, int keylen, unsigned char *out, VNR_LIB_CTX *libctx,
                              const char *propq);

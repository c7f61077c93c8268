// The front end's PBKDF2 routine that the scrypt implementation calls for
// its two PBKDF2-HMAC-SHA256 steps, and the password rule of the
// password-based routines.
#pragma once

#include "dravik/pbe.h"

#include <cstring>

// A null password is the empty one; a length of -1 asks for the length of
// the NUL-terminated text.
inline void vnr_pbe_password(const char *&pass, int &passlen) {
    if (!pass) {
        pass = "";
        passlen = 0;
    } else if (passlen == -1) {
        passlen = static_cast<int>(std::strlen(pass));
    }
}

int vnr_pbkdf2_hmac_derive_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                              const EVP_MD *digest, int keylen, unsigned char *out, VNR_LIB_CTX *libctx,
                              const char *propq);

// The library's default random generator (CTR-DRBG) runs on the AES
// ciphers; where a build does not offer them, tests that need random bytes
// draw from HMAC-DRBG over SHA2-256 instead.  Call before the first random
// request of an opener; false when the choice could not be made.
#pragma once

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rand.h"

namespace vnrtest {

inline bool use_available_drbg() {
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    EVP_CIPHER_free(aes);
    ERR_clear_queue();
    return aes || RAND_set_DRBG_type(nullptr, "HMAC-DRBG", nullptr, nullptr, "SHA2-256") == 1;
}

}  // namespace vnrtest

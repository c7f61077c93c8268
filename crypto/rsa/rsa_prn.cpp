// RSA_print: the text form of an RSA key (as EVP_PKEY_print_private writes
// it), through a temporary key object.

#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"

extern "C" int RSA_print(BIO *bp, const RSA *r, int offset) {
    EVP_PKEY *pk = EVP_PKEY_new();
    // The key object takes a reference of its own: the caller's record is
    // not changed, only counted for the print.
    int ret = pk != nullptr && EVP_PKEY_set1_RSA(pk, const_cast<RSA *>(r)) == 1;
    if (ret) ret = EVP_PKEY_print_private(bp, pk, offset, nullptr);
    EVP_PKEY_free(pk);
    return ret > 0 ? ret : 0;
}

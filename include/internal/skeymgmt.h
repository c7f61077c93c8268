// The key data of the default provider's opaque symmetric key managers
// ("GENERIC-SECRET", "AES"; providers/implementations/skeymgmt/): a copy of
// the secret and its length.  A cipher initialised with an opaque key reads
// the bytes and the length.
#pragma once

#include "dravik/core.h"

#include <cstddef>

// The two kinds of secret a record may hold.
enum : int {
    VNR_SKEY_TYPE_GENERIC = 1,
    VNR_SKEY_TYPE_AES = 2,
};

struct PROV_SKEY {  // public layout (the key managers' record, read by the ciphers)
    VNR_LIB_CTX *libctx;
    int type;             // VNR_SKEY_TYPE_GENERIC or VNR_SKEY_TYPE_AES
    unsigned char *data;  // the raw key bytes
    size_t length;        // in bytes
};

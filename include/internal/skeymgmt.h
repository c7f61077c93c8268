// Stand-in header: crypto/standin/skeymgmt.cpp
//
// Stand-in for the symmetric key managers (providers/implementations/skeymgmt,
// crypto/standin/skeymgmt.cpp): the opaque symmetric key record that a cipher
// initialised with an opaque key receives.  The ciphers read only the raw bytes
// and their length; the key managers that make such records replace this header
// with their own at this path.
#pragma once

#include "dravik/core.h"

#include <cstddef>

struct PROV_SKEY {  // public layout (the key managers' record, read by the ciphers)
    VNR_LIB_CTX *libctx;
    int type;
    unsigned char *data;  // the raw key bytes
    size_t length;        // in bytes
};

// The per-context states of the legacy AES records in the basic modes and
// key wrap (crypto/evp/e_aes.cpp), whose sizes the records carry.
#pragma once

#include "dravik/aes.h"
#include "dravik/modes.h"

// The basic modes: the key schedule of the chosen code path, the block
// function that goes with it, and for CBC that path's CBC function.
struct AES_CIPHER_STATE {
    AES_KEY ks;
    block128_f block;
    cbc128_f cbc;
};

// Key wrap.  iv is null for the standard's default IV; otherwise it marks
// that the context's working IV is used, looked up at each call so that a
// copied context uses its own.
struct AES_WRAP_STATE {
    AES_KEY ks;
    unsigned char *iv;
};

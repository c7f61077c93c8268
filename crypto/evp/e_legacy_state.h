// The per-context states of the legacy records of SEED, Blowfish, CAST5,
// IDEA, DES, triple DES, DESX, RC2, RC4, RC4-HMAC-MD5 and RC5
// (crypto/evp/e_legacy.cpp), whose sizes the records carry.
#pragma once

#include "dravik/blowfish.h"
#include "dravik/cast.h"
#include "dravik/des.h"
#include "dravik/idea.h"
#include "dravik/rc2.h"
#include "dravik/rc4.h"
#include "dravik/rc5.h"
#include "dravik/seed.h"
#include "internal/rc4_hmac_md5.h"

#include <cstddef>

struct DES_CIPHER_STATE {
    DES_KEY ks;
};

// First, second and third key (two-key triple DES repeats the first).
struct DES_EDE_CIPHER_STATE {
    DES_KEY ks[3];
};

struct DESX_CIPHER_STATE {
    DES_KEY ks;
    unsigned char inw[8];
    unsigned char outw[8];
};

struct RC2_CIPHER_STATE {
    int key_bits;  // effective key bits
    RC2_KEY ks;
};

struct RC5_CIPHER_STATE {
    int rounds;
    RC5_KEY ks;
};

// RC4 with the HMAC-MD5 record MAC of TLS: the keystream, the MD5 states
// after the inner and the outer pad, the running MAC of the current record
// and the announced payload length (the record form shared with the
// provider cipher).
using RC4_HMAC_MD5_STATE = vnr_rc4_hmac_md5;

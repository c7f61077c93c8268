// The per-context states of the legacy AES records in the basic modes, key
// wrap, XTS and OCB (crypto/evp/e_aes.cpp, e_aes_xts_ocb.cpp), and of the
// Camellia and SM4 records (e_aria_camellia_sm4.cpp), whose sizes the
// records carry.
#pragma once

#include "dravik/aes.h"
#include "dravik/camellia.h"
#include "dravik/modes.h"
#include "internal/sm4.h"

// The basic modes: the key schedule of the chosen code path, the block
// function that goes with it, for CBC that path's CBC function, for ECB
// and CTR its bulk ECB and counter functions (each null in the other modes
// and on a path without it).
struct AES_CIPHER_STATE {
    AES_KEY ks;
    block128_f block;
    cbc128_f cbc;
    void (*ecb)(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc);
    ctr128_f ctr;
};

// Key wrap.  iv is null for the standard's default IV; otherwise it marks
// that the context's working IV is used, looked up at each call so that a
// copied context uses its own.
struct AES_WRAP_STATE {
    AES_KEY ks;
    unsigned char *iv;
};

// XTS: the data-key and tweak-key schedules, the mode's record and the
// chosen path's bulk form of the mode in the direction of the key (null
// on a path without one).  The data-key pointer is null until a key is
// set, the tweak-key pointer until an IV is set; both set means ready.
struct AES_XTS_STATE {
    AES_KEY ks1;
    AES_KEY ks2;
    XTS128_CONTEXT xts;
    void (*stream)(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1, const AES_KEY *key2,
                   const unsigned char iv[16]);
};

// OCB: both schedules, the mode's record, the working IV pointer, the tag,
// and partial blocks of data and of additional data.
struct AES_OCB_STATE {
    AES_KEY ksenc;
    AES_KEY ksdec;
    int key_set;
    int iv_set;
    OCB128_CONTEXT ocb;
    const struct vnr_aes_impl *path;  // the code path of the schedules
    ocb128_f bulk_encrypt;            // the whole-block steps chosen with it (internal/ocb_rows.h)
    ocb128_f bulk_decrypt;
    unsigned char *iv;
    unsigned char tag[16];
    unsigned char data_buf[16];
    unsigned char aad_buf[16];
    int data_buf_len;
    int aad_buf_len;
    int ivlen;
    int taglen;
};

// Camellia in the basic modes: one schedule for both directions, the block
// function of the direction, and Camellia's CBC function for CBC.
struct CAMELLIA_CIPHER_STATE {
    CAMELLIA_KEY ks;
    block128_f block;
    cbc128_f cbc;
};

// SM4 in the basic modes: the schedule and the block function of the
// direction.
struct SM4_CIPHER_STATE {
    SM4_KEY ks;
    block128_f block;
};

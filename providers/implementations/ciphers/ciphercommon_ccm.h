// The generic CCM layer of the provider ciphers (RFC 3610 CCM as TLS uses
// it, RFC 6655): the context every CCM cipher begins with, its hardware
// table, the dispatch functions shared by every CCM cipher and the generic
// hardware functions over the CCM mode.
//
// An algorithm context begins with a PROV_CCM_CTX and continues with its own
// key record, which the CCM state points at.
#pragma once

#include "aead_stream.h"
#include "dravik/modes.h"
#include "dravik/params.h"

#include <cstddef>

#define CCM_TLS_FIXED_IV_LEN 4
#define CCM_TLS_EXPLICIT_IV_LEN 8

struct PROV_CCM_HW;

struct PROV_CCM_CTX {
    unsigned int enc : 1;
    unsigned int key_set : 1;
    unsigned int iv_set : 1;
    unsigned int tag_set : 1;  // decrypting: the expected tag is stored; encrypting: a tag was computed
    unsigned int len_set : 1;  // the message length went to the mode
    size_t l;                  // size of the length field, 2 to 8; the nonce has 15 - l bytes
    size_t m;                  // tag length
    size_t keylen;
    size_t tls_aad_len;     // all ones while not in TLS mode
    size_t tls_aad_pad_sz;  // what a TLS record grows by (the tag)
    unsigned char iv[16];   // the nonce; in TLS mode 4 fixed bytes, then the 8-byte explicit part
    unsigned char buf[16];  // the expected tag, or the saved 13-byte TLS additional data
    CCM128_CONTEXT ccm_ctx;
    ccm128_f str;      // a whole-block CCM function of the core encrypting, or none
    ccm128_f str_dec;  // its decrypting form, or none
    const PROV_CCM_HW *hw;
};

struct PROV_CCM_HW {
    int (*setkey)(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen);
    int (*setiv)(PROV_CCM_CTX *ctx, const unsigned char *nonce, size_t noncelen, size_t mlen);
    int (*setaad)(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen);
    int (*auth_encrypt)(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                        unsigned char *tag, size_t taglen);
    int (*auth_decrypt)(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                        unsigned char *expected_tag, size_t taglen);
    int (*gettag)(PROV_CCM_CTX *ctx, unsigned char *tag, size_t taglen);
};

// Sets up a zeroed context: L = 8, M = 12, not in TLS mode.
void vnr_ccm_ctx_setup(PROV_CCM_CTX *ctx, size_t keybits, const PROV_CCM_HW *hw);

VNR_AEAD_LAYER_FUNCTIONS(ccm);

int vnr_ccm_generic_setiv(PROV_CCM_CTX *ctx, const unsigned char *nonce, size_t nlen, size_t mlen);
int vnr_ccm_generic_setaad(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen);
int vnr_ccm_generic_auth_encrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                 unsigned char *tag, size_t taglen);
int vnr_ccm_generic_auth_decrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                 unsigned char *expected_tag, size_t taglen);
int vnr_ccm_generic_gettag(PROV_CCM_CTX *ctx, unsigned char *tag, size_t taglen);

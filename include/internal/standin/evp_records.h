// The layout of the evp stand-in's records (see standin/evp.h).  Only the
// stand-in and the tests of the code that uses it include this header; it
// goes with the stand-in.
#pragma once

#include "internal/standin/evp.h"

struct evp_cipher_st {
    int nid;
    int block_size;
    int key_len;
    int iv_len;
    unsigned long flags;
    int origin;
    int refcnt;
    vnr_cipher_init_fn init;
    vnr_cipher_do_fn do_cipher;
    int ctx_size;
};

struct evp_cipher_ctx_st {
    const EVP_CIPHER *cipher;
    int key_len;
    int encrypt;
    void *cipher_data;
};

struct evp_md_st {
    int type;
    int pkey_type;
    int md_size;
    int block_size;
    int ctx_size;
    unsigned long flags;
    int origin;
    int refcnt;
    vnr_md_init_fn init;
    vnr_md_update_fn update;
    vnr_md_final_fn final;
};

struct evp_md_ctx_st {
    const EVP_MD *digest;
    void *md_data;
};

// A public-key ASN.1 method as far as its PEM name.
struct evp_pkey_asn1_method_st {
    int pkey_id;
    int pkey_base_id;
    unsigned long pkey_flags;
    char *pem_str;
    char *info;
};

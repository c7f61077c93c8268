// Holders of the algorithm a provider implementation is built on (the
// digest of an HMAC or a KDF, the cipher of a CMAC), loaded from the
// caller's "digest" / "cipher", "properties" and "engine" parameters; the
// set-up of a MAC context from names; and a byte copy.
#pragma once

#include "dravik/evp.h"

#include <cstddef>

struct PROV_CIPHER {
    const EVP_CIPHER *cipher;  // in use; equals alloc_cipher when fetched
    EVP_CIPHER *alloc_cipher;  // owned reference
    ENGINE *engine;            // functional reference
};

struct PROV_DIGEST {
    const EVP_MD *md;
    EVP_MD *alloc_md;
    ENGINE *engine;
};

int vnr_prov_cipher_reset(PROV_CIPHER *pc);
int vnr_prov_cipher_copy(PROV_CIPHER *dst, const PROV_CIPHER *src);
int vnr_prov_cipher_load_from_params(PROV_CIPHER *pc, const VNR_PARAM params[], VNR_LIB_CTX *ctx);
const EVP_CIPHER *vnr_prov_cipher_cipher(const PROV_CIPHER *pc);
ENGINE *vnr_prov_cipher_engine(const PROV_CIPHER *pc);

int vnr_prov_digest_reset(PROV_DIGEST *pd);
int vnr_prov_digest_copy(PROV_DIGEST *dst, const PROV_DIGEST *src);
int vnr_prov_digest_load_from_params(PROV_DIGEST *pd, const VNR_PARAM params[], VNR_LIB_CTX *ctx);
const EVP_MD *vnr_prov_digest_fetch(PROV_DIGEST *pd, VNR_LIB_CTX *libctx, const char *mdname, const char *propquery);
int vnr_prov_digest_set_md(PROV_DIGEST *pd, EVP_MD *md);
const EVP_MD *vnr_prov_digest_md(const PROV_DIGEST *pd);
ENGINE *vnr_prov_digest_engine(const PROV_DIGEST *pd);

int vnr_prov_set_macctx(EVP_MAC_CTX *macctx, const VNR_PARAM params[], const char *ciphername, const char *mdname,
                        const char *engine, const char *properties, const unsigned char *key, size_t keylen);
int vnr_prov_macctx_load_from_params(EVP_MAC_CTX **macctx, const VNR_PARAM params[], const char *macname,
                                     const char *ciphername, const char *mdname, VNR_LIB_CTX *libctx);

int vnr_prov_memdup(const void *src, size_t src_len, unsigned char **dest, size_t *dest_len);

// The key records behind the MAC and KDF pseudo-keys of the legacy key
// operations: a MAC key ("HMAC", "SIPHASH", "POLY1305", "CMAC") holds the
// secret and, for CMAC, the cipher; a KDF key ("TLS1-PRF", "HKDF",
// "SCRYPT") holds nothing and only lets a key derivation run through the
// key-exchange interface.  Both are shared by reference: the operation
// contexts that use a key take a reference with the up-ref routine and
// whoever drops the last one frees the record.
#pragma once

#include "dravik/core.h"
#include "internal/refcount.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"

#include <cstddef>

struct MAC_KEY {
    VNR_LIB_CTX *libctx;
    vnr::refcount refcnt;
    unsigned char *priv_key;  // secure heap, at least one byte; NULL: no key
    size_t priv_key_len;      // may be 0 for a present, empty key
    PROV_CIPHER cipher;       // CMAC only
    char *properties;
    int cmac;  // 1 for keys made by the CMAC key manager's new
};

struct KDF_KEY {
    VNR_LIB_CTX *libctx;
    vnr::refcount refcnt;
};

MAC_KEY *vnr_mac_key_new(VNR_LIB_CTX *libctx, int cmac);
int vnr_mac_key_up_ref(MAC_KEY *mackey);
void vnr_mac_key_free(MAC_KEY *mackey);

KDF_KEY *vnr_kdf_data_new(void *provctx);
int vnr_kdf_data_up_ref(KDF_KEY *kdfdata);
void vnr_kdf_data_free(KDF_KEY *kdfdata);

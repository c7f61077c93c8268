// The DER-to-key decoders' shared record: one constant descriptor per pair
// of key type and input structure (der2key_table.txt, turned into
// der2key_table.inc by tools/gen_der2key.py), and the context every one of
// them makes.
#pragma once

#include "dravik/core.h"
#include "prov/provider_ctx.h"

#include <cstddef>

struct der2key_ctx;

// A type-specific decoder: (input pointer, length) -> key or null; the
// pointer is advanced past what was read on success.
using der2key_ts_fn = void *(*)(const unsigned char **in, long len);
// A PrivateKeyInfo or SubjectPublicKeyInfo decoder, which also reads the
// decoder context (the descriptor, library context and property query).
using der2key_info_fn = void *(*)(const unsigned char **in, long len, der2key_ctx *ctx);
// 1 to keep a decoded key, 0 to refuse it (silently).
using der2key_check_fn = int (*)(const void *key, const der2key_ctx *ctx);
// Gives a decoded key the provider's library context.
using der2key_adjust_fn = void (*)(void *key, der2key_ctx *ctx);
using der2key_free_fn = void (*)(void *key);

struct der2key_desc {
    const char *keytype;       // the decoded object's data type, the decoder's name
    const VNR_DISPATCH *kmgmt; // the key manager of the same type (its export)
    const char *structure;     // "PrivateKeyInfo", "SubjectPublicKeyInfo", "type-specific", ...
    int nid;                   // the object number of the key type's algorithm OID
    int mask;                  // the key parts the structure can carry (selection bits)
    der2key_ts_fn priv;        // type-specific private key
    der2key_ts_fn pub;         // type-specific public key
    der2key_ts_fn params;      // type-specific parameters
    der2key_info_fn p8;        // PrivateKeyInfo
    der2key_info_fn spki;      // SubjectPublicKeyInfo
    der2key_check_fn check;
    der2key_adjust_fn adjust;
    der2key_free_fn free;
};

struct der2key_ctx {
    PROV_CTX *provctx;       // borrowed
    char propq[256];         // "properties", empty at creation
    const der2key_desc *desc;
    int selection;           // given to the latest decode call (0: guessed)
};

// The key-to-DER and PEM encoders' shared record: one constant descriptor
// per encoder (a key type, a structure and an output: key2any_table.txt,
// turned into key2any_table.inc by tools/gen_key2any.py), and the context
// every one of them makes.
#pragma once

#include "dravik/core.h"
#include "dravik/evp.h"
#include "internal/passphrase.h"
#include "prov/provider_ctx.h"

typedef struct bio_st BIO;

struct key2any_ctx {
    PROV_CTX *provctx;        // borrowed
    int save_parameters;      // "save-parameters", 1 at creation
    int cipher_intent;        // a "cipher" named a cipher: PrivateKeyInfo is written encrypted
    EVP_CIPHER *cipher;       // owned, or null
    VNR_PASSPHRASE_DATA pwdata;  // the pass-phrase source of the latest encode call
};

// Whether a key record is of the row's key type (object number nid).
using key2any_check_fn = int (*)(const void *key, int nid);
// The parameters of the AlgorithmIdentifier: *ptype is -1 (absent), 5
// (NULL), 6 (*pval an ASN1_OBJECT) or 16 (*pval an ASN1_STRING holding
// the parameters' DER).
using key2any_prepare_fn = int (*)(const void *key, int nid, int save, void **pval, int *ptype);
// The key bytes in a new buffer (*out), their length; 0 or less on failure.
using key2any_i2d_fn = int (*)(const void *key, unsigned char **out, key2any_ctx *ctx);
// Writes one structure: 1 written, 0 failed.
using key2any_writer_fn = int (*)(BIO *out, const void *key, int nid, const char *label, key2any_prepare_fn prepare,
                                  key2any_i2d_fn i2d, key2any_ctx *ctx);

// One part of a key that a row can write; a null writer: the row has none.
struct key2any_level {
    const char *label;         // the PEM label of the type-specific writers
    key2any_writer_fn writer;
    key2any_prepare_fn prepare;
    key2any_i2d_fn i2d;
};

struct key2any_desc {
    const char *encode_name;   // "<row name>_encode", the name its errors carry
    int nid;                   // the object number of the key type's OID
    const VNR_DISPATCH *kmgmt; // the key manager of the same type (import_object, free_object)
    int mask;                  // the key parts the row can write (selection bits)
    key2any_check_fn check;    // or null
    key2any_level priv, pub, params;
};

// The fetched method records of the key front end: the key manager and the
// operation methods (signature, key exchange, key encapsulation, asymmetric
// cipher), each built from one provider's dispatch table (the symmetric key
// manager and the opaque symmetric key are in internal/evp_skey.h, on the
// front ends' layer).  The call-throughs of the key manager are declared in
// internal/evp_pkey.h.
//
// Every slot is filled from a provider's dispatch table and may be 68k code,
// so it is a vnr::callback of the signature its function number stands for
// (internal/dispatch.h): a slot of another type does not compile.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/evp_pkey.h"
#include "internal/callback.h"
#include "internal/dispatch.h"
#include "internal/evp_skey.h"
#include "internal/refcount.h"
#include "internal/shared_count.h"

#include <cstdint>


// ---- the key manager ---------------------------------------------------------------------

struct evp_keymgmt_st {
    int name_id;
    int legacy_alg;           // legacy key type of one of the names, or 0
    char *type_name;          // owned: the first of the algorithm's names
    const char *description;  // borrowed from the algorithm entry
    VNR_PROVIDER *prov;       // one counted reference
    vnr::shared_count refcnt;

    evp_slot<vnr::func::KEYMGMT_NEW> new_fn;
    evp_slot<vnr::func::KEYMGMT_FREE> free;
    evp_slot<vnr::func::KEYMGMT_GET_PARAMS> get_params;
    evp_slot<vnr::func::KEYMGMT_GETTABLE_PARAMS> gettable_params;
    evp_slot<vnr::func::KEYMGMT_SET_PARAMS> set_params;
    evp_slot<vnr::func::KEYMGMT_SETTABLE_PARAMS> settable_params;
    evp_slot<vnr::func::KEYMGMT_GEN_INIT> gen_init;
    evp_slot<vnr::func::KEYMGMT_GEN_SET_TEMPLATE> gen_set_template;
    evp_slot<vnr::func::KEYMGMT_GEN_GET_PARAMS> gen_get_params;
    evp_slot<vnr::func::KEYMGMT_GEN_GETTABLE_PARAMS> gen_gettable_params;
    evp_slot<vnr::func::KEYMGMT_GEN_SET_PARAMS> gen_set_params;
    evp_slot<vnr::func::KEYMGMT_GEN_SETTABLE_PARAMS> gen_settable_params;
    evp_slot<vnr::func::KEYMGMT_GEN> gen;
    evp_slot<vnr::func::KEYMGMT_GEN_CLEANUP> gen_cleanup;
    evp_slot<vnr::func::KEYMGMT_LOAD> load;
    evp_slot<vnr::func::KEYMGMT_QUERY_OPERATION_NAME> query_operation_name;
    evp_slot<vnr::func::KEYMGMT_HAS> has;
    evp_slot<vnr::func::KEYMGMT_VALIDATE> validate;
    evp_slot<vnr::func::KEYMGMT_MATCH> match;
    evp_slot<vnr::func::KEYMGMT_IMPORT> import_fn;
    evp_slot<vnr::func::KEYMGMT_IMPORT_TYPES> import_types;
    evp_slot<vnr::func::KEYMGMT_IMPORT_TYPES_EX> import_types_ex;
    evp_slot<vnr::func::KEYMGMT_EXPORT> export_fn;
    evp_slot<vnr::func::KEYMGMT_EXPORT_TYPES> export_types;
    evp_slot<vnr::func::KEYMGMT_EXPORT_TYPES_EX> export_types_ex;
    evp_slot<vnr::func::KEYMGMT_DUP> dup;
    // The key type its keys take (EVP_PKEY_set_type_by_keymgmt), kept once
    // found while no application or engine key ASN.1 method exists, with
    // typing_at: one more than the name map's change count it was found at
    // (so 0 before the first typing), or kTypingBusy while one thread
    // writes the pair.  Two 32-bit words read and written atomically
    // (32-bit targets have no 8-byte atomics), as a sequence lock whose
    // writer claims typing_at by compare-and-swap.
    uint32_t typing;
    uint32_t typing_at;
};

// ---- the operation methods -----------------------------------------------------------------
//
// All four begin with the same head: name number, first name, description,
// provider (one counted reference) and reference count.

struct evp_signature_st {
    int name_id;
    char *type_name;
    const char *description;
    VNR_PROVIDER *prov;
    vnr::shared_count refcnt;

    evp_slot<vnr::func::SIGNATURE_NEWCTX> newctx;
    evp_slot<vnr::func::SIGNATURE_SIGN_INIT> sign_init;
    evp_slot<vnr::func::SIGNATURE_SIGN> sign;
    evp_slot<vnr::func::SIGNATURE_SIGN_MESSAGE_INIT> sign_message_init;
    evp_slot<vnr::func::SIGNATURE_SIGN_MESSAGE_UPDATE> sign_message_update;
    evp_slot<vnr::func::SIGNATURE_SIGN_MESSAGE_FINAL> sign_message_final;
    evp_slot<vnr::func::SIGNATURE_VERIFY_INIT> verify_init;
    evp_slot<vnr::func::SIGNATURE_VERIFY> verify;
    evp_slot<vnr::func::SIGNATURE_VERIFY_MESSAGE_INIT> verify_message_init;
    evp_slot<vnr::func::SIGNATURE_VERIFY_MESSAGE_UPDATE> verify_message_update;
    evp_slot<vnr::func::SIGNATURE_VERIFY_MESSAGE_FINAL> verify_message_final;
    evp_slot<vnr::func::SIGNATURE_VERIFY_RECOVER_INIT> verify_recover_init;
    evp_slot<vnr::func::SIGNATURE_VERIFY_RECOVER> verify_recover;
    evp_slot<vnr::func::SIGNATURE_DIGEST_SIGN_INIT> digest_sign_init;
    evp_slot<vnr::func::SIGNATURE_DIGEST_SIGN_UPDATE> digest_sign_update;
    evp_slot<vnr::func::SIGNATURE_DIGEST_SIGN_FINAL> digest_sign_final;
    evp_slot<vnr::func::SIGNATURE_DIGEST_SIGN> digest_sign;
    evp_slot<vnr::func::SIGNATURE_DIGEST_VERIFY_INIT> digest_verify_init;
    evp_slot<vnr::func::SIGNATURE_DIGEST_VERIFY_UPDATE> digest_verify_update;
    evp_slot<vnr::func::SIGNATURE_DIGEST_VERIFY_FINAL> digest_verify_final;
    evp_slot<vnr::func::SIGNATURE_DIGEST_VERIFY> digest_verify;
    evp_slot<vnr::func::SIGNATURE_FREECTX> freectx;
    evp_slot<vnr::func::SIGNATURE_DUPCTX> dupctx;
    evp_slot<vnr::func::SIGNATURE_GET_CTX_PARAMS> get_ctx_params;
    evp_slot<vnr::func::SIGNATURE_GETTABLE_CTX_PARAMS> gettable_ctx_params;
    evp_slot<vnr::func::SIGNATURE_SET_CTX_PARAMS> set_ctx_params;
    evp_slot<vnr::func::SIGNATURE_SETTABLE_CTX_PARAMS> settable_ctx_params;
    evp_slot<vnr::func::SIGNATURE_GET_CTX_MD_PARAMS> get_ctx_md_params;
    evp_slot<vnr::func::SIGNATURE_GETTABLE_CTX_MD_PARAMS> gettable_ctx_md_params;
    evp_slot<vnr::func::SIGNATURE_SET_CTX_MD_PARAMS> set_ctx_md_params;
    evp_slot<vnr::func::SIGNATURE_SETTABLE_CTX_MD_PARAMS> settable_ctx_md_params;
    evp_slot<vnr::func::SIGNATURE_QUERY_KEY_TYPES> query_key_types;
};

struct evp_keyexch_st {
    int name_id;
    char *type_name;
    const char *description;
    VNR_PROVIDER *prov;
    vnr::shared_count refcnt;

    evp_slot<vnr::func::KEYEXCH_NEWCTX> newctx;
    evp_slot<vnr::func::KEYEXCH_INIT> init;
    evp_slot<vnr::func::KEYEXCH_SET_PEER> set_peer;
    evp_slot<vnr::func::KEYEXCH_DERIVE> derive;
    evp_slot<vnr::func::KEYEXCH_FREECTX> freectx;
    evp_slot<vnr::func::KEYEXCH_DUPCTX> dupctx;
    evp_slot<vnr::func::KEYEXCH_SET_CTX_PARAMS> set_ctx_params;
    evp_slot<vnr::func::KEYEXCH_SETTABLE_CTX_PARAMS> settable_ctx_params;
    evp_slot<vnr::func::KEYEXCH_GET_CTX_PARAMS> get_ctx_params;
    evp_slot<vnr::func::KEYEXCH_GETTABLE_CTX_PARAMS> gettable_ctx_params;
};

struct evp_kem_st {
    int name_id;
    char *type_name;
    const char *description;
    VNR_PROVIDER *prov;
    vnr::shared_count refcnt;

    evp_slot<vnr::func::KEM_NEWCTX> newctx;
    evp_slot<vnr::func::KEM_ENCAPSULATE_INIT> encapsulate_init;
    evp_slot<vnr::func::KEM_ENCAPSULATE> encapsulate;
    evp_slot<vnr::func::KEM_DECAPSULATE_INIT> decapsulate_init;
    evp_slot<vnr::func::KEM_DECAPSULATE> decapsulate;
    evp_slot<vnr::func::KEM_FREECTX> freectx;
    evp_slot<vnr::func::KEM_DUPCTX> dupctx;
    evp_slot<vnr::func::KEM_GET_CTX_PARAMS> get_ctx_params;
    evp_slot<vnr::func::KEM_GETTABLE_CTX_PARAMS> gettable_ctx_params;
    evp_slot<vnr::func::KEM_SET_CTX_PARAMS> set_ctx_params;
    evp_slot<vnr::func::KEM_SETTABLE_CTX_PARAMS> settable_ctx_params;
    evp_slot<vnr::func::KEM_AUTH_ENCAPSULATE_INIT> auth_encapsulate_init;
    evp_slot<vnr::func::KEM_AUTH_DECAPSULATE_INIT> auth_decapsulate_init;
};

struct evp_asym_cipher_st {
    int name_id;
    char *type_name;
    const char *description;
    VNR_PROVIDER *prov;
    vnr::shared_count refcnt;

    evp_slot<vnr::func::ASYM_CIPHER_NEWCTX> newctx;
    evp_slot<vnr::func::ASYM_CIPHER_ENCRYPT_INIT> encrypt_init;
    evp_slot<vnr::func::ASYM_CIPHER_ENCRYPT> encrypt;
    evp_slot<vnr::func::ASYM_CIPHER_DECRYPT_INIT> decrypt_init;
    evp_slot<vnr::func::ASYM_CIPHER_DECRYPT> decrypt;
    evp_slot<vnr::func::ASYM_CIPHER_FREECTX> freectx;
    evp_slot<vnr::func::ASYM_CIPHER_DUPCTX> dupctx;
    evp_slot<vnr::func::ASYM_CIPHER_GET_CTX_PARAMS> get_ctx_params;
    evp_slot<vnr::func::ASYM_CIPHER_GETTABLE_CTX_PARAMS> gettable_ctx_params;
    evp_slot<vnr::func::ASYM_CIPHER_SET_CTX_PARAMS> set_ctx_params;
    evp_slot<vnr::func::ASYM_CIPHER_SETTABLE_CTX_PARAMS> settable_ctx_params;
};


// ---- internal calls of the operation methods ----------------------------------------------------

EVP_SIGNATURE *evp_signature_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties);
EVP_KEYEXCH *evp_keyexch_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties);
EVP_KEM *evp_kem_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties);
EVP_ASYM_CIPHER *evp_asym_cipher_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties);
int evp_signature_get_number(const EVP_SIGNATURE *signature);
int evp_keyexch_get_number(const EVP_KEYEXCH *exchange);
int evp_kem_get_number(const EVP_KEM *kem);
int evp_asym_cipher_get_number(const EVP_ASYM_CIPHER *cipher);

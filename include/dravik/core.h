/* The provider boundary: dispatch tables, algorithm tables and the core
 * handle a provider receives. */
#ifndef DRAVIK_CORE_H
#define DRAVIK_CORE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct vnr_core_handle_st VNR_CORE_HANDLE;
typedef struct vnr_provider_st VNR_PROVIDER;

/* One dispatch-table entry; a table ends with function identifier 0. */
typedef struct vnr_dispatch_st {
    int function_id;
    void (*function)(void);
} VNR_DISPATCH;

/* One algorithm-table entry; a table ends with a NULL names field. */
typedef struct vnr_algorithm_st {
    const char *algorithm_names;
    const char *property_definition;
    const VNR_DISPATCH *implementation;
    const char *algorithm_description;
} VNR_ALGORITHM;

/* A provider's entry point: receives the core's dispatch table, returns the
 * provider's own and its provider context; 0 on failure. */
typedef int(VNR_provider_init_fn)(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                                  void **provctx);


/* Operation numbers of the generic fetch: the algorithm tables a provider
 * answers for. */
#define VNR_OP_DIGEST 1
#define VNR_OP_CIPHER 2
#define VNR_OP_MAC 3
#define VNR_OP_KDF 4
#define VNR_OP_RAND 5
#define VNR_OP_KEYMGMT 10
#define VNR_OP_KEYEXCH 11
#define VNR_OP_SIGNATURE 12
#define VNR_OP_ASYM_CIPHER 13
#define VNR_OP_KEM 14
#define VNR_OP_SKEYMGMT 15

/* Function numbers of a digest's dispatch table. */
#define VNR_FUNC_DIGEST_NEWCTX 1
#define VNR_FUNC_DIGEST_INIT 2
#define VNR_FUNC_DIGEST_UPDATE 3
#define VNR_FUNC_DIGEST_FINAL 4
#define VNR_FUNC_DIGEST_DIGEST 5
#define VNR_FUNC_DIGEST_FREECTX 6
#define VNR_FUNC_DIGEST_DUPCTX 7
#define VNR_FUNC_DIGEST_GET_PARAMS 8
#define VNR_FUNC_DIGEST_SET_CTX_PARAMS 9
#define VNR_FUNC_DIGEST_GET_CTX_PARAMS 10
#define VNR_FUNC_DIGEST_GETTABLE_PARAMS 11
#define VNR_FUNC_DIGEST_SETTABLE_CTX_PARAMS 12
#define VNR_FUNC_DIGEST_GETTABLE_CTX_PARAMS 13
#define VNR_FUNC_DIGEST_SQUEEZE 14
#define VNR_FUNC_DIGEST_COPYCTX 15

/* Function numbers of a cipher's dispatch table. */
#define VNR_FUNC_CIPHER_NEWCTX 1
#define VNR_FUNC_CIPHER_ENCRYPT_INIT 2
#define VNR_FUNC_CIPHER_DECRYPT_INIT 3
#define VNR_FUNC_CIPHER_UPDATE 4
#define VNR_FUNC_CIPHER_FINAL 5
#define VNR_FUNC_CIPHER_CIPHER 6
#define VNR_FUNC_CIPHER_FREECTX 7
#define VNR_FUNC_CIPHER_DUPCTX 8
#define VNR_FUNC_CIPHER_GET_PARAMS 9
#define VNR_FUNC_CIPHER_GET_CTX_PARAMS 10
#define VNR_FUNC_CIPHER_SET_CTX_PARAMS 11
#define VNR_FUNC_CIPHER_GETTABLE_PARAMS 12
#define VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS 13
#define VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS 14
#define VNR_FUNC_CIPHER_PIPELINE_ENCRYPT_INIT 15
#define VNR_FUNC_CIPHER_PIPELINE_DECRYPT_INIT 16
#define VNR_FUNC_CIPHER_PIPELINE_UPDATE 17
#define VNR_FUNC_CIPHER_PIPELINE_FINAL 18
#define VNR_FUNC_CIPHER_ENCRYPT_SKEY_INIT 19
#define VNR_FUNC_CIPHER_DECRYPT_SKEY_INIT 20

/* Function numbers of a MAC's dispatch table. */
#define VNR_FUNC_MAC_NEWCTX 1
#define VNR_FUNC_MAC_DUPCTX 2
#define VNR_FUNC_MAC_FREECTX 3
#define VNR_FUNC_MAC_INIT 4
#define VNR_FUNC_MAC_UPDATE 5
#define VNR_FUNC_MAC_FINAL 6
#define VNR_FUNC_MAC_GET_PARAMS 7
#define VNR_FUNC_MAC_GET_CTX_PARAMS 8
#define VNR_FUNC_MAC_SET_CTX_PARAMS 9
#define VNR_FUNC_MAC_GETTABLE_PARAMS 10
#define VNR_FUNC_MAC_GETTABLE_CTX_PARAMS 11
#define VNR_FUNC_MAC_SETTABLE_CTX_PARAMS 12
#define VNR_FUNC_MAC_INIT_SKEY 13

/* Function numbers of a key derivation's dispatch table. */
#define VNR_FUNC_KDF_NEWCTX 1
#define VNR_FUNC_KDF_DUPCTX 2
#define VNR_FUNC_KDF_FREECTX 3
#define VNR_FUNC_KDF_RESET 4
#define VNR_FUNC_KDF_DERIVE 5
#define VNR_FUNC_KDF_GETTABLE_PARAMS 6
#define VNR_FUNC_KDF_GETTABLE_CTX_PARAMS 7
#define VNR_FUNC_KDF_SETTABLE_CTX_PARAMS 8
#define VNR_FUNC_KDF_GET_PARAMS 9
#define VNR_FUNC_KDF_GET_CTX_PARAMS 10
#define VNR_FUNC_KDF_SET_CTX_PARAMS 11

/* Function numbers of a random generator's dispatch table. */
#define VNR_FUNC_RAND_NEWCTX 1
#define VNR_FUNC_RAND_FREECTX 2
#define VNR_FUNC_RAND_INSTANTIATE 3
#define VNR_FUNC_RAND_UNINSTANTIATE 4
#define VNR_FUNC_RAND_GENERATE 5
#define VNR_FUNC_RAND_RESEED 6
#define VNR_FUNC_RAND_NONCE 7
#define VNR_FUNC_RAND_ENABLE_LOCKING 8
#define VNR_FUNC_RAND_LOCK 9
#define VNR_FUNC_RAND_UNLOCK 10
#define VNR_FUNC_RAND_GETTABLE_PARAMS 11
#define VNR_FUNC_RAND_GETTABLE_CTX_PARAMS 12
#define VNR_FUNC_RAND_SETTABLE_CTX_PARAMS 13
#define VNR_FUNC_RAND_GET_PARAMS 14
#define VNR_FUNC_RAND_GET_CTX_PARAMS 15
#define VNR_FUNC_RAND_SET_CTX_PARAMS 16
#define VNR_FUNC_RAND_VERIFY_ZEROIZATION 17
#define VNR_FUNC_RAND_GET_SEED 18
#define VNR_FUNC_RAND_CLEAR_SEED 19

#ifdef __cplusplus
}
#endif

#endif

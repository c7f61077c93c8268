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

#ifdef __cplusplus
}
#endif

#endif

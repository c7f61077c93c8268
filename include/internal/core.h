// Method construction: turning providers' algorithm tables into a front
// end's method objects, and the walk over all algorithms.
#pragma once

#include "dravik/core.h"

struct VNR_METHOD_STORE;

struct VNR_METHOD_CONSTRUCT_METHOD {
    void *(*get_tmp_store)(void *data);
    int (*lock_store)(void *store, void *data);
    int (*unlock_store)(void *store, void *data);
    void *(*get)(void *store, const VNR_PROVIDER **prov, void *data);
    int (*put)(void *store, void *method, const VNR_PROVIDER *prov, const char *name, const char *propdef,
               void *data);
    void *(*construct)(const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov, void *data);
    void (*destruct)(void *method, void *data);
};

void *vnr_method_construct(VNR_LIB_CTX *ctx, int operation_id, VNR_PROVIDER **provider_rw, int force_store,
                           VNR_METHOD_CONSTRUCT_METHOD *mcm, void *mcm_data);

void vnr_algorithm_do_all(VNR_LIB_CTX *libctx, int operation_id, VNR_PROVIDER *provider,
                          int (*pre)(VNR_PROVIDER *, int operation_id, int no_store, void *data, int *result),
                          int (*reserve_store)(int no_store, void *data),
                          void (*fn)(VNR_PROVIDER *provider, const VNR_ALGORITHM *algo, int no_store, void *data),
                          int (*unreserve_store)(void *data),
                          int (*post)(VNR_PROVIDER *, int operation_id, int no_store, void *data, int *result),
                          void *data);

char *vnr_algorithm_first_name(const VNR_ALGORITHM *algo);

int vnr_method_construct_precondition(VNR_PROVIDER *provider, int operation_id, int no_store, void *data,
                                      int *result);
int vnr_method_construct_postcondition(VNR_PROVIDER *provider, int operation_id, int no_store, void *data,
                                       int *result);

// The highest operation identifier a walk over all operations visits.
#define VNR_OP__HIGHEST 22

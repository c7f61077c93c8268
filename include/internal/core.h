// Method construction: turning providers' algorithm tables into a front
// end's method objects, and the walk over all algorithms.
#pragma once

#include "internal/callback.h"

#include "dravik/core.h"

// Declares how a front end's method objects are built from provider algorithm tables: the caller
// supplies a set of callbacks, each taking an opaque data pointer that carries the caller's state.
// Stores and methods travel as void pointers, so the compiler cannot check that the callbacks of
// one set agree on the concrete types behind them.
struct VNR_METHOD_STORE;

// A front end's construction callbacks: the library's own, called directly.
struct VNR_METHOD_CONSTRUCT_METHOD {
    vnr::direct<void *(*)(void *data)> get_tmp_store;
    vnr::direct<int (*)(void *store, void *data)> lock_store;
    vnr::direct<int (*)(void *store, void *data)> unlock_store;
    // prov is a pointer to a pointer, so a lookup can also write a provider back; put takes the
    // provider by value.
    vnr::direct<void *(*)(void *store, const VNR_PROVIDER **prov, void *data)> get;
    vnr::direct<int (*)(void *store, void *method, const VNR_PROVIDER *prov, const char *name, const char *propdef,
                        void *data)>
        put;
    vnr::direct<void *(*)(const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov, void *data)> construct;
    vnr::direct<void (*)(void *method, void *data)> destruct;
};

void *vnr_method_construct(VNR_LIB_CTX *ctx, int operation_id, VNR_PROVIDER **provider_rw, int force_store,
                           VNR_METHOD_CONSTRUCT_METHOD *mcm, void *mcm_data);

// unreserve_store, unlike the other hooks, is not passed no_store: one whose release depends on
// that flag must keep it in data when reserve_store receives it.
void vnr_algorithm_do_all(VNR_LIB_CTX *libctx, int operation_id, VNR_PROVIDER *provider,
                          int (*pre)(VNR_PROVIDER *, int operation_id, int no_store, void *data, int *result),
                          int (*reserve_store)(int no_store, void *data),
                          void (*fn)(VNR_PROVIDER *provider, const VNR_ALGORITHM *algo, int no_store, void *data),
                          int (*unreserve_store)(void *data),
                          int (*post)(VNR_PROVIDER *, int operation_id, int no_store, void *data, int *result),
                          void *data);

char *vnr_algorithm_first_name(const VNR_ALGORITHM *algo);

// Has the signature of the walk's pre hook, so it can be passed there directly.
int vnr_method_construct_precondition(VNR_PROVIDER *provider, int operation_id, int no_store, void *data,
                                      int *result);
// Likewise fits the walk's post hook.
int vnr_method_construct_postcondition(VNR_PROVIDER *provider, int operation_id, int no_store, void *data,
                                       int *result);

// The highest operation identifier a walk over all operations visits.
#define VNR_OP__HIGHEST 22

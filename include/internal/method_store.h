// The method store: for one library context and one family of operations,
// every implementation the providers offered, keyed by method number, with
// a query cache; and the context's default property query.
#pragma once

#include "dravik/core.h"
#include "internal/property.h"

#include <cstddef>

typedef int (*vnr_method_up_ref_fn)(void *method);
typedef void (*vnr_method_free_fn)(void *method);
// The store's own reference to a method it keeps as an implementation:
// taken when it is added, given back when the store lets go of it (which
// may destroy the method).
typedef int (*vnr_method_hold_fn)(void *method);
typedef void (*vnr_method_let_go_fn)(void *method);

struct VNR_METHOD_STORE;

// About this many query-cache entries over all algorithms of a store
// before about half of them are dropped.
#define VNR_METHOD_STORE_CACHE_LIMIT 500

VNR_METHOD_STORE *vnr_method_store_new(VNR_LIB_CTX *ctx);
void vnr_method_store_free(VNR_METHOD_STORE *store);
int vnr_method_store_lock(VNR_METHOD_STORE *store);
int vnr_method_store_unlock(VNR_METHOD_STORE *store);
int vnr_method_store_add(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *properties,
                         void *method, vnr_method_up_ref_fn up_ref, vnr_method_free_fn free_fn);
// The same, the store's own reference taken with hold and given back with
// let_go (both null: up_ref and free).
int vnr_method_store_add_held(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *properties,
                              void *method, vnr_method_up_ref_fn up_ref, vnr_method_free_fn free_fn,
                              vnr_method_hold_fn hold, vnr_method_let_go_fn let_go);
int vnr_method_store_remove(VNR_METHOD_STORE *store, int nid, const void *method);
int vnr_method_store_remove_provider(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov);
void vnr_method_store_for_each(VNR_METHOD_STORE *store, void (*fn)(int nid, void *method, void *arg), void *arg);
int vnr_method_store_fetch(VNR_METHOD_STORE *store, int nid, const char *prop_query, const VNR_PROVIDER **prov,
                           void **method);
int vnr_method_store_cache_get(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *prop_query,
                               void **method);
// Calls fn inside a read section of the store's cache with the count of
// the reclaims that freed cache entries so far, and returns its result (0
// without a store): a method pointer fn remembered together with a count
// equal to the one it is given is still alive until the section ends.  fn
// must be short and must not call into the store.
int vnr_method_store_read_section(VNR_METHOD_STORE *store, int (*fn)(uint32_t changes, void *arg), void *arg);
int vnr_method_store_cache_put(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *prop_query,
                               void *method, vnr_method_up_ref_fn up_ref, vnr_method_free_fn free_fn);
int vnr_method_store_flush_cache(VNR_METHOD_STORE *store);
// The number of cached entries over all algorithms.
size_t vnr_method_store_cache_count(const VNR_METHOD_STORE *store);

// The context's default query, behind a lock of its own that every reader
// and the writer take, so that a query is never freed while in use.  With
// load_config set (and the default context) the configuration is loaded
// first.
// 1 when the context has the default-query record.
int vnr_global_properties_present(VNR_LIB_CTX *ctx, int load_config);
// Calls fn with the current query (null when none is set) under the read
// lock and returns its result; 0 without the record or the lock.  fn must
// not change the default query.
typedef int (*vnr_global_properties_reader)(const VNR_PROPERTY_LIST *list, void *arg);
int vnr_global_properties_read(VNR_LIB_CTX *ctx, int load_config, vnr_global_properties_reader fn, void *arg);
// Installs list, which the record then owns, and frees the former query;
// 0 (the list still the caller's) without the record or the lock.
int vnr_global_properties_replace(VNR_LIB_CTX *ctx, VNR_PROPERTY_LIST *list);
int vnr_global_properties_no_mirror(VNR_LIB_CTX *ctx);
void vnr_global_properties_set_no_mirror(VNR_LIB_CTX *ctx);
void *vnr_global_properties_new(VNR_LIB_CTX *ctx);
void vnr_global_properties_free(void *record);

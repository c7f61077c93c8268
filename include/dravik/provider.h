/* Providers: loading, unloading, declaring and querying them. */
#ifndef DRAVIK_PROVIDER_H
#define DRAVIK_PROVIDER_H

#include "dravik/core.h"
#include "dravik/params.h"
#include "dravik/self_test.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The cbdata pointer handed to VNR_PROVIDER_do_all arrives here untyped, so the callback must cast
   it back to exactly the type its caller passed. */
typedef int (*VNR_PROVIDER_do_all_fn)(VNR_PROVIDER *provider, void *cbdata);

VNR_PROVIDER *VNR_PROVIDER_load(VNR_LIB_CTX *ctx, const char *name);
VNR_PROVIDER *VNR_PROVIDER_load_ex(VNR_LIB_CTX *ctx, const char *name, VNR_PARAM *params);
/* Only the try_load pair takes retain_fallbacks; the two load functions give the caller no say
   over the fallbacks. */
VNR_PROVIDER *VNR_PROVIDER_try_load(VNR_LIB_CTX *ctx, const char *name, int retain_fallbacks);
VNR_PROVIDER *VNR_PROVIDER_try_load_ex(VNR_LIB_CTX *ctx, const char *name, VNR_PARAM *params, int retain_fallbacks);
int VNR_PROVIDER_unload(VNR_PROVIDER *prov);
int VNR_PROVIDER_available(VNR_LIB_CTX *ctx, const char *name);
int VNR_PROVIDER_do_all(VNR_LIB_CTX *ctx, VNR_PROVIDER_do_all_fn cb, void *cbdata);
int VNR_PROVIDER_add_builtin(VNR_LIB_CTX *ctx, const char *name, VNR_provider_init_fn *init_fn);
int VNR_PROVIDER_set_default_search_path(VNR_LIB_CTX *ctx, const char *path);
const char *VNR_PROVIDER_get0_default_search_path(VNR_LIB_CTX *ctx);
int VNR_PROVIDER_add_conf_parameter(VNR_PROVIDER *prov, const char *name, const char *value);
/* The array carries no count, so its end has to be marked inside the array itself; it is not const
   because the values are returned through it. */
int VNR_PROVIDER_get_conf_parameters(const VNR_PROVIDER *prov, VNR_PARAM params[]);
/* No separate failure value exists: with a default_value of 1, a result of 1 may be the stored
   setting or the default. */
int VNR_PROVIDER_conf_get_bool(const VNR_PROVIDER *prov, const char *name, int default_value);
const VNR_PARAM *VNR_PROVIDER_gettable_params(const VNR_PROVIDER *prov);
int VNR_PROVIDER_get_params(const VNR_PROVIDER *prov, VNR_PARAM params[]);
int VNR_PROVIDER_self_test(const VNR_PROVIDER *prov);
int VNR_PROVIDER_get_capabilities(const VNR_PROVIDER *prov, const char *capability, VNR_CALLBACK *cb, void *arg);
/* The table is const and stays the provider's; hand it back through VNR_PROVIDER_unquery_operation
   with the same operation_id. */
const VNR_ALGORITHM *VNR_PROVIDER_query_operation(const VNR_PROVIDER *prov, int operation_id, int *no_cache);
void VNR_PROVIDER_unquery_operation(const VNR_PROVIDER *prov, int operation_id, const VNR_ALGORITHM *algs);
void *VNR_PROVIDER_get_ctx(const VNR_PROVIDER *prov);
const VNR_DISPATCH *VNR_PROVIDER_get0_dispatch(const VNR_PROVIDER *prov);
const char *VNR_PROVIDER_get0_name(const VNR_PROVIDER *prov);

#ifdef __cplusplus
}
#endif

#endif

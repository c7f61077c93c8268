/* Library contexts: the unit of isolation for everything that fetching
 * algorithms from providers needs. */
#ifndef DRAVIK_CONTEXT_H
#define DRAVIK_CONTEXT_H

#include "dravik/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates, configures and frees opaque library contexts, and selects the default one for a thread. */
VNR_LIB_CTX *VNR_LIB_CTX_new(void);
/* The two arguments have the types of the handle and in that a provider's entry point receives, so
   a provider can pass them on. */
VNR_LIB_CTX *VNR_LIB_CTX_new_from_dispatch(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in);
VNR_LIB_CTX *VNR_LIB_CTX_new_child(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in);
int VNR_LIB_CTX_load_config(VNR_LIB_CTX *ctx, const char *config_file);
void VNR_LIB_CTX_free(VNR_LIB_CTX *ctx);
VNR_LIB_CTX *VNR_LIB_CTX_get0_global_default(void);
VNR_LIB_CTX *VNR_LIB_CTX_set_thread_default(VNR_LIB_CTX *ctx);
void *VNR_LIB_CTX_get_data(VNR_LIB_CTX *ctx, int index);
int VNR_LIB_CTX_get_conf_diagnostics(VNR_LIB_CTX *ctx);
void VNR_LIB_CTX_set_conf_diagnostics(VNR_LIB_CTX *ctx, int value);

#ifdef __cplusplus
}
#endif

#endif

// The "providers" configuration module and the library context's
// provider-configuration part.
#pragma once

#include "dravik/conf.h"

// The part of a context (index 16): its lock and the providers that
// configuration activated, one reference and one activation each.
void *vnr_prov_conf_ctx_new(VNR_LIB_CTX *ctx);
void vnr_prov_conf_ctx_free(void *part);

int provider_conf_init(CONF_MODULE_INSTANCE *md, const CONF *cnf);
int provider_conf_parse_bool_setting(const char *confname, const char *confvalue, int *val);
int vnr_provider_add_conf_module(void);
// How many providers configuration has activated in the context.
int vnr_prov_conf_activated_count(VNR_LIB_CTX *ctx);

// The provider context every function of a built-in provider receives
// first, its accessors, the lookups of the provider's configuration values
// and the provider-wide switches.
#pragma once

#include "dravik/core.h"
#include "dravik/params.h"

typedef struct bio_method_st BIO_METHOD;

// The core's get-parameters function (core dispatch id 2).
typedef int (*vnr_core_get_params_fn)(const VNR_CORE_HANDLE *handle, VNR_PARAM params[]);

struct PROV_CTX {
    const VNR_CORE_HANDLE *handle;           // the core's; borrowed
    VNR_LIB_CTX *libctx;                     // borrowed, or the legacy provider's own child context
    BIO_METHOD *core_bio_method;             // "BIO to Core filter"; owned, freed at teardown
    vnr_core_get_params_fn core_get_params;  // the core's; borrowed
};

PROV_CTX *vnr_prov_ctx_new(void);
void vnr_prov_ctx_free(PROV_CTX *ctx);

void vnr_prov_ctx_set0_libctx(PROV_CTX *ctx, VNR_LIB_CTX *libctx);
void vnr_prov_ctx_set0_handle(PROV_CTX *ctx, const VNR_CORE_HANDLE *handle);
void vnr_prov_ctx_set0_core_bio_method(PROV_CTX *ctx, BIO_METHOD *method);
void vnr_prov_ctx_set0_core_get_params(PROV_CTX *ctx, vnr_core_get_params_fn fn);
VNR_LIB_CTX *vnr_prov_ctx_get0_libctx(PROV_CTX *ctx);
const VNR_CORE_HANDLE *vnr_prov_ctx_get0_handle(PROV_CTX *ctx);
BIO_METHOD *vnr_prov_ctx_get0_core_bio_method(PROV_CTX *ctx);
vnr_core_get_params_fn vnr_prov_ctx_get0_core_get_params(PROV_CTX *ctx);

// A configuration value of the provider (the core's text, not copied), or
// `defval`.
const char *vnr_prov_ctx_get_param(PROV_CTX *ctx, const char *name, const char *defval);
// A configuration value read as a truth value: "1", "yes", "true", "on" give
// 1, "0", "no", "false", "off" give 0 (the words in any letter case);
// anything else, or no value, gives `defval`.
int vnr_prov_ctx_get_bool_param(PROV_CTX *ctx, const char *name, int defval);
// Several configuration values in one request to the core (a key manager
// reads its settings for every key it makes): values[i] is the value of
// names[i], or defvals[i] (any n; the core is asked eight names at a time).
void vnr_prov_ctx_get_params(PROV_CTX *ctx, size_t n, const char *const names[], const char *const defvals[],
                             const char *values[]);
// A configuration text read as vnr_prov_ctx_get_bool_param reads it (null:
// `defval`).
int vnr_prov_ctx_bool_value(const char *v, int defval);

// Whether the provider may work: always 1 (inline: every provider
// operation asks, on the per-message path too).
inline int vnr_prov_is_running(void *) { return 1; }
// Records a failed self-check of the given kind; no provider of this library
// enters an error state, so it changes nothing.
void vnr_set_error_state(const char *kind);

// What the four built-in providers share: the provider-level parameters,
// the operation ids they answer and the start of the base and the default
// provider.  Their entry points are declared with the provider core.
#pragma once

#include "dravik/core.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/param_desc.h"  // every provider context declares its parameters
#include "internal/provider.h"
#include "prov/provider_ctx.h"

// The operation numbers the built-in providers answer.
enum vnr_prov_operation : int {
    VNR_PROV_OP_DIGEST = 1,
    VNR_PROV_OP_CIPHER = 2,
    VNR_PROV_OP_MAC = 3,
    VNR_PROV_OP_KDF = 4,
    VNR_PROV_OP_RAND = 5,
    VNR_PROV_OP_KEYMGMT = 10,
    VNR_PROV_OP_KEYEXCH = 11,
    VNR_PROV_OP_SIGNATURE = 12,
    VNR_PROV_OP_ASYM_CIPHER = 13,
    VNR_PROV_OP_KEM = 14,
    VNR_PROV_OP_SKEYMGMT = 15,
    VNR_PROV_OP_ENCODER = 20,
    VNR_PROV_OP_DECODER = 21,
    VNR_PROV_OP_STORE = 22,
};

// The default provider's tables of the key operations (VNR_PROV_OP_KEYMGMT
// to VNR_PROV_OP_SKEYMGMT) are generated on the key layer from the key
// families' rows; the key layer registers them at start-up (its hook of the
// base step), and the default provider's query answers from what was
// registered, without naming them.  An operation outside that range is
// ignored.
void vnr_prov_register_default_key_table(int operation_id, const VNR_ALGORITHM *table);
// The store loaders' tables of the default and the base provider likewise:
// the loader stands on the key layer (it runs the decoders), which
// registers its tables at start-up.
void vnr_prov_register_store_tables(const VNR_ALGORITHM *default_table, const VNR_ALGORITHM *base_table);

// The provider parameters every built-in provider reports: "name",
// "version", "buildinfo" and "status".
const VNR_PARAM *vnr_prov_gettable_params(void);
// Stores the parameters the array asks for, the given provider name among
// them; 0 when a record cannot take its value.
int vnr_prov_get_params(VNR_PARAM params[], const char *name, int status);

// The default provider's answer to the get-capabilities call: the TLS-GROUP
// and TLS-SIGALG rows handed to the callback one by one.
int vnr_prov_get_capabilities(void *provctx, const char *capability, VNR_CALLBACK *cb, void *arg);

// The start shared by the base and the default provider, after they took
// the core's transport (and seeding) functions: reads the core's
// get-parameters function into *saved (a table without one keeps the
// previous) and its get-library-context function, and makes the provider
// context with its "BIO to Core filter" method.  0, with *provctx NULL, when
// the table is empty, lacks get-library-context or memory runs out.
int vnr_prov_start_with_core(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, vnr_core_get_params_fn *saved,
                             void **provctx);
// Frees what that start made.
void vnr_prov_stop_with_core(void *provctx);

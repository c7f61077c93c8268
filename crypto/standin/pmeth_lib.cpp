// Stand-in for the key operation context (see internal/evp_pkey.h): no key
// context exists before it does, so the digest front end never binds one
// and the answers are those for a context without a signature operation.
//
// Owner: crypto/evp/pmeth_lib.cpp

#include "internal/evp_pkey.h"

int vnr_pkey_ctx_operation(const EVP_PKEY_CTX *) { return 0; }
// No context has a provider side yet: nothing takes a parameter.
int evp_pkey_ctx_set_params_strict(EVP_PKEY_CTX *, VNR_PARAM *) { return -2; }
int evp_pkey_ctx_get_params_strict(EVP_PKEY_CTX *, VNR_PARAM *) { return -2; }
const EVP_SIGNATURE *vnr_pkey_ctx_signature(const EVP_PKEY_CTX *) { return nullptr; }
void *vnr_pkey_ctx_signature_algctx(const EVP_PKEY_CTX *) { return nullptr; }
// The state is computed from the context's fields; the distinguishing-id
// cache keeps nothing (every control goes straight to its target).
int evp_pkey_ctx_state(const EVP_PKEY_CTX *ctx) {
    if (ctx->operation == EVP_PKEY_OP_UNDEFINED) return EVP_PKEY_STATE_UNKNOWN;
    return evp_pkey_ctx_is_provided_op(ctx) ? EVP_PKEY_STATE_PROVIDER : EVP_PKEY_STATE_LEGACY;
}
int evp_pkey_ctx_store_cached_data(EVP_PKEY_CTX *, int, int, int, const char *, const void *, size_t) { return -2; }

extern "C" {

void EVP_PKEY_CTX_free(EVP_PKEY_CTX *) {}
EVP_PKEY_CTX *EVP_PKEY_CTX_dup(const EVP_PKEY_CTX *) { return nullptr; }
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(VNR_LIB_CTX *, EVP_PKEY *, const char *) { return nullptr; }
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(VNR_LIB_CTX *, const char *, const char *) { return nullptr; }
int EVP_PKEY_CTX_set_params(EVP_PKEY_CTX *, const VNR_PARAM *) { return 0; }
int EVP_PKEY_CTX_get_params(EVP_PKEY_CTX *, VNR_PARAM *) { return 0; }
int EVP_PKEY_CTX_is_a(EVP_PKEY_CTX *, const char *) { return 0; }
const VNR_PARAM *EVP_PKEY_CTX_settable_params(const EVP_PKEY_CTX *) { return nullptr; }

}  // extern "C"

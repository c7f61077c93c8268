// The checks that the algorithm-specific settings of key operation contexts
// share (the RSA options of crypto/rsa, the DH, DSA and EC settings of
// crypto/evp): whether a context is in a fitting operation, and whether it
// runs on a legacy key method of another key type.
#pragma once

#include "internal/evp_pkey.h"

namespace vnr {

// Whether the context is in one of the operations of the mask (false for a
// null context).
inline bool pkey_ctx_in_operation(const EVP_PKEY_CTX *ctx, int optype) {
    return ctx && (ctx->operation & optype) != 0;
}

// Whether the context has a legacy key method whose key type is neither a
// nor b: a control would reach a method that does not know it.
inline bool pkey_ctx_method_other_than(const EVP_PKEY_CTX *ctx, int a, int b) {
    return ctx && ctx->pmeth && ctx->pmeth->pkey_id != a && ctx->pmeth->pkey_id != b;
}

}  // namespace vnr

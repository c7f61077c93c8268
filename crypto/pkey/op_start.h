// What the operation starts share: the reset of a failed start, and the
// provider path of key encapsulation and public-key encryption once the
// method is chosen (op_choice.cpp): the provider's operation context made
// with the provider context alone, the operation's init slot called, and
// the context reset on every failure.
#pragma once

#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include "dravik/provider.h"
#include "internal/err.h"

// Releases the context's operation (its provider operation context and
// method) and the temporary key manager (may be null) and leaves the
// context at no operation; returns ret.
inline int evp_pkey_op_reset(EVP_PKEY_CTX *ctx, EVP_KEYMGMT *tmp_keymgmt, int ret) {
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = EVP_PKEY_OP_UNDEFINED;
    EVP_KEYMGMT_free(tmp_keymgmt);
    return ret;
}

// Attaches method (the reference the choice took) to the context and runs
// init(algctx) when the operation is known and its slot present: 1 for a
// positive result, else the failure's result with the context reset.  The
// temporary key manager is released on every path.
template <typename M, typename Init>
int evp_pkey_op_provider_init(EVP_PKEY_CTX *ctx, M *method, EVP_KEYMGMT *tmp_keymgmt, bool known_operation,
                              bool has_slot, Init &&init) {
    ctx->op.method = method;
    ctx->algctx = method->newctx(VNR_PROVIDER_get_ctx(method->prov));
    if (!ctx->algctx || !known_operation) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, tmp_keymgmt, 0);
    }
    if (!has_slot) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return evp_pkey_op_reset(ctx, tmp_keymgmt, -2);
    }
    const int ret = init(ctx->algctx);
    EVP_KEYMGMT_free(tmp_keymgmt);
    if (ret > 0) return 1;
    return evp_pkey_op_reset(ctx, nullptr, ret);
}

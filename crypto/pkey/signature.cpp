// The signature operations on a key context: the starts of signing,
// verification, verification with recovery and the streamed message forms,
// and the operations on a started context.  A start chooses the provider
// method against the key (op_choice.cpp), exports the key to the method's
// provider and makes the provider's operation context; without a provider
// that can take the key it falls back to the context's legacy key method.
// Each later call checks the context's operation code and goes to the
// provider's function, or to the legacy method when the context has no
// provider operation context.

#include "op_start.h"

#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/err.h"

namespace {

// Whether an explicitly given method serves the context's key: one of the
// key types the method lists, or else the key manager's name or the name
// it gives for the signature operation.
bool serves_key(const EVP_SIGNATURE *sig, EVP_PKEY_CTX *ctx) {
    if (sig->query_key_types) {
        const char **names = sig->query_key_types();
        for (; names && *names; ++names)
            if (EVP_PKEY_CTX_is_a(ctx, *names)) return true;
        return false;
    }
    if (EVP_SIGNATURE_is_a(sig, EVP_KEYMGMT_get0_name(ctx->keymgmt))) return true;
    const char *opname = evp_keymgmt_util_query_operation_name(ctx->keymgmt, VNR_OP_SIGNATURE);
    return opname && EVP_SIGNATURE_is_a(sig, opname);
}

// The legacy start: the legacy method's function for the operation must
// exist; its init (when it has one) runs.
int legacy_init(EVP_PKEY_CTX *ctx, int operation) {
    const EVP_PKEY_METHOD *pm = ctx->pmeth;
    if (!pm || (operation == EVP_PKEY_OP_SIGN && !pm->sign) || (operation == EVP_PKEY_OP_VERIFY && !pm->verify) ||
        (operation == EVP_PKEY_OP_VERIFYRECOVER && !pm->verify_recover)) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    int ret;
    switch (operation) {
    case EVP_PKEY_OP_SIGN:
        if (!pm->sign_init) return 1;
        ret = pm->sign_init(ctx);
        break;
    case EVP_PKEY_OP_VERIFY:
        if (!pm->verify_init) return 1;
        ret = pm->verify_init(ctx);
        break;
    case EVP_PKEY_OP_VERIFYRECOVER:
        if (!pm->verify_recover_init) return 1;
        ret = pm->verify_recover_init(ctx);
        break;
    default:
        // The message operations have no legacy form.
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, nullptr, 0);
    }
    if (ret <= 0) return evp_pkey_op_reset(ctx, nullptr, ret);
    return evp_pkey_ctx_use_cached_data(ctx);
}

// The provider start: the method (one reference, now the context's) makes
// its operation context and runs the operation's init with provkey.
int provider_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *sig, EVP_KEYMGMT *tmp_keymgmt, void *provkey, int operation,
                  const VNR_PARAM params[]) {
    ctx->op.signature = sig;
    ctx->algctx = sig->newctx(VNR_PROVIDER_get_ctx(sig->prov), ctx->propquery);
    if (!ctx->algctx) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, tmp_keymgmt, 0);
    }
    const evp_slot<vnr::func::SIGNATURE_SIGN_INIT> *init;
    switch (operation) {
    case EVP_PKEY_OP_SIGN: init = &sig->sign_init; break;
    case EVP_PKEY_OP_SIGNMSG: init = &sig->sign_message_init; break;
    case EVP_PKEY_OP_VERIFY: init = &sig->verify_init; break;
    case EVP_PKEY_OP_VERIFYMSG: init = &sig->verify_message_init; break;
    case EVP_PKEY_OP_VERIFYRECOVER: init = &sig->verify_recover_init; break;
    default:
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, tmp_keymgmt, 0);
    }
    if (!*init) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return evp_pkey_op_reset(ctx, tmp_keymgmt, -2);
    }
    int ret = (*init)(ctx->algctx, provkey, params);
    if (ret <= 0) {
        sig->freectx(ctx->algctx);
        ctx->algctx = nullptr;
        return evp_pkey_op_reset(ctx, tmp_keymgmt, ret);
    }
    EVP_KEYMGMT_free(tmp_keymgmt);
    return evp_pkey_ctx_use_cached_data(ctx);
}

// The checks every operation on a started context makes first: a context,
// and one started for one of the accepted operations.  0 to go on, else the
// result (the reason raised under the caller's name).
int check_started(EVP_PKEY_CTX *ctx, int accepted, const char *func) {
    if (!ctx) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if ((ctx->operation & accepted) == 0) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    return 0;
}

// The buffer size handed to a provider: 0 for a size query, else the
// caller's length.
size_t buffer_size(const unsigned char *out, const size_t *outlen) { return out ? *outlen : 0; }

}  // namespace

int evp_pkey_legacy_size_output(EVP_PKEY_CTX *ctx, const unsigned char *out, size_t *outlen, const char *func) {
    if (!(ctx->pmeth->flags & EVP_PKEY_FLAG_AUTOARGLEN)) return EVP_SIZE_CALL_METHOD;
    int size = EVP_PKEY_get_size(ctx->pkey);
    if (size <= 0) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, EVP_R_INVALID_KEY);
        return EVP_SIZE_FAILED;
    }
    if (!out) {
        *outlen = static_cast<size_t>(size);
        return EVP_SIZE_ANSWERED;
    }
    if (*outlen < static_cast<size_t>(size)) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL);
        return EVP_SIZE_FAILED;
    }
    return EVP_SIZE_CALL_METHOD;
}

int evp_pkey_signature_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *signature, int operation, const VNR_PARAM params[]) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, -1);
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;

    if (signature) {
        // A context without a key manager (a key type only a legacy method
        // knows) has no provider key to give the method either.
        if (!ctx->pkey || !ctx->keymgmt) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
            return evp_pkey_op_reset(ctx, nullptr, 0);
        }
        EVP_KEYMGMT *tmp = nullptr;
        void *provkey = evp_pkey_ctx_export_to_prov(ctx, EVP_SIGNATURE_get0_provider(signature), &tmp);
        if (!provkey) {
            // The operation code stays; no method is attached.
            EVP_KEYMGMT_free(tmp);
            return 0;
        }
        if (!serves_key(signature, ctx)) {
            EVP_KEYMGMT_free(tmp);
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_SIGNATURE_TYPE_AND_KEY_TYPE_INCOMPATIBLE, -2);
        }
        EVP_SIGNATURE_up_ref(signature);
        return provider_init(ctx, signature, tmp, provkey, operation, params);
    }

    void *method = nullptr, *provkey = nullptr;
    EVP_KEYMGMT *tmp = nullptr;
    switch (evp_pkey_op_choose(ctx, evp_signature_family, &method, &tmp, &provkey)) {
    case EVP_OP_CHOICE_PROVIDER:
        return provider_init(ctx, static_cast<EVP_SIGNATURE *>(method), tmp, provkey, operation, params);
    case EVP_OP_CHOICE_LEGACY: return legacy_init(ctx, operation);
    default: return evp_pkey_op_reset(ctx, nullptr, 0);
    }
}

extern "C" {

// ---- operation starts ------------------------------------------------------------------------------

int EVP_PKEY_sign_init(EVP_PKEY_CTX *ctx) { return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_SIGN, nullptr); }
int EVP_PKEY_sign_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_SIGN, params);
}
int EVP_PKEY_sign_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, algo, EVP_PKEY_OP_SIGN, params);
}
int EVP_PKEY_sign_message_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, algo, EVP_PKEY_OP_SIGNMSG, params);
}
int EVP_PKEY_verify_init(EVP_PKEY_CTX *ctx) {
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_VERIFY, nullptr);
}
int EVP_PKEY_verify_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_VERIFY, params);
}
int EVP_PKEY_verify_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, algo, EVP_PKEY_OP_VERIFY, params);
}
int EVP_PKEY_verify_message_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, algo, EVP_PKEY_OP_VERIFYMSG, params);
}
int EVP_PKEY_verify_recover_init(EVP_PKEY_CTX *ctx) {
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_VERIFYRECOVER, nullptr);
}
int EVP_PKEY_verify_recover_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, nullptr, EVP_PKEY_OP_VERIFYRECOVER, params);
}
int EVP_PKEY_verify_recover_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]) {
    return evp_pkey_signature_init(ctx, algo, EVP_PKEY_OP_VERIFYRECOVER, params);
}

// ---- operations on a started context -------------------------------------------------------------

int EVP_PKEY_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs, size_t tbslen) {
    if (int r = check_started(ctx, EVP_PKEY_OP_SIGN | EVP_PKEY_OP_SIGNMSG, __func__)) return r;
    if (ctx->algctx) {
        if (!ctx->op.signature->sign) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
        return ctx->op.signature->sign(ctx->algctx, sig, siglen, buffer_size(sig, siglen), tbs, tbslen);
    }
    if (!ctx->pmeth || !ctx->pmeth->sign)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    switch (evp_pkey_legacy_size_output(ctx, sig, siglen, __func__)) {
    case EVP_SIZE_FAILED: return 0;
    case EVP_SIZE_ANSWERED: return 1;
    default: return ctx->pmeth->sign(ctx, sig, siglen, tbs, tbslen);
    }
}

int EVP_PKEY_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                    size_t tbslen) {
    if (int r = check_started(ctx, EVP_PKEY_OP_VERIFY | EVP_PKEY_OP_VERIFYMSG, __func__)) return r;
    if (ctx->algctx) {
        if (!ctx->op.signature->verify)
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
        return ctx->op.signature->verify(ctx->algctx, sig, siglen, tbs, tbslen);
    }
    if (!ctx->pmeth || !ctx->pmeth->verify)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    return ctx->pmeth->verify(ctx, sig, siglen, tbs, tbslen);
}

int EVP_PKEY_verify_recover(EVP_PKEY_CTX *ctx, unsigned char *rout, size_t *routlen, const unsigned char *sig,
                            size_t siglen) {
    if (int r = check_started(ctx, EVP_PKEY_OP_VERIFYRECOVER, __func__)) return r;
    if (ctx->algctx) {
        if (!ctx->op.signature->verify_recover)
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
        return ctx->op.signature->verify_recover(ctx->algctx, rout, routlen, buffer_size(rout, routlen), sig, siglen);
    }
    if (!ctx->pmeth || !ctx->pmeth->verify_recover)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    switch (evp_pkey_legacy_size_output(ctx, rout, routlen, __func__)) {
    case EVP_SIZE_FAILED: return 0;
    case EVP_SIZE_ANSWERED: return 1;
    default: return ctx->pmeth->verify_recover(ctx, rout, routlen, sig, siglen);
    }
}

// The message operations run on a provider only: a context started for
// them always has a provider operation context.
int EVP_PKEY_sign_message_update(EVP_PKEY_CTX *ctx, const unsigned char *in, size_t inlen) {
    if (int r = check_started(ctx, EVP_PKEY_OP_SIGNMSG, __func__)) return r;
    if (!ctx->algctx || !ctx->op.signature->sign_message_update)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    return ctx->op.signature->sign_message_update(ctx->algctx, in, inlen);
}

int EVP_PKEY_sign_message_final(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen) {
    if (int r = check_started(ctx, EVP_PKEY_OP_SIGNMSG, __func__)) return r;
    if (!ctx->algctx || !ctx->op.signature->sign_message_final)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    return ctx->op.signature->sign_message_final(ctx->algctx, sig, siglen, buffer_size(sig, siglen));
}

int EVP_PKEY_verify_message_update(EVP_PKEY_CTX *ctx, const unsigned char *in, size_t inlen) {
    if (int r = check_started(ctx, EVP_PKEY_OP_VERIFYMSG, __func__)) return r;
    if (!ctx->algctx || !ctx->op.signature->verify_message_update)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    return ctx->op.signature->verify_message_update(ctx->algctx, in, inlen);
}

int EVP_PKEY_verify_message_final(EVP_PKEY_CTX *ctx) {
    if (int r = check_started(ctx, EVP_PKEY_OP_VERIFYMSG, __func__)) return r;
    if (!ctx->algctx || !ctx->op.signature->verify_message_final)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    return ctx->op.signature->verify_message_final(ctx->algctx);
}

int EVP_PKEY_CTX_set_signature(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    VNR_PARAM params[2] = {
        VNR_PARAM_make_octet_string("signature", const_cast<unsigned char *>(sig), siglen),
        VNR_PARAM_make_end(),
    };
    return EVP_PKEY_CTX_set_params(ctx, params);
}

}  // extern "C"

// Making key objects with a key operation context: domain-parameter and
// key-pair generation (in the key manager through a provider generation
// context, or in the legacy key method), creation of a key from a typed
// parameter array and the reverse (a key's components handed out as
// parameters), MAC keys from raw bytes, and the two bridges that carry the
// progress of a generation (from a provider or from the big-number
// generators) to the context's callback and its two keygen info values.
//
// Variable time: nothing here computes with key material; the generators
// called keep their own promises.

#include "internal/evp_pkey.h"

#include "dravik/bn.h"
#include "internal/err.h"
#include "internal/evp_methods.h"
#include "internal/handle.h"
#include "internal/scope_exit.h"

namespace {

// Ends the current operation: the context is back at no operation.
void end_operation(EVP_PKEY_CTX *ctx) {
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = EVP_PKEY_OP_UNDEFINED;
}

// The latest progress report as keygen info 0 (potential) and 1 (iteration),
// where the context has room for them, and the context's callback result.
int report_progress(EVP_PKEY_CTX *ctx, int potential, int iteration) {
    if (ctx->keygen_info && ctx->keygen_info_count >= 2) {
        ctx->keygen_info[0] = potential;
        ctx->keygen_info[1] = iteration;
    }
    return ctx->pkey_gencb ? ctx->pkey_gencb(ctx) : 1;
}

// The common start of parameter generation (operation 2) and key-pair
// generation (operation 4).
int gen_init(EVP_PKEY_CTX *ctx, int operation) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;

    if (ctx->keymgmt && ctx->keymgmt->gen_init) {
        const int selection =
            operation == EVP_PKEY_OP_PARAMGEN ? VNR_KEYMGMT_SELECT_ALL_PARAMETERS : VNR_KEYMGMT_SELECT_KEYPAIR;
        ctx->genctx = evp_keymgmt_gen_init(ctx->keymgmt, selection, nullptr);
        if (!ctx->genctx) {
            end_operation(ctx);
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
        }
        return 1;
    }

    const EVP_PKEY_METHOD *pm = ctx->pmeth;
    const bool paramgen = operation == EVP_PKEY_OP_PARAMGEN;
    if (!pm || (paramgen ? !pm->paramgen : !pm->keygen)) {
        end_operation(ctx);
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    }
    const auto &init = paramgen ? pm->paramgen_init : pm->keygen_init;
    const int ret = init ? init(ctx) : 1;
    if (ret <= 0) end_operation(ctx);
    return ret;
}

// Generation in the key manager: the context's key (when there is one) as
// the template, the progress reported through the context's keygen info.
int provider_generate(EVP_PKEY_CTX *ctx, EVP_PKEY *target) {
    int info[2] = {0, 0};
    ctx->keygen_info = info;
    ctx->keygen_info_count = 2;
    // The pointer never outlives the call; the count stays as it was set.
    vnr::scope_exit clear([ctx] { ctx->keygen_info = nullptr; });

    if (ctx->pkey) {
        EVP_KEYMGMT *km = ctx->keymgmt;
        void *templ = evp_pkey_export_to_provider(ctx->pkey, ctx->libctx, &km, ctx->propquery);
        if (!km) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
        if (!evp_keymgmt_gen_set_template(ctx->keymgmt, ctx->genctx, templ)) return 0;
    }
    if (!evp_keymgmt_util_gen(target, ctx->keymgmt, ctx->genctx, vnr_callback_to_pkey_gencb, ctx)) return 0;
    // The new provider key data replaces whatever the target held.  Only a
    // generated key is retyped: a failed generation leaves the caller's key
    // as it was, its type still matching the record it holds.
    evp_pkey_free_legacy(target);
    target->type = ctx->legacy_keytype;
    return 1;
}

// Generation in the legacy key method, which cannot read a provider key.
int legacy_generate(EVP_PKEY_CTX *ctx, EVP_PKEY *target) {
    if (ctx->pkey && ctx->pkey->keymgmt) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INACCESSIBLE_DOMAIN_PARAMETERS, -1);
    const EVP_PKEY_METHOD *pm = ctx->pmeth;
    if (pm && ctx->operation == EVP_PKEY_OP_PARAMGEN && pm->paramgen) return pm->paramgen(ctx, target);
    if (pm && ctx->operation == EVP_PKEY_OP_KEYGEN && pm->keygen) return pm->keygen(ctx, target);
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
}

// A null key at *ppkey gets a new key object; true when *ppkey holds one.
bool ensure_target(EVP_PKEY **ppkey, bool *made) {
    *made = false;
    if (*ppkey) return true;
    *ppkey = EVP_PKEY_new();
    *made = *ppkey != nullptr;
    return *made;
}

// The checks of a creation from parameters (a context with a key type name
// and a key manager), the current operation ended on the way.
bool fromdata_context_ok(EVP_PKEY_CTX *ctx) {
    if (!ctx) return false;
    end_operation(ctx);
    return ctx->keytype && ctx->keymgmt;
}

// EVP_PKEY_export's forwarding of an export to the caller's callback, which
// may be 68k code: the exporter (a key manager or a key ASN.1 method) calls
// the library's own function, which calls the caller's the way its kind
// needs.
struct export_forward {
    VNR_CALLBACK *cb;
    void *cbarg;
};

int export_to_caller(const VNR_PARAM params[], void *arg) {
    auto *fwd = static_cast<export_forward *>(arg);
    return vnr_call(fwd->cb, params, fwd->cbarg);
}

// The importer a key ASN.1 method's export_to calls: the selection plays
// no part, the callback gets whatever the method exports.
int export_forward_cb(void *arg, int, const VNR_PARAM params[]) { return export_to_caller(params, arg); }

// EVP_PKEY_todata's callback: a copy of the exported array (the latest,
// should an exporter call more than once).
int todata_collect_cb(const VNR_PARAM params[], void *arg) {
    auto *out = static_cast<VNR_PARAM **>(arg);
    VNR_PARAM_release(*out);
    *out = VNR_PARAM_dup(params);
    return *out ? 1 : 0;
}

}  // namespace

// ---- progress bridges -----------------------------------------------------------------------------

int vnr_callback_to_pkey_gencb(const VNR_PARAM params[], void *arg) {
    auto *ctx = static_cast<EVP_PKEY_CTX *>(arg);
    if (!ctx->pkey_gencb) return 1;
    int potential = 0, iteration = 0;
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "potential");
    if (!p || !VNR_PARAM_get_int(p, &potential)) return 0;
    p = VNR_PARAM_find_const(params, "iteration");
    if (!p || !VNR_PARAM_get_int(p, &iteration)) return 0;
    return report_progress(ctx, potential, iteration);
}

int bn_gencb_to_pkey_gencb(int a, int b, BN_GENCB *gcb) {
    return report_progress(static_cast<EVP_PKEY_CTX *>(BN_GENCB_get_arg(gcb)), a, b);
}

void evp_pkey_set_cb_translate(BN_GENCB *cb, EVP_PKEY_CTX *ctx) { BN_GENCB_set(cb, bn_gencb_to_pkey_gencb, ctx); }

extern "C" {

// ---- generation -------------------------------------------------------------------------------------

int EVP_PKEY_paramgen_init(EVP_PKEY_CTX *ctx) { return gen_init(ctx, EVP_PKEY_OP_PARAMGEN); }

int EVP_PKEY_keygen_init(EVP_PKEY_CTX *ctx) { return gen_init(ctx, EVP_PKEY_OP_KEYGEN); }

int EVP_PKEY_generate(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey) {
    if (!ppkey) return -1;
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    if (!evp_pkey_ctx_is_gen_op(ctx)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED, -1);

    bool made = false;
    if (!ensure_target(ppkey, &made)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, -1);
    const int ret = ctx->genctx ? provider_generate(ctx, *ppkey) : legacy_generate(ctx, *ppkey);
    if (ret <= 0 && made) {
        EVP_PKEY_free(*ppkey);
        *ppkey = nullptr;
    }
    return ret;
}

int EVP_PKEY_paramgen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey) {
    if (!ctx || ctx->operation != EVP_PKEY_OP_PARAMGEN)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED, -1);
    return EVP_PKEY_generate(ctx, ppkey);
}

int EVP_PKEY_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey) {
    if (!ctx || ctx->operation != EVP_PKEY_OP_KEYGEN)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED, -1);
    return EVP_PKEY_generate(ctx, ppkey);
}

// ---- creation from parameters and export --------------------------------------------------------------

int EVP_PKEY_fromdata_init(EVP_PKEY_CTX *ctx) {
    if (!fromdata_context_ok(ctx))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    ctx->operation = EVP_PKEY_OP_FROMDATA;
    return 1;
}

int EVP_PKEY_fromdata(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey, int selection, VNR_PARAM params[]) {
    if (!ctx || !evp_pkey_ctx_is_fromdata_op(ctx))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    if (!ppkey) return -1;
    bool made = false;
    if (!ensure_target(ppkey, &made)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, -1);
    if (!evp_keymgmt_util_fromdata(*ppkey, ctx->keymgmt, selection, params)) {
        if (made) {
            EVP_PKEY_free(*ppkey);
            *ppkey = nullptr;
        }
        return 0;
    }
    return 1;
}

const VNR_PARAM *EVP_PKEY_fromdata_settable(EVP_PKEY_CTX *ctx, int selection) {
    if (!fromdata_context_ok(ctx))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, nullptr);
    return evp_keymgmt_import_types(ctx->keymgmt, selection);
}

int EVP_PKEY_export(const EVP_PKEY *pkey, int selection, VNR_CALLBACK *export_cb, void *export_cbarg) {
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!export_cb) return 0;
    export_forward fwd = {export_cb, export_cbarg};
    if (evp_pkey_is_legacy(pkey)) {
        const EVP_PKEY_ASN1_METHOD *ameth = pkey->ameth;
        if (!ameth || !ameth->export_to) return 0;
        return ameth->export_to(pkey, &fwd, reinterpret_cast<void *>(export_forward_cb), nullptr, nullptr);
    }
    return evp_keymgmt_util_export(pkey, selection, export_to_caller, &fwd);
}

int EVP_PKEY_todata(const EVP_PKEY *pkey, int selection, VNR_PARAM **params) {
    if (!params) return 0;
    *params = nullptr;
    if (EVP_PKEY_export(pkey, selection, todata_collect_cb, params) > 0 && *params) return 1;
    // A copy made before the export failed is not the caller's.
    VNR_PARAM_release(*params);
    *params = nullptr;
    return 0;
}

// ---- MAC keys ----------------------------------------------------------------------------------------

EVP_PKEY *EVP_PKEY_new_mac_key(int type, ENGINE *e, const unsigned char *key, int keylen) {
    vnr::handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new_id(type, e));
    if (!ctx) return nullptr;
    EVP_PKEY *mac_key = nullptr;
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0) return nullptr;
    // A provider's generation that takes no MAC key (RSA's, say) would drop
    // the caller's secret and make a key of its own.
    if (ctx->keymgmt && !VNR_PARAM_find_const(EVP_PKEY_CTX_settable_params(ctx.get()), "priv"))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, nullptr);
    if (EVP_PKEY_CTX_set_mac_key(ctx.get(), key, keylen) > 0) EVP_PKEY_keygen(ctx.get(), &mac_key);
    return mac_key;
}

}  // extern "C"

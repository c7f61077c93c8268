// The MAC front end: method records built from a provider's MAC dispatch
// table, the contexts that run them, and the one-shot MAC.  The front end
// keeps no key and no state: every call goes to the implementation.

#include "mac_kdf_record.h"

#include "internal/evp_skey.h"

#include <cstring>

namespace {

using namespace vnr_evp;

void *mac_from_algorithm_fn(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    return evp_mac_from_algorithm(name_id, algodef, prov);
}
int mac_up_ref_fn(void *m) { return record_up_ref(static_cast<EVP_MAC *>(m)); }
void mac_free_fn(void *m) { record_free(static_cast<EVP_MAC *>(m)); }

// A size parameter of the context: through the context getter when the
// method has one, else through the algorithm getter; 0 when unknown.
size_t get_size_t_ctx_param(EVP_MAC_CTX *ctx, const char *key) {
    if (!ctx || !ctx->algctx) return 0;
    size_t sz = 0;
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t(key, &sz), VNR_PARAM_make_end()};
    if (ctx->meth->get_ctx_params) {
        if (ctx->meth->get_ctx_params(ctx->algctx, params)) return sz;
    } else if (ctx->meth->get_params) {
        if (ctx->meth->get_params(params)) return sz;
    }
    return 0;
}

int evp_mac_final(EVP_MAC_CTX *ctx, int xof, unsigned char *out, size_t *outl, size_t outsize) {
    if (!ctx || !ctx->meth) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM, 0);
    if (!ctx->meth->final) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    if (ctx->mac_size == 0) ctx->mac_size = EVP_MAC_CTX_get_mac_size(ctx);
    const size_t macsize = ctx->mac_size;
    if (!out) {
        if (!outl) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
        *outl = macsize;
        return 1;
    }
    if (outsize < macsize) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL, 0);
    if (xof && ctx->meth->set_ctx_params) {
        int on = 1;
        VNR_PARAM params[2] = {VNR_PARAM_make_int("xof", &on), VNR_PARAM_make_end()};
        if (ctx->meth->set_ctx_params(ctx->algctx, params) <= 0) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_SETTING_XOF_FAILED, 0);
        }
    }
    size_t l = 0;
    int res = ctx->meth->final(ctx->algctx, out, &l, outsize);
    if (outl) *outl = l;
    return res;
}

// Whether a descriptor list names the key.
bool accepts(const VNR_PARAM *defs, const char *key) { return defs && VNR_PARAM_find_const(defs, key); }

}  // namespace

void *evp_mac_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    EVP_MAC *mac = record_new<EVP_MAC>(name_id, algodef);
    if (!mac) return nullptr;
    int fnmaccnt = 0, fnctxcnt = 0, mac_init_found = 0;
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_MAC_NEWCTX: fnctxcnt += fill(mac->newctx, vnr::dispatch_fn<vnr::func::MAC_NEWCTX>(fns)); break;
        case VNR_FUNC_MAC_DUPCTX: fill(mac->dupctx, vnr::dispatch_fn<vnr::func::MAC_DUPCTX>(fns)); break;
        case VNR_FUNC_MAC_FREECTX: fnctxcnt += fill(mac->freectx, vnr::dispatch_fn<vnr::func::MAC_FREECTX>(fns)); break;
        case VNR_FUNC_MAC_INIT: mac_init_found |= fill(mac->init, vnr::dispatch_fn<vnr::func::MAC_INIT>(fns)); break;
        case VNR_FUNC_MAC_UPDATE: fnmaccnt += fill(mac->update, vnr::dispatch_fn<vnr::func::MAC_UPDATE>(fns)); break;
        case VNR_FUNC_MAC_FINAL: fnmaccnt += fill(mac->final, vnr::dispatch_fn<vnr::func::MAC_FINAL>(fns)); break;
        case VNR_FUNC_MAC_GETTABLE_PARAMS:
            fill(mac->gettable_params, vnr::dispatch_fn<vnr::func::MAC_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_MAC_GETTABLE_CTX_PARAMS:
            fill(mac->gettable_ctx_params, vnr::dispatch_fn<vnr::func::MAC_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_MAC_SETTABLE_CTX_PARAMS:
            fill(mac->settable_ctx_params, vnr::dispatch_fn<vnr::func::MAC_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_MAC_GET_PARAMS: fill(mac->get_params, vnr::dispatch_fn<vnr::func::MAC_GET_PARAMS>(fns)); break;
        case VNR_FUNC_MAC_GET_CTX_PARAMS:
            fill(mac->get_ctx_params, vnr::dispatch_fn<vnr::func::MAC_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_MAC_SET_CTX_PARAMS:
            fill(mac->set_ctx_params, vnr::dispatch_fn<vnr::func::MAC_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_MAC_INIT_SKEY:
            mac_init_found |= fill(mac->init_skey, vnr::dispatch_fn<vnr::func::MAC_INIT_SKEY>(fns));
            break;
        default: break;
        }
    }
    bool consistent = fnmaccnt + (mac_init_found ? 1 : 0) == 3 && fnctxcnt == 2;
    return record_finish(mac, consistent, prov);
}

EVP_MAC *evp_mac_fetch_from_prov(VNR_PROVIDER *prov, const char *algorithm, const char *properties) {
    return static_cast<EVP_MAC *>(evp_generic_fetch_from_prov(prov, VNR_OP_MAC, algorithm, properties,
                                                              mac_from_algorithm_fn, mac_up_ref_fn, mac_free_fn));
}

extern "C" {

EVP_MAC *EVP_MAC_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties) {
    return static_cast<EVP_MAC *>(evp_generic_fetch(libctx, VNR_OP_MAC, algorithm, properties,
                                                    mac_from_algorithm_fn, mac_up_ref_fn, mac_free_fn));
}

int EVP_MAC_up_ref(EVP_MAC *mac) { return record_up_ref(mac); }
void EVP_MAC_free(EVP_MAC *mac) { record_free(mac); }
const VNR_PROVIDER *EVP_MAC_get0_provider(const EVP_MAC *mac) { return mac->prov; }
const char *EVP_MAC_get0_name(const EVP_MAC *mac) { return mac->type_name; }
const char *EVP_MAC_get0_description(const EVP_MAC *mac) { return mac->description; }
int EVP_MAC_is_a(const EVP_MAC *mac, const char *name) { return record_is_a(mac, name); }
int EVP_MAC_names_do_all(const EVP_MAC *mac, EVP_MAC_KDF_names_fn fn, void *data) {
    return record_names_do_all(mac, fn, data);
}
void EVP_MAC_do_all_provided(VNR_LIB_CTX *libctx, EVP_MAC_provided_fn fn, void *arg) {
    evp_do_all_provided_of<EVP_MAC>(libctx, VNR_OP_MAC, fn, arg, mac_from_algorithm_fn, mac_up_ref_fn,
                                    mac_free_fn);
}
int EVP_MAC_get_params(EVP_MAC *mac, VNR_PARAM params[]) { return record_get_params(mac, params); }
const VNR_PARAM *EVP_MAC_gettable_params(const EVP_MAC *mac) { return record_descriptors(mac); }
const VNR_PARAM *EVP_MAC_gettable_ctx_params(const EVP_MAC *mac) {
    return record_ctx_descriptors(mac, &EVP_MAC::gettable_ctx_params);
}
const VNR_PARAM *EVP_MAC_settable_ctx_params(const EVP_MAC *mac) {
    return record_ctx_descriptors(mac, &EVP_MAC::settable_ctx_params);
}

EVP_MAC_CTX *EVP_MAC_CTX_new(EVP_MAC *mac) {
    if (!mac) return nullptr;
    auto *ctx = ctx_alloc<EVP_MAC_CTX>(mac);
    if (!ctx) return nullptr;
    ctx->algctx = mac->newctx(record_provctx(mac));
    if (ctx->algctx) {
        EVP_MAC_up_ref(mac);
        return ctx;
    }
    mac->freectx(ctx->algctx);
    VNR_RAISE(ERR_LIB_EVP, ERR_R_EVP_LIB);
    VNR_free(ctx);
    return nullptr;
}

void EVP_MAC_CTX_free(EVP_MAC_CTX *ctx) { ctx_free(ctx); }
EVP_MAC_CTX *EVP_MAC_CTX_dup(const EVP_MAC_CTX *src) { return ctx_dup(src); }
EVP_MAC *EVP_MAC_CTX_get0_mac(EVP_MAC_CTX *ctx) { return ctx->meth; }
int EVP_MAC_CTX_get_params(EVP_MAC_CTX *ctx, VNR_PARAM params[]) { return ctx_get_params(ctx, params); }
int EVP_MAC_CTX_set_params(EVP_MAC_CTX *ctx, const VNR_PARAM params[]) {
    ctx->mac_size = 0;
    ctx->params_set = true;
    return ctx_set_params(ctx, params);
}
const VNR_PARAM *EVP_MAC_CTX_gettable_params(EVP_MAC_CTX *ctx) {
    return ctx_descriptors(ctx, &EVP_MAC::gettable_ctx_params);
}
const VNR_PARAM *EVP_MAC_CTX_settable_params(EVP_MAC_CTX *ctx) {
    return ctx_descriptors(ctx, &EVP_MAC::settable_ctx_params);
}
size_t EVP_MAC_CTX_get_mac_size(EVP_MAC_CTX *ctx) { return get_size_t_ctx_param(ctx, "size"); }
size_t EVP_MAC_CTX_get_block_size(EVP_MAC_CTX *ctx) { return get_size_t_ctx_param(ctx, "block-size"); }

int EVP_MAC_init(EVP_MAC_CTX *ctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    if (!ctx->meth->init) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_UNSUPPORTED, 0);
    // A key, parameters or parameters set before may change the size.
    if (key != nullptr || params != nullptr || ctx->params_set) ctx->mac_size = 0;
    ctx->params_set = false;
    return ctx->meth->init(ctx->algctx, key, keylen, params);
}

int EVP_MAC_init_SKEY(EVP_MAC_CTX *ctx, EVP_SKEY *skey, const VNR_PARAM params[]) {
    if (!ctx->meth->init_skey || vnr_skey_provider(skey) != ctx->meth->prov) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_UNSUPPORTED, 0);
    }
    ctx->mac_size = 0;
    ctx->params_set = false;
    return ctx->meth->init_skey(ctx->algctx, vnr_skey_keydata(skey), params);
}

int EVP_MAC_update(EVP_MAC_CTX *ctx, const unsigned char *data, size_t datalen) {
    return ctx->meth->update(ctx->algctx, data, datalen);
}

int EVP_MAC_final(EVP_MAC_CTX *ctx, unsigned char *out, size_t *outl, size_t outsize) {
    return evp_mac_final(ctx, 0, out, outl, outsize);
}

int EVP_MAC_finalXOF(EVP_MAC_CTX *ctx, unsigned char *out, size_t outsize) {
    return evp_mac_final(ctx, 1, out, nullptr, outsize);
}

unsigned char *EVP_Q_mac(VNR_LIB_CTX *libctx, const char *name, const char *propq, const char *subalg,
                         const VNR_PARAM *params, const void *key, size_t keylen, const unsigned char *data,
                         size_t datalen, unsigned char *out, size_t outsize, size_t *outlen) {
    if (outlen) *outlen = 0;
    EVP_MAC *mac = EVP_MAC_fetch(libctx, name, propq);
    if (!mac) return nullptr;

    VNR_PARAM subalg_param[2] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
    if (subalg) {
        const VNR_PARAM *defs = EVP_MAC_settable_ctx_params(mac);
        const char *param_name = accepts(defs, "digest")   ? "digest"
                                 : accepts(defs, "cipher") ? "cipher"
                                                           : nullptr;
        if (!param_name) {
            VNR_RAISE(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
            EVP_MAC_free(mac);
            return nullptr;
        }
        subalg_param[0] = VNR_PARAM_make_utf8_string(param_name, const_cast<char *>(subalg), 0);
    }
    // An implementation may take a null key for "restart with the key set";
    // the one-shot always keys, so an empty key gets a non-null pointer.
    if (!key && keylen == 0) key = data;

    unsigned char *res = nullptr;
    size_t len = 0;
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    if (ctx && EVP_MAC_CTX_set_params(ctx, subalg_param) && EVP_MAC_CTX_set_params(ctx, params) &&
        EVP_MAC_init(ctx, static_cast<const unsigned char *>(key), keylen, params) &&
        EVP_MAC_update(ctx, data, datalen) && evp_mac_final(ctx, 0, out, &len, outsize)) {
        if (!out) {
            // The first final only reported the size: finish into a new buffer.
            out = static_cast<unsigned char *>(VNR_alloc(len > 0 ? len : 1));
            if (out) {
                if (evp_mac_final(ctx, 0, out, &len, len)) {
                    res = out;
                } else {
                    VNR_free(out);
                }
            }
        } else {
            res = out;
        }
    }
    if (res && outlen) *outlen = len;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return res;
}

}  // extern "C"

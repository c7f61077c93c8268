// The key operation context: creation from a key, a type name or a legacy
// type id (with the choice between a legacy key method and a provider key
// manager made once, here), duplication and release, the accessors, the
// routing of parameter arrays to the current operation, the cache of a
// distinguishing id given before an operation starts, and the typed
// settings that send either one parameter or one control call.

#include "internal/evp_pkey.h"

#include "dravik/bn.h"
#include "dravik/engine.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/evp_methods.h"
#include "internal/mem.h"
#include "internal/provider.h"

#include <cstring>

namespace {

// ---- the operation families --------------------------------------------------------------

// The reference operations of each method record type.
int method_up_ref(EVP_SIGNATURE *m) { return EVP_SIGNATURE_up_ref(m); }
int method_up_ref(EVP_KEYEXCH *m) { return EVP_KEYEXCH_up_ref(m); }
int method_up_ref(EVP_KEM *m) { return EVP_KEM_up_ref(m); }
int method_up_ref(EVP_ASYM_CIPHER *m) { return EVP_ASYM_CIPHER_up_ref(m); }
void method_free(EVP_SIGNATURE *m) { EVP_SIGNATURE_free(m); }
void method_free(EVP_KEYEXCH *m) { EVP_KEYEXCH_free(m); }
void method_free(EVP_KEM *m) { EVP_KEM_free(m); }
void method_free(EVP_ASYM_CIPHER *m) { EVP_ASYM_CIPHER_free(m); }

// Calls f with the current operation's method record, typed by the family
// of the operation code (the record may be null); none for the families
// without one (generation, creation from parameters, no operation).
template <typename R, typename F>
R with_method(const EVP_PKEY_CTX *ctx, R none, F &&f) {
    if (evp_pkey_ctx_is_derive_op(ctx)) return f(ctx->op.exchange);
    if (evp_pkey_ctx_is_sig_op(ctx)) return f(ctx->op.signature);
    if (evp_pkey_ctx_is_crypt_op(ctx)) return f(ctx->op.ciph);
    if (evp_pkey_ctx_is_kem_op(ctx)) return f(ctx->op.kem);
    return none;
}

// ---- creation ----------------------------------------------------------------------------

// Makes a context (see the header comment): the legacy half decides first
// (engine, foreign key, application method), then the provider half.
EVP_PKEY_CTX *int_ctx_new(VNR_LIB_CTX *libctx, EVP_PKEY *pkey, ENGINE *e, const char *keytype,
                          const char *propquery, int id) {
    if (id == -1) {
        if (pkey && !pkey->keymgmt) {
            id = pkey->type;
        } else {
            if (pkey) keytype = EVP_KEYMGMT_get0_name(pkey->keymgmt);
            if (keytype) id = evp_pkey_name2type(keytype);
            if (id == 0) id = -1;
        }
    }

    const EVP_PKEY_METHOD *pmeth = nullptr;
    const EVP_PKEY_METHOD *app_pmeth = nullptr;
    if (id == -1) {
        // A type known only to a provider has no legacy method, and an
        // engine serves only legacy types.
        if (e) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM, nullptr);
    } else {
        // Engine contexts are legacy only; a foreign key keeps the name it
        // came with.
        if (e)
            keytype = nullptr;
        else if (!pkey || !pkey->foreign)
            keytype = OBJ_nid2shortname(id);

        if (!e && pkey) e = pkey->pmeth_engine ? pkey->pmeth_engine : pkey->engine;
        if (e) {
            if (!ENGINE_init(e)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_ENGINE_LIB, nullptr);
        } else {
            e = ENGINE_get_pkey_meth_engine(id);
        }

        if (e)
            pmeth = ENGINE_get_pkey_meth(e, id);
        else if (pkey && pkey->foreign)
            pmeth = EVP_PKEY_meth_find(id);
        else
            app_pmeth = pmeth = evp_pkey_meth_find_added(id);
    }

    EVP_KEYMGMT *keymgmt = nullptr;
    if (!e && !app_pmeth && keytype) {
        if (pkey && pkey->keymgmt) {
            keymgmt = pkey->keymgmt;
            if (!EVP_KEYMGMT_up_ref(keymgmt)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, nullptr);
        } else {
            keymgmt = EVP_KEYMGMT_fetch(libctx, keytype, propquery);
        }
        if (!keymgmt) return nullptr;  // the fetch has reported

        // The key manager may know the legacy type a provider-only name
        // stands for; it must not contradict one already known.
        if (int legacy = evp_keymgmt_get_legacy_alg(keymgmt); legacy != 0) {
            if (id == -1) {
                id = legacy;
            } else if (id != legacy) {
                EVP_KEYMGMT_free(keymgmt);
                VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, nullptr);
            }
        }
    }

    if (!pmeth && !keymgmt) {
        ENGINE_finish(e);
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM, nullptr);
    }

    auto *ret = static_cast<EVP_PKEY_CTX *>(VNR_zalloc(sizeof(EVP_PKEY_CTX)));
    if (ret) ret->md_ops = &vnr_pkey_md_ops;
    if (!ret || !pmeth) {
        // Without a legacy method the context has no use for an engine.
        ENGINE_finish(e);
        e = nullptr;
        if (!ret) {
            EVP_KEYMGMT_free(keymgmt);
            return nullptr;
        }
    }
    if (propquery && !(ret->propquery = VNR_strdup(propquery))) {
        VNR_free(ret);
        EVP_KEYMGMT_free(keymgmt);
        ENGINE_finish(e);
        return nullptr;
    }
    ret->libctx = libctx;
    ret->keytype = keytype;
    ret->keymgmt = keymgmt;
    ret->legacy_keytype = id;
    ret->engine = e;
    ret->pmeth = pmeth;
    ret->operation = EVP_PKEY_OP_UNDEFINED;

    if (pkey) {
        if (!EVP_PKEY_up_ref(pkey)) {
            // The method's init has not run, so its cleanup must not.
            ret->pmeth = nullptr;
            EVP_PKEY_CTX_free(ret);
            return nullptr;
        }
        ret->pkey = pkey;
    }

    if (pmeth && pmeth->init && pmeth->init(ret) <= 0) {
        ret->pmeth = nullptr;
        EVP_PKEY_CTX_free(ret);
        return nullptr;
    }
    return ret;
}

// ---- the typed settings ---------------------------------------------------------------------

// The control numbers of the key-derivation settings (the algorithm-specific
// block that starts at EVP_PKEY_ALG_CTRL).
constexpr int kCtrlTlsMd = EVP_PKEY_ALG_CTRL;
constexpr int kCtrlTlsSecret = EVP_PKEY_ALG_CTRL + 1;
constexpr int kCtrlTlsSeed = EVP_PKEY_ALG_CTRL + 2;
constexpr int kCtrlHkdfMd = EVP_PKEY_ALG_CTRL + 3;
constexpr int kCtrlHkdfSalt = EVP_PKEY_ALG_CTRL + 4;
constexpr int kCtrlHkdfKey = EVP_PKEY_ALG_CTRL + 5;
constexpr int kCtrlHkdfInfo = EVP_PKEY_ALG_CTRL + 6;
constexpr int kCtrlHkdfMode = EVP_PKEY_ALG_CTRL + 7;
constexpr int kCtrlPass = EVP_PKEY_ALG_CTRL + 8;
constexpr int kCtrlScryptSalt = EVP_PKEY_ALG_CTRL + 9;
constexpr int kCtrlScryptN = EVP_PKEY_ALG_CTRL + 10;
constexpr int kCtrlScryptR = EVP_PKEY_ALG_CTRL + 11;
constexpr int kCtrlScryptP = EVP_PKEY_ALG_CTRL + 12;
constexpr int kCtrlScryptMaxmem = EVP_PKEY_ALG_CTRL + 13;

// A context fit for the setting: not null and in one of the operations of
// the mask.
bool in_operation(const EVP_PKEY_CTX *ctx, int op) { return ctx && (ctx->operation & op) != 0; }

// Whether the setting falls back to a control call: the provider side of
// the operation does not exist (no algctx; during generation no
// generation context).
bool no_provider_side(const EVP_PKEY_CTX *ctx) {
    return evp_pkey_ctx_is_gen_op(ctx) ? ctx->genctx == nullptr : ctx->algctx == nullptr;
}

int evp_pkey_ctx_set_md(EVP_PKEY_CTX *ctx, const EVP_MD *md, int op, int ctrl) {
    if (!in_operation(ctx, op)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (no_provider_side(ctx)) return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, 0, const_cast<EVP_MD *>(md));
    // A null digest travels as the empty name.
    const char *name = md ? EVP_MD_get0_name(md) : "";
    VNR_PARAM params[2] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(name ? name : ""), 0),
                           VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int evp_pkey_ctx_set1_octet_string(EVP_PKEY_CTX *ctx, const char *param, int op, int ctrl, const void *data,
                                   int len) {
    if (!in_operation(ctx, op)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (no_provider_side(ctx)) return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, len, const_cast<void *>(data));
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_LENGTH, 0);
    VNR_PARAM params[2] = {
        VNR_PARAM_make_octet_string(param, const_cast<void *>(data), static_cast<size_t>(len)),
        VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int evp_pkey_ctx_set_uint64(EVP_PKEY_CTX *ctx, const char *param, int op, int ctrl, uint64_t value) {
    if (!in_operation(ctx, op)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (no_provider_side(ctx)) return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, 0, &value);
    VNR_PARAM params[2] = {VNR_PARAM_make_uint64(param, &value), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

}  // namespace

// ---- what the digest front end reads -----------------------------------------------------------

int vnr_pkey_ctx_operation(const EVP_PKEY_CTX *ctx) { return ctx ? ctx->operation : 0; }

const EVP_SIGNATURE *vnr_pkey_ctx_signature(const EVP_PKEY_CTX *ctx) {
    return ctx && evp_pkey_ctx_is_sig_op(ctx) ? ctx->op.signature : nullptr;
}

void *vnr_pkey_ctx_signature_algctx(const EVP_PKEY_CTX *ctx) {
    return ctx && evp_pkey_ctx_is_sig_op(ctx) ? ctx->algctx : nullptr;
}

constinit const vnr_md_pkey_ops vnr_pkey_md_ops = {
    vnr_pkey_ctx_operation, vnr_pkey_ctx_signature, vnr_pkey_ctx_signature_algctx, vnr_signature_md_params,
    EVP_DigestSignInit,     EVP_DigestVerifyInit,   EVP_DigestSignUpdate,          EVP_DigestVerifyUpdate,
    EVP_PKEY_CTX_ctrl,      EVP_PKEY_CTX_dup,       EVP_PKEY_CTX_free,
};

// ---- state and the current operation --------------------------------------------------------------

int evp_pkey_ctx_state(const EVP_PKEY_CTX *ctx) {
    if (ctx->operation == EVP_PKEY_OP_UNDEFINED) return EVP_PKEY_STATE_UNKNOWN;
    return evp_pkey_ctx_is_provided_op(ctx) ? EVP_PKEY_STATE_PROVIDER : EVP_PKEY_STATE_LEGACY;
}

void evp_pkey_ctx_free_old_ops(EVP_PKEY_CTX *ctx) {
    if (evp_pkey_ctx_is_gen_op(ctx)) {
        if (ctx->genctx && ctx->keymgmt) evp_keymgmt_gen_cleanup(ctx->keymgmt, ctx->genctx);
        ctx->genctx = nullptr;
        return;
    }
    with_method(ctx, 0, [ctx](auto *m) {
        if (ctx->algctx && m && m->freectx) m->freectx(ctx->algctx);
        if (m) method_free(m);
        ctx->op.method = nullptr;
        ctx->algctx = nullptr;
        return 0;
    });
}

// ---- strict parameter forms ------------------------------------------------------------------

namespace {

// The first key of params that the list does not name: 1 when there is
// one.
bool has_unlisted_key(const VNR_PARAM *list, const VNR_PARAM *params) {
    for (const VNR_PARAM *p = params; p->key; ++p)
        if (!VNR_PARAM_find_const(list, p->key)) return true;
    return false;
}

}  // namespace

int evp_pkey_ctx_set_params_strict(EVP_PKEY_CTX *ctx, VNR_PARAM *params) {
    if (!ctx || !params) return 0;
    // A legacy context is not pre-checked: the translated control answers
    // -2 for what its method does not know.
    if (ctx->keymgmt && has_unlisted_key(EVP_PKEY_CTX_settable_params(ctx), params)) return -2;
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int evp_pkey_ctx_get_params_strict(EVP_PKEY_CTX *ctx, VNR_PARAM *params) {
    if (!ctx || !params) return 0;
    if (ctx->keymgmt && has_unlisted_key(EVP_PKEY_CTX_gettable_params(ctx), params)) return -2;
    return EVP_PKEY_CTX_get_params(ctx, params);
}

// ---- the distinguishing-id cache ----------------------------------------------------------------

bool evp_pkey_ctx_caches(int cmd, const char *name) {
    // A control string names the id; only the id is cached.
    if (cmd == -1 && name) return strcmp(name, "distid") == 0 || strcmp(name, "hexdistid") == 0;
    return cmd == EVP_PKEY_CTRL_SET1_ID;
}

int evp_pkey_ctx_store_cached_data(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, const char *name,
                                   const void *data, size_t data_len) {
    if (!evp_pkey_ctx_caches(cmd, name)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);

    if (keytype != -1) {
        if (evp_pkey_ctx_state(ctx) == EVP_PKEY_STATE_PROVIDER) {
            if (!ctx->keymgmt) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
            if (!EVP_KEYMGMT_is_a(ctx->keymgmt, evp_pkey_type2name(keytype)))
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, -1);
        } else {
            if (!ctx->pmeth) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
            if (EVP_PKEY_type(ctx->pmeth->pkey_id) != EVP_PKEY_type(keytype))
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, -1);
        }
    }
    if (optype != -1 && (ctx->operation & optype) == 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, -1);

    // The previous id goes first, so that a failed copy leaves no cache.
    VNR_free(ctx->cached_param_name);
    ctx->cached_param_name = nullptr;
    VNR_free(ctx->cached_param_data);
    ctx->cached_param_data = nullptr;
    ctx->cached_param_len = 0;
    ctx->cached_param_set = 0;
    if (name && !(ctx->cached_param_name = VNR_strdup(name))) return 0;
    if (data_len > 0) {
        auto *copy = static_cast<unsigned char *>(VNR_alloc(data_len));
        if (!copy) {
            VNR_free(ctx->cached_param_name);
            ctx->cached_param_name = nullptr;
            return 0;
        }
        memcpy(copy, data, data_len);
        ctx->cached_param_data = copy;
    }
    ctx->cached_param_len = data_len;
    ctx->cached_param_set = 1;
    return 1;
}

int evp_pkey_ctx_use_cached_data(EVP_PKEY_CTX *ctx) {
    if (!ctx->cached_param_set) return 1;
    if (ctx->cached_param_name)
        return evp_pkey_ctx_ctrl_str_int(ctx, ctx->cached_param_name,
                                         reinterpret_cast<const char *>(ctx->cached_param_data));
    return evp_pkey_ctx_ctrl_int(ctx, -1, ctx->operation, EVP_PKEY_CTRL_SET1_ID,
                                 static_cast<int>(ctx->cached_param_len), ctx->cached_param_data);
}

extern "C" {

// ---- creation, duplication and release -------------------------------------------------------------

EVP_PKEY_CTX *EVP_PKEY_CTX_new(EVP_PKEY *pkey, ENGINE *e) {
    return int_ctx_new(nullptr, pkey, e, nullptr, nullptr, -1);
}

EVP_PKEY_CTX *EVP_PKEY_CTX_new_id(int id, ENGINE *e) { return int_ctx_new(nullptr, nullptr, e, nullptr, nullptr, id); }

EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(VNR_LIB_CTX *libctx, EVP_PKEY *pkey, const char *propquery) {
    return int_ctx_new(libctx, pkey, nullptr, nullptr, propquery, -1);
}

EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(VNR_LIB_CTX *libctx, const char *name, const char *propquery) {
    return int_ctx_new(libctx, nullptr, nullptr, name, propquery, -1);
}

void EVP_PKEY_CTX_free(EVP_PKEY_CTX *ctx) {
    if (!ctx) return;
    if (ctx->pmeth && ctx->pmeth->cleanup) ctx->pmeth->cleanup(ctx);
    evp_pkey_ctx_free_old_ops(ctx);
    VNR_free(ctx->cached_param_name);
    VNR_free(ctx->cached_param_data);
    EVP_KEYMGMT_free(ctx->keymgmt);
    VNR_free(ctx->propquery);
    EVP_PKEY_free(ctx->pkey);
    EVP_PKEY_free(ctx->peerkey);
    ENGINE_finish(ctx->engine);
    BN_free(ctx->rsa_pubexp);
    VNR_free(ctx);
}

EVP_PKEY_CTX *EVP_PKEY_CTX_dup(const EVP_PKEY_CTX *pctx) {
    if (!pctx) return nullptr;
    if (pctx->engine && !ENGINE_init(pctx->engine)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_ENGINE_LIB, nullptr);
    auto *rctx = static_cast<EVP_PKEY_CTX *>(VNR_zalloc(sizeof(EVP_PKEY_CTX)));
    if (!rctx) {
        ENGINE_finish(pctx->engine);
        return nullptr;
    }
    rctx->md_ops = &vnr_pkey_md_ops;
    // Until the legacy method's copy has run, its cleanup must not: every
    // failure frees the half-made context with no method.
    rctx->engine = pctx->engine;
    // Every refusal says so on the queue (a generation context, a provider
    // context without a copy function, an operation with neither side),
    // on top of whatever a failed step raised.
    auto fail = [rctx]() -> EVP_PKEY_CTX * {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX);
        rctx->pmeth = nullptr;
        EVP_PKEY_CTX_free(rctx);
        return nullptr;
    };

    if (pctx->pkey) {
        if (!EVP_PKEY_up_ref(pctx->pkey)) return fail();
        rctx->pkey = pctx->pkey;
    }
    rctx->operation = pctx->operation;
    rctx->libctx = pctx->libctx;
    rctx->keytype = pctx->keytype;
    if (pctx->propquery && !(rctx->propquery = VNR_strdup(pctx->propquery))) return fail();
    rctx->legacy_keytype = pctx->legacy_keytype;

    // A generation context cannot be duplicated.
    if (evp_pkey_ctx_is_gen_op(pctx)) return fail();

    // A provider operation: the method and a duplicate of its context.
    // Such a copy carries no key manager, legacy method or peer key (the
    // engine reference taken above stays with it).
    int done = with_method(pctx, 0, [pctx, rctx](auto *m) {
        if (m) {
            if (!method_up_ref(m)) return -1;
            rctx->op.method = m;
        }
        if (!pctx->algctx) return 0;
        if (m && m->dupctx) rctx->algctx = m->dupctx(pctx->algctx);
        if (!rctx->algctx) {
            if (m) method_free(m);
            rctx->op.method = nullptr;
            return -1;
        }
        return 1;
    });
    if (done < 0) return fail();
    if (done > 0) return rctx;

    rctx->pmeth = pctx->pmeth;
    if (pctx->peerkey) {
        if (!EVP_PKEY_up_ref(pctx->peerkey)) return fail();
        rctx->peerkey = pctx->peerkey;
    }

    if (!pctx->pmeth) {
        // An idle provider context: the copy takes the key manager that the
        // key's export uses.
        if (pctx->operation != EVP_PKEY_OP_UNDEFINED) return fail();
        if (!pctx->pkey) return rctx;
        EVP_KEYMGMT *tmp = pctx->keymgmt;
        if (!evp_pkey_export_to_provider(pctx->pkey, pctx->libctx, &tmp, pctx->propquery)) return fail();
        if (!EVP_KEYMGMT_up_ref(tmp)) return fail();
        rctx->keymgmt = tmp;
        return rctx;
    }

    if (pctx->pmeth->copy && pctx->pmeth->copy(rctx, pctx) > 0) return rctx;
    return fail();
}

// ---- accessors --------------------------------------------------------------------------------------

int EVP_PKEY_CTX_get_operation(EVP_PKEY_CTX *ctx) { return ctx->operation; }
VNR_LIB_CTX *EVP_PKEY_CTX_get0_libctx(EVP_PKEY_CTX *ctx) { return ctx->libctx; }
const char *EVP_PKEY_CTX_get0_propq(const EVP_PKEY_CTX *ctx) { return ctx->propquery; }
EVP_PKEY *EVP_PKEY_CTX_get0_pkey(EVP_PKEY_CTX *ctx) { return ctx->pkey; }
EVP_PKEY *EVP_PKEY_CTX_get0_peerkey(EVP_PKEY_CTX *ctx) { return ctx->peerkey; }
void EVP_PKEY_CTX_set_app_data(EVP_PKEY_CTX *ctx, void *data) { ctx->app_data = data; }
void *EVP_PKEY_CTX_get_app_data(EVP_PKEY_CTX *ctx) { return ctx->app_data; }
void EVP_PKEY_CTX_set_data(EVP_PKEY_CTX *ctx, void *data) { ctx->data = data; }
void *EVP_PKEY_CTX_get_data(const EVP_PKEY_CTX *ctx) { return ctx->data; }
void EVP_PKEY_CTX_set_cb(EVP_PKEY_CTX *ctx, EVP_PKEY_gen_cb cb) { ctx->pkey_gencb = vnr::outside(cb); }
EVP_PKEY_gen_cb EVP_PKEY_CTX_get_cb(EVP_PKEY_CTX *ctx) { return ctx->pkey_gencb.get(); }

void EVP_PKEY_CTX_set0_keygen_info(EVP_PKEY_CTX *ctx, int *dat, int datlen) {
    ctx->keygen_info = dat;
    ctx->keygen_info_count = datlen;
}

int EVP_PKEY_CTX_get_keygen_info(EVP_PKEY_CTX *ctx, int idx) {
    if (idx == -1) return ctx->keygen_info_count;
    if (idx < 0 || idx >= ctx->keygen_info_count || !ctx->keygen_info) return 0;
    return ctx->keygen_info[idx];
}

const VNR_PROVIDER *EVP_PKEY_CTX_get0_provider(const EVP_PKEY_CTX *ctx) {
    if (!ctx) return nullptr;
    if (evp_pkey_ctx_is_sig_op(ctx)) return ctx->op.signature ? EVP_SIGNATURE_get0_provider(ctx->op.signature) : nullptr;
    if (evp_pkey_ctx_is_derive_op(ctx)) return ctx->op.exchange ? EVP_KEYEXCH_get0_provider(ctx->op.exchange) : nullptr;
    if (evp_pkey_ctx_is_kem_op(ctx)) return ctx->op.kem ? EVP_KEM_get0_provider(ctx->op.kem) : nullptr;
    if (evp_pkey_ctx_is_crypt_op(ctx)) return ctx->op.ciph ? EVP_ASYM_CIPHER_get0_provider(ctx->op.ciph) : nullptr;
    if (evp_pkey_ctx_is_gen_op(ctx)) return ctx->keymgmt ? EVP_KEYMGMT_get0_provider(ctx->keymgmt) : nullptr;
    return nullptr;
}

int EVP_PKEY_CTX_is_a(EVP_PKEY_CTX *ctx, const char *keytype) {
    if (!ctx) return 0;
    if (ctx->keymgmt) return EVP_KEYMGMT_is_a(ctx->keymgmt, keytype);
    if (ctx->pmeth) return ctx->pmeth->pkey_id == evp_pkey_name2type(keytype);
    return 0;
}

// ---- parameter arrays --------------------------------------------------------------------------------

// A null context is served by nothing, as a context without operation.
int EVP_PKEY_CTX_set_params(EVP_PKEY_CTX *ctx, const VNR_PARAM *params) {
    if (!ctx) return 0;
    switch (evp_pkey_ctx_state(ctx)) {
    case EVP_PKEY_STATE_PROVIDER:
        if (evp_pkey_ctx_is_gen_op(ctx))
            return ctx->keymgmt ? evp_keymgmt_gen_set_params(ctx->keymgmt, ctx->genctx, params) : 0;
        return with_method(ctx, 0, [ctx, params](auto *m) {
            return m && m->set_ctx_params ? m->set_ctx_params(ctx->algctx, params) : 0;
        });
    case EVP_PKEY_STATE_LEGACY: return evp_pkey_ctx_set_params_to_ctrl(ctx, params);
    default: return 0;
    }
}

int EVP_PKEY_CTX_get_params(EVP_PKEY_CTX *ctx, VNR_PARAM *params) {
    if (!ctx) return 0;
    switch (evp_pkey_ctx_state(ctx)) {
    case EVP_PKEY_STATE_PROVIDER:
        if (evp_pkey_ctx_is_gen_op(ctx))
            return ctx->keymgmt ? evp_keymgmt_gen_get_params(ctx->keymgmt, ctx->genctx, params) : 0;
        return with_method(ctx, 0, [ctx, params](auto *m) {
            return m && m->get_ctx_params ? m->get_ctx_params(ctx->algctx, params) : 0;
        });
    case EVP_PKEY_STATE_LEGACY: return evp_pkey_ctx_get_params_to_ctrl(ctx, params);
    default: return 0;
    }
}

// Only the presence of the method and of its list function counts, not
// that of an algctx.
const VNR_PARAM *EVP_PKEY_CTX_settable_params(const EVP_PKEY_CTX *ctx) {
    if (!ctx) return nullptr;
    if (evp_pkey_ctx_is_gen_op(ctx)) {
        const EVP_KEYMGMT *km = ctx->keymgmt;
        return km && km->gen_settable_params ? km->gen_settable_params(ctx->genctx, evp_provctx(km->prov)) : nullptr;
    }
    return with_method(ctx, static_cast<const VNR_PARAM *>(nullptr), [ctx](auto *m) -> const VNR_PARAM * {
        return m && m->settable_ctx_params ? m->settable_ctx_params(ctx->algctx, evp_provctx(m->prov)) : nullptr;
    });
}

const VNR_PARAM *EVP_PKEY_CTX_gettable_params(const EVP_PKEY_CTX *ctx) {
    if (!ctx) return nullptr;
    if (evp_pkey_ctx_is_gen_op(ctx)) {
        const EVP_KEYMGMT *km = ctx->keymgmt;
        return km && km->gen_gettable_params ? km->gen_gettable_params(ctx->genctx, evp_provctx(km->prov)) : nullptr;
    }
    return with_method(ctx, static_cast<const VNR_PARAM *>(nullptr), [ctx](auto *m) -> const VNR_PARAM * {
        return m && m->gettable_ctx_params ? m->gettable_ctx_params(ctx->algctx, evp_provctx(m->prov)) : nullptr;
    });
}

int EVP_PKEY_CTX_set_kem_op(EVP_PKEY_CTX *ctx, const char *op) {
    if (!ctx || !op) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_VALUE, 0);
    if (!evp_pkey_ctx_is_kem_op(ctx)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    VNR_PARAM params[2] = {VNR_PARAM_make_utf8_string("operation", const_cast<char *>(op), 0),
                           VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

// ---- typed settings -----------------------------------------------------------------------------------

int EVP_PKEY_CTX_set_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return evp_pkey_ctx_set_md(ctx, md, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD);
}

int EVP_PKEY_CTX_set_tls1_prf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return evp_pkey_ctx_set_md(ctx, md, EVP_PKEY_OP_DERIVE, kCtrlTlsMd);
}

int EVP_PKEY_CTX_set_hkdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return evp_pkey_ctx_set_md(ctx, md, EVP_PKEY_OP_DERIVE, kCtrlHkdfMd);
}

int EVP_PKEY_CTX_set_mac_key(EVP_PKEY_CTX *ctx, const unsigned char *key, int keylen) {
    return evp_pkey_ctx_set1_octet_string(ctx, "priv", EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_SET_MAC_KEY, key, keylen);
}

int EVP_PKEY_CTX_set1_tls1_prf_secret(EVP_PKEY_CTX *ctx, const unsigned char *sec, int seclen) {
    return evp_pkey_ctx_set1_octet_string(ctx, "secret", EVP_PKEY_OP_DERIVE, kCtrlTlsSecret, sec, seclen);
}

int EVP_PKEY_CTX_add1_tls1_prf_seed(EVP_PKEY_CTX *ctx, const unsigned char *seed, int seedlen) {
    return evp_pkey_ctx_set1_octet_string(ctx, "seed", EVP_PKEY_OP_DERIVE, kCtrlTlsSeed, seed, seedlen);
}

int EVP_PKEY_CTX_set1_hkdf_salt(EVP_PKEY_CTX *ctx, const unsigned char *salt, int saltlen) {
    return evp_pkey_ctx_set1_octet_string(ctx, "salt", EVP_PKEY_OP_DERIVE, kCtrlHkdfSalt, salt, saltlen);
}

int EVP_PKEY_CTX_set1_hkdf_key(EVP_PKEY_CTX *ctx, const unsigned char *key, int keylen) {
    return evp_pkey_ctx_set1_octet_string(ctx, "key", EVP_PKEY_OP_DERIVE, kCtrlHkdfKey, key, keylen);
}

int EVP_PKEY_CTX_set1_pbe_pass(EVP_PKEY_CTX *ctx, const char *pass, int passlen) {
    return evp_pkey_ctx_set1_octet_string(ctx, "pass", EVP_PKEY_OP_DERIVE, kCtrlPass, pass, passlen);
}

int EVP_PKEY_CTX_set1_scrypt_salt(EVP_PKEY_CTX *ctx, const unsigned char *salt, int saltlen) {
    return evp_pkey_ctx_set1_octet_string(ctx, "salt", EVP_PKEY_OP_DERIVE, kCtrlScryptSalt, salt, saltlen);
}

int EVP_PKEY_CTX_set_hkdf_mode(EVP_PKEY_CTX *ctx, int mode) {
    if (!in_operation(ctx, EVP_PKEY_OP_DERIVE)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!ctx->algctx) return EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_DERIVE, kCtrlHkdfMode, mode, nullptr);
    if (mode < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_VALUE, 0);
    VNR_PARAM params[2] = {VNR_PARAM_make_int("mode", &mode), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int EVP_PKEY_CTX_set_scrypt_N(EVP_PKEY_CTX *ctx, uint64_t n) {
    return evp_pkey_ctx_set_uint64(ctx, "n", EVP_PKEY_OP_DERIVE, kCtrlScryptN, n);
}

int EVP_PKEY_CTX_set_scrypt_r(EVP_PKEY_CTX *ctx, uint64_t r) {
    return evp_pkey_ctx_set_uint64(ctx, "r", EVP_PKEY_OP_DERIVE, kCtrlScryptR, r);
}

int EVP_PKEY_CTX_set_scrypt_p(EVP_PKEY_CTX *ctx, uint64_t p) {
    return evp_pkey_ctx_set_uint64(ctx, "p", EVP_PKEY_OP_DERIVE, kCtrlScryptP, p);
}

int EVP_PKEY_CTX_set_scrypt_maxmem_bytes(EVP_PKEY_CTX *ctx, uint64_t maxmem_bytes) {
    return evp_pkey_ctx_set_uint64(ctx, "maxmem_bytes", EVP_PKEY_OP_DERIVE, kCtrlScryptMaxmem, maxmem_bytes);
}

// Appends to the HKDF info: the provider's current info is read back and
// the whole sent again (a provider that cannot read it back gets the new
// bytes alone).
int EVP_PKEY_CTX_add1_hkdf_info(EVP_PKEY_CTX *ctx, const unsigned char *info, int infolen) {
    if (!in_operation(ctx, EVP_PKEY_OP_DERIVE)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!ctx->algctx)
        return EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_DERIVE, kCtrlHkdfInfo, infolen,
                                 const_cast<unsigned char *>(info));
    if (infolen < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_LENGTH, 0);
    if (infolen == 0) return 1;
    if (!VNR_PARAM_find_const(EVP_PKEY_CTX_gettable_params(ctx), "info"))
        return evp_pkey_ctx_set1_octet_string(ctx, "info", EVP_PKEY_OP_DERIVE, kCtrlHkdfInfo, info, infolen);

    VNR_PARAM params[2] = {VNR_PARAM_make_octet_string("info", nullptr, 0), VNR_PARAM_make_end()};
    if (!EVP_PKEY_CTX_get_params(ctx, params) || params[0].return_size == VNR_PARAM_UNSET) return 0;
    const size_t old_len = params[0].return_size;
    const size_t total = old_len + static_cast<size_t>(infolen);
    if (total == 0) return 0;
    auto *buf = static_cast<unsigned char *>(VNR_zalloc(total));
    if (!buf) return 0;
    params[0] = VNR_PARAM_make_octet_string("info", buf, total);
    // The second read must give what the first announced, or the bytes
    // would land at the wrong place.
    if (old_len > 0 && (!EVP_PKEY_CTX_get_params(ctx, params) || params[0].return_size != old_len)) {
        VNR_clear_free(buf, total);
        return 0;
    }
    memcpy(buf + old_len, info, static_cast<size_t>(infolen));
    params[0] = VNR_PARAM_make_octet_string("info", buf, total);
    int ret = EVP_PKEY_CTX_set_params(ctx, params);
    VNR_clear_free(buf, total);
    return ret;
}

int EVP_PKEY_CTX_get_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD **md) {
    if (!in_operation(ctx, EVP_PKEY_OP_TYPE_SIG)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!ctx->algctx) return EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_GET_MD, 0, md);
    char name[80] = "";
    VNR_PARAM params[2] = {VNR_PARAM_make_utf8_string("digest", name, sizeof name), VNR_PARAM_make_end()};
    if (!EVP_PKEY_CTX_get_params(ctx, params)) return 0;
    const EVP_MD *found = EVP_get_digestbyname_ex(ctx->libctx, name);
    if (!found) return 0;
    *md = found;
    return 1;
}

}  // extern "C"

// Legacy key methods and the numbered control interface of key contexts.
//
// A legacy key method is a record of functions for one key type: the ten
// built-in ones of the key families (read-only, sorted by key type id) and
// the ones an application registers, kept in a sorted list of the opener's
// area that is searched first.  An application's slots may be 68k code:
// each setter asks exec once what a pointer is (vnr::outside), and the call
// through the slot runs it natively or under the emulation.
//
// A control call (EVP_PKEY_CTX_ctrl, EVP_PKEY_CTX_ctrl_str) is first offered
// to the context's distinguishing-id cache, then sent to the legacy method's
// ctrl on a legacy context or to the translation into typed parameters on a
// provider-backed one.

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/init.h"
#include "dravik/crypto_str.h"
#include "dravik/objects.h"
#include "dravik/stack.h"
#include "internal/area.h"
#include "internal/engine_offer.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/init_hook_table.h"
#include "internal/mem.h"
#include "internal/pkey_builtin_methods.h"

#include <climits>
#include <cstring>

namespace {

// The built-in methods, sorted by key type id: the binary search of
// EVP_PKEY_meth_find relies on the order, which the generator of
// internal/pkey_builtin_methods.h keeps (the families' PKEY_METHOD rows).
using builtin_fn = const EVP_PKEY_METHOD *(*)();
#define VNR_PMETH_ROW(id, getter) getter,
constexpr builtin_fn kBuiltin[] = {VNR_PKEY_METHOD_ROWS(VNR_PMETH_ROW)};
#undef VNR_PMETH_ROW
constexpr int kBuiltinCount = static_cast<int>(sizeof kBuiltin / sizeof kBuiltin[0]);

// Compares a wanted id (the key) with a table entry's method.
int builtin_cmp(const void *key, const void *entry) {
    const int wanted = *static_cast<const int *>(key);
    return wanted - (*static_cast<const builtin_fn *>(entry))()->pkey_id;
}

// Orders the application list by key type id (the stack hands in pointers
// to its element slots).
int app_cmp(const void *a, const void *b) {
    return (*static_cast<const EVP_PKEY_METHOD *const *>(a))->pkey_id -
           (*static_cast<const EVP_PKEY_METHOD *const *>(b))->pkey_id;
}

VELNOR_SK *&app_methods() { return vnr_g().pmeth.app_methods; }

const EVP_PKEY_METHOD *find_added(int type) {
    VELNOR_SK *sk = app_methods();
    if (!sk) return nullptr;
    EVP_PKEY_METHOD tmpl{};
    tmpl.pkey_id = type;
    const int i = VELNOR_sk_index_of(sk, &tmpl);
    return i >= 0 ? static_cast<const EVP_PKEY_METHOD *>(VELNOR_sk_get(sk, i)) : nullptr;
}

void free_app_method(void *m) { EVP_PKEY_meth_free(static_cast<EVP_PKEY_METHOD *>(m)); }

// A slot of an application's method: the pointer's kind is decided here.
template <typename F>
void set_slot(vnr::callback<F> &slot, F fn) {
    slot = vnr::outside(fn);
}
template <typename F>
void get_slot(const vnr::callback<F> &slot, F *out) {
    if (out) *out = slot.get();
}

bool has_legacy_ctrl(const EVP_PKEY_CTX *ctx) { return ctx && ctx->pmeth && ctx->pmeth->ctrl; }

}  // namespace

const EVP_PKEY_METHOD *evp_pkey_meth_find_added(int type) { return find_added(type); }

void evp_pkey_meth_list_cleanup(void) {
    VELNOR_SK *&sk = app_methods();
    if (!sk) return;
    VELNOR_sk_destroy_all(sk, free_app_method);
    sk = nullptr;
}

int evp_pkey_ctx_ctrl_int(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    // A method with its own digest handling takes controls before any
    // operation is started.
    if (!(ctx->pmeth && ctx->pmeth->digest_custom)) {
        if (ctx->operation == EVP_PKEY_OP_UNDEFINED) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_OPERATION_SET, -1);
        if (optype != -1 && !(ctx->operation & optype)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, -1);
    }
    if (evp_pkey_ctx_state(ctx) == EVP_PKEY_STATE_PROVIDER)
        return evp_pkey_ctx_ctrl_to_param(ctx, keytype, optype, cmd, p1, p2);
    if (!has_legacy_ctrl(ctx)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (keytype != -1 && ctx->pmeth->pkey_id != keytype) return -1;
    const int ret = ctx->pmeth->ctrl(ctx, cmd, p1, p2);
    if (ret == -2) VNR_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    return ret;
}

int evp_pkey_ctx_ctrl_str_int(EVP_PKEY_CTX *ctx, const char *name, const char *value) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (evp_pkey_ctx_state(ctx) == EVP_PKEY_STATE_PROVIDER) return evp_pkey_ctx_ctrl_str_to_param(ctx, name, value);
    if (!ctx->pmeth || !ctx->pmeth->ctrl_str) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    // "digest" is the front end's own: the signature digest, by name.
    if (std::strcmp(name, "digest") == 0)
        return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_TYPE_NOGEN, EVP_PKEY_CTRL_MD, value);
    return ctx->pmeth->ctrl_str(ctx, name, value);
}

extern "C" {

// ---- method records ------------------------------------------------------------------

EVP_PKEY_METHOD *EVP_PKEY_meth_new(int id, int flags) {
    auto *m = static_cast<EVP_PKEY_METHOD *>(VNR_zalloc(sizeof(EVP_PKEY_METHOD)));
    if (!m) return nullptr;
    m->pkey_id = id;
    m->flags = flags | EVP_PKEY_FLAG_DYNAMIC;
    return m;
}

void EVP_PKEY_meth_free(EVP_PKEY_METHOD *pmeth) {
    if (pmeth && (pmeth->flags & EVP_PKEY_FLAG_DYNAMIC)) VNR_free(pmeth);
}

// An engine's method is released like an application's: only one made at
// run time is freed.
void EVP_PKEY_meth_release(EVP_PKEY_METHOD *pmeth) { EVP_PKEY_meth_free(pmeth); }

void EVP_PKEY_meth_copy(EVP_PKEY_METHOD *dst, const EVP_PKEY_METHOD *src) {
    if (!dst || !src || dst == src) return;
    const int id = dst->pkey_id, flags = dst->flags;
    *dst = *src;
    dst->pkey_id = id;
    dst->flags = flags;
}

void EVP_PKEY_meth_get0_info(int *ppkey_id, int *pflags, const EVP_PKEY_METHOD *meth) {
    if (!meth) return;
    if (ppkey_id) *ppkey_id = meth->pkey_id;
    if (pflags) *pflags = meth->flags;
}

const EVP_PKEY_METHOD *EVP_PKEY_meth_find(int type) {
    if (const EVP_PKEY_METHOD *m = find_added(type)) return m;
    auto *hit = static_cast<const builtin_fn *>(
        OBJ_bsearch_table(&type, kBuiltin, kBuiltinCount, sizeof(builtin_fn), builtin_cmp));
    return hit ? (*hit)() : nullptr;
}

int EVP_PKEY_meth_add0(const EVP_PKEY_METHOD *pmeth) {
    if (!pmeth) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    VELNOR_SK *&sk = app_methods();
    if (!sk) {
        sk = VELNOR_sk_create(app_cmp);
        if (!sk) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_CRYPTO_LIB, 0);
    }
    if (!VELNOR_sk_append(sk, pmeth)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_CRYPTO_LIB, 0);
    VELNOR_sk_qsort(sk);
    return 1;
}

int EVP_PKEY_meth_remove(const EVP_PKEY_METHOD *pmeth) {
    VELNOR_SK *sk = app_methods();
    return sk && pmeth && VELNOR_sk_remove_item(sk, pmeth) ? 1 : 0;
}

size_t EVP_PKEY_meth_get_count(void) {
    VELNOR_SK *sk = app_methods();
    return static_cast<size_t>(kBuiltinCount) + (sk ? static_cast<size_t>(VELNOR_sk_count(sk)) : 0);
}

const EVP_PKEY_METHOD *EVP_PKEY_meth_get0(size_t idx) {
    if (idx < static_cast<size_t>(kBuiltinCount)) return kBuiltin[idx]();
    idx -= static_cast<size_t>(kBuiltinCount);
    VELNOR_SK *sk = app_methods();
    if (!sk || idx >= static_cast<size_t>(VELNOR_sk_count(sk))) return nullptr;
    return static_cast<const EVP_PKEY_METHOD *>(VELNOR_sk_get(sk, static_cast<int>(idx)));
}

// ---- slot setters and getters ----------------------------------------------------------
//
// The setters store without further checks; the getters skip a null out
// pointer (a null method is left alone by both).

#define VNR_PMETH_SLOT(group, type, slot)                                                 \
    void EVP_PKEY_meth_set_##group(EVP_PKEY_METHOD *pmeth, type fn) {                     \
        if (pmeth) set_slot(pmeth->slot, fn);                                             \
    }                                                                                     \
    void EVP_PKEY_meth_get_##group(const EVP_PKEY_METHOD *pmeth, type *out) {             \
        if (pmeth) get_slot(pmeth->slot, out);                                            \
    }
#define VNR_PMETH_SLOT_PAIR(group, type1, slot1, type2, slot2)                            \
    void EVP_PKEY_meth_set_##group(EVP_PKEY_METHOD *pmeth, type1 fn1, type2 fn2) {        \
        if (!pmeth) return;                                                               \
        set_slot(pmeth->slot1, fn1);                                                      \
        set_slot(pmeth->slot2, fn2);                                                      \
    }                                                                                     \
    void EVP_PKEY_meth_get_##group(const EVP_PKEY_METHOD *pmeth, type1 *out1, type2 *out2) { \
        if (!pmeth) return;                                                               \
        get_slot(pmeth->slot1, out1);                                                     \
        get_slot(pmeth->slot2, out2);                                                     \
    }

VNR_PMETH_SLOT(init, EVP_PKEY_meth_init_fn, init)
VNR_PMETH_SLOT(copy, EVP_PKEY_meth_copy_fn, copy)
VNR_PMETH_SLOT(cleanup, EVP_PKEY_meth_cleanup_fn, cleanup)
VNR_PMETH_SLOT_PAIR(paramgen, EVP_PKEY_meth_init_fn, paramgen_init, EVP_PKEY_meth_gen_fn, paramgen)
VNR_PMETH_SLOT_PAIR(keygen, EVP_PKEY_meth_init_fn, keygen_init, EVP_PKEY_meth_gen_fn, keygen)
VNR_PMETH_SLOT_PAIR(sign, EVP_PKEY_meth_init_fn, sign_init, EVP_PKEY_meth_sign_fn, sign)
VNR_PMETH_SLOT_PAIR(verify, EVP_PKEY_meth_init_fn, verify_init, EVP_PKEY_meth_verify_fn, verify)
VNR_PMETH_SLOT_PAIR(verify_recover, EVP_PKEY_meth_init_fn, verify_recover_init, EVP_PKEY_meth_verify_recover_fn,
                    verify_recover)
VNR_PMETH_SLOT_PAIR(signctx, EVP_PKEY_meth_signctx_init_fn, signctx_init, EVP_PKEY_meth_signctx_fn, signctx)
VNR_PMETH_SLOT_PAIR(verifyctx, EVP_PKEY_meth_signctx_init_fn, verifyctx_init, EVP_PKEY_meth_verifyctx_fn,
                    verifyctx)
VNR_PMETH_SLOT_PAIR(encrypt, EVP_PKEY_meth_init_fn, encrypt_init, EVP_PKEY_meth_crypt_fn, encrypt)
VNR_PMETH_SLOT_PAIR(decrypt, EVP_PKEY_meth_init_fn, decrypt_init, EVP_PKEY_meth_crypt_fn, decrypt)
VNR_PMETH_SLOT_PAIR(derive, EVP_PKEY_meth_init_fn, derive_init, EVP_PKEY_meth_derive_fn, derive)
VNR_PMETH_SLOT_PAIR(ctrl, EVP_PKEY_meth_ctrl_fn, ctrl, EVP_PKEY_meth_ctrl_str_fn, ctrl_str)
VNR_PMETH_SLOT(digestsign, EVP_PKEY_meth_digestsign_fn, digestsign)
VNR_PMETH_SLOT(digestverify, EVP_PKEY_meth_digestverify_fn, digestverify)
VNR_PMETH_SLOT(check, EVP_PKEY_meth_check_fn, check)
VNR_PMETH_SLOT(public_check, EVP_PKEY_meth_check_fn, public_check)
VNR_PMETH_SLOT(param_check, EVP_PKEY_meth_check_fn, param_check)
VNR_PMETH_SLOT(digest_custom, EVP_PKEY_meth_digest_custom_fn, digest_custom)

#undef VNR_PMETH_SLOT
#undef VNR_PMETH_SLOT_PAIR

// ---- control calls --------------------------------------------------------------------------

int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    // The id's length is a byte count: a negative one would be taken as a
    // huge size by the cache and by the translation.
    if (cmd == EVP_PKEY_CTRL_SET1_ID && p1 < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    // Only the id is cached; every other command goes straight to the
    // method, without a refusal from the cache to raise and drop each time.
    if (evp_pkey_ctx_caches(cmd, nullptr)) {
        // A refusal for the key type (-2) is dropped as well.
        ERR_place_mark();
        const int cached = evp_pkey_ctx_store_cached_data(ctx, keytype, optype, cmd, nullptr, p2,
                                                          p1 < 0 ? 0 : static_cast<size_t>(p1));
        if (cached == -2) {
            ERR_unwind_to_mark();
        } else {
            ERR_drop_mark();
            // A cached id waits for the operation start that applies it.
            if (cached < 1 || ctx->operation == EVP_PKEY_OP_UNDEFINED) return cached;
        }
    }
    return evp_pkey_ctx_ctrl_int(ctx, keytype, optype, cmd, p1, p2);
}

int EVP_PKEY_CTX_ctrl_str(EVP_PKEY_CTX *ctx, const char *name, const char *value) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!name || !value) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (evp_pkey_ctx_caches(-1, name)) {
        ERR_place_mark();
        const int cached = evp_pkey_ctx_store_cached_data(ctx, -1, -1, -1, name, value, std::strlen(value) + 1);
        if (cached == -2) {
            ERR_unwind_to_mark();
        } else {
            ERR_drop_mark();
            if (cached < 1 || ctx->operation == EVP_PKEY_OP_UNDEFINED) return cached;
        }
    }
    return evp_pkey_ctx_ctrl_str_int(ctx, name, value);
}

int EVP_PKEY_CTX_ctrl_uint64(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, uint64_t value) {
    return EVP_PKEY_CTX_ctrl(ctx, keytype, optype, cmd, 0, &value);
}

int EVP_PKEY_CTX_md(EVP_PKEY_CTX *ctx, int optype, int cmd, const char *md) {
    const EVP_MD *m = md ? EVP_get_digestbyname(md) : nullptr;
    if (!m) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_DIGEST, 0);
    return EVP_PKEY_CTX_ctrl(ctx, -1, optype, cmd, 0, const_cast<EVP_MD *>(m));
}

// The two helpers of the legacy methods' ctrl_str functions: a text, or the
// bytes of a hexadecimal text, handed to the method's own ctrl.  A context
// without such a ctrl (a provider-backed one) answers "not supported".
int EVP_PKEY_CTX_str2ctrl(EVP_PKEY_CTX *ctx, int cmd, const char *str) {
    if (!has_legacy_ctrl(ctx))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    if (!str) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    const size_t len = std::strlen(str);
    if (len > static_cast<size_t>(INT_MAX)) return -1;
    return ctx->pmeth->ctrl(ctx, cmd, static_cast<int>(len), const_cast<char *>(str));
}

int EVP_PKEY_CTX_hex2ctrl(EVP_PKEY_CTX *ctx, int cmd, const char *hex) {
    if (!has_legacy_ctrl(ctx))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    if (!hex) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    long binlen = 0;
    unsigned char *bin = VELNOR_hex_to_buffer(hex, &binlen);
    if (!bin) return 0;
    // The bytes may be a key (a MAC key, a KDF secret): wiped when freed.
    int rv = -1;
    if (binlen >= 0 && binlen <= INT_MAX) rv = ctx->pmeth->ctrl(ctx, cmd, static_cast<int>(binlen), bin);
    VNR_clear_free(bin, static_cast<size_t>(binlen < 0 ? 0 : binlen));
    return rv;
}

int EVP_PKEY_CTX_set1_id(EVP_PKEY_CTX *ctx, const void *id, int len) {
    return EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_SET1_ID, len, const_cast<void *>(id));
}

int EVP_PKEY_CTX_get1_id(EVP_PKEY_CTX *ctx, void *id) {
    return EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_GET1_ID, 0, id);
}

int EVP_PKEY_CTX_get1_id_len(EVP_PKEY_CTX *ctx, size_t *id_len) {
    return EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_GET1_ID_LEN, 0, id_len);
}

// ---- library clean-up -------------------------------------------------------------------------

void evp_app_methods_cleanup(void) {
    evp_pkey_meth_list_cleanup();
    evp_pkey_asn1_list_cleanup();
}

}  // extern "C"

// The stop hook (crypto/pkey/CMakeLists.txt's STOP row).
void vnr_pkey_stop(void) { evp_app_methods_cleanup(); }

namespace {

const char *ameth_pem_name(const EVP_PKEY_ASN1_METHOD *ameth) {
    const char *pem = nullptr;
    EVP_PKEY_asn1_get_info(nullptr, nullptr, nullptr, nullptr, &pem, ameth);
    return pem;
}

constexpr vnr_engine_key_method_calls kEngineKeyMethodCalls = {EVP_PKEY_meth_release, EVP_PKEY_asn1_release,
                                                               ameth_pem_name};

}  // namespace

// Start-up hook: hands the engine layer the key front end's calls on the
// key methods an engine hands out (internal/engine_offer.h), in the base
// step, which runs before the engine's steps.
int vnr_pkey_offer_engine_calls(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) engine_offer_key_method_calls(&kEngineKeyMethodCalls);
    return 1;
}

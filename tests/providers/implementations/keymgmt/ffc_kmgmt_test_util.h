// Shared by the DH, DHX and DSA key-manager tests: keys from parameter
// arrays and from generation through the front end, the key names of an
// exported array, an import/export/import round trip, and the fetched key
// manager with its key data for the calls the front end does not reach.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/evp_pkey.h"
#include "test_helpers.h"

namespace ffckm {

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
struct ParamsFree {
    void operator()(VNR_PARAM *p) const { VNR_PARAM_release(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using bn_ptr = std::unique_ptr<BIGNUM, BnFree>;
using params_ptr = std::unique_ptr<VNR_PARAM, ParamsFree>;
using names = std::vector<std::string>;

inline pkey_ptr fromdata(const char *type, int selection, VNR_PARAM *params) {
    ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY *pk = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 || EVP_PKEY_fromdata(ctx.get(), &pk, selection, params) != 1)
        return nullptr;
    return pkey_ptr(pk);
}

// Parameter (keygen false) or key generation of the type, from the settings
// and the template's domain when one is given.
inline pkey_ptr generate(const char *type, bool keygen, const VNR_PARAM *settings, EVP_PKEY *templ = nullptr) {
    ctx_ptr ctx(templ ? EVP_PKEY_CTX_new_from_pkey(nullptr, templ, nullptr)
                      : EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!ctx) return nullptr;
    if ((keygen ? EVP_PKEY_keygen_init(ctx.get()) : EVP_PKEY_paramgen_init(ctx.get())) != 1) return nullptr;
    if (settings && EVP_PKEY_CTX_set_params(ctx.get(), settings) != 1) return nullptr;
    EVP_PKEY *pk = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &pk) != 1) return nullptr;
    return pkey_ptr(pk);
}

inline names names_of(const VNR_PARAM *p) {
    names out;
    for (; p && p->key; p++) out.emplace_back(p->key);
    return out;
}

// Exports the key under the selection, imports the array into a new key
// of the type, exports that again: the names of the first array; both
// arrays must carry the same names and the keys compare equal.
inline names round_trip(EVP_PKEY *pk, const char *type, int selection) {
    VNR_PARAM *raw = nullptr;
    EXPECT_EQ(1, EVP_PKEY_todata(pk, selection, &raw));
    params_ptr out(raw);
    pkey_ptr back = fromdata(type, selection, out.get());
    EXPECT_NE(nullptr, back);
    if (!back) return {};
    raw = nullptr;
    EXPECT_EQ(1, EVP_PKEY_todata(back.get(), selection, &raw));
    params_ptr again(raw);
    EXPECT_EQ(names_of(out.get()), names_of(again.get()));
    if (selection == EVP_PKEY_KEY_PARAMETERS)
        EXPECT_EQ(1, EVP_PKEY_parameters_eq(pk, back.get()));
    else
        EXPECT_EQ(1, EVP_PKEY_eq(pk, back.get()));
    return names_of(out.get());
}

// The key manager of the type and the calls of its dispatch table.
struct keymgmt {
    EVP_KEYMGMT *km;
    explicit keymgmt(const char *type) : km(EVP_KEYMGMT_fetch(nullptr, type, nullptr)) {}
    ~keymgmt() { EVP_KEYMGMT_free(km); }
    keymgmt(const keymgmt &) = delete;
    keymgmt &operator=(const keymgmt &) = delete;
};

inline void *keydata_of(EVP_PKEY *pk) { return pk->keydata; }

// Generation through the dispatch table: gen_init with the selection and
// settings, then more settings when given, gen with the callback, cleanup.
// The new key data, or null (also when gen_init refuses).
inline void *dispatch_generate(EVP_KEYMGMT *km, int selection, const VNR_PARAM *settings, VNR_CALLBACK *cb,
                               void *cbarg, const VNR_PARAM *more = nullptr) {
    void *g = evp_keymgmt_gen_init(km, selection, settings);
    if (!g) return nullptr;
    void *made = nullptr;
    if (!more || evp_keymgmt_gen_set_params(km, g, more) == 1) made = evp_keymgmt_gen(km, g, cb, cbarg);
    evp_keymgmt_gen_cleanup(km, g);
    return made;
}

// What an export callback saw: the number of calls and the names.
struct export_seen {
    int calls = 0;
    names keys;
};

inline int record_export(const VNR_PARAM params[], void *arg) {
    auto *seen = static_cast<export_seen *>(arg);
    seen->calls++;
    seen->keys = names_of(params);
    return 1;
}

// A progress callback that counts its reports and checks their keys.
inline int count_progress(const VNR_PARAM params[], void *arg) {
    int potential = -1, iteration = -1;
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "potential");
    const VNR_PARAM *i = VNR_PARAM_find_const(params, "iteration");
    if (!p || !i || !VNR_PARAM_get_int(p, &potential) || !VNR_PARAM_get_int(i, &iteration)) return 0;
    (*static_cast<int *>(arg))++;
    return 1;
}

inline int stop_progress(const VNR_PARAM[], void *) { return 0; }

inline int int_param(EVP_PKEY *pk, const char *key) {
    int v = -100;
    EXPECT_EQ(1, EVP_PKEY_get_int_param(pk, key, &v)) << key;
    return v;
}

// Key validation through the front end: param, public and full check; a
// check that fails must leave a reason.
struct checks {
    int param, pub, full;
    bool operator==(const checks &) const = default;
};
inline int one_check(EVP_PKEY_CTX *ctx, int (*check)(EVP_PKEY_CTX *)) {
    ERR_clear_queue();
    const int r = check(ctx);
    if (r != 1) {
        EXPECT_NE(0u, ERR_peek_newest_code()) << "a failed check left no reason";
    }
    ERR_clear_queue();
    return r;
}
inline checks check_all(EVP_PKEY *pk) {
    ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    EXPECT_NE(nullptr, ctx);
    return {one_check(ctx.get(), EVP_PKEY_param_check), one_check(ctx.get(), EVP_PKEY_public_check),
            one_check(ctx.get(), EVP_PKEY_check)};
}
inline std::ostream &operator<<(std::ostream &os, const checks &c) {
    return os << "{param " << c.param << ", public " << c.pub << ", check " << c.full << "}";
}

}  // namespace ffckm

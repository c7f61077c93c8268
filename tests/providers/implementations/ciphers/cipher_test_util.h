// Driving a provider cipher through its dispatch table, as the cipher front
// end does.
#pragma once

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/core.h"
#include "dravik/params.h"
#include "internal/err.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vnrtest::ciphers {

using bytes = std::vector<uint8_t>;

inline bytes hex(const std::string &h) { return vnrtest::vectors::from_hex(h); }

struct CipherFns {
    void *(*newctx)(void *) = nullptr;
    int (*einit)(void *, const unsigned char *, size_t, const unsigned char *, size_t, const VNR_PARAM *) = nullptr;
    int (*dinit)(void *, const unsigned char *, size_t, const unsigned char *, size_t, const VNR_PARAM *) = nullptr;
    int (*update)(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t) = nullptr;
    int (*final)(void *, unsigned char *, size_t *, size_t) = nullptr;
    int (*cipher)(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t) = nullptr;
    void (*freectx)(void *) = nullptr;
    void *(*dupctx)(void *) = nullptr;
    int (*get_params)(VNR_PARAM *) = nullptr;
    int (*get_ctx_params)(void *, VNR_PARAM *) = nullptr;
    int (*set_ctx_params)(void *, const VNR_PARAM *) = nullptr;
    const VNR_PARAM *(*gettable_params)(void *) = nullptr;
    const VNR_PARAM *(*gettable_ctx_params)(void *, void *) = nullptr;
    const VNR_PARAM *(*settable_ctx_params)(void *, void *) = nullptr;
    int (*skey_einit)(void *, void *, const unsigned char *, size_t, const VNR_PARAM *) = nullptr;
    int (*skey_dinit)(void *, void *, const unsigned char *, size_t, const VNR_PARAM *) = nullptr;
};

template <class F>
void take(F &slot, void (*fn)(void)) {
    if (!slot) slot = reinterpret_cast<F>(fn);
}

inline CipherFns load(const VNR_DISPATCH *d) {
    CipherFns f;
    for (; d->function_id != 0; ++d) {
        switch (d->function_id) {
            case VNR_FUNC_CIPHER_NEWCTX: take(f.newctx, d->function); break;
            case VNR_FUNC_CIPHER_ENCRYPT_INIT: take(f.einit, d->function); break;
            case VNR_FUNC_CIPHER_DECRYPT_INIT: take(f.dinit, d->function); break;
            case VNR_FUNC_CIPHER_UPDATE: take(f.update, d->function); break;
            case VNR_FUNC_CIPHER_FINAL: take(f.final, d->function); break;
            case VNR_FUNC_CIPHER_CIPHER: take(f.cipher, d->function); break;
            case VNR_FUNC_CIPHER_FREECTX: take(f.freectx, d->function); break;
            case VNR_FUNC_CIPHER_DUPCTX: take(f.dupctx, d->function); break;
            case VNR_FUNC_CIPHER_GET_PARAMS: take(f.get_params, d->function); break;
            case VNR_FUNC_CIPHER_GET_CTX_PARAMS: take(f.get_ctx_params, d->function); break;
            case VNR_FUNC_CIPHER_SET_CTX_PARAMS: take(f.set_ctx_params, d->function); break;
            case VNR_FUNC_CIPHER_GETTABLE_PARAMS: take(f.gettable_params, d->function); break;
            case VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS: take(f.gettable_ctx_params, d->function); break;
            case VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS: take(f.settable_ctx_params, d->function); break;
            case VNR_FUNC_CIPHER_ENCRYPT_SKEY_INIT: take(f.skey_einit, d->function); break;
            case VNR_FUNC_CIPHER_DECRYPT_SKEY_INIT: take(f.skey_dinit, d->function); break;
            default: break;
        }
    }
    return f;
}

// One implementation context, freed at the end of its scope.
class Ctx {
public:
    explicit Ctx(const VNR_DISPATCH *table) : f_(load(table)), ctx_(f_.newctx(nullptr)) {}
    Ctx(const CipherFns &f, void *ctx) : f_(f), ctx_(ctx) {}
    ~Ctx() { f_.freectx(ctx_); }
    Ctx(const Ctx &) = delete;
    Ctx &operator=(const Ctx &) = delete;

    const CipherFns &f() const { return f_; }
    void *get() const { return ctx_; }

    int init(bool enc, const bytes &key, const bytes &iv, const VNR_PARAM *params = nullptr) {
        auto fn = enc ? f_.einit : f_.dinit;
        return fn(ctx_, key.empty() ? nullptr : key.data(), key.size(), iv.empty() ? nullptr : iv.data(), iv.size(),
                  params);
    }
    // Update and final over the whole input; an empty optional result is a
    // failure.
    bool run(const bytes &in, bytes &out) {
        out.assign(in.size() + 32, 0);
        size_t n = 0, m = 0;
        if (!f_.update(ctx_, out.data(), &n, out.size(), in.data(), in.size())) return false;
        if (!f_.final(ctx_, out.data() + n, &m, out.size() - n)) return false;
        out.resize(n + m);
        return true;
    }
    unsigned int get_uint(const char *name) {
        unsigned int v = 0;
        VNR_PARAM p[] = {VNR_PARAM_make_uint(name, &v), VNR_PARAM_make_end()};
        EXPECT_TRUE(f_.get_ctx_params(ctx_, p)) << name;
        return v;
    }
    bool set_uint(const char *name, unsigned int v) {
        VNR_PARAM p[] = {VNR_PARAM_make_uint(name, &v), VNR_PARAM_make_end()};
        return f_.set_ctx_params(ctx_, p) != 0;
    }

private:
    CipherFns f_;
    void *ctx_;
};

// The reason of the only entry on the error queue of the provider library,
// which is taken off; 0 when there is none.
inline int take_prov_reason() {
    uint32_t code = ERR_take_oldest_code();
    EXPECT_EQ(0u, ERR_peek_oldest_code()) << "more than one error entry";
    if (code == 0) return 0;
    EXPECT_EQ(ERR_LIB_PROV, vnr_err_code_lib(code));
    return vnr_err_code_reason(code);
}

}  // namespace vnrtest::ciphers

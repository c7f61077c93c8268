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
#include <functional>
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

// Messages of additional data only: the call forms that end one (an
// update with output and an empty input, one with output and no input, or
// no update at all; each followed by final), and the check that each form
// makes or checks the tag.
enum class AadOnlyEnd { empty_input, null_input, no_update };
constexpr AadOnlyEnd kAadOnlyEnds[] = {AadOnlyEnd::empty_input, AadOnlyEnd::null_input, AadOnlyEnd::no_update};

inline const char *name_of(AadOnlyEnd e) {
    return e == AadOnlyEnd::empty_input ? "empty input" : e == AadOnlyEnd::null_input ? "null input" : "no update";
}

// Ends the message in that form; false when a call fails.
inline bool end_aad_only(Ctx &c, AadOnlyEnd form) {
    unsigned char in = 0, out[16];
    size_t n = 0;
    if (form == AadOnlyEnd::empty_input && !c.f().update(c.get(), out, &n, sizeof out, &in, 0)) return false;
    if (form == AadOnlyEnd::null_input && !c.f().update(c.get(), out, &n, sizeof out, nullptr, 0)) return false;
    return c.f().final(c.get(), out, &n, sizeof out) != 0;
}

// An AEAD cipher for that check: its table, its tag length, and how a
// context is brought to the end of the additional data (an init with the
// key, or none for the key set before, and the nonce).
struct AadOnlyCipher {
    const VNR_DISPATCH *table;
    size_t taglen;
    std::function<bool(Ctx &, bool enc, const bytes &key, const bytes &nonce)> start;
};

// Under two nonces whose tags for the additional data and an empty
// plaintext are want1 and want2: every form seals to the tag, opens with it
// and refuses it flipped, on a fresh context and on one re-initialised
// (after a seal or an open) for decryption with only the other nonce.
inline void check_aad_only(const AadOnlyCipher &a, const bytes &key, const bytes &n1, const bytes &n2,
                           const bytes &want1, const bytes &want2) {
    const auto seal = [&](Ctx &c, const bytes &k, const bytes &nonce, AadOnlyEnd form) {
        bytes tag(a.taglen);
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tag", tag.data(), tag.size()), VNR_PARAM_make_end()};
        EXPECT_TRUE(a.start(c, true, k, nonce) && end_aad_only(c, form) && c.f().get_ctx_params(c.get(), p));
        ERR_clear_queue();
        return tag;
    };
    const auto open = [&](Ctx &c, const bytes &k, const bytes &nonce, bytes tag, bool flip, AadOnlyEnd form) {
        if (flip) tag[tag.size() / 2] ^= 0x08;
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tag", tag.data(), tag.size()), VNR_PARAM_make_end()};
        const bool ok = a.start(c, false, k, nonce) && c.f().set_ctx_params(c.get(), p) && end_aad_only(c, form);
        ERR_clear_queue();
        return ok;
    };
    ASSERT_NE(want1, want2);
    for (AadOnlyEnd form : kAadOnlyEnds) {
        SCOPED_TRACE(name_of(form));
        Ctx fresh(a.table), good(a.table), bad(a.table), after_seal(a.table), after_seal2(a.table);
        EXPECT_EQ(want1, seal(fresh, key, n1, form));
        EXPECT_TRUE(open(good, key, n1, want1, false, form));
        EXPECT_FALSE(open(bad, key, n1, want1, true, form));
        // The earlier seal through the form every cipher took all along.
        seal(after_seal, key, n1, AadOnlyEnd::empty_input);
        seal(after_seal2, key, n1, AadOnlyEnd::empty_input);
        EXPECT_TRUE(open(after_seal, {}, n2, want2, false, form));
        EXPECT_FALSE(open(after_seal2, {}, n2, want2, true, form));
        EXPECT_TRUE(open(good, {}, n2, want2, false, form));
        EXPECT_FALSE(open(good, {}, n2, want2, true, form));
        // A re-initialised seal makes the new message's tag, not the old.
        EXPECT_EQ(want2, seal(good, {}, n2, form));
    }
}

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

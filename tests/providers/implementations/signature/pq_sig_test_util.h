// What the ML-DSA and SLH-DSA signature tests share: signing and verifying
// through the three front-end paths (EVP_PKEY_sign_message_init with
// EVP_PKEY_sign, EVP_DigestSign, and the verify counterparts), settings as
// parameter arrays, a provider context opened straight on a dispatch table
// (for what the front end does not reach), and the @noble/post-quantum
// signer of the differential tests.
#pragma once

#include "../keymgmt/pq_sig_kmgmt_test_util.h"

#include "dravik/evp.h"
#include "internal/dispatch.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"

#include <optional>

namespace pqsig {

using namespace pqkm;

// One setting of a signature context; an octet string, or an integer.
struct setting {
    const char *key;
    bytes octets;
    std::optional<int> integer;
};
using settings = std::vector<setting>;

inline setting octets(const char *key, bytes v) { return {key, std::move(v), std::nullopt}; }
inline setting integer(const char *key, int v) { return {key, {}, v}; }

// The array points into s (and its integers into ints), which outlive it.
inline std::vector<VNR_PARAM> to_params(settings &s) {
    std::vector<VNR_PARAM> p;
    for (setting &e : s) {
        if (e.integer)
            p.push_back(VNR_PARAM_make_int(e.key, &*e.integer));
        else
            p.push_back(VNR_PARAM_make_octet_string(e.key, e.octets.data(), e.octets.size()));
    }
    p.push_back(VNR_PARAM_make_end());
    return p;
}

// M' of FIPS 204 Algorithm 2 line 10 and FIPS 205 Algorithm 22 line 8:
// 0x00, the context length, the context, M.
inline bytes encoded(const bytes &ctx, const bytes &msg) {
    bytes m = {0, static_cast<unsigned char>(ctx.size())};
    m.insert(m.end(), ctx.begin(), ctx.end());
    m.insert(m.end(), msg.begin(), msg.end());
    return m;
}

enum class path { message, digest };

struct md_free {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using mdctx_ptr = std::unique_ptr<EVP_MD_CTX, md_free>;
struct sig_free {
    void operator()(EVP_SIGNATURE *s) const { EVP_SIGNATURE_free(s); }
};
using sig_ptr = std::unique_ptr<EVP_SIGNATURE, sig_free>;

// The signature of msg, empty when a step fails.  The contexts go before
// the key, which the caller owns: the implementation only borrows it.
inline bytes sign(VNR_LIB_CTX *libctx, EVP_PKEY *pk, const char *alg, path via, const bytes &msg,
                  settings s = {}) {
    std::vector<VNR_PARAM> p = to_params(s);
    size_t len = 0;
    bytes out;
    if (via == path::message) {
        sig_ptr algo(EVP_SIGNATURE_fetch(libctx, alg, nullptr));
        pctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr));
        if (!algo || !ctx || EVP_PKEY_sign_message_init(ctx.get(), algo.get(), p.data()) != 1) return {};
        if (EVP_PKEY_sign(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) return {};
        out.resize(len);
        if (EVP_PKEY_sign(ctx.get(), out.data(), &len, msg.data(), msg.size()) != 1) return {};
    } else {
        mdctx_ptr md(EVP_MD_CTX_new());
        if (!md || EVP_DigestSignInit_ex(md.get(), nullptr, nullptr, libctx, nullptr, pk, p.data()) != 1) return {};
        if (EVP_DigestSign(md.get(), nullptr, &len, msg.data(), msg.size()) != 1) return {};
        out.resize(len);
        if (EVP_DigestSign(md.get(), out.data(), &len, msg.data(), msg.size()) != 1) return {};
    }
    out.resize(len);
    return out;
}

// 1 valid, 0 invalid, -1 when the init fails.
inline int verify(VNR_LIB_CTX *libctx, EVP_PKEY *pk, const char *alg, path via, const bytes &msg, const bytes &sig,
                  settings s = {}) {
    std::vector<VNR_PARAM> p = to_params(s);
    if (via == path::message) {
        sig_ptr algo(EVP_SIGNATURE_fetch(libctx, alg, nullptr));
        pctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr));
        if (!algo || !ctx || EVP_PKEY_verify_message_init(ctx.get(), algo.get(), p.data()) != 1) return -1;
        return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1 ? 1 : 0;
    }
    mdctx_ptr md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit_ex(md.get(), nullptr, nullptr, libctx, nullptr, pk, p.data()) != 1) return -1;
    return EVP_DigestVerify(md.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1 ? 1 : 0;
}

// A signature context opened on a dispatch table with a provider context
// of the given library context, for the calls the front end does not make
// (a key of another set, a NULL context, dupctx, settings between inits).
class raw_ctx {
public:
    raw_ctx(const VNR_DISPATCH *fns, VNR_LIB_CTX *libctx) : fns_(fns) {
        provctx_ = vnr_prov_ctx_new();
        vnr_prov_ctx_set0_libctx(provctx_, libctx);
        ctx_ = fn<vnr::func::SIGNATURE_NEWCTX>()(provctx_, nullptr);
    }
    raw_ctx(const raw_ctx &) = delete;
    raw_ctx &operator=(const raw_ctx &) = delete;
    ~raw_ctx() {
        if (ctx_ != nullptr) fn<vnr::func::SIGNATURE_FREECTX>()(ctx_);
        vnr_prov_ctx_free(provctx_);
    }
    template <class F>
    typename F::pointer fn() const {
        for (const VNR_DISPATCH *d = fns_; d->function_id != 0; ++d)
            if (d->function_id == F::id) return vnr::dispatch_fn<F>(d);
        return nullptr;
    }
    void *get() const { return ctx_; }
    int msg_init(void *key, settings s = {}) {
        auto p = to_params(s);
        return fn<vnr::func::SIGNATURE_SIGN_MESSAGE_INIT>()(ctx_, key, p.data());
    }
    int digest_init(const char *md, void *key, settings s = {}) {
        auto p = to_params(s);
        return fn<vnr::func::SIGNATURE_DIGEST_SIGN_INIT>()(ctx_, md, key, p.data());
    }
    int set(settings s) {
        auto p = to_params(s);
        return fn<vnr::func::SIGNATURE_SET_CTX_PARAMS>()(ctx_, p.data());
    }
    bytes sign(const bytes &msg) const { return sign_with(ctx_, msg); }
    bytes sign_with(void *c, const bytes &msg) const {
        size_t len = 0;
        auto f = fn<vnr::func::SIGNATURE_SIGN>();
        if (f(c, nullptr, &len, 0, msg.data(), msg.size()) != 1) return {};
        bytes out(len);
        if (f(c, out.data(), &len, out.size(), msg.data(), msg.size()) != 1) return {};
        out.resize(len);
        return out;
    }
    int verify(const bytes &msg, const bytes &sig) const {
        return fn<vnr::func::SIGNATURE_VERIFY>()(ctx_, sig.data(), sig.size(), msg.data(), msg.size());
    }
    bytes algorithm_id() const {
        unsigned char buf[256];
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("algorithm-id", buf, sizeof buf), VNR_PARAM_make_end()};
        if (fn<vnr::func::SIGNATURE_GET_CTX_PARAMS>()(ctx_, p) != 1) return {0xff};
        return bytes(buf, buf + p[0].return_size);
    }

private:
    const VNR_DISPATCH *fns_;
    PROV_CTX *provctx_ = nullptr;
    void *ctx_ = nullptr;
};

// On a fresh context: a key of another set is refused with no entry (and
// not kept: an init without a key then finds none), an explicit digest
// with its text.
inline void expect_init_refusals(raw_ctx &raw, void *other_set_key, void *own_key, const std::string &family) {
    EXPECT_EQ(0, raw.msg_init(other_set_key));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(0, raw.msg_init(nullptr));
    EXPECT_EQ(prov_code(PROV_R_NO_KEY_SET), ERR_peek_oldest_code());
    ERR_clear_queue();
    EXPECT_EQ(0, raw.digest_init("SHA2-256", own_key));
    EXPECT_EQ(std::make_pair(prov_code(PROV_R_INVALID_DIGEST),
                             "Explicit digest not supported for " + family + " operations"),
              oldest_error());
    ERR_clear_queue();
}

// ---- @noble/post-quantum as the signer -----------------------------------

struct noble_case {
    std::string set;  // "ML-DSA-44", "SLH-DSA-SHA2-128f", ...
    bytes sk, msg, ctx;
    std::optional<bytes> rnd;  // none: deterministic
};

// The peer's signature of each case, in one process; empty when it fails.
inline std::vector<bytes> noble_sign(const std::vector<noble_case> &cases) {
    std::vector<bytes> out;
#if defined(VNR_PQSIG_SIGN_SCRIPT)
    std::ostringstream in;
    auto hex = [](const bytes &b) { return b.empty() ? std::string("-") : vnrtest::vectors::to_hex(b); };
    for (const noble_case &c : cases)
        in << c.set << ' ' << hex(c.sk) << ' ' << hex(c.msg) << ' ' << hex(c.ctx) << ' '
           << (c.rnd ? hex(*c.rnd) : std::string("det")) << '\n';
    std::istringstream lines(noble_run(VNR_PQSIG_SIGN_SCRIPT, in.str()));
    std::string sig;
    while (lines >> sig) out.push_back(vnrtest::vectors::from_hex(sig));
#else
    (void)cases;
#endif
    return out;
}

inline std::string noble_sign_missing() {
#if !defined(VNR_PQSIG_SIGN_SCRIPT)
    return "built without the Node.js peers";
#else
    return noble_missing();
#endif
}

}  // namespace pqsig

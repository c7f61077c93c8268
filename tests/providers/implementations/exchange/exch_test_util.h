// What the key-exchange tests share: owning handles, keys made from typed
// parameters through the key front end, a derivation through
// EVP_PKEY_derive, direct calls into a dispatch table, and the reason of
// the newest error.
#pragma once

#include <gtest/gtest.h>

#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "test_helpers.h"

#include <memory>
#include <optional>
#include <vector>

namespace exchtest {

using bytes = std::vector<unsigned char>;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The tests run in an opener's area with the built-in providers loaded
// and an error queue left empty.
using ExchTest = vnrtest::BuiltinProvidersTest;

// The reason of the newest error entry (0 for none); the queue is cleared.
inline int newest_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return code ? vnr_err_code_reason(code) : 0;
}

// A key of the named type from typed parameters (the array needs no end
// record); null when the front end refuses it.
inline Pkey from_params(const char *type, int selection, std::vector<VNR_PARAM> params) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY *pk = nullptr;
    params.push_back(VNR_PARAM_make_end());
    if (ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0) EVP_PKEY_fromdata(ctx.get(), &pk, selection, params.data());
    return Pkey(pk);
}

// A context ready to derive: own key, the parameters at init, the peer set;
// null when a step fails.
inline Ctx derive_ctx(EVP_PKEY *own, EVP_PKEY *peer, const VNR_PARAM *params = nullptr) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    if (!ctx || EVP_PKEY_derive_init_ex(ctx.get(), params) != 1) return nullptr;
    if (peer && EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1) return nullptr;
    return ctx;
}

// The secret from a ready context: a buffer of outsize bytes (the size
// query's answer when 0), cut to the reported length; nullopt on failure.
inline std::optional<bytes> derive(EVP_PKEY_CTX *ctx, size_t outsize = 0) {
    size_t len = 0;
    if (outsize == 0) {
        if (EVP_PKEY_derive(ctx, nullptr, &len) != 1) return std::nullopt;
        outsize = len;
    }
    bytes out(outsize);
    len = out.size();
    if (EVP_PKEY_derive(ctx, out.data(), &len) != 1) return std::nullopt;
    out.resize(len);
    return out;
}

inline std::optional<bytes> derive(EVP_PKEY *own, EVP_PKEY *peer, const VNR_PARAM *params = nullptr,
                                   size_t outsize = 0) {
    Ctx ctx = derive_ctx(own, peer, params);
    if (!ctx) return std::nullopt;
    return derive(ctx.get(), outsize);
}

// A function of a dispatch table by its number.
template <class F>
typename F::pointer fn(const VNR_DISPATCH *table) {
    for (; table->function_id != 0; ++table)
        if (table->function_id == F::id) return vnr::dispatch_fn<F>(table);
    return nullptr;
}

// The peer rules of a DH or ECDH table, called directly: set peer before
// init fails with "missing key", a peer of another domain with
// "mismatching domain parameters", and derive without a peer with
// "missing key".
inline void expect_peer_rules(const VNR_DISPATCH *t, void *key, void *other_domain, int mismatch_reason) {
    void *x = fn<vnr::func::KEYEXCH_NEWCTX>(t)(nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(fn<vnr::func::KEYEXCH_SET_PEER>(t)(x, key), 0);
    EXPECT_EQ(newest_reason(), 128 /* PROV "missing key" */);
    ASSERT_EQ(fn<vnr::func::KEYEXCH_INIT>(t)(x, key, nullptr), 1);
    EXPECT_EQ(fn<vnr::func::KEYEXCH_SET_PEER>(t)(x, other_domain), 0);
    EXPECT_EQ(newest_reason(), mismatch_reason);
    size_t len = 0;
    EXPECT_EQ(fn<vnr::func::KEYEXCH_DERIVE>(t)(x, nullptr, &len, 0), 0);
    EXPECT_EQ(newest_reason(), 128);
    fn<vnr::func::KEYEXCH_FREECTX>(t)(x);
}

}  // namespace exchtest

#include "dravik/bn.h"
#include "vectors.h"

namespace exchtest {

// The capability masks of the long vector files: the machine's fastest
// paths and the generic ones (the curve cores' tests walk every mask).
inline std::vector<uint64_t> end_masks() {
    std::vector<uint64_t> m = vnrtest::vectors::capability_masks();
    if (m.size() > 2) m = {m.front(), m.back()};
    return m;
}

// A big-endian unsigned number as the native-endian buffer of a BN
// parameter.
inline bytes native(const bytes &be) {
    BIGNUM *b = BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr);
    bytes out(be.size() + 1);
    BN_bn2nativepad(b, out.data(), static_cast<int>(out.size()));
    BN_free(b);
    return out;
}

// An EC key on group: with the private scalar (big-endian) when given,
// with the encoded public point when given.
inline Pkey ec_key(const char *group, const bytes &priv_be, const bytes &pub = {}) {
    bytes priv = priv_be.empty() ? bytes{} : native(priv_be);
    std::vector<VNR_PARAM> p{VNR_PARAM_make_utf8_string("group", const_cast<char *>(group), 0)};
    if (!pub.empty()) p.push_back(VNR_PARAM_make_octet_string("pub", const_cast<unsigned char *>(pub.data()), pub.size()));
    if (!priv.empty()) p.push_back(VNR_PARAM_make_BN("priv", priv.data(), priv.size()));
    return from_params("EC", priv.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, p);
}

// A newly generated key of type on the named group (null: the type's own).
inline Pkey generate(const char *type, const char *group) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    VNR_PARAM s[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>(group), 0), VNR_PARAM_make_end()};
    if (!group) s[0] = VNR_PARAM_make_end();
    EVP_PKEY *pk = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), s) != 1 ||
        EVP_PKEY_generate(ctx.get(), &pk) != 1)
        return nullptr;
    return Pkey(pk);
}

}  // namespace exchtest

namespace exchtest {

// A number written in decimal or, after "0x", in hexadecimal, as the
// native-endian buffer of a BN parameter.
inline bytes native_number(const std::string &text) {
    BIGNUM *b = nullptr;
    if (text.rfind("0x", 0) == 0)
        BN_hex2bn(&b, text.c_str() + 2);
    else
        BN_dec2bn(&b, text.c_str());
    bytes out(static_cast<size_t>(BN_num_bytes(b)) + 1);
    BN_bn2nativepad(b, out.data(), static_cast<int>(out.size()));
    BN_free(b);
    return out;
}

// The parameters of a DH key: each named number (native-endian buffers
// that the caller keeps).
inline std::vector<VNR_PARAM> bn_params(const std::vector<std::pair<const char *, const bytes *>> &nums) {
    std::vector<VNR_PARAM> p;
    for (const auto &[key, buf] : nums)
        p.push_back(VNR_PARAM_make_BN(key, const_cast<unsigned char *>(buf->data()), buf->size()));
    return p;
}

}  // namespace exchtest

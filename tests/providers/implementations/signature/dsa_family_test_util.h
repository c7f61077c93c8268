// What the ECDSA and DSA signature tests share: owning handles, keys built
// from their components through EVP_PKEY_fromdata, signing and verification
// through the key front end (digest-sign, the preset algorithms' message
// operations, the direct operations), the "algorithm-id" query and the
// newest error entry.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "test_helpers.h"
#include "vectors.h"

namespace dsafam {

using bytes = std::vector<unsigned char>;
namespace vectors = vnrtest::vectors;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
    void operator()(EVP_SIGNATURE *p) const { EVP_SIGNATURE_free(p); }
};
struct BnFree {
    void operator()(BIGNUM *p) const { BN_free(p); }
};
struct BldFree {
    void operator()(VNR_PARAM_BLD *p) const { VNR_PARAM_BLD_destroy(p); }
};
struct ParamFree {
    void operator()(VNR_PARAM *p) const { VNR_PARAM_release(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Sig = std::unique_ptr<EVP_SIGNATURE, SigFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Bld = std::unique_ptr<VNR_PARAM_BLD, BldFree>;
using Params = std::unique_ptr<VNR_PARAM, ParamFree>;

inline Bn bn_of(const bytes &b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }
// "0x..." hexadecimal or decimal text.
inline Bn bn_text(const std::string &t) {
    BIGNUM *bn = nullptr;
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0)
        BN_hex2bn(&bn, t.c_str() + 2);
    else
        BN_dec2bn(&bn, t.c_str());
    return Bn(bn);
}

inline Pkey fromdata(const char *type, int selection, const VNR_PARAM *params) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY *pk = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &pk, selection, const_cast<VNR_PARAM *>(params)) != 1) return nullptr;
    return Pkey(pk);
}

// An EC key on the named group: the public point (uncompressed octets)
// and/or the private scalar.
inline Pkey ec_key(const std::string &group, const bytes &pub, const BIGNUM *priv) {
    Bld bld(VNR_PARAM_BLD_create());
    if (!VNR_PARAM_BLD_push_utf8_string(bld.get(), "group", group.c_str(), 0)) return nullptr;
    if (!pub.empty() && !VNR_PARAM_BLD_push_octet_string(bld.get(), "pub", pub.data(), pub.size())) return nullptr;
    if (priv && !VNR_PARAM_BLD_push_BN(bld.get(), "priv", priv)) return nullptr;
    Params p(VNR_PARAM_BLD_to_param(bld.get()));
    return fromdata("EC", priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, p.get());
}

// A DSA key from its domain and public value, with the private value when
// given.
inline Pkey dsa_key(const BIGNUM *p, const BIGNUM *q, const BIGNUM *g, const BIGNUM *pub, const BIGNUM *priv) {
    Bld bld(VNR_PARAM_BLD_create());
    if (!VNR_PARAM_BLD_push_BN(bld.get(), "p", p) || !VNR_PARAM_BLD_push_BN(bld.get(), "q", q) ||
        !VNR_PARAM_BLD_push_BN(bld.get(), "g", g) || !VNR_PARAM_BLD_push_BN(bld.get(), "pub", pub))
        return nullptr;
    if (priv && !VNR_PARAM_BLD_push_BN(bld.get(), "priv", priv)) return nullptr;
    Params prm(VNR_PARAM_BLD_to_param(bld.get()));
    return fromdata("DSA", priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, prm.get());
}

inline Pkey generate(const char *type, const VNR_PARAM *settings, bool params_first) {
    Pkey dom;
    if (params_first) {
        Ctx pctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
        if (!pctx || EVP_PKEY_paramgen_init(pctx.get()) != 1) return nullptr;
        if (settings && EVP_PKEY_CTX_set_params(pctx.get(), settings) != 1) return nullptr;
        EVP_PKEY *d = nullptr;
        if (EVP_PKEY_generate(pctx.get(), &d) != 1) return nullptr;
        dom.reset(d);
    }
    Ctx ctx(dom ? EVP_PKEY_CTX_new_from_pkey(nullptr, dom.get(), nullptr)
                : EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return nullptr;
    if (!dom && settings && EVP_PKEY_CTX_set_params(ctx.get(), settings) != 1) return nullptr;
    EVP_PKEY *pk = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &pk) != 1) return nullptr;
    return Pkey(pk);
}

inline VNR_PARAM nonce_param(unsigned int *v) { return VNR_PARAM_make_uint("nonce-type", v); }

// EVP_DigestSign with the named digest and the parameters; empty on failure.
inline bytes digest_sign(EVP_PKEY *key, const char *md, const bytes &msg, const VNR_PARAM *params = nullptr) {
    MdCtx m(EVP_MD_CTX_new());
    if (EVP_DigestSignInit_ex(m.get(), nullptr, md, nullptr, nullptr, key, params) != 1) return {};
    size_t len = 0;
    if (EVP_DigestSign(m.get(), nullptr, &len, msg.data(), msg.size()) != 1) return {};
    bytes sig(len);
    if (EVP_DigestSign(m.get(), sig.data(), &len, msg.data(), msg.size()) != 1) return {};
    sig.resize(len);
    return sig;
}

inline int digest_verify(EVP_PKEY *key, const char *md, const bytes &msg, const bytes &sig) {
    MdCtx m(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit_ex(m.get(), nullptr, md, nullptr, nullptr, key, nullptr) != 1) return -2;
    return EVP_DigestVerify(m.get(), sig.data(), sig.size(), msg.data(), msg.size());
}

// The preset algorithm's sign-message operation, in two updates.
inline bytes message_sign(EVP_PKEY *key, const char *alg, const bytes &msg, const VNR_PARAM *params = nullptr) {
    Sig s(EVP_SIGNATURE_fetch(nullptr, alg, nullptr));
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!s || !c || EVP_PKEY_sign_message_init(c.get(), s.get(), params) != 1) return {};
    const size_t half = msg.size() / 2;
    if (EVP_PKEY_sign_message_update(c.get(), msg.data(), half) != 1 ||
        EVP_PKEY_sign_message_update(c.get(), msg.data() + half, msg.size() - half) != 1)
        return {};
    size_t len = 0;
    if (EVP_PKEY_sign_message_final(c.get(), nullptr, &len) != 1) return {};
    bytes sig(len);
    if (EVP_PKEY_sign_message_final(c.get(), sig.data(), &len) != 1) return {};
    sig.resize(len);
    return sig;
}

// The preset algorithm's verify-message operation, the signature given as
// the "signature" parameter of the init.
inline int message_verify(EVP_PKEY *key, const char *alg, const bytes &msg, const bytes &sig) {
    Sig s(EVP_SIGNATURE_fetch(nullptr, alg, nullptr));
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    bytes copy = sig;
    const VNR_PARAM params[] = {VNR_PARAM_make_octet_string("signature", copy.data(), copy.size()),
                                VNR_PARAM_make_end()};
    if (!s || !c || EVP_PKEY_verify_message_init(c.get(), s.get(), params) != 1) return -2;
    if (EVP_PKEY_verify_message_update(c.get(), msg.data(), msg.size()) != 1) return -3;
    return EVP_PKEY_verify_message_final(c.get());
}

// Direct signing of tbs through EVP_PKEY_sign after EVP_PKEY_sign_init
// with the parameters (alg: a preset, or the key's default algorithm).
inline bytes direct_sign(EVP_PKEY *key, const char *alg, const bytes &tbs, const VNR_PARAM *params) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    Sig s(alg ? EVP_SIGNATURE_fetch(nullptr, alg, nullptr) : nullptr);
    if (!c || (s ? EVP_PKEY_sign_init_ex2(c.get(), s.get(), params) : EVP_PKEY_sign_init_ex(c.get(), params)) != 1)
        return {};
    size_t len = 0;
    if (EVP_PKEY_sign(c.get(), nullptr, &len, tbs.data(), tbs.size()) != 1) return {};
    bytes sig(len);
    if (EVP_PKEY_sign(c.get(), sig.data(), &len, tbs.data(), tbs.size()) != 1) return {};
    sig.resize(len);
    return sig;
}

inline int direct_verify(EVP_PKEY *key, const bytes &tbs, const bytes &sig, const VNR_PARAM *params) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!c || EVP_PKEY_verify_init(c.get()) != 1) return -2;
    if (params && EVP_PKEY_CTX_set_params(c.get(), params) != 1) return -3;
    return EVP_PKEY_verify(c.get(), sig.data(), sig.size(), tbs.data(), tbs.size());
}

// "algorithm-id" of a context; nullopt-like marker "!" on failure.
inline std::string algorithm_id(EVP_PKEY_CTX *c) {
    unsigned char buf[256];
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("algorithm-id", buf, sizeof buf), VNR_PARAM_make_end()};
    if (EVP_PKEY_CTX_get_params(c, p) != 1) return "!";
    return vectors::to_hex(bytes(buf, buf + p[0].return_size));
}

struct Entry {
    int lib = 0, reason = 0;
    std::string data;
};
// The newest error entry, and the queue emptied.
inline Entry newest_error() {
    const char *data = nullptr;
    int flags = 0;
    const uint32_t code = ERR_peek_newest_code_data(&data, &flags);
    Entry e{vnr_err_code_lib(code), vnr_err_code_reason(code), data ? data : ""};
    ERR_clear_queue();
    return e;
}

// r || s, each padded to n bytes, of a DER Dss-Sig-Value / ECDSA-Sig-Value
// (the same SEQUENCE of two INTEGERs); empty when it does not decode.
inline bytes raw_of_der(const bytes &der, size_t n) {
    const unsigned char *p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
        d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())), ECDSA_SIG_free);
    if (!sig) return {};
    bytes out(2 * n);
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), static_cast<int>(n)) < 0 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + n, static_cast<int>(n)) < 0)
        return {};
    return out;
}

// The DER value of r || s (halves of equal length).
inline bytes der_of_raw(const bytes &raw) {
    const size_t n = raw.size() / 2;
    ECDSA_SIG *sig = ECDSA_SIG_new();
    BIGNUM *r = BN_bin2bn(raw.data(), static_cast<int>(n), nullptr);
    BIGNUM *s = BN_bin2bn(raw.data() + n, static_cast<int>(n), nullptr);
    if (!sig || !r || !s || !ECDSA_SIG_set0(sig, r, s)) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return {};
    }
    bytes out(static_cast<size_t>(i2d_ECDSA_SIG(sig, nullptr)));
    unsigned char *q = out.data();
    i2d_ECDSA_SIG(sig, &q);
    ECDSA_SIG_free(sig);
    return out;
}

// Botan's digest names and the library's; NULL for another.
inline const char *md_name(const std::string &botan) {
    static const std::map<std::string, const char *> kNames = {
        {"SHA-1", "SHA1"},       {"SHA-224", "SHA2-224"}, {"SHA-256", "SHA2-256"},
        {"SHA-384", "SHA2-384"}, {"SHA-512", "SHA2-512"},
    };
    auto it = kNames.find(botan);
    return it == kNames.end() ? nullptr : it->second;
}

// Botan's dsa_rfc6979 file: each record gives what changes from the one
// before (domain and key, message, digest), then a signature.
inline vectors::botan_use dsa_rfc6979_use() {
    return {.keys = {{"P", vectors::kind::text, true},
                     {"Q", vectors::kind::text, true},
                     {"G", vectors::kind::text, true},
                     {"X", vectors::kind::text, true},
                     {"Msg", vectors::kind::hex, true},
                     {"Hash", vectors::kind::text, true},
                     {"Signature", vectors::kind::hex, true}}};
}

// The file's last domain and key: the 2048-bit one of RFC 6979 A.2.2.
struct DsaKeyText {
    std::string p, q, g, x;
    void take(const vectors::botan_record &r) {
        if (r.has("P")) p = r.text("P");
        if (r.has("Q")) q = r.text("Q");
        if (r.has("G")) g = r.text("G");
        if (r.has("X")) x = r.text("X");
    }
};
// The key pair of the text, its public value g^x mod p computed here.
inline Pkey dsa_key_of(const DsaKeyText &k) {
    Bn p = bn_text(k.p), q = bn_text(k.q), g = bn_text(k.g), x = bn_text(k.x), y(BN_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bctx(BN_CTX_new(), BN_CTX_free);
    if (!BN_mod_exp(y.get(), g.get(), x.get(), p.get(), bctx.get())) return nullptr;
    return dsa_key(p.get(), q.get(), g.get(), y.get(), x.get());
}
inline DsaKeyText rfc6979_dsa_2048() {
    DsaKeyText k;
    for (const vectors::botan_record &r : vectors::read_botan("botan/pubkey/dsa_rfc6979.vec", dsa_rfc6979_use()))
        k.take(r);
    return k;
}

// "algorithm-id" after "digest" is set on a sign context of the composable
// algorithm, and after the preset's sign-message init (whose "digest"
// parameter is ignored); an empty identifier before any digest.
struct AlgIdRow {
    const char *digest, *preset, *der;
};
inline void expect_algorithm_ids(EVP_PKEY *key, const std::vector<AlgIdRow> &rows) {
    for (const AlgIdRow &row : rows) {
        SCOPED_TRACE(row.digest);
        Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
        ASSERT_EQ(1, EVP_PKEY_sign_init(c.get()));
        EXPECT_EQ("", algorithm_id(c.get()));
        const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(row.digest), 0),
                               VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(c.get(), p));
        EXPECT_EQ(row.der, algorithm_id(c.get()));
        if (!row.preset) continue;
        Sig s(EVP_SIGNATURE_fetch(nullptr, row.preset, nullptr));
        ASSERT_TRUE(s);
        Ctx m(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
        const VNR_PARAM other[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA2-512"), 0),
                                   VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_sign_message_init(m.get(), s.get(), other));
        EXPECT_EQ(row.der, algorithm_id(m.get()));
    }
}

// "digest" set on a sign context is refused with PROV reason and data text.
struct DigestRefusal {
    const char *digest;
    int reason;
    const char *data;
};
inline void expect_digests_refused(EVP_PKEY *key, const std::vector<DigestRefusal> &rows) {
    for (const DigestRefusal &row : rows) {
        SCOPED_TRACE(row.digest);
        Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
        ASSERT_EQ(1, EVP_PKEY_sign_init(c.get()));
        const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(row.digest), 0),
                               VNR_PARAM_make_end()};
        ERR_clear_queue();
        EXPECT_EQ(0, EVP_PKEY_CTX_set_params(c.get(), p));
        const Entry e = newest_error();
        EXPECT_EQ(ERR_LIB_PROV, e.lib);
        EXPECT_EQ(row.reason, e.reason);
        EXPECT_EQ(row.data, e.data);
    }
}

}  // namespace dsafam

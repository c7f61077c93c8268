// What the RSA signature tests share: owners, RSA and RSA-PSS key objects
// built from their components through EVP_PKEY_fromdata, and signing and
// verification through the front end (EVP_DigestSign / EVP_DigestVerify
// with the context's parameters, EVP_PKEY_sign / EVP_PKEY_verify over a
// ready digest).
#pragma once

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/err.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rsasigtest {

template <class T, auto Free>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Params = std::unique_ptr<VNR_PARAM, Deleter<VNR_PARAM, VNR_PARAM_release>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using Sig = std::unique_ptr<EVP_SIGNATURE, Deleter<EVP_SIGNATURE, EVP_SIGNATURE_free>>;
using bytes = std::vector<uint8_t>;

inline Bn bn_bytes(const bytes &b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// A number written in decimal, or in hexadecimal after "0x".
inline Bn bn_text(const std::string &t) {
    BIGNUM *b = nullptr;
    bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    int ok = hex ? BN_hex2bn(&b, t.c_str() + 2) : BN_dec2bn(&b, t.c_str());
    return Bn(ok ? b : nullptr);
}

inline bytes bn_to_bytes(const BIGNUM *b, size_t len) {
    bytes out(len);
    if (BN_bn2binpad(b, out.data(), static_cast<int>(len)) < 0) out.clear();
    return out;
}

// The components of a key: n and e, and for a private key d with the CRT
// values (computed from p and q).
struct KeyParts {
    Bn n, e, d, p, q, dp, dq, qi;
};

inline KeyParts public_parts(const bytes &n, const bytes &e) { return {bn_bytes(n), bn_bytes(e)}; }

inline KeyParts private_from_pq(Bn p, Bn q, Bn e) {
    KeyParts k;
    BnCtx bctx(BN_CTX_new());
    Bn p1(BN_dup(p.get())), q1(BN_dup(q.get())), phi(BN_new());
    k.n.reset(BN_new());
    k.d.reset(BN_new());
    k.dp.reset(BN_new());
    k.dq.reset(BN_new());
    k.qi.reset(BN_new());
    bool ok = bctx && p1 && q1 && phi && k.n && k.d && k.dp && k.dq && k.qi && BN_sub_word(p1.get(), 1) &&
              BN_sub_word(q1.get(), 1) && BN_mul(k.n.get(), p.get(), q.get(), bctx.get()) &&
              BN_mul(phi.get(), p1.get(), q1.get(), bctx.get()) &&
              BN_mod_inverse(k.d.get(), e.get(), phi.get(), bctx.get()) &&
              BN_mod(k.dp.get(), k.d.get(), p1.get(), bctx.get()) &&
              BN_mod(k.dq.get(), k.d.get(), q1.get(), bctx.get()) &&
              BN_mod_inverse(k.qi.get(), q.get(), p.get(), bctx.get());
    if (!ok) return {};
    k.p = std::move(p);
    k.q = std::move(q);
    k.e = std::move(e);
    return k;
}

// The PSS restrictions of an RSA-PSS key.
struct Restrictions {
    const char *digest = nullptr, *mgf1 = nullptr;
    int saltlen = -1;  // -1: the default
};

// A key object of type "RSA" or "RSA-PSS" from its parts, or null.
inline Pkey make_key(const char *type, const KeyParts &k, const Restrictions *r = nullptr) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    bool ok = bld && k.n && k.e && VNR_PARAM_BLD_push_BN(bld, "n", k.n.get()) &&
              VNR_PARAM_BLD_push_BN(bld, "e", k.e.get());
    const bool priv = k.d != nullptr;
    if (priv) {
        ok = ok && VNR_PARAM_BLD_push_BN(bld, "d", k.d.get());
        if (k.p)
            ok = ok && VNR_PARAM_BLD_push_BN(bld, "rsa-factor1", k.p.get()) &&
                 VNR_PARAM_BLD_push_BN(bld, "rsa-factor2", k.q.get()) &&
                 VNR_PARAM_BLD_push_BN(bld, "rsa-exponent1", k.dp.get()) &&
                 VNR_PARAM_BLD_push_BN(bld, "rsa-exponent2", k.dq.get()) &&
                 VNR_PARAM_BLD_push_BN(bld, "rsa-coefficient1", k.qi.get());
    }
    if (r) {
        if (r->digest) ok = ok && VNR_PARAM_BLD_push_utf8_string(bld, "digest", r->digest, 0);
        if (r->mgf1) ok = ok && VNR_PARAM_BLD_push_utf8_string(bld, "mgf1-digest", r->mgf1, 0);
        if (r->saltlen >= 0) ok = ok && VNR_PARAM_BLD_push_int(bld, "saltlen", r->saltlen);
    }
    Params params(ok ? VNR_PARAM_BLD_to_param(bld) : nullptr);
    VNR_PARAM_BLD_destroy(bld);
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY *pk = nullptr;
    // 0x87 everything, 0x03 the key pair, 0x82 the public key with the
    // other parameters (the restrictions).
    const int selection = r ? (priv ? 0x83 : 0x82) : (priv ? 0x03 : 0x02);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &pk, selection, params.get()) <= 0)
        return nullptr;
    return Pkey(pk);
}

// Text parameters of a signature context ({key, value} pairs) with an
// integer "saltlen" when saltlen is not INT32_MIN.
struct SigParams {
    std::vector<std::pair<std::string, std::string>> text;
    int saltlen = INT32_MIN;
    std::vector<VNR_PARAM> array() {
        std::vector<VNR_PARAM> a;
        for (auto &t : text) a.push_back(VNR_PARAM_make_utf8_string(t.first.c_str(), t.second.data(), 0));
        if (saltlen != INT32_MIN) a.push_back(VNR_PARAM_make_int("saltlen", &saltlen));
        a.push_back(VNR_PARAM_make_end());
        return a;
    }
};

// EVP_DigestVerify of msg: 1 valid, 0 invalid, negative when the set-up
// fails (-100).
inline int digest_verify(EVP_PKEY *pk, const char *md, SigParams sp, const bytes &msg, const bytes &sig) {
    MdCtx m(EVP_MD_CTX_new());
    std::vector<VNR_PARAM> a = sp.array();
    if (!m || EVP_DigestVerifyInit_ex(m.get(), nullptr, md, nullptr, nullptr, pk, a.data()) != 1) return -100;
    return EVP_DigestVerify(m.get(), sig.data(), sig.size(), msg.data(), msg.size());
}

// EVP_DigestSign of msg; empty on failure.
inline bytes digest_sign(EVP_PKEY *pk, const char *md, SigParams sp, const bytes &msg) {
    MdCtx m(EVP_MD_CTX_new());
    std::vector<VNR_PARAM> a = sp.array();
    size_t len = 0;
    if (!m || EVP_DigestSignInit_ex(m.get(), nullptr, md, nullptr, nullptr, pk, a.data()) != 1 ||
        EVP_DigestSign(m.get(), nullptr, &len, msg.data(), msg.size()) != 1)
        return {};
    bytes sig(len);
    if (EVP_DigestSign(m.get(), sig.data(), &len, msg.data(), msg.size()) != 1) return {};
    sig.resize(len);
    return sig;
}

// EVP_PKEY_verify over a ready digest (or a raw block); the parameters are
// set at init.
inline int pkey_verify(EVP_PKEY *pk, SigParams sp, const bytes &tbs, const bytes &sig) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    std::vector<VNR_PARAM> a = sp.array();
    if (!c || EVP_PKEY_verify_init_ex(c.get(), a.data()) != 1) return -100;
    return EVP_PKEY_verify(c.get(), sig.data(), sig.size(), tbs.data(), tbs.size());
}

inline bytes pkey_sign(EVP_PKEY *pk, SigParams sp, const bytes &tbs) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    std::vector<VNR_PARAM> a = sp.array();
    size_t len = 0;
    if (!c || EVP_PKEY_sign_init_ex(c.get(), a.data()) != 1 ||
        EVP_PKEY_sign(c.get(), nullptr, &len, tbs.data(), tbs.size()) != 1)
        return {};
    bytes sig(len);
    if (EVP_PKEY_sign(c.get(), sig.data(), &len, tbs.data(), tbs.size()) != 1) return {};
    sig.resize(len);
    return sig;
}

// The digest of msg under a named digest.
inline bytes hash(const char *md, const bytes &msg) {
    EVP_MD *m = EVP_MD_fetch(nullptr, md, nullptr);
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    bool ok = m && EVP_Digest(msg.data(), msg.size(), out.data(), &len, m, nullptr);
    EVP_MD_free(m);
    out.resize(ok ? len : 0);
    return out;
}

}  // namespace rsasigtest

// What the tests of RSA encryption and RSA key encapsulation share: owners
// of key objects, contexts and numbers; RSA key objects of the provider's
// key manager made from their components, from the primes and the public
// exponent alone (the vector files' form), or from the fixed test keys;
// and a parameter array of names and values.
#pragma once

#include "rsa_test_keys.h"

#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <memory>
#include <string>
#include <vector>

namespace rsaenctest {

template <class T, auto Free>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using Bytes = std::vector<unsigned char>;

inline Bn bn_bytes(const Bytes &b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// A number written in hexadecimal ("0x" before it or not) or, without the
// prefix and when decimal says so, in decimal.
inline Bn bn_text(const std::string &text, bool decimal = false) {
    BIGNUM *b = nullptr;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) BN_hex2bn(&b, text.c_str() + 2);
    else if (decimal) BN_dec2bn(&b, text.c_str());
    else BN_hex2bn(&b, text.c_str());
    return Bn(b);
}

// The key object of the components (parameter names of the RSA key
// manager: "n", "e", "d", "rsa-factor1", ...), a key pair when "d" is
// among them.
inline Pkey key_from(const std::vector<std::pair<const char *, const BIGNUM *>> &parts) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    bool ok = bld != nullptr, priv = false;
    for (const auto &[name, value] : parts) {
        ok = ok && value && VNR_PARAM_BLD_push_BN(bld, name, value);
        priv = priv || std::string(name) == "d";
    }
    VNR_PARAM *params = ok ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *pk = nullptr;
    const int selection = priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
    if (params && ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0)
        EVP_PKEY_fromdata(ctx.get(), &pk, selection, params);
    VNR_PARAM_release(params);
    return Pkey(pk);
}

// The two-prime key of p, q and e: n, d = e^-1 mod (p-1)(q-1) and the CRT
// values computed here.
inline Pkey key_from_primes(const BIGNUM *p, const BIGNUM *q, const BIGNUM *e) {
    BN_CTX *bc = BN_CTX_new();
    Bn n(BN_new()), d(BN_new()), p1(BN_new()), q1(BN_new()), phi(BN_new()), dp(BN_new()), dq(BN_new()),
        qi(BN_new());
    const bool ok = bc && p && q && e && BN_mul(n.get(), p, q, bc) && BN_sub(p1.get(), p, BN_value_one()) &&
                    BN_sub(q1.get(), q, BN_value_one()) && BN_mul(phi.get(), p1.get(), q1.get(), bc) &&
                    BN_mod_inverse(d.get(), e, phi.get(), bc) && BN_mod(dp.get(), d.get(), p1.get(), bc) &&
                    BN_mod(dq.get(), d.get(), q1.get(), bc) && BN_mod_inverse(qi.get(), q, p, bc);
    BN_CTX_free(bc);
    if (!ok) return nullptr;
    return key_from({{"n", n.get()},
                     {"e", e},
                     {"d", d.get()},
                     {"rsa-factor1", p},
                     {"rsa-factor2", q},
                     {"rsa-exponent1", dp.get()},
                     {"rsa-exponent2", dq.get()},
                     {"rsa-coefficient1", qi.get()}});
}

// One of the fixed test keys, whole or its public half.
inline Pkey key_from_test(const rsatest::TestKey &k, bool priv = true) {
    std::vector<std::pair<const char *, const char *>> hex = {{"n", k.n}, {"e", k.e}};
    if (priv) {
        hex.insert(hex.end(), {{"d", k.d},
                               {"rsa-factor1", k.p},
                               {"rsa-factor2", k.q},
                               {"rsa-exponent1", k.dmp1},
                               {"rsa-exponent2", k.dmq1},
                               {"rsa-coefficient1", k.iqmp}});
        if (k.r3) hex.insert(hex.end(), {{"rsa-factor3", k.r3}, {"rsa-exponent3", k.d3}, {"rsa-coefficient2", k.t3}});
    }
    std::vector<Bn> keep;
    std::vector<std::pair<const char *, const BIGNUM *>> parts;
    for (const auto &[name, h] : hex) {
        keep.push_back(bn_text(h));
        parts.emplace_back(name, keep.back().get());
    }
    return key_from(parts);
}

// The modulus of a key object, as many bytes as it has.
inline Bytes modulus(EVP_PKEY *pk) {
    BIGNUM *n = nullptr;
    Bytes out;
    if (EVP_PKEY_get_bn_param(pk, "n", &n)) {
        out.resize(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, out.data());
    }
    BN_free(n);
    return out;
}

}  // namespace rsaenctest

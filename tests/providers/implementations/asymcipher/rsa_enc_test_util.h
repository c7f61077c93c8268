// What the tests of RSA encryption and RSA key encapsulation share, beside
// what they take from the RSA signature tests (owners, number readers, a
// key from p, q and e): RSA key objects of the provider's key manager made
// from any components (further primes too) or from the fixed test keys, and
// a key's modulus.
#pragma once

#include "../signature/rsa_sig_test_util.h"
#include "rsa_test_keys.h"

#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <memory>
#include <string>
#include <vector>

namespace rsaenctest {

// The owners and number readers of the RSA signature tests.
using rsasigtest::bn_bytes;
using rsasigtest::bn_text;  // decimal, or hexadecimal after "0x"
using rsasigtest::Bn;
using rsasigtest::Ctx;
using rsasigtest::Deleter;
using rsasigtest::Params;
using rsasigtest::Pkey;
using Bytes = rsasigtest::bytes;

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

// The two-prime key of p, q and e, its other parts computed.
inline Pkey key_from_primes(Bn p, Bn q, Bn e) {
    return rsasigtest::make_key("RSA", rsasigtest::private_from_pq(std::move(p), std::move(q), std::move(e)));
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
        keep.push_back(bn_text(std::string("0x") + h));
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

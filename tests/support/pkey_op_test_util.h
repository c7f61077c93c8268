// What the tests of the key operations share: the error entry a call left
// (library and reason as raised), and the legacy RSA key method added as an
// application's method while a test runs, so that a key context on an RSA
// key takes the legacy path (no key manager).
#pragma once

#include <gtest/gtest.h>

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace pkeyop {

// The code an entry raised as VNR_RAISE(lib, reason) carries.
inline uint32_t code(int lib, int reason) { return vnr_err_pack(lib, reason); }
inline uint32_t evp(int reason) { return code(ERR_LIB_EVP, reason); }

// The newest entry's code, the queue emptied (0 for an empty queue).
inline uint32_t take_newest() {
    const uint32_t c = ERR_peek_newest_code();
    ERR_clear_queue();
    return c;
}

// One call of a table of refusals: its result and the reason it leaves
// (0: no entry).
struct RefusalCase {
    const char *what;
    std::function<int()> call;
    int result;
    uint32_t reason;
};
inline void expect_refusals(const std::vector<RefusalCase> &cases) {
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.call());
        EXPECT_EQ(c.reason, take_newest());
    }
}

// A copy of the built-in legacy RSA key method with flag 2 (the front end
// sizes the output), added for the scope of the object.
class LegacyRsaMethod {
public:
    LegacyRsaMethod() {
        meth_ = EVP_PKEY_meth_new(EVP_PKEY_RSA, EVP_PKEY_FLAG_AUTOARGLEN);
        if (meth_) EVP_PKEY_meth_copy(meth_, vnr_rsa_pkey_method());
        added_ = meth_ && EVP_PKEY_meth_add0(meth_) == 1;
        if (!added_) {
            EVP_PKEY_meth_free(meth_);
            meth_ = nullptr;
        }
    }
    ~LegacyRsaMethod() {
        if (added_) EVP_PKEY_meth_remove(meth_);
        EVP_PKEY_meth_free(meth_);
    }
    LegacyRsaMethod(const LegacyRsaMethod &) = delete;
    LegacyRsaMethod &operator=(const LegacyRsaMethod &) = delete;
    bool ok() const { return meth_ != nullptr; }
    // Takes the method out before the end of the scope.
    void remove() {
        if (added_) EVP_PKEY_meth_remove(meth_);
        added_ = false;
    }

private:
    EVP_PKEY_METHOD *meth_ = nullptr;
    bool added_ = false;
};

// A legacy RSA key object from the big-endian parts of a private key (n,
// e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p), or of a public key
// (n, e); null on failure.
inline EVP_PKEY *rsa_key(const std::vector<std::vector<uint8_t>> &parts) {
    if (parts.size() != 2 && parts.size() != 8) return nullptr;
    BIGNUM *v[8] = {};
    bool ok = true;
    for (size_t i = 0; i < parts.size(); i++)
        ok = ok && (v[i] = BN_bin2bn(parts[i].data(), static_cast<int>(parts[i].size()), nullptr)) != nullptr;
    RSA *r = ok ? RSA_new() : nullptr;
    if (r && RSA_set0_key(r, v[0], v[1], v[2])) {
        v[0] = v[1] = v[2] = nullptr;
        if (parts.size() == 2 ||
            (RSA_set0_factors(r, v[3], v[4]) && (v[3] = v[4] = nullptr, RSA_set0_crt_params(r, v[5], v[6], v[7])) &&
             (v[5] = v[6] = v[7] = nullptr, true))) {
            EVP_PKEY *pk = EVP_PKEY_new();
            if (pk && EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) return pk;
            EVP_PKEY_free(pk);
        }
    }
    for (BIGNUM *b : v) BN_clear_free(b);
    RSA_free(r);
    return nullptr;
}

}  // namespace pkeyop

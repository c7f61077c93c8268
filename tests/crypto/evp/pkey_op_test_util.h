// What the tests of the key operations share: the error entry a call left
// (library and reason as raised), and the legacy RSA key method added as an
// application's method while a test runs, so that a key context on an RSA
// key takes the legacy path (no key manager).
#pragma once

#include <gtest/gtest.h>

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"

#include <cstdint>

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

// A copy of the built-in legacy RSA key method with flag 2 (the front end
// sizes the output), added for the scope of the object.
class LegacyRsaMethod {
public:
    LegacyRsaMethod() {
        meth_ = EVP_PKEY_meth_new(EVP_PKEY_RSA, EVP_PKEY_FLAG_AUTOARGLEN);
        if (meth_) EVP_PKEY_meth_copy(meth_, vnr_rsa_pkey_method());
        added_ = meth_ && EVP_PKEY_meth_add0(meth_) == 1;
    }
    ~LegacyRsaMethod() {
        if (added_) EVP_PKEY_meth_remove(meth_);
        EVP_PKEY_meth_free(meth_);
    }
    LegacyRsaMethod(const LegacyRsaMethod &) = delete;
    LegacyRsaMethod &operator=(const LegacyRsaMethod &) = delete;
    bool ok() const { return added_; }
    EVP_PKEY_METHOD *get() { return meth_; }

private:
    EVP_PKEY_METHOD *meth_ = nullptr;
    bool added_ = false;
};

}  // namespace pkeyop

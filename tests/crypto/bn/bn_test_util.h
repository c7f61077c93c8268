// Helpers of the big-number tests: owning handles, numbers from text and
// back, and a fixture with a scratch context.
#pragma once

#include "drbg_choice.h"
#include "test_helpers.h"

#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "internal/bn.h"
#include "internal/err.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bntest {

struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct MontFree {
    void operator()(BN_MONT_CTX *m) const { BN_MONT_CTX_free(m); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;
using Mont = std::unique_ptr<BN_MONT_CTX, MontFree>;

inline Bn bn() { return Bn(BN_new()); }

// From decimal, or hexadecimal after 0x, with an optional "-".
inline Bn bn(const std::string &text) {
    BIGNUM *b = nullptr;
    if (!BN_asc2bn(&b, text.c_str())) {
        ADD_FAILURE() << "bad number text: " << text;
        return Bn(BN_new());
    }
    return Bn(b);
}

inline Bn hex(const std::string &text) {
    BIGNUM *b = nullptr;
    if (text.empty()) return Bn(BN_new());
    EXPECT_EQ(static_cast<int>(text.size()), BN_hex2bn(&b, text.c_str())) << text;
    return Bn(b);
}

inline Bn word(BN_ULONG w) {
    Bn b(BN_new());
    BN_set_word(b.get(), w);
    return b;
}

inline std::string hex_of(const BIGNUM *a) {
    char *t = BN_bn2hex(a);
    std::string s = t ? t : "(null)";
    CRYPTO_dealloc(t, __FILE__, __LINE__);
    return s;
}

inline std::string dec_of(const BIGNUM *a) {
    char *t = BN_bn2dec(a);
    std::string s = t ? t : "(null)";
    CRYPTO_dealloc(t, __FILE__, __LINE__);
    return s;
}

// Equality of values, printing both on failure.
inline ::testing::AssertionResult bn_eq(const BIGNUM *expected, const BIGNUM *actual) {
    if (BN_cmp(expected, actual) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << hex_of(expected) << ", got " << hex_of(actual);
}

inline std::string bytes_hex(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof(b), i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// A unit test with a scratch context and an error queue checked at its end.
class BnTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        vnrtest::QueueCheckedTest::SetUp();
        ASSERT_TRUE(vnrtest::use_available_drbg());
        ctx.reset(BN_CTX_new());
        ASSERT_TRUE(ctx);
    }
    void TearDown() override {
        ctx.reset();
        vnrtest::QueueCheckedTest::TearDown();
    }
    // Takes the only error entry, which must be library 3's reason.
    void expect_error(int reason) { EXPECT_EQ(vnr_err_pack(ERR_LIB_BN, reason), take_error()); }
    Ctx ctx;
};

}  // namespace bntest

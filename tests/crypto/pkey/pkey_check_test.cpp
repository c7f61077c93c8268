// The key checks on a key context: without a key, on a legacy context (the
// RSA key ASN.1 method's key check, an application method's own check, the
// checks RSA has not), on a provider context (the selection and check type
// each check hands the recording key manager, a broken key refused there,
// a key that cannot be exported) and with a key manager that has no
// validation at all.

#include "../evp/evp_test_util.h"
#include "pkey_toy_keymgmt.h"
#include "recording_provider.h"
#include "test_helpers.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

namespace {

using evptest::evp_code;

constexpr uint32_t kUnsupported = evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);

struct Check {
    const char *name;
    int (*fn)(EVP_PKEY_CTX *);
    int selection;  // what the key manager is asked
    int checktype;  // 0 full, 1 quick
};

constexpr Check kChecks[] = {
    {"check", EVP_PKEY_check, VNR_KEYMGMT_SELECT_KEYPAIR, 0},
    {"pairwise_check", EVP_PKEY_pairwise_check, VNR_KEYMGMT_SELECT_KEYPAIR, 0},
    {"public_check", EVP_PKEY_public_check, VNR_KEYMGMT_SELECT_PUBLIC_KEY, 0},
    {"public_check_quick", EVP_PKEY_public_check_quick, VNR_KEYMGMT_SELECT_PUBLIC_KEY, 1},
    {"param_check", EVP_PKEY_param_check, VNR_KEYMGMT_SELECT_ALL_PARAMETERS, 0},
    {"param_check_quick", EVP_PKEY_param_check_quick, VNR_KEYMGMT_SELECT_ALL_PARAMETERS, 1},
    {"private_check", EVP_PKEY_private_check, VNR_KEYMGMT_SELECT_PRIVATE_KEY, 0},
};

// Breaks the test key's private exponent (d + 2), so that a key-pair check
// fails.
bool break_d(RSA *rsa) {
    BIGNUM *d = BN_dup(RSA_get0_d(rsa));
    if (!d || !BN_add_word(d, 2) || !RSA_set0_key(rsa, nullptr, nullptr, d)) {
        BN_free(d);
        return false;
    }
    return true;
}

using PkeyCheckTest = recprov::ProviderTest;

// Every check on a context without key answers 0 with "no key set" before
// anything else: on a context with a key manager, and without a context.
TEST_F(PkeyCheckTest, ContextWithoutKey) {
    EVP_PKEY_CTX *provided = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, provided);
    for (EVP_PKEY_CTX *ctx : {provided, static_cast<EVP_PKEY_CTX *>(nullptr)}) {
        for (const Check &c : kChecks) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(0, c.fn(ctx));
            EXPECT_EQ(evp_code(EVP_R_NO_KEY_SET), take_error());
        }
    }
    EXPECT_TRUE(rec->calls_of("keymgmt.validate").empty());
    EVP_PKEY_CTX_free(provided);
}

// A legacy RSA context: the pair check is the key ASN.1 method's (the RSA
// method has none) and finds a broken key; RSA has no public, parameter or
// private check.
TEST_F(PkeyCheckTest, LegacyKey) {
    RSA *rsa = nullptr;
    RSA_METHOD *meth = nullptr;
    EVP_PKEY *pk = recprov::foreign_rsa(rsatest::kRsa2048, &meth, &rsa);
    ASSERT_NE(nullptr, pk);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(nullptr, ctx->keymgmt);
    for (const Check &c : kChecks) {
        SCOPED_TRACE(c.name);
        const bool pair = c.selection == VNR_KEYMGMT_SELECT_KEYPAIR;
        EXPECT_EQ(pair ? 1 : -2, c.fn(ctx));
        if (!pair) {
            EXPECT_EQ(kUnsupported, take_error());
        }
        EXPECT_EQ(EVP_PKEY_OP_UNDEFINED, EVP_PKEY_CTX_get_operation(ctx));
    }
    ASSERT_TRUE(break_d(rsa));
    EXPECT_EQ(0, EVP_PKEY_check(ctx));
    EXPECT_NE(0u, ERR_peek_oldest_code()) << "the failed check gave no reason";
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PKEY_pairwise_check(ctx));
    ERR_clear_queue();
    EXPECT_TRUE(rec->calls_of("keymgmt.validate").empty());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pk);
    RSA_meth_free(meth);
}

int public_checks = 0;
int app_public_check(EVP_PKEY *) { return ++public_checks, 1; }
int app_pair_check(EVP_PKEY *) { return 0; }

// An application method's checks come before the key ASN.1 method's; a
// key object without type has no check.
TEST_F(PkeyCheckTest, ApplicationMethodChecksFirst) {
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    ASSERT_NE(nullptr, m);
    EVP_PKEY_meth_set_check(m, app_pair_check);
    EVP_PKEY_meth_set_public_check(m, app_public_check);
    ASSERT_EQ(1, EVP_PKEY_meth_add0(m));
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(0, EVP_PKEY_check(ctx)) << "the key ASN.1 method's check answered";
    EXPECT_EQ(1, EVP_PKEY_public_check_quick(ctx));
    EXPECT_EQ(1, public_checks);
    EXPECT_EQ(-2, EVP_PKEY_param_check(ctx));
    EXPECT_EQ(kUnsupported, take_error());
    EVP_PKEY_CTX_free(ctx);

    // A key object of type 0 on a legacy context (the method's check is
    // not reached).
    ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    ASSERT_NE(nullptr, ctx);
    ctx->pkey = EVP_PKEY_new();
    ASSERT_NE(nullptr, ctx->pkey);
    EXPECT_EQ(-2, EVP_PKEY_public_check(ctx));
    EXPECT_EQ(kUnsupported, take_error());
    EXPECT_EQ(1, public_checks);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pk);
    EXPECT_EQ(1, EVP_PKEY_meth_remove(m));
    EVP_PKEY_meth_free(m);
}

// On a provider context each check hands the key manager its selection and
// check type and answers what the key manager answers: a broken legacy key,
// exported, fails the pair check there.
TEST_F(PkeyCheckTest, ProviderKey) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *pk = recprov::provided_rsa(km, rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    for (const Check &c : kChecks) {
        SCOPED_TRACE(c.name);
        rec->clear();
        EXPECT_EQ(1, c.fn(ctx));
        std::vector<recprov::Call> calls = rec->calls_of("keymgmt.validate");
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.selection, calls[0].selection);
        EXPECT_EQ(c.checktype, calls[0].params.at(0).as_int());
    }
    EVP_PKEY_CTX_free(ctx);

    RSA *rsa = nullptr;
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048, &rsa);
    ASSERT_NE(nullptr, legacy);
    ASSERT_TRUE(break_d(rsa));
    ctx = EVP_PKEY_CTX_new_from_pkey(libctx, legacy, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_NE(nullptr, ctx->keymgmt);
    EXPECT_EQ(0, EVP_PKEY_check(ctx));
    EXPECT_EQ(1, EVP_PKEY_public_check(ctx));
    ERR_clear_queue();  // what the RSA core's check reported
    EVP_PKEY_CTX_free(ctx);

    // A key object with nothing in it cannot be exported to the key manager.
    ctx = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, ctx);
    ctx->pkey = EVP_PKEY_new();
    ASSERT_NE(nullptr, ctx->pkey);
    EXPECT_EQ(0, EVP_PKEY_public_check(ctx));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EVP_PKEY_CTX_free(ctx);

    EVP_PKEY_free(legacy);
    EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(km);
}

// A key manager without a validation function passes every check.
TEST_F(PkeyCheckTest, KeyManagerWithoutValidationPassesEverything) {
    pkeytoy::ToyLibCtx toy;
    ASSERT_NE(nullptr, toy.prov);
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(toy.libctx, "TOYKEY", nullptr);
    ASSERT_NE(nullptr, km);
    void *kd = pkeytoy::toy_new(nullptr);
    pkeytoy::put(kd, "n", "\x01");
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_NE(nullptr, pk);
    ASSERT_EQ(1, evp_keymgmt_util_assign_pkey(pk, km, kd));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(toy.libctx, pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    for (const Check &c : kChecks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1, c.fn(ctx));
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(km);
}

}  // namespace

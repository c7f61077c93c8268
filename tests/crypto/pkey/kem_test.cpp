// Key encapsulation through the front end: a round trip of the recording
// provider's RSASVE with keys of both forms, with and without an
// authenticating key, the size queries with null buffers, the start's
// choice of the provider and its refusals (no key, an authenticating key of
// another type, a key type only a legacy method knows, a key manager whose
// provider has no KEM), and the silent argument checks of the two
// operations.

#include "pkey_op_test_util.h"
#include "recording_provider.h"

#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
using pkeyop::evp;
using pkeyop::take_newest;

class KemTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_NE(nullptr, km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr));
        ASSERT_NE(nullptr, key = recprov::provided_rsa(km, rsatest::kRsa2048));
    }
    void TearDown() override {
        EVP_PKEY_free(key);
        EVP_KEYMGMT_free(km);
        ProviderTest::TearDown();
    }
    EVP_PKEY_CTX *context(EVP_PKEY *pk) { return EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr); }

    EVP_KEYMGMT *km = nullptr;
    EVP_PKEY *key = nullptr;
};

// Encapsulation and decapsulation agree, for a provider key and for a
// legacy key exported to the provider; the size queries answer the
// modulus length and write nothing; the start's parameters reach the
// provider's init.
TEST_F(KemTest, RoundTripWithSizeQueries) {
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, legacy);
    for (EVP_PKEY *pk : {key, legacy}) {
        SCOPED_TRACE(evp_pkey_is_legacy(pk) ? "legacy key" : "provider key");
        rec->clear();
        EVP_PKEY_CTX *enc = context(pk);
        EVP_PKEY_CTX *dec = context(pk);
        ASSERT_NE(nullptr, enc);
        ASSERT_NE(nullptr, dec);
        char op[] = "RSASVE";
        const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("operation", op, 0), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_encapsulate_init(enc, params));
        EXPECT_EQ(EVP_PKEY_OP_ENCAPSULATE, EVP_PKEY_CTX_get_operation(enc));
        const auto got = rec->params_of("kem.encapsulate_init", "operation");
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ("RSASVE", got[0].as_text());

        size_t wlen = 0, slen = 0;
        ASSERT_EQ(1, EVP_PKEY_encapsulate(enc, nullptr, &wlen, nullptr, &slen));
        EXPECT_EQ(256u, wlen);
        EXPECT_EQ(256u, slen);
        bytes wrapped(wlen), secret(slen);
        ASSERT_EQ(1, EVP_PKEY_encapsulate(enc, wrapped.data(), &wlen, secret.data(), &slen));

        ASSERT_EQ(1, EVP_PKEY_decapsulate_init(dec, nullptr));
        size_t rlen = 0;
        ASSERT_EQ(1, EVP_PKEY_decapsulate(dec, nullptr, &rlen, wrapped.data(), wlen));
        EXPECT_EQ(256u, rlen);
        bytes recovered(rlen);
        ASSERT_EQ(1, EVP_PKEY_decapsulate(dec, recovered.data(), &rlen, wrapped.data(), wlen));
        recovered.resize(rlen);
        secret.resize(slen);
        EXPECT_EQ(secret, recovered);
        // A started context serves again.
        ASSERT_EQ(1, EVP_PKEY_encapsulate(enc, wrapped.data(), &wlen, secret.data(), &slen));
        ASSERT_EQ(1, EVP_PKEY_decapsulate(dec, recovered.data(), &rlen, wrapped.data(), wlen));
        EXPECT_EQ(secret, recovered);
        EVP_PKEY_CTX_free(enc);
        EVP_PKEY_CTX_free(dec);
        EXPECT_EQ(rec->calls_of("kem.newctx").size(), rec->calls_of("kem.freectx").size());
    }
    EVP_PKEY_free(legacy);
}

// The failures of a start, each with its result, its reason, the state it
// leaves and whether the provider was asked.  (The recording KEM has every
// init slot: a missing one is not reached here.)
TEST_F(KemTest, StartRefusals) {
    EVP_PKEY *other = EVP_PKEY_new();  // a key of another type
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(1, EVP_PKEY_set_type(other, EVP_PKEY_DSA));

    struct Case {
        const char *what;
        std::function<int(EVP_PKEY_CTX *)> start;
        int result;
        uint32_t reason;  // 0: no entry
        int operation;    // left in the context
        bool provider_asked;
    };
    const Case cases[] = {
        {"auth encapsulate without a sender key",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_auth_encapsulate_init(c, nullptr, nullptr); }, 0, 0, 0, false},
        {"auth decapsulate without a sender key",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_auth_decapsulate_init(c, nullptr, nullptr); }, 0, 0, 0, false},
        {"sender key of another type",
         [other](EVP_PKEY_CTX *c) { return EVP_PKEY_auth_encapsulate_init(c, other, nullptr); }, 0,
         evp(EVP_R_DIFFERENT_KEY_TYPES), EVP_PKEY_OP_ENCAPSULATE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY_CTX *ctx = context(key);
        ASSERT_NE(nullptr, ctx);
        rec->clear();
        EXPECT_EQ(c.result, c.start(ctx));
        EXPECT_EQ(c.reason, take_newest());
        EXPECT_EQ(c.operation, EVP_PKEY_CTX_get_operation(ctx));
        EXPECT_EQ(nullptr, ctx->algctx);
        EXPECT_EQ(c.provider_asked, !rec->calls_of("kem.newctx").empty());
        EVP_PKEY_CTX_free(ctx);
    }

    // A null sender key leaves a started context as it was.
    EVP_PKEY_CTX *ctx = context(key);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_encapsulate_init(ctx, nullptr));
    void *algctx = ctx->algctx;
    EXPECT_EQ(0, EVP_PKEY_auth_encapsulate_init(ctx, nullptr, nullptr));
    EXPECT_EQ(EVP_PKEY_OP_ENCAPSULATE, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_EQ(algctx, ctx->algctx);
    EVP_PKEY_CTX_free(ctx);

    // A context without a key.
    ctx = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(0, EVP_PKEY_decapsulate_init(ctx, nullptr));
    EXPECT_EQ(evp(EVP_R_NO_KEY_SET), take_newest());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
    EVP_PKEY_CTX_free(ctx);

    EXPECT_EQ(0, EVP_PKEY_encapsulate_init(nullptr, nullptr));
    EXPECT_EQ(evp(EVP_R_INITIALIZATION_ERROR), take_newest());
    EVP_PKEY_free(other);
}

// The authenticated forms: the sender's key (a provider key when
// encapsulating, the same key in legacy form when decapsulating) reaches
// the provider exported to the key manager the recipient's key went to,
// and the secret still agrees.
TEST_F(KemTest, AuthenticatedRoundTrip) {
    EVP_PKEY *sender = recprov::provided_rsa(km, rsatest::kRsa3072);
    EVP_PKEY *sender_legacy = recprov::legacy_rsa(rsatest::kRsa3072);
    ASSERT_NE(nullptr, sender);
    ASSERT_NE(nullptr, sender_legacy);
    EVP_PKEY_CTX *enc = context(key), *dec = context(key);
    ASSERT_NE(nullptr, enc);
    ASSERT_NE(nullptr, dec);
    ASSERT_EQ(1, EVP_PKEY_auth_encapsulate_init(enc, sender, nullptr));
    ASSERT_EQ(1, EVP_PKEY_auth_decapsulate_init(dec, sender_legacy, nullptr));
    for (const char *init : {"kem.auth_encapsulate_init", "kem.auth_decapsulate_init"}) {
        const auto bits = rec->params_of(init, "auth-bits");
        ASSERT_EQ(1u, bits.size()) << init;
        EXPECT_EQ(3072, bits[0].as_int()) << init;
    }
    bytes wrapped(256), secret(256), recovered(256);
    size_t wlen = wrapped.size(), slen = secret.size(), rlen = recovered.size();
    ASSERT_EQ(1, EVP_PKEY_encapsulate(enc, wrapped.data(), &wlen, secret.data(), &slen));
    ASSERT_EQ(1, EVP_PKEY_decapsulate(dec, recovered.data(), &rlen, wrapped.data(), wlen));
    EXPECT_EQ(secret, recovered);
    EVP_PKEY_CTX_free(enc);
    EVP_PKEY_CTX_free(dec);
    EVP_PKEY_free(sender_legacy);
    EVP_PKEY_free(sender);
}

// A key type that only a legacy key method serves cannot encapsulate: the
// context has no key manager to name the algorithm.
TEST_F(KemTest, LegacyOnlyKeyTypeFails) {
    pkeyop::LegacyRsaMethod meth;
    ASSERT_TRUE(meth.ok());
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, legacy);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(legacy, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(nullptr, ctx->keymgmt);
    EXPECT_EQ(0, EVP_PKEY_encapsulate_init(ctx, nullptr));
    EXPECT_EQ(evp(EVP_R_INITIALIZATION_ERROR), take_newest());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(legacy);
}

// A KEM that cannot take the key (an RSA record without its parts, which
// no key manager imports): an initialization error, not "not supported",
// and only that error left.
TEST_F(KemTest, MethodThatCannotTakeTheKey) {
    EVP_PKEY *empty = EVP_PKEY_new();
    ASSERT_NE(nullptr, empty);
    ASSERT_EQ(1, EVP_PKEY_assign(empty, EVP_PKEY_RSA, RSA_new()));
    EVP_PKEY_CTX *ctx = context(empty);
    ASSERT_NE(nullptr, ctx);
    ASSERT_NE(nullptr, ctx->keymgmt);
    EXPECT_EQ(0, EVP_PKEY_encapsulate_init(ctx, nullptr));
    EXPECT_EQ(evp(EVP_R_INITIALIZATION_ERROR), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_peek_oldest_code()) << "the attempts' errors were not unwound";
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_TRUE(rec->calls_of("kem.newctx").empty());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(empty);
}

// A key whose key manager's provider offers no KEM, with none preferred
// elsewhere: not supported, and nothing of the attempts left behind.
TEST_F(KemTest, NoProviderOffersTheMethod) {
    VNR_LIB_CTX *cctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, cctx);
    VNR_PROVIDER *cprov = recprov::load(cctx, recprov::kCountingName, recprov::counting_init);
    ASSERT_NE(nullptr, cprov);
    EVP_KEYMGMT *ckm = EVP_KEYMGMT_fetch(cctx, "RSA", nullptr);
    ASSERT_NE(nullptr, ckm);
    EVP_PKEY *pk = recprov::provided_rsa(ckm, rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(cctx, pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(-2, EVP_PKEY_encapsulate_init(ctx, nullptr));
    EXPECT_EQ(evp(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_peek_oldest_code()) << "the attempts' errors were not unwound";
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pk);
    EVP_KEYMGMT_free(ckm);
    VNR_PROVIDER_unload(cprov);
    VNR_LIB_CTX_free(cctx);
}

// The operations' checks: the silent refusals of bad arguments, a context
// started for the other operation or not at all.
TEST_F(KemTest, OperationChecks) {
    EVP_PKEY_CTX *enc = context(key);
    EVP_PKEY_CTX *dec = context(key);
    EVP_PKEY_CTX *none = context(key);
    ASSERT_NE(nullptr, enc);
    ASSERT_NE(nullptr, dec);
    ASSERT_NE(nullptr, none);
    ASSERT_EQ(1, EVP_PKEY_encapsulate_init(enc, nullptr));
    ASSERT_EQ(1, EVP_PKEY_decapsulate_init(dec, nullptr));
    bytes wrapped(256), secret(256);
    size_t wlen = wrapped.size(), slen = secret.size();
    rec->clear();

    pkeyop::expect_refusals({
        {"encapsulate: null context", [&] { return EVP_PKEY_encapsulate(nullptr, nullptr, &wlen, nullptr, &slen); }, 0,
         0},
        {"encapsulate: wrapped buffer without a secret buffer",
         [&] { return EVP_PKEY_encapsulate(enc, wrapped.data(), &wlen, nullptr, &slen); }, 0, 0},
        {"encapsulate: no length for the secret",
         [&] { return EVP_PKEY_encapsulate(enc, nullptr, &wlen, nullptr, nullptr); }, 0, 0},
        {"encapsulate on a decapsulation",
         [&] { return EVP_PKEY_encapsulate(dec, nullptr, &wlen, nullptr, &slen); }, -1,
         evp(EVP_R_OPERATION_NOT_INITIALIZED)},
        {"encapsulate unstarted", [&] { return EVP_PKEY_encapsulate(none, nullptr, &wlen, nullptr, &slen); }, -1,
         evp(EVP_R_OPERATION_NOT_INITIALIZED)},
        {"decapsulate: wrapped length 0",
         [&] { return EVP_PKEY_decapsulate(dec, secret.data(), &slen, wrapped.data(), 0); }, 0, 0},
        {"decapsulate: no wrapped key", [&] { return EVP_PKEY_decapsulate(dec, secret.data(), &slen, nullptr, 256); },
         0, 0},
        {"decapsulate: neither secret buffer nor length",
         [&] { return EVP_PKEY_decapsulate(dec, nullptr, nullptr, wrapped.data(), 256); }, 0, 0},
        {"decapsulate: a secret buffer without a length",
         [&] { return EVP_PKEY_decapsulate(dec, secret.data(), nullptr, wrapped.data(), 256); }, 0, 0},
        {"decapsulate on an encapsulation",
         [&] { return EVP_PKEY_decapsulate(enc, secret.data(), &slen, wrapped.data(), 256); }, -1,
         evp(EVP_R_OPERATION_NOT_INITIALIZED)},
    });
    EXPECT_TRUE(rec->calls_of("kem.encapsulate").empty());
    EXPECT_TRUE(rec->calls_of("kem.decapsulate").empty());
    EVP_PKEY_CTX_free(none);
    EVP_PKEY_CTX_free(dec);
    EVP_PKEY_CTX_free(enc);
}

}  // namespace

// The key front end across its files, against the recording provider: the
// export cache of a legacy RSA key (a counting key manager), the comparison
// of a legacy key with its provider import, and control calls and control
// strings on a provider-backed signing context, read back from what the
// provider was given.

#include "recording_provider.h"
#include "test_helpers.h"

#include "dravik/bn.h"
#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "dravik/stack.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using recprov::Param;

class PkeyFrontendTest : public recprov::ProviderTest {
protected:
    // A signing context on a legacy RSA key, started on the provider path.
    EVP_PKEY_CTX *signing_context(EVP_PKEY *pk) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr);
        EXPECT_NE(nullptr, ctx);
        if (!ctx) return nullptr;
        EXPECT_NE(nullptr, ctx->keymgmt) << "no key manager: the context took the legacy path";
        EXPECT_EQ(1, EVP_PKEY_sign_init(ctx));
        EXPECT_EQ(EVP_PKEY_STATE_PROVIDER, evp_pkey_ctx_state(ctx));
        return ctx;
    }
};

// Two exports of one legacy key to one key manager import it once; a change
// of the RSA record empties the cache, and the next export imports again
// into a cache of one entry.
TEST_F(PkeyFrontendTest, ExportsOfALegacyKeyAreCachedWhileTheRecordStands) {
    VNR_LIB_CTX *cctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, cctx);
    VNR_PROVIDER *cprov = recprov::load(cctx, recprov::kCountingName, recprov::counting_init);
    ASSERT_NE(nullptr, cprov);
    recprov::Recorder *count = recprov::recorder(cprov);
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(cctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    RSA *rsa = nullptr;
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048, &rsa);
    ASSERT_NE(nullptr, pk);
    auto export_once = [&] {
        EVP_KEYMGMT *want = km;
        void *kd = evp_pkey_export_to_provider(pk, cctx, &want, nullptr);
        EXPECT_EQ(kd ? km : nullptr, want);
        return kd;
    };

    void *first = export_once();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, export_once());
    EXPECT_EQ(1, count->imports.load());
    EXPECT_EQ(1, VELNOR_sk_count(pk->operation_cache));

    // The same private exponent, set anew: the record's change count moves.
    ASSERT_EQ(1, RSA_set0_key(rsa, nullptr, nullptr, BN_dup(RSA_get0_d(rsa))));
    void *second = export_once();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2, count->imports.load());
    EXPECT_EQ(1, VELNOR_sk_count(pk->operation_cache));
    EXPECT_EQ(1, count->freedata.load()) << "the stale copy was not freed";
    EXPECT_EQ(second, export_once());
    EXPECT_EQ(2, count->imports.load());

    EVP_PKEY_free(pk);
    EXPECT_EQ(count->newdata.load(), count->freedata.load());
    EVP_KEYMGMT_free(km);
    VNR_PROVIDER_unload(cprov);
    VNR_LIB_CTX_free(cctx);
}

// A legacy key and the provider import of the same key are equal, in both
// orders; another key is not.
TEST_F(PkeyFrontendTest, ALegacyKeyEqualsItsProviderImport) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    EVP_PKEY *imported = recprov::provided_rsa(km, rsatest::kRsa2048);
    EVP_PKEY *other = recprov::provided_rsa(km, rsatest::kRsa3072);
    ASSERT_NE(nullptr, legacy);
    ASSERT_NE(nullptr, imported);
    ASSERT_NE(nullptr, other);
    EXPECT_TRUE(evp_pkey_is_legacy(legacy));
    EXPECT_TRUE(evp_pkey_is_provided(imported));

    EXPECT_EQ(1, EVP_PKEY_eq(legacy, imported));
    EXPECT_EQ(1, EVP_PKEY_eq(imported, legacy));
    EXPECT_EQ(0, EVP_PKEY_eq(legacy, other));
    EXPECT_FALSE(rec->calls_of("keymgmt.match").empty()) << "compared without the key manager";

    EVP_PKEY_free(other);
    EVP_PKEY_free(imported);
    EVP_PKEY_free(legacy);
    EVP_KEYMGMT_free(km);
}

// Control calls and control strings on a provider-backed signing context
// reach the provider as the parameters of the translation tables.
TEST_F(PkeyFrontendTest, ControlsReachTheProviderAsParameters) {
    const struct {
        const char *what;
        std::function<int(EVP_PKEY_CTX *)> call;
        Param want;
    } cases[] = {
        // The padding mode travels as the number, not the name "pss".
        {"0x1001 p1 6", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_ctrl(c, -1, -1, 0x1001, 6, nullptr); },
         Param::integer("pad-mode", 6)},
        {"0x1002 p1 -3", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_ctrl(c, -1, -1, 0x1002, -3, nullptr); },
         Param::text("saltlen", "max")},
        {"0x1002 p1 20", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_ctrl(c, -1, -1, 0x1002, 20, nullptr); },
         Param::text("saltlen", "20")},
        {"hexdistid 0102", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_ctrl_str(c, "hexdistid", "0102"); },
         Param::octets("distid", {0x01, 0x02})},
        {"rsa_padding_mode pss", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_ctrl_str(c, "rsa_padding_mode", "pss"); },
         Param::text("pad-mode", "pss")},
    };
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY_CTX *ctx = signing_context(pk);
        ASSERT_NE(nullptr, ctx);
        rec->clear();
        EXPECT_LT(0, c.call(ctx));
        std::vector<Param> got = rec->params_of("signature.set_ctx_params", c.want.key);
        ASSERT_EQ(1u, got.size());
        if (c.want.is_int()) {
            EXPECT_EQ(static_cast<unsigned>(VNR_PARAM_INTEGER), got[0].type);
            EXPECT_EQ(c.want.as_int(), got[0].as_int());
        } else if (c.want.is_text()) {
            EXPECT_TRUE(got[0].is_text());
            EXPECT_EQ(c.want.as_text(), got[0].as_text());
        } else {
            EXPECT_TRUE(got[0].is_octets());
            EXPECT_EQ(c.want.as_bytes(), got[0].as_bytes());
        }
        EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(pk);
}

// Control gets on a provider-backed signing context read the provider's
// answer back as the legacy number.
TEST_F(PkeyFrontendTest, ProviderAnswersReadBackAsLegacyNumbers) {
    const struct {
        int cmd;
        Param answer;
        int want;
    } cases[] = {
        {0x1006, Param::text("pad-mode", "oeap"), RSA_PKCS1_OAEP_PADDING},
        {0x1006, Param::text("pad-mode", "oaep"), RSA_PKCS1_OAEP_PADDING},
        {0x1006, Param::text("pad-mode", "pss"), RSA_PKCS1_PSS_PADDING},
        {0x1007, Param::text("saltlen", "auto"), -2},
        {0x1007, Param::text("saltlen", "32"), 32},
    };
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.key + " " + c.answer.as_text());
        rec->clear_preloads();
        rec->preload(c.answer);
        EVP_PKEY_CTX *ctx = signing_context(pk);
        ASSERT_NE(nullptr, ctx);
        int got = 12345;
        EXPECT_LT(0, EVP_PKEY_CTX_ctrl(ctx, -1, -1, c.cmd, 0, &got));
        EXPECT_EQ(c.want, got);
        EVP_PKEY_CTX_free(ctx);
    }
    rec->clear_preloads();
    EVP_PKEY_free(pk);
}

// A distinguishing id given before the operation starts is cached in the
// context and reaches the provider when the operation starts.
TEST_F(PkeyFrontendTest, AnIdGivenBeforeTheStartReachesTheProvider) {
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    const unsigned char id[] = {'a', 'b', 'c'};
    EXPECT_EQ(1, EVP_PKEY_CTX_set1_id(ctx, id, 3));
    EXPECT_TRUE(rec->calls_of("signature.set_ctx_params").empty());
    EXPECT_EQ(1, EVP_PKEY_sign_init(ctx));
    std::vector<Param> got = rec->params_of("signature.set_ctx_params", "distid");
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(std::vector<unsigned char>(id, id + 3), got[0].as_bytes());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pk);
}

}  // namespace
